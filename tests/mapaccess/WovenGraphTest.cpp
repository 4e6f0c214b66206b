// A search's graph is woven from plans the decoded tile keeps (which links
// the profile's choice of ways weaves, and where the tile alone decides the
// dead-end cut, what the cut left), making each run of the tile's nodes as
// the links first reach into it: the graph must be the one a plain weave
// gives (every node made first, then the links), node by node and link
// by link, in every node's chain order, whatever the order of the tiles and
// wherever the search's end nodes lie.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codec/DataBuffers.h"
#include "codec/StatCoderContext.h"
#include "expressions/BExpressionMetaData.h"
#include "jcompat/File.h"
#include "jcompat/NumberText.h"
#include "mapaccess/DecodedTile.h"
#include "mapaccess/DecodedTileCache.h"
#include "mapaccess/NodesCache.h"
#include "mapaccess/OsmFile.h"
#include "mapaccess/OsmNode.h"
#include "mapaccess/PhysicalFile.h"
#include "mapaccess/TurnRestriction.h"
#include "testsupport/FreshProcessState.h"
#include "testsupport/GraphOracle.h"
#include "testsupport/LookupTagCoder.h"
#include "testsupport/SegmentWriter.h"
#include "testsupport/TempDirectory.h"
#include "testsupport/TestNetwork.h"
#include "testsupport/TestTagValidator.h"
#include "util/ByteDataReader.h"
#include "util/RetainedMemory.h"

namespace ferrow::mapaccess {
namespace {

using testsupport::bytesText;
using testsupport::describe;
using testsupport::NodeRef;
using testsupport::plainWeave;
using testsupport::TestNetwork;

// Tiles of 1/80 degree from 10.0 E, 47.5 N.
constexpr std::int32_t CELL = 12500;
constexpr std::int32_t LON0 = 190000000;
constexpr std::int32_t LAT0 = 137500000;
constexpr std::int32_t COLUMNS = 3;
constexpr std::int32_t ROWS = 2;

using Tile = std::pair<std::int32_t, std::int32_t>;

// A link as a chain shows it from one of its nodes.
std::string linkText(std::int64_t far, bool backwards, std::span<const util::Byte> tags,
                     std::span<const util::Byte> points) {
    return std::to_string(far) + (backwards ? " backwards" : "") + " tags" + bytesText(tags) + " points" +
           bytesText(points);
}

// The chain order a search's weave gives, worked out from the tile records
// alone: with s(T) the place of tile T in the weaving order, a node's links
// are its own tile's records of it (in-tile links at either end, and links out
// towards tiles woven later), in descending record index, then for every
// neighbour tile woven before, the newest first, that tile's records pointing
// at the node, in descending record index. Where records could be paired in
// more than one way (two nodes at one position, two records from a node to
// one position, a record without its counterpart or ending in its own tile),
// the order depends on the weave and the nodes are flagged instead.
class ChainRule {
public:
    struct TileRecords {
        Tile tile;
        const DecodedTile* decoded;
        std::vector<expressions::FilteredTagSet> wayTags;
    };

    explicit ChainRule(std::vector<TileRecords> tiles) : tiles_(std::move(tiles)) {
        for (std::size_t t = 0; t < tiles_.size(); ++t) {
            const DecodedTile& d = *tiles_[t].decoded;
            for (std::size_t n = 0; n < d.lons.size(); ++n) {
                nodesAt_[OsmPos::idFromPos(d.lons[n], d.lats[n])].emplace_back(t, n);
            }
            forEachRecord(t, [&](std::size_t index, const DecodedTile::Link& link) {
                if (link.target >= 0) return;
                const DecodedTile::LinkEnd& end = d.linkEnds[index];
                outs_[{positionOf(t, static_cast<std::size_t>(link.node)),
                       OsmPos::idFromPos(end.targetLon, end.targetLat)}]
                    .push_back({t, index});
            });
        }
        for (const auto& [position, nodes] : nodesAt_) {
            if (nodes.size() != 1) flag(position);
        }
        for (std::size_t t = 0; t < tiles_.size(); ++t) collect(t);
    }

    // The positions of the flagged nodes, ascending.
    std::vector<std::int64_t> irregular() const { return {flagged_.begin(), flagged_.end()}; }

