/*
 * Decodes a tile body into a DecodedTile, then builds the indexes and shapes that weaving reads,
 * and keeps per-profile memos on the tile. The tile body reader drives a recorder that appends
 * nodes, restrictions, links and their ends, and stores each link's coded points length-prefixed
 * in a shared TileGraphData. Only after every vector has stopped growing does decode turn stored
 * offsets into pointers, measure link shapes into shape points and sort node positions into
 * longitude bands for nodesAt. Filter and cut memos live in mutable vectors on the const tile,
 * capped at four each.
 */
#include "mapaccess/DecodedTile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>
#include <span>

#include "codec/TagValueWrapper.h"
#include "codec/TileBodyReader.h"
#include "jcompat/Exceptions.h"
#include "jcompat/NumberText.h"
#include "mapaccess/OsmPos.h"
#include "util/ByteDataReader.h"
#include "util/ByteDataWriter.h"
#include "util/CheapAngleMeter.h"
#include "util/CheapRuler.h"

namespace ferrow::mapaccess {

namespace {

// The sink of the tile body reader that writes a DecodedTile.
class DecodedTileRecorder {
public:
    static constexpr bool EMPTY_NODE_FEATURE = false;

    // geometryBuffer is scratch space for one link's coded points, which then
    // go to geometryBytes, each preceded by its length; geometryOffsets gets
    // each link's offset there (-1 for none).
    // The node tag sets go to graphData, which owns them for the nodes.
    DecodedTileRecorder(DecodedTile& tile, const codec::TagValueCoder& wayTagCoder,
                        std::span<util::Byte> geometryBuffer, TileGraphData& graphData,
                        std::vector<std::int64_t>& geometryOffsets)
        : tile_(&tile),
          wayTagCoder_(&wayTagCoder),
          geometryBuffer_(geometryBuffer),
          graphData_(&graphData),
          geometryOffsets_(&geometryOffsets) {}

    void emptyNode(std::int32_t) {}

    // Restrictions come before their node's data: nodeData records restrictions.size() as the
    // node's restrictionsEnd, so every restriction appended since the previous node belongs to the
    // next node.
    void restriction(std::int32_t, std::int16_t exceptions, bool positive, std::int32_t fromLon, std::int32_t fromLat,
                     std::int32_t toLon, std::int32_t toLat) {
        tile_->restrictions.push_back(DecodedTile::Restriction{fromLon, fromLat, toLon, toLat, exceptions, positive});
    }

    // tagSet is 1-based so that 0 can mean none: the first tagged node makes nodeTagSets hold one
    // entry and gets tagSet 1, which tagsOf reads back at index 0. linksEnd starts at 0 until
    // endNode sets it.
    void nodeData(std::int32_t, std::int16_t elevation, const codec::TagValueWrapper* nodeTags) {
        std::uint32_t tagSet = 0;
        if (nodeTags != nullptr && !nodeTags->data.isNull()) {
            // Nodes with tags are few: each keeps its own reference.
            graphData_->nodeTagSets.push_back(nodeTags->data);
            tagSet = static_cast<std::uint32_t>(graphData_->nodeTagSets.size());
        }
        tile_->nodes.push_back(
            DecodedTile::Node{static_cast<std::uint32_t>(tile_->restrictions.size()), 0, DecodedTile::NO_LINK_OUT});
        tile_->nodeData.push_back(DecodedTile::NodeData{elevation, tagSet});
    }

    // Returning false drops a link without way tags. A kept link pushes -1 into geometryOffsets so
    // that it stays parallel to links, and it restarts the writer at the start of the scratch
    // buffer.
    bool beginLink(std::int32_t n, std::int32_t target, std::int32_t targetLon, std::int32_t targetLat, bool reverse,
                   const codec::TagValueWrapper* wayTags) {
        inLink_ = wayTags != nullptr;
        if (!inLink_) return false;
        tile_->links.push_back(DecodedTile::Link{LinkGeometry(), n, target,
                                                 static_cast<std::int32_t>(wayTagCoder_->indexOf(*wayTags)), 0, 0, 0});
        tile_->linkEnds.push_back(DecodedTile::LinkEnd{targetLon, targetLat, reverse});
        geometryWriter_.reset(geometryBuffer_);
        geometryOffsets_->push_back(-1);
        return true;
    }

