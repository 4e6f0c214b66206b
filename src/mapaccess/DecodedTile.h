#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "codec/DataBuffers.h"
#include "codec/StatCoderContext.h"
#include "codec/TagValueCoder.h"
#include "expressions/TagValueValidator.h"
#include "mapaccess/LinkGeometry.h"
#include "mapaccess/LinkShape.h"
#include "util/ByteArray.h"

namespace ferrow::mapaccess {

// What decoding a tile body hands to the graph, in the order the body gives
// it: per node its turn restrictions, its elevation and tags, then its links.
// Only the tile's bytes and place decide it: way tag sets are kept as the tile
// codes them, and each search filters them through its own profile when it
// weaves the tile (DirectWeaver). So it is kept (DecodedTileCache) and later
// searches of any profile weave the tile from it without decoding the bit
// stream again.
class DecodedTile {
public:
    DecodedTile() = default;
    // Moved, never copied: the shapes point into the tile's own arrays.
    DecodedTile(DecodedTile&&) noexcept = default;
    DecodedTile& operator=(DecodedTile&&) noexcept = default;
    DecodedTile(const DecodedTile&) = delete;
    DecodedTile& operator=(const DecodedTile&) = delete;

    struct Restriction {
        std::int32_t fromLon;
        std::int32_t fromLat;
        std::int32_t toLon;
        std::int32_t toLat;
        std::int16_t exceptions;
        bool positive;
    };

    // A link with way tags (the decoder drops the others before the graph
    // sees them): what weaving reads of every link, packed in one record of
    // half a cache line. The shape is kept as its place in the tile's graph
    // data (shapeOf makes it whole).
    struct Link {
        // The coded intermediate points, absent when there are none; they lie
        // in the tile's graph data.
        LinkGeometry geometry;
        std::int32_t node;
        // The tile's node at the other end, or -1 for a node of another tile.
        std::int32_t target;
        // The way's tag set: an index into wayTagSets.
        std::int32_t wayTagSet;
        // The shape's first point in the graph data's shape points, its
        // point count and the length of its last section (0: no shape).
        std::uint32_t firstPoint;
        std::int32_t pointCount;
        std::int32_t lastDistance;
    };
    // What only links out of the tile, shapes and waypoint matching need of a
    // link: its far end and its direction. One per link, apart from links.
    struct LinkEnd {
        std::int32_t targetLon;
        std::int32_t targetLat;
        bool reverse;
    };

    // A way tag set of the tile as coded: its pairs in wayTagPairs.
    using WayTagSet = codec::TagValueCoder::RawLeaf;

    // The way tag set of a node's links out of the tile: NO_LINK_OUT without
    // any, SEVERAL_LINKS_OUT where they differ.
    static constexpr std::int32_t NO_LINK_OUT = -1;
    static constexpr std::int32_t SEVERAL_LINKS_OUT = -2;

    struct Node {
        // Ends (exclusive) of the node's restrictions and links in the lists below.
        std::uint32_t restrictionsEnd;
        std::uint32_t linksEnd;
        // Also kept with the node's position: asked of scattered nodes, it
        // spares reading their links.
        std::int32_t linkOutTagSet;
    };
    // What making a graph node reads of a tile node, one per node, packed:
    // its elevation and its tag set (tagsOf).
    struct NodeData {
        std::int16_t elevation;
        // 1 + the index of the tag set in the graph data's nodeTagSets, or 0 for none.
        std::uint32_t tagSet;
    };

    std::vector<std::int32_t> lons;
    std::vector<std::int32_t> lats;
    std::vector<Node> nodes;
    std::vector<NodeData> nodeData;
    std::vector<Restriction> restrictions;
    // The nodes with turn restrictions, ascending (every weave plan holds them).
    std::vector<std::int32_t> restrictedNodes;
    std::vector<Link> links;
    std::vector<LinkEnd> linkEnds;
    std::vector<WayTagSet> wayTagSets;
    std::vector<std::int32_t> wayTagPairs;

    // Decodes the tile body that coder reads (tileBytes bytes, body and footer).
    static DecodedTile decode(codec::StatCoderContext& coder, codec::DataBuffers& buffers, std::int32_t lonIdx,
                              std::int32_t latIdx, std::int32_t tilesPerDegree, std::int32_t tileBytes);

    // Way tag set i as the profiles' filter takes it.
    expressions::RawTagSet rawTagSet(std::size_t i) const noexcept {
        const WayTagSet& set = wayTagSets[i];
        return expressions::RawTagSet{std::span<const std::int32_t>(wayTagPairs).subspan(set.offset, set.count),
                                      set.hash};
    }

    // Memory held, roughly: what a cache of decoded tiles counts.
    std::size_t byteSize() const noexcept;

    // A node's position as a node identifier, with its index and (at hand for
    // whoever looks a position up) its linkOutTagSet.
    struct Position {
        std::int64_t id;
        std::int32_t node;
        std::int32_t linkOutTagSet;
    };
    // The tile's nodes at this position (a tile may hold several), indexes ascending.
    std::span<const Position> nodesAt(std::int32_t ilon, std::int32_t ilat) const noexcept;
    // Whether the position lies within the box around the tile's nodes.
    bool mayHold(std::int32_t ilon, std::int32_t ilat) const noexcept {
        return (ilon >= minLon_) & (ilon <= maxLon_) & (ilat >= minLat_) & (ilat <= maxLat_);
    }