    // The chains of the nodes the rule covers, by position, for the tiles
    // woven in order.
    std::map<std::int64_t, std::vector<std::string>> chains(const std::vector<Tile>& order) const {
        std::vector<std::size_t> seq(tiles_.size());
        for (std::size_t t = 0; t < tiles_.size(); ++t) {
            seq[t] =
                static_cast<std::size_t>(std::find(order.begin(), order.end(), tiles_[t].tile) - order.begin()) + 1;
        }
        std::map<std::int64_t, std::vector<std::string>> chains;
        for (const auto& [node, entries] : entries_) {
            const std::int64_t position = positionOf(node.first, node.second);
            if (flagged_.count(position) != 0) continue;
            std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> keyed;
            for (const Entry& entry : entries) {
                // Made by the record of the tile woven first.
                const bool theirs = entry.counterpart && seq[entry.counterpart->first] < seq[node.first];
                keyed.push_back({theirs ? std::make_pair(seq[entry.counterpart->first], entry.counterpart->second)
                                        : std::make_pair(seq[node.first], entry.index),
                                 entry.text});
            }
            std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            std::vector<std::string>& chain = chains[position];
            for (const auto& entry : keyed) chain.push_back(entry.second);
        }
        return chains;
    }

private:
    using NodeId = std::pair<std::size_t, std::size_t>; // tile, node
    // A record as seen from one of the nodes it links: its index, the record
    // of the other tile of a link across a border, and the link as a search
    // sees it from the node.
    struct Entry {
        std::size_t index;
        std::optional<std::pair<std::size_t, std::size_t>> counterpart;
        std::string text;
    };

    template <typename Visit>
    void forEachRecord(std::size_t t, Visit visit) const {
        const DecodedTile& d = *tiles_[t].decoded;
        for (std::size_t index = 0; index < d.links.size(); ++index) {
            const DecodedTile::Link& link = d.links[index];
            if (tiles_[t].wayTags[static_cast<std::size_t>(link.wayTagSet)].accessType != 0) visit(index, link);
        }
    }

    std::int64_t positionOf(std::size_t t, std::size_t n) const {
        return OsmPos::idFromPos(tiles_[t].decoded->lons[n], tiles_[t].decoded->lats[n]);
    }

    std::string text(std::int64_t far, bool backwards, std::size_t t, std::size_t index,
                     const LinkGeometry& geometry) const {
        const DecodedTile::Link& link = tiles_[t].decoded->links[index];
        return linkText(far, backwards, tiles_[t].wayTags[static_cast<std::size_t>(link.wayTagSet)].tags.span(),
                        geometry.span());
    }

    void flag(std::int64_t position) { flagged_.insert(position); }

    void collect(std::size_t t) {
        const DecodedTile& d = *tiles_[t].decoded;
        forEachRecord(t, [&](std::size_t index, const DecodedTile::Link& link) {
            const auto node = static_cast<std::size_t>(link.node);
            const std::int64_t from = positionOf(t, node);
            if (link.target >= 0) {
                const auto target = static_cast<std::size_t>(link.target);
                const std::int64_t to = positionOf(t, target);
                entries_[{t, node}].push_back({index, std::nullopt, text(to, false, t, index, link.geometry)});
                entries_[{t, target}].push_back({index, std::nullopt, text(from, true, t, index, link.geometry)});
                return;
            }
            const DecodedTile::LinkEnd& end = d.linkEnds[index];
            const std::int64_t to = OsmPos::idFromPos(end.targetLon, end.targetLat);
            const auto there = nodesAt_.find(to);
            const auto back = outs_.find({to, from});
            const bool paired =
                there != nodesAt_.end() && there->second.size() == 1 && there->second[0].first != t &&
                outs_.at({from, to}).size() == 1 && back != outs_.end() && back->second.size() == 1 &&
                tiles_[back->second[0].first].decoded->linkEnds[back->second[0].second].reverse != end.reverse;
            if (!paired) {
                flag(from);
                flag(to);
                return;
            }
            const auto [u, j] = back->second[0];
            const LinkGeometry geometry = end.reverse ? tiles_[u].decoded->links[j].geometry : link.geometry;
            entries_[{t, node}].push_back({index, std::make_pair(u, j), text(to, end.reverse, t, index, geometry)});
        });
    }