    void geometryPoint(std::int32_t dlon, std::int32_t dlat, std::int32_t elevationStep) {
        geometryWriter_.writeSignedVarLength(dlon);
        geometryWriter_.writeSignedVarLength(dlat);
        geometryWriter_.writeSignedVarLength(elevationStep);
        ++pointCount_;
    }

    // The length goes in as its four raw bytes, and the offset kept is the position just after
    // them, where the points begin. For example, a first link with 6 point bytes takes bytes 0 to
    // 3 for its length and 4 to 9 for its points, with offset 4. A link with no points keeps
    // offset -1.
    void endLink() {
        if (!inLink_) return;
        const std::int32_t length = geometryWriter_.getPosition();
        if (length > 0) {
            const auto lengthBytes = std::bit_cast<std::array<util::Byte, sizeof(length)>>(length);
            std::vector<util::Byte>& geometryBytes = graphData_->geometryBytes;
            geometryBytes.insert(geometryBytes.end(), lengthBytes.begin(), lengthBytes.end());
            geometryOffsets_->back() = static_cast<std::int64_t>(geometryBytes.size());
            const std::span<const util::Byte> bytes = geometryBuffer_.first(static_cast<std::size_t>(length));
            geometryBytes.insert(geometryBytes.end(), bytes.begin(), bytes.end());
        }
        inLink_ = false;
    }

    // A node's links run from the previous node's linksEnd up to this one, matching the range used
    // for restrictions.
    void endNode(std::int32_t) { tile_->nodes.back().linksEnd = static_cast<std::uint32_t>(tile_->links.size()); }