    // A node's tag set (owned by the tile's graph data), or none.
    util::ByteArrayRef tagsOf(const NodeData& data) const noexcept {
        return data.tagSet != 0 ? util::ByteArrayRef(graphData_->nodeTagSets[data.tagSet - 1]) : util::ByteArrayRef();
    }

    // A link's shape, present for the forward links whose sections can all be
    // measured (a reverse link record carries no points); empty for the others.
    LinkShape shapeOf(const Link& link) const noexcept {
        return link.lastDistance > 0 ? LinkShape{shapeBase_ + link.firstPoint, link.pointCount, link.lastDistance}
                                     : LinkShape{};
    }
    // What a search weaves of the tile: bit i of links for link i, and bit n
    // of nodes for node n, which those links or its turn restrictions need.
    // Weaving walks these instead of the whole tile.
    struct WeavePlan {
        std::vector<std::uint64_t> links;
        std::vector<std::uint64_t> nodes;
    };
    // The plan of the links i for which keepLink(i) holds, and of the nodes
    // that they and the turn restrictions need.
    template <typename KeepLink>
    WeavePlan planOf(KeepLink keepLink) const;

    // What the peninsula cut of a search left of the tile, where only the tile
    // and the profile's choice of ways decided it: the links that still lead
    // somewhere afterwards and the nodes the cut counted. Searches weaving the
    // tile again under the same choice weave those and skip the cut.
    struct CutMemo {
        // Bit i: way tag set i is woven.
        std::vector<std::uint64_t> wovenTagSets;
        std::int32_t cleanupMode;
        WeavePlan plan;
        std::int32_t countedNodes;
    };
    // Profiles with a memo each; a tile is rarely woven under more.
    static constexpr std::size_t MAX_CUT_MEMOS = 4;
    const CutMemo* findCutMemo(std::span<const std::uint64_t> wovenTagSets, std::int32_t cleanupMode) const noexcept;
    bool hasRoomForCutMemo() const noexcept { return cutMemos_.size() < MAX_CUT_MEMOS; }
    // Kept like the tile itself: by one thread at a time. byteSize counts the
    // room for them from the start.
    void keepCutMemo(CutMemo memo) const;

    // The tile's way tag sets as a validator of this filter identity filters
    // them (TagValueValidator::filterIdentity), and the plan of every link
    // of a way kept, for a few identities.
    struct FilterMemo {
        std::uint64_t identity;
        // Shared with the graphs whose links point at the tag sets.
        std::shared_ptr<const std::vector<expressions::FilteredTagSet>> filtered;
        WeavePlan plan;
    };
    static constexpr std::size_t MAX_FILTER_MEMOS = 4;
    const FilterMemo* findFilterMemo(std::uint64_t identity) const noexcept;
    bool hasRoomForFilterMemo() const noexcept { return filterMemos_.size() < MAX_FILTER_MEMOS; }
    // Kept like the cut memos; there must be room. It stays where it is.
    const FilterMemo& keepFilterMemo(FilterMemo memo) const;

    // The shape points, coded points and node tag sets that the nodes and
    // links point into: a graph woven from this tile keeps them, and not the
    // whole tile. Null when the tile has none of them.
    const std::shared_ptr<const TileGraphData>& graphData() const noexcept { return graphData_; }

private:
    // Works out the links' shapes once all links are read, into points.
    void measureShapes(std::vector<ShapePoint>& points);
    // Sorts the node positions for nodesAt, and notes the links out of the tile.
    void indexPositions();
    void indexLonBands();
    std::uint64_t lonBand(std::int32_t ilon) const noexcept {
        return (std::uint64_t{static_cast<std::uint32_t>(ilon)} - static_cast<std::uint32_t>(minLon_)) >> lonShift_;
    }

    // In identifier order, then index order.
    std::vector<Position> positions_;
    // Where each band of longitudes (lonShift_ bits wide, from minLon_) starts
    // in positions_, and the end: a lookup searches a few entries, not the tile.
    std::vector<std::uint32_t> lonBands_;
    std::uint32_t lonShift_ = 0;
    std::int32_t minLon_ = 0;
    std::int32_t maxLon_ = -1;
    std::int32_t minLat_ = 0;
    std::int32_t maxLat_ = -1;

    std::shared_ptr<const TileGraphData> graphData_;
    // Where the graph data's shape points start.
    const ShapePoint* shapeBase_ = nullptr;
    mutable std::vector<CutMemo> cutMemos_;
    mutable std::vector<FilterMemo> filterMemos_;
};

static_assert(sizeof(DecodedTile::NodeData) == 8, "making a node reads a record of two ints");
static_assert(sizeof(DecodedTile::Link) == 32, "weaving reads a link record of half a cache line");

template <typename KeepLink>
DecodedTile::WeavePlan DecodedTile::planOf(KeepLink keepLink) const {
    const auto mark = [](std::vector<std::uint64_t>& bits, std::size_t i) {
        bits[i / 64] |= std::uint64_t{1} << (i % 64);
    };
    WeavePlan plan{std::vector<std::uint64_t>((links.size() + 63) / 64),
                   std::vector<std::uint64_t>((lons.size() + 63) / 64)};
    for (const std::int32_t n : restrictedNodes) mark(plan.nodes, static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!keepLink(i)) continue;
        mark(plan.links, i);
        mark(plan.nodes, static_cast<std::size_t>(links[i].node));
        if (links[i].target >= 0) mark(plan.nodes, static_cast<std::size_t>(links[i].target));
    }
    return plan;
}

} // namespace ferrow::mapaccess