    std::vector<TileRecords> tiles_;
    std::map<std::int64_t, std::vector<NodeId>> nodesAt_;
    // The records of links out, by the positions of their two ends.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::pair<std::size_t, std::size_t>>> outs_;
    std::map<NodeId, std::vector<Entry>> entries_;
    std::set<std::int64_t> flagged_;
};

// Whether part is whole with some entries taken out.
bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    auto at = whole.begin();
    for (const std::string& entry : part) {
        at = std::find(at, whole.end(), entry);
        if (at == whole.end()) return false;
        ++at;
    }
    return true;
}

// Random streets over 3 x 2 tiles with dead ends, loops, ways of three kinds,
// two ways between some pairs of nodes, two nodes at one position, node tags
// and turn restrictions.
class WovenGraph : public ::testing::Test {
protected:
    void SetUp() override {
        meta_.lookupVersion = testsupport::LookupTagCoder::standard().lookupVersion();
        std::mt19937 random(20260610);
        std::uniform_int_distribution<std::int32_t> lon(0, COLUMNS * CELL - 1);
        std::uniform_int_distribution<std::int32_t> lat(0, ROWS * CELL - 1);
        std::set<std::int64_t> used;
        while (refs_.size() < nodeCount()) {
            const std::int32_t ilon = LON0 + lon(random);
            const std::int32_t ilat = LAT0 + lat(random);
            if (!used.insert(OsmPos::idFromPos(ilon, ilat)).second) continue;
            auto builder = net_.gridNode(ilon, ilat).elevation(300.0 + static_cast<double>(refs_.size()));
            if (refs_.size() % 7 == 3) builder.tags(refs_.size() % 14 == 3 ? "barrier=bollard" : "barrier=gate");
            refs_.push_back(builder);
        }
        const char* const kinds[] = {"highway=residential", "highway=track tracktype=grade2", "highway=footway"};
        for (std::size_t i = 1; i < refs_.size(); ++i) {
            // Each node joins the nearest one before it, and now and then the
            // second nearest too: streets with dead ends and loops for the cut.
            std::vector<std::pair<std::int64_t, std::size_t>> nearest;
            for (std::size_t j = 0; j < i; ++j) {
                const std::int64_t dx = net_.at(refs_[j]).ilon - net_.at(refs_[i]).ilon;
                const std::int64_t dy = net_.at(refs_[j]).ilat - net_.at(refs_[i]).ilat;
                nearest.emplace_back(dx * dx + dy * dy, j);
            }
            std::sort(nearest.begin(), nearest.end());
            const std::size_t links = i % 4 == 0 && i > 1 ? 2 : 1;
            for (std::size_t k = 0; k < links; ++k) {
                const std::size_t j = nearest[k].second;
                const auto& from = net_.at(refs_[j]);
                const auto& to = net_.at(refs_[i]);
                std::vector<testsupport::WayPoint> points{refs_[j]};
                if ((i + k) % 3 == 0) {
                    points.push_back(
                        testsupport::gridShape((from.ilon + to.ilon) / 2 + 37, (from.ilat + to.ilat) / 2 - 41));
                }
                points.push_back(refs_[i]);
                net_.way(kinds[(i + k) % 3], points);
                if (i % 11 == 5) {
                    // A second way between the two, bending the other way.
                    net_.way(kinds[(i + 1) % 3],
                             {refs_[j],
                              testsupport::gridShape((from.ilon + to.ilon) / 2 - 53, (from.ilat + to.ilat) / 2 + 29),
                              refs_[i]});
                }
                if (i % 9 == 2 && j > 0) net_.noTurn(refs_[j - 1], refs_[j], refs_[i]);
                if (i % 13 == 4) net_.onlyTurn(refs_[i - 1], refs_[j], refs_[i], TurnRestriction::EXCEPT_BIKES);
            }
        }
        // A node at the position of another, the end of a street of its own.
        const auto& at = net_.at(refs_[10]);
        twin_ = net_.gridNode(at.ilon, at.ilat).elevation(299.0);
        net_.way("highway=residential", {twin_, refs_[60]});
        addBorderCases();

        testsupport::SegmentFileOptions options;
        options.sharedPositions = true;
        options.oneSidedWays = {oneSided_};
        testsupport::SegmentWriter().defaults(options).write(net_, segments_.path());
        for (std::int32_t row = 0; row < ROWS; ++row) {
            for (std::int32_t column = 0; column < COLUMNS; ++column) tiles_.emplace_back(column, row);
        }
        noTracks_.classify = [](const util::ByteArray& tags) {
            return tags.contentEquals(
                       testsupport::LookupTagCoder::standard().wayTags("highway=track tracktype=grade2").toBytes())
                       ? 0
                       : 2;
        };
        noTracks_.identity = 2;
        every_.identity = 1;
    }

    // The search's situation when the tiles are woven: the nodes it registered
    // (the first two its end nodes, when it has them) and its cleanup mode.
    // Some 25 nodes a tile: each tile's nodes take one word of its plan.
    virtual std::size_t nodeCount() const { return 150; }

    struct Search {
        std::int32_t cleanupMode;
        bool withEndNodes;
        std::vector<Tile> order;
    };
    std::vector<NodeRef> registeredRefs() const { return {refs_[10], endOnBorder_, refs_[0], refs_[71], refs_[33]}; }