    // The points of all links with way tags.
    std::size_t pointCount() const noexcept { return pointCount_; }

private:
    DecodedTile* tile_;
    const codec::TagValueCoder* wayTagCoder_;
    std::span<util::Byte> geometryBuffer_;
    TileGraphData* graphData_;
    std::vector<std::int64_t>* geometryOffsets_;
    util::ByteDataWriter geometryWriter_;
    std::size_t pointCount_ = 0;
    bool inLink_ = false;
};

} // namespace

// The order of steps matters: bytes are resolved to pointers only after the byte vector is shrunk,
// shapes are measured after that, and positions are indexed last.
DecodedTile DecodedTile::decode(codec::StatCoderContext& coder, codec::DataBuffers& buffers, std::int32_t lonIdx,
                                std::int32_t latIdx, std::int32_t tilesPerDegree, std::int32_t tileBytes) {
    DecodedTile tile;
    codec::TileBodyReader reader(coder, buffers, lonIdx, latIdx, tilesPerDegree, codec::TagValueCoder::KeepRaw{},
                                 tileBytes);
    const codec::TagValueCoder& wayTags = reader.wayTagCoder();
    tile.wayTagPairs.assign(wayTags.rawPairs().begin(), wayTags.rawPairs().end());
    tile.wayTagSets.assign(wayTags.rawLeaves().begin(), wayTags.rawLeaves().end());
    tile.lons.assign(reader.nodeLons().begin(), reader.nodeLons().end());
    tile.lats.assign(reader.nodeLats().begin(), reader.nodeLats().end());
    tile.nodes.reserve(tile.lons.size());
    tile.nodeData.reserve(tile.lons.size());
    auto graphData = std::make_shared<TileGraphData>();
    std::vector<std::int64_t> geometryOffsets;
    DecodedTileRecorder recorder(tile, wayTags, buffers.recordBuffer, *graphData, geometryOffsets);
    reader.readNodes(recorder);
    for (std::size_t n = 0; n < tile.nodes.size(); ++n) {
        // A node is restricted when its end passes the previous node's end: with ends 0, 2, 2,
        // only node 1 is listed.
        if (tile.nodes[n].restrictionsEnd > (n == 0 ? 0 : tile.nodes[n - 1].restrictionsEnd)) {
            tile.restrictedNodes.push_back(static_cast<std::int32_t>(n));
        }
    }
    tile.restrictions.shrink_to_fit();
    tile.links.shrink_to_fit();
    tile.linkEnds.shrink_to_fit();
    // The bytes stand now: the links point into them.
    graphData->geometryBytes.shrink_to_fit();
    graphData->nodeTagSets.shrink_to_fit();
    // Offsets become pointers only now, because shrink_to_fit may have moved the bytes.
    for (std::size_t i = 0; i < tile.links.size(); ++i) {
        if (geometryOffsets[i] < 0) continue;
        tile.links[i].geometry = LinkGeometry::ofLengthPrefixed(graphData->geometryBytes.data() + geometryOffsets[i]);
    }
    // Room for every point at once: measuring then copies none of them.
    graphData->shapePoints.reserve(recorder.pointCount());
    tile.measureShapes(graphData->shapePoints);
    // With nothing to share, the graph data is dropped, and shapeBase_, which pointed into its
    // empty vector, is cleared.
    if (!graphData->shapePoints.empty() || !graphData->geometryBytes.empty() || !graphData->nodeTagSets.empty()) {
        tile.graphData_ = std::move(graphData);
    } else {
        tile.shapeBase_ = nullptr;
    }
    tile.indexPositions();
    return tile;
}

// Folds each node's links out of the tile into one tag set: tag sets 3 then 3 give 3, while 3 then
// 5 give SEVERAL_LINKS_OUT, which no later link can change because it never equals a tag set
// index.
void DecodedTile::indexPositions() {
    for (const Link& link : links) {
        if (link.target >= 0) continue;
        std::int32_t& out = nodes[static_cast<std::size_t>(link.node)].linkOutTagSet;
        out = out == NO_LINK_OUT || out == link.wayTagSet ? link.wayTagSet : SEVERAL_LINKS_OUT;
    }

    positions_.clear();
    positions_.reserve(lons.size());
    // Positions cover every coordinate. Nodes beyond the recorded node list carry NO_LINK_OUT.
    for (std::size_t n = 0; n < lons.size(); ++n) {
        positions_.push_back(Position{OsmPos::idFromPos(lons[n], lats[n]), static_cast<std::int32_t>(n),
                                      n < nodes.size() ? nodes[n].linkOutTagSet : NO_LINK_OUT});
        // The first node seeds the bounding box so that the comparisons below start from real
        // values.
        if (n == 0) {
            minLon_ = maxLon_ = lons[n];
            minLat_ = maxLat_ = lats[n];
        }
        minLon_ = std::min(minLon_, lons[n]);
        maxLon_ = std::max(maxLon_, lons[n]);
        minLat_ = std::min(minLat_, lats[n]);
        maxLat_ = std::max(maxLat_, lats[n]);
    }
    // Ties on id are ordered by index, so nodesAt returns the indexes ascending.
    std::sort(positions_.begin(), positions_.end(),
              [](const Position& a, const Position& b) { return a.id != b.id ? a.id < b.id : a.node < b.node; });
    indexLonBands();
}

// Positions are ordered by longitude first, so each band is one run of them.
// About four nodes a band.
void DecodedTile::indexLonBands() {
    lonBands_.clear();
    if (positions_.empty()) return;
    // The shift grows until the highest band number falls below a quarter of the node count. For
    // example, 100 nodes spanning a longitude width of 1000 allow 25: 1000 shifted by 6 is 15, so
    // 16 bands result. lonBand subtracts as unsigned, so negative longitudes still give bands
    // counted from minLon_.
    lonShift_ = 0;
    while (lonBand(maxLon_) >= std::max<std::size_t>(positions_.size() / 4, 1)) ++lonShift_;
    // Counts go one slot up, so the prefix sum turns entry b into band b's start and entry b+1
    // into its end. That needs one entry per band plus one.
    lonBands_.assign(lonBand(maxLon_) + 2, 0);
    for (const std::int32_t ilon : lons) ++lonBands_[lonBand(ilon) + 1];
    std::partial_sum(lonBands_.begin(), lonBands_.end(), lonBands_.begin());
}

// Only longitude is checked up front: a latitude outside the box simply matches no id. The search
// is a binary search within the single band, not over the whole tile.
std::span<const DecodedTile::Position> DecodedTile::nodesAt(std::int32_t ilon, std::int32_t ilat) const noexcept {
    if (ilon < minLon_ || ilon > maxLon_ || positions_.empty()) return {};
    const std::int64_t id = OsmPos::idFromPos(ilon, ilat);
    const std::uint64_t band = lonBand(ilon);
    const auto bandEnd = positions_.begin() + lonBands_[band + 1];
    const auto first = std::partition_point(positions_.begin() + lonBands_[band], bandEnd,
                                            [id](const Position& position) { return position.id < id; });
    // Nodes share a position rarely: the run is stepped over, not searched for its end.
    auto last = first;
    while (last != bandEnd && last->id == id) ++last;
    return {first, last};
}

namespace {

// A section's length as the search measures it where no no-go area or
// waypoint lies: the ruler's metres, rounded, at least 1.
std::optional<std::int32_t> sectionLength(std::int32_t lon1, std::int32_t lat1, std::int32_t lon2, std::int32_t lat2) {
    // A NaN distance means the section cannot be measured. Otherwise it rounds half up with a
    // floor of 1: 12.5 gives 13, and 0.2 gives 1.
    const double d = util::CheapRuler::distance(lon1, lat1, lon2, lat2);
    if (std::isnan(d)) return std::nullopt;
    return std::max(1, jcompat::toInt(std::floor(d + 0.5)));
}

// The comparison is bitwise, so -0.0 differs from 0.0, and identical NaNs count as equal.
bool sameBits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

} // namespace

// Reverse links are skipped and keep lastDistance 0, so they have no shape. Elevation adds up from
// the start node's elevation as a 16-bit value that wraps. Each point gets the distance of the
// section that ends at it, and the final section to the far node goes to lastDistance. With 2
// points, the chain holds 4 positions: sections 0 to 1 and 1 to 2 go to the points, and 2 to 3
// goes to lastDistance.
void DecodedTile::measureShapes(std::vector<ShapePoint>& points) {
    std::vector<std::int32_t> chainLons;
    std::vector<std::int32_t> chainLats;
    util::CheapAngleMeter angles;
    for (std::size_t i = 0; i < links.size(); ++i) {
        Link& link = links[i];
        const LinkEnd& end = linkEnds[i];
        if (end.reverse) continue;
        // The whole chain: the first node, the points as the geometry decoder
        // gives them, the second node.
        chainLons.assign(1, lons[static_cast<std::size_t>(link.node)]);
        chainLats.assign(1, lats[static_cast<std::size_t>(link.node)]);
        const std::size_t before = points.size();
        auto elevation = static_cast<std::uint16_t>(nodeData[static_cast<std::size_t>(link.node)].elevation);
        util::ByteDataReader reader(link.geometry.span());
        while (reader.hasMoreData()) {
            chainLons.push_back(jcompat::wrapAdd(chainLons.back(), reader.readSignedVarLength()));
            chainLats.push_back(jcompat::wrapAdd(chainLats.back(), reader.readSignedVarLength()));
            elevation =
                static_cast<std::uint16_t>(elevation + static_cast<std::uint16_t>(reader.readSignedVarLength()));
            points.push_back(
                ShapePoint{0.0, 0.0, chainLons.back(), chainLats.back(), 0, static_cast<std::int16_t>(elevation)});
        }
        chainLons.push_back(end.targetLon);
        chainLats.push_back(end.targetLat);
        const std::size_t count = points.size() - before;
        std::optional<std::int32_t> lastDistance;
        try {
            bool complete = true;
            for (std::size_t k = 0; k <= count && complete; ++k) {
                const std::optional<std::int32_t> length =
                    sectionLength(chainLons[k], chainLats[k], chainLons[k + 1], chainLats[k + 1]);
                complete = length.has_value();
                if (!complete) break;
                if (k < count) {
                    points[before + k].distance = *length;
                } else {
                    lastDistance = length;
                }
            }
            // Each inner point's angle is measured forward and again backward. The shape is kept
            // only if the backward result equals, bit for bit, what the point reports for the
            // reverse direction. A link with no points keeps a shape of zero points and a positive
            // lastDistance.
            for (std::size_t j = 1; j <= count && lastDistance; ++j) {
                ShapePoint& point = points[before + j - 1];
                point.forwardAngle = angles.calcAngle(chainLons[j - 1], chainLats[j - 1], chainLons[j], chainLats[j],
                                                      chainLons[j + 1], chainLats[j + 1]);
                point.cosine = angles.getCosAngle();
                const double backward = angles.calcAngle(chainLons[j + 1], chainLats[j + 1], chainLons[j], chainLats[j],
                                                         chainLons[j - 1], chainLats[j - 1]);
                if (!sameBits(backward, point.angle(true)) || !sameBits(angles.getCosAngle(), point.cosine)) {
                    lastDistance.reset(); // not the mirror image: the search measures this link itself
                }
            }
        } catch (const jcompat::Throwable&) {
            lastDistance.reset(); // positions beyond the distance scales: the search measures them itself
        }
        // A failed link gives its points back, so the next link starts where this one did. Its
        // shape fields stay zero, and shapeOf returns empty.
        if (!lastDistance) {
            points.resize(before);
            continue;
        }
        // firstPoint is an index, not a pointer: shapeOf adds it to shapeBase_, which is set only
        // once all points are in.
        link.firstPoint = static_cast<std::uint32_t>(before);
        link.pointCount = static_cast<std::int32_t>(count);
        link.lastDistance = *lastDistance;
    }
    // The points stand now: shapeOf points into them.
    points.shrink_to_fit();
    shapeBase_ = points.data();
}

// Vectors count by capacity, not size. Room for every memo is counted up front whether it is kept
// or not. Plan words are one bit per link plus one per node: 100 links and 130 nodes give 2 + 3 =
// 5 words.
std::size_t DecodedTile::byteSize() const noexcept {
    std::size_t bytes =
        sizeof(DecodedTile) + (lons.capacity() + lats.capacity()) * sizeof(std::int32_t) +
        nodes.capacity() * sizeof(Node) + nodeData.capacity() * sizeof(NodeData) +
        restrictions.capacity() * sizeof(Restriction) + restrictedNodes.capacity() * sizeof(std::int32_t) +
        links.capacity() * sizeof(Link) + linkEnds.capacity() * sizeof(LinkEnd) +
        wayTagSets.capacity() * sizeof(WayTagSet) + wayTagPairs.capacity() * sizeof(std::int32_t) +
        positions_.capacity() * sizeof(positions_[0]) + lonBands_.capacity() * sizeof(std::uint32_t) +
        (graphData_ != nullptr
             ? sizeof(TileGraphData) + graphData_->shapePoints.capacity() * sizeof(ShapePoint) +
                   graphData_->geometryBytes.capacity() + graphData_->nodeTagSets.capacity() * sizeof(util::ByteArray)
             : 0);
    const std::size_t planWords = (links.size() + 63) / 64 + (lons.size() + 63) / 64;
    const std::size_t cutMemoWords = (wayTagSets.size() + 63) / 64 + planWords;
    return bytes + MAX_CUT_MEMOS * (sizeof(CutMemo) + cutMemoWords * sizeof(std::uint64_t)) +
           MAX_FILTER_MEMOS * (sizeof(FilterMemo) + wayTagSets.size() * sizeof(expressions::FilteredTagSet) +
                               planWords * sizeof(std::uint64_t));
}

// This is a linear search over at most MAX_FILTER_MEMOS entries, matching the identity exactly.
const DecodedTile::FilterMemo* DecodedTile::findFilterMemo(std::uint64_t identity) const noexcept {
    for (const FilterMemo& memo : filterMemos_) {
        if (memo.identity == identity) return &memo;
    }
    return nullptr;
}

// The callers check hasRoomForFilterMemo first: the reserve keeps earlier memos in place only up
// to that count.
const DecodedTile::FilterMemo& DecodedTile::keepFilterMemo(FilterMemo memo) const {
    // Room for all at once: a memo handed out stays where it is.
    filterMemos_.reserve(MAX_FILTER_MEMOS);
    return filterMemos_.emplace_back(std::move(memo));
}

// A match needs the same cleanup mode and bit vectors of equal length with equal words.
const DecodedTile::CutMemo* DecodedTile::findCutMemo(std::span<const std::uint64_t> wovenTagSets,
                                                     std::int32_t cleanupMode) const noexcept {
    for (const CutMemo& memo : cutMemos_) {
        if (memo.cleanupMode == cleanupMode &&
            std::equal(memo.wovenTagSets.begin(), memo.wovenTagSets.end(), wovenTagSets.begin(), wovenTagSets.end())) {
            return &memo;
        }
    }
    return nullptr;
}

void DecodedTile::keepCutMemo(CutMemo memo) const {
    // Once full, further memos are dropped, and the caller's cut result is simply not kept.
    if (hasRoomForCutMemo()) cutMemos_.push_back(std::move(memo));
}

} // namespace ferrow::mapaccess