    // Across the border of the first two columns, two ways between one pair of
    // nodes; across the next border, two nodes at one position, each with a
    // way of its own into the next column (one a track); and a node with
    // two links across a border and one inside its tile that the searches may
    // end at. Each joined to the streets.
    void addBorderCases() {
        const auto node = [this](std::int32_t ilon, std::int32_t ilat) {
            const NodeRef made = net_.gridNode(ilon, ilat).elevation(290.0);
            extraNodes_.push_back(made);
            return made;
        };
        const std::int32_t border = LON0 + CELL;
        const NodeRef a = node(border - 90, LAT0 + 3100);
        const NodeRef b = node(border + 70, LAT0 + 3100);
        net_.way("highway=residential", {a, b});
        net_.way("highway=residential", {a, testsupport::gridShape(border, LAT0 + 3300), b});
        net_.way("highway=footway", {a, refs_[20]});
        const std::int32_t nextBorder = LON0 + 2 * CELL;
        const NodeRef twinA = node(nextBorder - 60, LAT0 + CELL + 800);
        const NodeRef twinB = node(nextBorder - 60, LAT0 + CELL + 800);
        const NodeRef q1 = node(nextBorder + 50, LAT0 + CELL + 700);
        const NodeRef q2 = node(nextBorder + 90, LAT0 + CELL + 850);
        net_.way("highway=residential", {twinA, q1});
        net_.way("highway=track tracktype=grade2", {twinB, q2});
        net_.way("highway=footway", {q1, refs_[40]});
        endOnBorder_ = node(border + 40, LAT0 + CELL + 5000);
        const NodeRef before = node(border - 60, LAT0 + CELL + 5100);
        const NodeRef alsoBefore = node(border - 80, LAT0 + CELL + 4800);
        const NodeRef inside = node(border + 400, LAT0 + CELL + 5200);
        net_.way("highway=residential", {endOnBorder_, before});
        net_.way("highway=footway", {endOnBorder_, inside});
        net_.way("highway=residential", {alsoBefore, endOnBorder_});
        net_.way("highway=residential", {before, refs_[50]});
        net_.way("highway=residential", {alsoBefore, refs_[50]});
        // A way across the border of the rows written at its first node only.
        const NodeRef below = node(LON0 + 2 * CELL + 3000, LAT0 + CELL - 70);
        const NodeRef above = node(LON0 + 2 * CELL + 3100, LAT0 + CELL + 60);
        oneSided_ = net_.ways().size();
        net_.way("highway=residential", {below, above});
        net_.way("highway=footway", {below, refs_[30]});
        net_.way("highway=footway", {above, refs_[30]});
    }

    template <typename GraphNode>
    std::vector<OsmNode*> registerNodes(GraphNode& map) {
        std::vector<OsmNode*> roots;
        for (const NodeRef ref : registeredRefs()) {
            roots.push_back(map(OsmNode(net_.at(ref).ilon, net_.at(ref).ilat)));
        }
        return roots;
    }

    std::vector<std::string> wovenByCache(testsupport::TestTagValidator& validator, const Search& search) {
        NodesCache cache(jcompat::File(segments_.path()), validator, meta_, false, 64 * 1048576LL, nullptr, false);
        OsmNodesMap& map = cache.nodesMap();
        map.cleanupMode = search.cleanupMode;
        auto graphNode = [&cache](const OsmNode& position) { return cache.getGraphNode(position); };
        const std::vector<OsmNode*> roots = registerNodes(graphNode);
        if (search.withEndNodes) {
            map.endNode1 = roots[0];
            map.endNode2 = roots[1];
        }
        for (const auto& [column, row] : search.order) {
            EXPECT_NE(cache.getSegmentFor(LON0 + column * CELL, LAT0 + row * CELL), nullptr);
        }
        return describe(map, roots);
    }

    std::vector<std::string> wovenPlainly(testsupport::TestTagValidator& validator, const Search& search) {
        OsmNodesMap map;
        map.cleanupMode = search.cleanupMode;
        auto graphNode = [&map](const OsmNode& position) {
            OsmNode* known = map.get(position.ilon, position.ilat);
            if (known != nullptr) return known;
            OsmNode* made = map.createNode(position.ilon, position.ilat);
            made->setHollow();
            map.put(made);
            return made;
        };
        const std::vector<OsmNode*> roots = registerNodes(graphNode);
        if (search.withEndNodes) {
            map.endNode1 = roots[0];
            map.endNode2 = roots[1];
        }
        std::deque<std::vector<expressions::FilteredTagSet>> wayTags;
        for (const Tile& tile : search.order) {
            const DecodedTile& decoded = decodedTile(tile);
            std::vector<expressions::FilteredTagSet>& filtered = wayTags.emplace_back();
            for (std::size_t i = 0; i < decoded.wayTagSets.size(); ++i) {
                filtered.push_back(validator.filterTagSet(decoded.rawTagSet(i)));
            }
            plainWeave(decoded, filtered, map);
        }
        return describe(map, roots);
    }

    const DecodedTile& decodedTile(const Tile& tile) {
        std::unique_ptr<DecodedTile>& decoded = decoded_[tile];
        if (decoded != nullptr) return *decoded;
        const std::int32_t lonIdx = (LON0 + tile.first * CELL) / CELL;
        const std::int32_t latIdx = (LAT0 + tile.second * CELL) / CELL;
        codec::DataBuffers buffers(NodesCache::READ_BUFFER_SIZE);
        PhysicalFile file(jcompat::File(segments_.file("E10_N45.rd5")), buffers, meta_.lookupVersion, 0);
        OsmFile square(&file, LON0 / 1000000, LAT0 / 1000000, buffers);
        const std::int32_t size = square.getDataInputForSubIdx(square.tileIndex(lonIdx, latIdx), buffers.inputBuffer);
        codec::StatCoderContext coder(
            std::span<const util::Byte>(buffers.inputBuffer).first(static_cast<std::size_t>(size)));
        decoded = std::make_unique<DecodedTile>(DecodedTile::decode(coder, buffers, lonIdx, latIdx, 80, size));
        return *decoded;
    }

    // Every search in turn: weaving by the cache (the first time from its
    // own cut, later ones from the tile's memos) gives the plain graph.
    void expectPlainGraphs(testsupport::TestTagValidator& validator) {
        std::vector<std::vector<Tile>> orders{tiles_, std::vector<Tile>(tiles_.rbegin(), tiles_.rend())};
        std::mt19937 random(7);
        for (int k = 0; k < 3; ++k) {
            std::vector<Tile>& shuffled = orders.emplace_back(tiles_);
            std::shuffle(shuffled.begin(), shuffled.end(), random);
        }
        testsupport::TestTagValidator anonymous;
        anonymous.classify = validator.classify;
        for (const std::int32_t mode : {0, 1, 2}) {
            for (const bool withEndNodes : {false, true}) {
                for (const std::vector<Tile>& order : orders) {
                    const Search search{mode, withEndNodes, order};
                    const std::vector<std::string> plain = wovenPlainly(validator, search);
                    ASSERT_EQ(wovenByCache(validator, search), plain) << "mode " << mode << " ends " << withEndNodes;
                    ASSERT_EQ(wovenByCache(validator, search), plain) << "again: mode " << mode;
                    // A validator without identity has its plans worked out each time.
                    ASSERT_EQ(wovenByCache(anonymous, search), plain) << "anonymous: mode " << mode;
                }
            }
        }
    }

    ChainRule chainRule(testsupport::TestTagValidator& validator) {
        std::vector<ChainRule::TileRecords> records;
        for (const Tile& tile : tiles_) {
            const DecodedTile& decoded = decodedTile(tile);
            ChainRule::TileRecords& r = records.emplace_back(ChainRule::TileRecords{tile, &decoded, {}});
            for (std::size_t i = 0; i < decoded.wayTagSets.size(); ++i) {
                r.wayTags.push_back(validator.filterTagSet(decoded.rawTagSet(i)));
            }
        }
        return ChainRule(std::move(records));
    }

    // The chains of the decoded nodes the cache's weave gives, by position,
    // as the rule writes them; with every tile node's position registered
    // first (every node then reached), or only the search's few.
    std::map<std::int64_t, std::vector<std::string>> wovenChains(testsupport::TestTagValidator& validator,
                                                                 const Search& search, bool registerAll) {
        NodesCache cache(jcompat::File(segments_.path()), validator, meta_, false, 64 * 1048576LL, nullptr, false);
        OsmNodesMap& map = cache.nodesMap();
        map.cleanupMode = search.cleanupMode;
        auto graphNode = [&cache](const OsmNode& position) { return cache.getGraphNode(position); };
        std::vector<OsmNode*> open = registerNodes(graphNode);
        if (search.withEndNodes) {
            map.endNode1 = open[0];
            map.endNode2 = open[1];
        }
        if (registerAll) {
            for (const Tile& tile : tiles_) {
                const DecodedTile& decoded = decodedTile(tile);
                for (std::size_t n = 0; n < decoded.lons.size(); ++n) {
                    open.push_back(cache.getGraphNode(OsmNode(decoded.lons[n], decoded.lats[n])));
                }
            }
        }
        for (const auto& [column, row] : search.order) {
            EXPECT_NE(cache.getSegmentFor(LON0 + column * CELL, LAT0 + row * CELL), nullptr);
        }
        for (const auto& entry : map.nodeTable()) open.push_back(entry.second);
        std::set<const OsmNode*> seen(open.begin(), open.end());
        std::map<std::int64_t, std::vector<std::string>> chains;
        while (!open.empty()) {
            OsmNode* node = open.back();
            open.pop_back();
            std::vector<std::string> chain;
            for (OsmLink* link = node->firstLink; link != nullptr; link = link->getNext(node)) {
                OsmNode* far = link->getTarget(node);
                if (seen.insert(far).second) open.push_back(far);
                chain.push_back(linkText(OsmPos::idFromPos(far->ilon, far->ilat), link->isReverse(node),
                                         link->wayTags.span(), link->geometry.span()));
            }
            if (!node->isHollow()) chains[OsmPos::idFromPos(node->ilon, node->ilat)] = std::move(chain);
        }
        return chains;
    }

    // The positions whose chains depend on the weave, from the network: two
    // nodes at one position, and the ends of a link across a tile border to
    // such a position, beside another link between the same two nodes or
    // written at one end only.
    std::vector<std::int64_t> irregularPositions(testsupport::TestTagValidator& validator) const {
        const auto positionOf = [this](const testsupport::WayPoint& point) {
            const TestNetwork::Node& node = net_.at(std::get<NodeRef>(point));
            return OsmPos::idFromPos(node.ilon, node.ilat);
        };
        const auto tileOf = [this](const testsupport::WayPoint& point) {
            const TestNetwork::Node& node = net_.at(std::get<NodeRef>(point));
            return Tile((node.ilon - LON0) / CELL, (node.ilat - LAT0) / CELL);
        };
        std::map<std::int64_t, int> nodesAt;
        for (const TestNetwork::Node& node : net_.nodes()) ++nodesAt[OsmPos::idFromPos(node.ilon, node.ilat)];
        std::set<std::int64_t> irregular;
        for (const auto& [position, count] : nodesAt) {
            if (count > 1) irregular.insert(position);
        }
        std::map<std::pair<std::int64_t, std::int64_t>, int> crossing;
        for (const TestNetwork::Way& way : net_.ways()) {
            const std::int64_t a = positionOf(way.points.front());
            const std::int64_t b = positionOf(way.points.back());
            if (tileOf(way.points.front()) == tileOf(way.points.back()) ||
                validator.accessType(testsupport::LookupTagCoder::standard().wayTags(way.tags).toBytes()) == 0) {
                continue;
            }
            if (++crossing[std::minmax(a, b)] > 1 || nodesAt[a] > 1 || nodesAt[b] > 1 ||
                &way == &net_.ways()[oneSided_]) {
                irregular.insert(a);
                irregular.insert(b);
            }
        }
        return {irregular.begin(), irregular.end()};
    }

    testsupport::FreshProcessState fresh_;
    TestNetwork net_;
    std::vector<NodeRef> refs_;
    NodeRef twin_;
    NodeRef endOnBorder_;
    std::size_t oneSided_ = 0;
    std::vector<NodeRef> extraNodes_;
    testsupport::TempDirectory segments_;
    expressions::BExpressionMetaData meta_;
    std::vector<Tile> tiles_;
    std::map<Tile, std::unique_ptr<DecodedTile>> decoded_;
    testsupport::TestTagValidator every_;
    testsupport::TestTagValidator noTracks_;
};

// Today's chains follow the rule of creation keys (ChainRule) at every node it
// covers, whatever the order of the tiles, the cleanup (the cut only takes
// links out) and the choice of ways; the nodes it leaves to the weave are
// those the network makes irregular.
TEST_F(WovenGraph, ChainOrderRule) {
    std::vector<std::vector<Tile>> orders{tiles_, std::vector<Tile>(tiles_.rbegin(), tiles_.rend())};
    std::mt19937 random(11);
    for (int k = 0; k < 4; ++k) {
        std::vector<Tile>& shuffled = orders.emplace_back(tiles_);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
    }
    const std::int64_t end = OsmPos::idFromPos(net_.at(endOnBorder_).ilon, net_.at(endOnBorder_).ilat);
    for (testsupport::TestTagValidator* validator : {&every_, &noTracks_}) {
        const ChainRule rule = chainRule(*validator);
        ASSERT_EQ(rule.irregular(), irregularPositions(*validator));
        for (const std::vector<Tile>& order : orders) {
            const std::map<std::int64_t, std::vector<std::string>> expected = rule.chains(order);
            for (const std::int32_t mode : {0, 1, 2}) {
                for (const auto& [registerAll, withEndNodes] :
                     {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
                    const auto woven = wovenChains(*validator, Search{mode, withEndNodes, order}, registerAll);
                    // The end node, kept in the node table, still follows the rule.
                    ASSERT_EQ(expected.at(end).size(), 3u);
                    ASSERT_EQ(woven.count(end), 1u);
                    std::size_t compared = 0;
                    for (const auto& [position, chain] : expected) {
                        const auto found = woven.find(position);
                        if (found == woven.end()) continue; // not reached from the few registered
                        ++compared;
                        if (mode == 0) {
                            ASSERT_EQ(found->second, chain) << position;
                        } else {
                            ASSERT_TRUE(isSubsequence(found->second, chain)) << position << " mode " << mode;
                        }
                    }
                    EXPECT_GT(compared, 20u);
                    if (registerAll) {
                        EXPECT_EQ(compared, expected.size());
                    }
                }
            }
        }
    }
}

TEST_F(WovenGraph, EveryWayTheSameAsAPlainWeave) {
    expectPlainGraphs(every_);
    EXPECT_GT(DecodedTileCache::instance().size(), 0u);
}

// The nodes with turn restrictions, as the weave finds them, are those whose
// range of restrictions is not empty.
TEST_F(WovenGraph, RestrictedNodesAreThoseWithRestrictions) {
    std::size_t restricted = 0;
    for (const Tile& tile : tiles_) {
        const DecodedTile& decoded = decodedTile(tile);
        std::vector<std::int32_t> expected;
        for (std::size_t n = 0; n < decoded.nodes.size(); ++n) {
            const std::uint32_t begin = n == 0 ? 0 : decoded.nodes[n - 1].restrictionsEnd;
            if (decoded.nodes[n].restrictionsEnd != begin) expected.push_back(static_cast<std::int32_t>(n));
        }
        EXPECT_EQ(decoded.restrictedNodes, expected);
        restricted += expected.size();
    }
    EXPECT_GT(restricted, 1u);
}

// A link's record points at its coded points and keeps its shape as a place
// in the tile's graph data: they are the link's own, back to back in link
// order from the first byte and point to the last.
TEST_F(WovenGraph, LinkRecordsFindTheirPointsFromFirstToLast) {
    std::size_t shapes = 0;
    for (const Tile& tile : tiles_) {
        const DecodedTile& decoded = decodedTile(tile);
        ASSERT_EQ(decoded.linkEnds.size(), decoded.links.size());
        ASSERT_NE(decoded.graphData(), nullptr);
        const TileGraphData& data = *decoded.graphData();
        const util::Byte* nextBytes = data.geometryBytes.data();
        const ShapePoint* nextPoint = data.shapePoints.data();
        for (std::size_t i = 0; i < decoded.links.size(); ++i) {
            const DecodedTile::Link& link = decoded.links[i];
            const DecodedTile::LinkEnd& end = decoded.linkEnds[i];
            if (link.target >= 0) {
                EXPECT_EQ(end.targetLon, decoded.lons[static_cast<std::size_t>(link.target)]);
                EXPECT_EQ(end.targetLat, decoded.lats[static_cast<std::size_t>(link.target)]);
            }
            const LinkGeometry geometry = link.geometry;
            std::vector<std::pair<std::int32_t, std::int32_t>> points;
            if (!geometry.isNull()) {
                // Its length just before it, then its bytes.
                EXPECT_EQ(geometry.data(), nextBytes + sizeof(std::int32_t)) << i;
                nextBytes = geometry.data() + geometry.size();
                util::ByteDataReader reader(geometry.span());
                std::int32_t ilon = decoded.lons[static_cast<std::size_t>(link.node)];
                std::int32_t ilat = decoded.lats[static_cast<std::size_t>(link.node)];
                while (reader.hasMoreData()) {
                    ilon = jcompat::wrapAdd(ilon, reader.readSignedVarLength());
                    ilat = jcompat::wrapAdd(ilat, reader.readSignedVarLength());
                    reader.readSignedVarLength();
                    points.emplace_back(ilon, ilat);
                }
            }
            const LinkShape shape = decoded.shapeOf(link);
            if (!shape.present()) {
                EXPECT_EQ(shape.points, nullptr);
                EXPECT_EQ(shape.pointCount, 0);
                EXPECT_EQ(shape.lastDistance, 0);
                continue;
            }
            ++shapes;
            EXPECT_FALSE(end.reverse);
            EXPECT_EQ(shape.points, nextPoint) << i;
            ASSERT_EQ(static_cast<std::size_t>(shape.pointCount), points.size()) << i;
            for (std::size_t k = 0; k < points.size(); ++k) {
                EXPECT_EQ(std::make_pair(shape.points[k].lon, shape.points[k].lat), points[k]) << i << ' ' << k;
            }
            nextPoint = shape.points + shape.pointCount;
            EXPECT_EQ(shape.lastDistance,
                      OsmPos::roundedDistance(
                          points.empty() ? decoded.lons[static_cast<std::size_t>(link.node)] : points.back().first,
                          points.empty() ? decoded.lats[static_cast<std::size_t>(link.node)] : points.back().second,
                          end.targetLon, end.targetLat));
        }
        EXPECT_EQ(nextBytes, data.geometryBytes.data() + data.geometryBytes.size());
        EXPECT_EQ(nextPoint, data.shapePoints.data() + data.shapePoints.size());
    }
    EXPECT_GT(shapes, 100u);
}

// A node's record keeps its elevation and the place of its tag set in the
// tile's graph data: every node finds its own tags, the last one the last set.
TEST_F(WovenGraph, NodeRecordsFindTheirElevationAndTags) {
    std::map<std::int64_t, std::vector<NodeRef>> atPosition;
    for (const NodeRef ref : refs_) atPosition[OsmPos::idFromPos(net_.at(ref).ilon, net_.at(ref).ilat)].push_back(ref);
    atPosition[OsmPos::idFromPos(net_.at(twin_).ilon, net_.at(twin_).ilat)].push_back(twin_);
    for (const NodeRef ref : extraNodes_) {
        atPosition[OsmPos::idFromPos(net_.at(ref).ilon, net_.at(ref).ilat)].push_back(ref);
    }
    std::size_t tagged = 0;
    std::set<std::string> distinct;
    for (const Tile& tile : tiles_) {
        const DecodedTile& decoded = decodedTile(tile);
        ASSERT_EQ(decoded.nodeData.size(), decoded.nodes.size());
        std::uint32_t lastTagSet = 0;
        for (std::size_t n = 0; n < decoded.nodeData.size(); ++n) {
            const DecodedTile::NodeData& data = decoded.nodeData[n];
            const util::ByteArrayRef tags = decoded.tagsOf(data);
            EXPECT_EQ(tags.isNull(), data.tagSet == 0) << n;
            if (data.tagSet != 0) {
                // Numbered in node order, from the first set of the tile.
                EXPECT_EQ(data.tagSet, lastTagSet + 1) << n;
                lastTagSet = data.tagSet;
            }
            const std::vector<NodeRef>& refs = atPosition[OsmPos::idFromPos(decoded.lons[n], decoded.lats[n])];
            if (refs.size() != 1) continue; // the twins: which is which is not told by position
            const TestNetwork::Node& node = net_.at(refs[0]);
            EXPECT_EQ(data.elevation, node.elevation) << n;
            if (node.tags.empty()) {
                EXPECT_TRUE(tags.isNull()) << n;
                continue;
            }
            ++tagged;
            ASSERT_FALSE(tags.isNull()) << n;
            const util::ByteArray expected = testsupport::LookupTagCoder::standard().nodeTags(node.tags).toBytes();
            EXPECT_EQ(bytesText(tags.span()), bytesText(expected.span())) << n;
            distinct.insert(bytesText(tags.span()));
        }
        const std::size_t sets = decoded.graphData() != nullptr ? decoded.graphData()->nodeTagSets.size() : 0;
        EXPECT_EQ(lastTagSet, sets);
    }
    EXPECT_GT(tagged, 10u);
    EXPECT_EQ(distinct.size(), 2u);
}

TEST_F(WovenGraph, ProfilesThatDropWaysTheSameAsAPlainWeave) {
    expectPlainGraphs(noTracks_);
    // And both choices of ways side by side, each with plans of its own.
    expectPlainGraphs(every_);
}

// Some 150 nodes a tile: the nodes are made a plan word (64 nodes) at a time,
// as the links reach into each word, forwards and backwards.
class WovenGraphOfLargeTiles : public WovenGraph {
protected:
    std::size_t nodeCount() const override { return 900; }
};

TEST_F(WovenGraphOfLargeTiles, NodesMadeAsLinksReachThemGiveThePlainGraph) {
    std::size_t forwards = 0;
    std::size_t backwards = 0;
    for (const Tile& tile : tiles_) {
        const DecodedTile& decoded = decodedTile(tile);
        for (const DecodedTile::Link& link : decoded.links) {
            if (link.target < 0) continue;
            forwards += link.target / 64 > link.node / 64 ? 1 : 0;
            backwards += link.target / 64 < link.node / 64 ? 1 : 0;
        }
    }
    EXPECT_GT(forwards, 0u);
    EXPECT_GT(backwards, 0u);
    expectPlainGraphs(noTracks_);
    expectPlainGraphs(every_);
}

// The graph holds tag sets without owning them: the tile's graph data and the
// filtered tag sets it keeps outlive the tile and the profile that made them.
TEST(WovenGraphTags, TheGraphKeepsItsTagSetsAfterTileAndProfileWent) {
    testsupport::FreshProcessState fresh;
    util::RetainedMemory::instance().setBound(0); // the tile goes as soon as it is woven
    TestNetwork net;
    const NodeRef a = net.node(8.0, 50.5);
    const NodeRef b = net.node(8.001, 50.5).tags("barrier=gate");
    net.way("highway=residential surface=asphalt", {a, b});
    testsupport::TempDirectory segments;
    testsupport::SegmentWriter().write(net, segments.path());
    expressions::BExpressionMetaData meta;
    meta.lookupVersion = testsupport::LookupTagCoder::standard().lookupVersion();

    auto validator = std::make_unique<testsupport::TestTagValidator>();
    NodesCache cache(jcompat::File(segments.path()), *validator, meta, false, 64 * 1048576LL, nullptr, false);
    OsmNode* start = cache.getGraphNode(OsmNode(net.at(a).ilon, net.at(a).ilat));
    ASSERT_TRUE(cache.obtainNonHollowNode(start));
    EXPECT_EQ(DecodedTileCache::instance().size(), 0u);
    validator.reset();

    const auto& coder = testsupport::LookupTagCoder::standard();
    ASSERT_NE(start->firstLink, nullptr);
    EXPECT_TRUE(
        start->firstLink->wayTags.contentEquals(coder.wayTags("highway=residential surface=asphalt").toBytes()));
    const OsmNode* gate = start->firstLink->getTarget(start);
    EXPECT_TRUE(gate->nodeTags.contentEquals(coder.nodeTags("barrier=gate").toBytes()));
}

} // namespace
} // namespace ferrow::mapaccess
