#include "mapaccess/DirectWeaver.h"

#include <algorithm>
#include <bit>
#include <new>
#include <numeric>

#include "jcompat/NumberText.h"
#include "mapaccess/OsmNode.h"
#include "mapaccess/OsmNodesMap.h"
#include "mapaccess/TurnRestriction.h"
#include "util/ByteDataReader.h"
#include "util/ScopeExit.h"

namespace ferrow::mapaccess {

namespace {

void setBit(std::vector<std::uint64_t>& bits, std::size_t i) noexcept { bits[i / 64] |= std::uint64_t{1} << (i % 64); }

// Calls visit with the index of every set bit, ascending.
template <typename Visit>
void forEachBit(std::span<const std::uint64_t> bits, Visit visit) {
    for (std::size_t word = 0; word < bits.size(); ++word) {
        for (std::uint64_t rest = bits[word]; rest != 0; rest &= rest - 1) {
            visit(word * 64 + static_cast<std::size_t>(std::countr_zero(rest)));
        }
    }
}

} // namespace

DirectWeaver::WayChoice DirectWeaver::filterWayTags(const DecodedTile& tile,
                                                    expressions::TagValueValidator& wayValidator) {
    const std::uint64_t identity = wayValidator.filterIdentity();
    if (identity != 0) {
        if (const DecodedTile::FilterMemo* kept = tile.findFilterMemo(identity)) return {kept->filtered, &kept->plan};
    }
    auto filtered = std::make_shared<std::vector<expressions::FilteredTagSet>>();
    filtered->reserve(tile.wayTagSets.size());
    for (std::size_t i = 0; i < tile.wayTagSets.size(); ++i) {
        filtered->push_back(wayValidator.filterTagSet(tile.rawTagSet(i)));
    }
    if (identity == 0 || !tile.hasRoomForFilterMemo()) return {std::move(filtered)};
    DecodedTile::WeavePlan plan = tile.planOf([&tags = *filtered, &tile](std::size_t i) {
        return tags[static_cast<std::size_t>(tile.links[i].wayTagSet)].accessType != 0;
    });
    const DecodedTile::FilterMemo& kept =
        tile.keepFilterMemo(DecodedTile::FilterMemo{identity, std::move(filtered), std::move(plan)});
    return {kept.filtered, &kept.plan};
}

DirectWeaver::DirectWeaver(std::shared_ptr<const DecodedTile> decoded, OsmNodesMap& hollowNodes, WayChoice ways,
                           expressions::TagValueValidator& wayValidator, codec::WaypointMatcher* waypointMatcher)
    : tile_(decoded.get()), nodesMap_(&hollowNodes), wayTags_(*ways.wayTags) {
    const DecodedTile& tile = *decoded;
    hollowNodes.keepGraphData(tile.graphData());
    hollowNodes.keepWayTags(std::move(ways.wayTags));
    // Left unwritten here: a weave from a cut memo reads the plan's nodes
    // only, which createNodes writes (see nodesForCut).
    nodeSlots_.reset(new OsmNode*[tile.lons.size()]);
    nodes_ = {nodeSlots_.get(), tile.lons.size()};
    adoptKnownNodes();

    const DecodedTile::CutMemo* memo = nullptr;
    bool record = false;
    if (hollowNodes.cleanupMode != 0) {
        wovenTagSets_.assign((wayTags_.size() + 63) / 64, 0);
        for (std::size_t i = 0; i < wayTags_.size(); ++i) {
            if (wayTags_[i].accessType != 0) setBit(wovenTagSets_, i);
        }
        if (cutDecidedByTile_) {
            memo = tile.findCutMemo(wovenTagSets_, hollowNodes.cleanupMode);
            record = memo == nullptr && tile.hasRoomForCutMemo();
        }
    }
    if (hollowNodes.cleanupMode != 0) hollowNodes.baseId = hollowNodes.lastVisitId++;
    if (memo != nullptr) {
        startBatchFromMemo();
    } else {
        nodesForCut();
    }
    if (memo == nullptr && ways.plan == nullptr) {
        ownPlan_ = tile.planOf([this](std::size_t i) { return isWoven(tile_->links[i].wayTagSet); });
    }
    weave(memo != nullptr ? memo->plan : ways.plan != nullptr ? *ways.plan : ownPlan_, record);

    if (hollowNodes.cleanupMode != 0) {
        if (memo != nullptr) {
            nodesMap_->nodeCount += memo->countedNodes;
        } else {
            cut(record);
        }
    } else {
        for (const OsmNode* tileNode : nodes_) {
            if (tileNode != nullptr && tileNode->firstLink != nullptr) {
                ++hollowNodes.nodeCount;
            }
        }
    }

    if (waypointMatcher != nullptr) feedMatcher(*waypointMatcher, wayValidator);
}

// In the order the tile body gives them: a node's restrictions, its data, its
// links. Only where each ends up shows: the links chain up in this order at
// each node; the nodes' data and restrictions (in a list and a pool of their
// own) may come at any time. The nodes are made in plan order, each run of 64
// just before the first link that needs one of them: a link's far end mostly
// lies a few nodes on, so a node is linked while it is still in the cache.
// (The hollow nodes that links out of the tile make fall between the runs in
// the pool: their places change, nothing else.)
void DirectWeaver::weave(const DecodedTile::WeavePlan& plan, bool record) {
    const DecodedTile& tile = *tile_;
    madeWords_ = 0;
    nextKnown_ = known_.data();
    for (const KnownNode& known : known_) fill(*known.known, tile, tile.nodeData[static_cast<std::size_t>(known.n)]);
    if (record) wovenLinks_.assign(tile.links.size(), nullptr);
    weaveLinks(plan, record);
    createNodes(plan.nodes, plan.nodes.size());
    for (const std::int32_t n : tile.restrictedNodes) {
        addRestrictions(*nodes_[static_cast<std::size_t>(n)], static_cast<std::size_t>(n));
    }
}

// Writes the slot of every plan node in the words of planNodes before
// wordsEnd not written yet: a known one (known_ runs in tile order, as the
// plan's bits do) or one made new with its data, at the places the pool hands
// out. (The loop takes what it reads into locals: stores into the nodes could
// otherwise alias it, and it would be read again for every node.)
void DirectWeaver::createNodes(std::span<const std::uint64_t> planNodes, std::size_t wordsEnd) {
    const DecodedTile& tile = *tile_;
    const std::span<const DecodedTile::NodeData> data = tile.nodeData;
    const std::span<const std::int32_t> lons = tile.lons;
    const std::span<const std::int32_t> lats = tile.lats;
    const std::span<OsmNode*> nodes = nodes_;
    const std::int32_t visitId = memoBatch_;
    const KnownNode* const knownEnd = known_.data() + known_.size();
    for (; madeWords_ < wordsEnd; ++madeWords_) {
        const std::size_t base = madeWords_ * 64;
        std::uint64_t made = planNodes[madeWords_];
        for (; nextKnown_ != knownEnd && static_cast<std::size_t>(nextKnown_->n) < base + 64; ++nextKnown_) {
            const auto n = static_cast<std::size_t>(nextKnown_->n);
            const std::uint64_t bit = std::uint64_t{1} << (n % 64);
            if ((made & bit) == 0) continue;
            made &= ~bit;
            nodes[n] = nextKnown_->known;
        }
        const auto make = [&made, &tile, base, data, lons, lats, nodes, visitId](void* place) {
            const std::size_t n = base + static_cast<std::size_t>(std::countr_zero(made));
            made &= made - 1;
            nodes[n] = ::new (place) OsmNode(lons[n], lats[n], visitId, data[n].elevation, tile.tagsOf(data[n]));
        };
        nodesMap_->createNodes(static_cast<std::size_t>(std::popcount(made)), make);
    }
}

void DirectWeaver::weaveLinks(const DecodedTile::WeavePlan& plan, bool record) {
    const DecodedTile& tile = *tile_;
    const std::span<const DecodedTile::Link> links = tile.links;
    const std::span<const expressions::FilteredTagSet> wayTags = wayTags_;
    const std::span<OsmNode* const> nodes = nodes_;
    OsmNodesMap& nodesMap = *nodesMap_;
    const std::span<const std::uint64_t> planNodes = plan.nodes;
    forEachBit(plan.links, [&, links, wayTags, nodes, record, planNodes](std::size_t i) {
        const DecodedTile::Link& link = links[i];
        const auto lastWord = static_cast<std::size_t>(std::max(link.node, link.target)) / 64;
        if (lastWord >= madeWords_) [[unlikely]] {
            createNodes(planNodes, lastWord + 1);
        }
        if (link.target < 0) [[unlikely]] {
            weaveLinkOut(i);
            return;
        }
        OsmNode* source = nodes[static_cast<std::size_t>(link.node)];
        OsmNode* target = nodes[static_cast<std::size_t>(link.target)];
        OsmLink* woven = source->isLinkUnused() ? source : target->isLinkUnused() ? target : nodesMap.createLink();
        woven->wayTags = wayTags[static_cast<std::size_t>(link.wayTagSet)].tags;
        woven->geometry = link.geometry;
        woven->shape = tile.shapeOf(link);
        source->addLink(woven, false, target);
        if (record) wovenLinks_[i] = woven;
    });
}

void DirectWeaver::fill(OsmNode& tileNode, const DecodedTile& tile, const DecodedTile::NodeData& data) {
    tileNode.selev = data.elevation;
    tileNode.nodeTags = tile.tagsOf(data);
}

void DirectWeaver::addRestrictions(OsmNode& tileNode, std::size_t n) {
    const DecodedTile& tile = *tile_;
    for (std::size_t r = n == 0 ? 0 : tile.nodes[n - 1].restrictionsEnd; r < tile.nodes[n].restrictionsEnd; ++r) {
        const DecodedTile::Restriction& restriction = tile.restrictions[r];
        TurnRestriction* created = nodesMap_->createTurnRestriction();
        created->exceptions = restriction.exceptions;
        created->isPositive = restriction.positive;
        created->fromLon = restriction.fromLon;
        created->fromLat = restriction.fromLat;
        created->toLon = restriction.toLon;
        created->toLat = restriction.toLat;
        tileNode.addTurnRestriction(created);
    }
}

bool DirectWeaver::isWoven(std::int32_t wayTagSet) const noexcept {
    return wayTags_[static_cast<std::size_t>(wayTagSet)].accessType != 0;
}

// The cut starts from the nodes with links out of the tile and from the known
// ones: when the known ones are among the former, the tile alone decides it.
// An end node may stand for several tile nodes, so it never does. (A known
// node stands at its tile node's position, and is at hand, as are the tile
// node's links out with the position looked up: the tile's nodes are not read.)
bool DirectWeaver::leavesCutToTile(const KnownNode& tileNode) const {
    const OsmNode& known = *tileNode.known;
    const auto isEndPosition = [&known](const OsmNode* end) {
        return end != nullptr && end->ilon == known.ilon && end->ilat == known.ilat;
    };
    return hasWovenLinkOut(tileNode) && !isEndPosition(nodesMap_->endNode1) && !isEndPosition(nodesMap_->endNode2);
}

bool DirectWeaver::hasWovenLinkOut(const KnownNode& tileNode) const {
    const DecodedTile& tile = *tile_;
    const std::int32_t out = tileNode.linkOutTagSet;
    if (out != DecodedTile::SEVERAL_LINKS_OUT) return out != DecodedTile::NO_LINK_OUT && isWoven(out);
    const auto n = static_cast<std::size_t>(tileNode.n);
    const std::size_t first = n == 0 ? 0 : tile.nodes[n - 1].linksEnd;
    for (std::size_t i = first; i < tile.nodes[n].linksEnd; ++i) {
        if (tile.links[i].target < 0 && isWoven(tile.links[i].wayTagSet)) return true;
    }
    return false;
}

void DirectWeaver::cut(bool record) {
    OsmNodesMap& nodesMap = *nodesMap_;
    const std::int32_t countedBefore = nodesMap.nodeCount;
    cutLinks_.clear();
    if (record) nodesMap.cutLog = &cutLinks_;
    const auto stopLog = util::onScopeExit([&nodesMap] { nodesMap.cutLog = nullptr; });
    for (OsmNode* tileNode : nodes_) {
        if (tileNode != nullptr && tileNode->firstLink != nullptr && tileNode->visitId == 1) {
            nodesMap.minVisitIdInSubtree(nullptr, tileNode);
        }
    }
    if (!record) return;
    if (std::optional<DecodedTile::CutMemo> memo = memoOfCut(nodesMap.nodeCount - countedBefore)) {
        tile_->keepCutMemo(std::move(*memo));
    }
}

// Every node of the tile takes this batch's visit id: later cuts only ask
// whether a node is of their own batch, and nothing reaches the nodes left out.
// The known nodes take it now, the others as they are woven.
void DirectWeaver::startBatchFromMemo() {
    memoBatch_ = nodesMap_->baseId;
    for (const KnownNode& tileNode : known_) tileNode.known->visitId = memoBatch_;
}

// The cut and the counting of nodes with links walk every tile node: the
// ones that the plan leaves out are null, but for the known ones.
void DirectWeaver::nodesForCut() {
    std::fill(nodes_.begin(), nodes_.end(), nullptr);
    for (const KnownNode& tileNode : known_) nodes_[static_cast<std::size_t>(tileNode.n)] = tileNode.known;
}

std::optional<DecodedTile::CutMemo> DirectWeaver::memoOfCut(std::int32_t countedNodes) {
    const DecodedTile& tile = *tile_;
    for (std::size_t i = 0; i < tile.links.size(); ++i) {
        const DecodedTile::Link& link = tile.links[i];
        const DecodedTile::LinkEnd& end = tile.linkEnds[i];
        if (link.target < 0 && isWoven(link.wayTagSet) && !tile.nodesAt(end.targetLon, end.targetLat).empty()) {
            return std::nullopt;
        }
    }
    std::sort(cutLinks_.begin(), cutLinks_.end());
    const std::vector<bool> reached = reachedAfterCut();
    return DecodedTile::CutMemo{wovenTagSets_, nodesMap_->cleanupMode, tile.planOf([&](std::size_t i) {
                                    const DecodedTile::Link& link = tile.links[i];
                                    return isWoven(link.wayTagSet) && reached[static_cast<std::size_t>(link.node)] &&
                                           !std::binary_search(cutLinks_.begin(), cutLinks_.end(), wovenLinks_[i]);
                                }),
                                countedNodes};
}

// The tile's nodes still reached from where the cut started (the nodes that
// took the batch's visit id). Only the links woven inside the tile join tile
// nodes, each in the chains of both its ends until the cut takes it: the
// links out of the tile end at no tile node (memoOfCut made sure), nor do the
// links a known node had before, which lead into other tiles. So the nodes
// reached are those joined to a start by such links: a union of sets over
// the tile's links, without walking the chains and looking their far ends up.
std::vector<bool> DirectWeaver::reachedAfterCut() const {
    const DecodedTile& tile = *tile_;
    std::vector<std::uint32_t> parent(nodes_.size());
    std::iota(parent.begin(), parent.end(), std::uint32_t{0});
    const auto root = [&parent](std::uint32_t n) {
        while (parent[n] != n) n = parent[n] = parent[parent[n]];
        return n;
    };
    for (std::size_t i = 0; i < tile.links.size(); ++i) {
        const DecodedTile::Link& link = tile.links[i];
        if (wovenLinks_[i] == nullptr || std::binary_search(cutLinks_.begin(), cutLinks_.end(), wovenLinks_[i])) {
            continue;
        }
        parent[root(static_cast<std::uint32_t>(link.node))] = root(static_cast<std::uint32_t>(link.target));
    }
    std::vector<bool> startRoot(nodes_.size());
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        if (nodes_[n] != nullptr && nodes_[n]->visitId == nodesMap_->baseId) {
            startRoot[root(static_cast<std::uint32_t>(n))] = true;
        }
    }
    std::vector<bool> reached(nodes_.size());
    for (std::size_t n = 0; n < nodes_.size(); ++n) reached[n] = startRoot[root(static_cast<std::uint32_t>(n))];
    return reached;
}

// The tile's nodes that the map knows already (hollow ones and the end nodes)
// are completed in place, found from whichever side is smaller. A known node
// leaves the table with the first tile node at its position, unless it is an
// end node: then every tile node there becomes that node.
void DirectWeaver::adoptKnownNodes() {
    const DecodedTile& tile = *tile_;
    known_.clear();
    if (nodesMap_->nodeTable().size() >= tile.lons.size()) {
        for (std::size_t n = 0; n < tile.lons.size(); ++n) {
            if (OsmNode* known = nodesMap_->get(tile.lons[n], tile.lats[n])) {
                const std::int32_t out = n < tile.nodes.size() ? tile.nodes[n].linkOutTagSet : DecodedTile::NO_LINK_OUT;
                adoptKnown(KnownNode{static_cast<std::int32_t>(n), out, known});
                known_.push_back(KnownNode{static_cast<std::int32_t>(n), out, known});
            }
        }
        return;
    }
    nodesMap_->nodeTable().forEach([this, &tile](std::int64_t id, OsmNode* known) {
        // The position from the key: a node outside the tile is not even read.
        const auto ilon = static_cast<std::int32_t>(static_cast<std::uint64_t>(id) >> 32);
        const auto ilat = static_cast<std::int32_t>(static_cast<std::uint32_t>(id));
        if (!tile.mayHold(ilon, ilat)) return;
        for (const DecodedTile::Position& position : tile.nodesAt(ilon, ilat)) {
            known_.push_back(KnownNode{position.node, position.linkOutTagSet, known});
            if (!nodesMap_->isEndNode(known)) break;
        }
    });
    std::sort(known_.begin(), known_.end(), [](const KnownNode& a, const KnownNode& b) { return a.n < b.n; });
    for (const KnownNode& tileNode : known_) adoptKnown(tileNode);
}

void DirectWeaver::adoptKnown(const KnownNode& tileNode) {
    if (cutDecidedByTile_ && nodesMap_->cleanupMode != 0) cutDecidedByTile_ = leavesCutToTile(tileNode);
    tileNode.known->visitId = 1;
    nodesMap_->removeUnlessEndNode(tileNode.known);
}

void DirectWeaver::weaveLinkOut(std::size_t index) {
    const DecodedTile& tile = *tile_;
    const DecodedTile::Link& link = tile.links[index];
    const DecodedTile::LinkEnd& end = tile.linkEnds[index];
    OsmNode* source = nodes_[static_cast<std::size_t>(link.node)];
    const LinkShape shape = tile.shapeOf(link);
    source->addLink(end.targetLon, end.targetLat, wayTags_[static_cast<std::size_t>(link.wayTagSet)].tags,
                    link.geometry, *nodesMap_, end.reverse, shape.present() ? &shape : nullptr);
    // Where the cut is to start, unless a memo replaces the cut.
    source->visitId = memoBatch_ != 0 ? memoBatch_ : 1;
}

void DirectWeaver::feedMatcher(codec::WaypointMatcher& matcher, expressions::TagValueValidator& wayValidator) const {
    util::ByteDataReader points;
    // The start-way check reads the tag set alone: asked once per tag set
    // (-1: not yet asked).
    std::vector<std::int8_t> startWays(wayTags_.size(), -1);
    const DecodedTile& tile = *tile_;
    for (std::size_t i = 0; i < tile.links.size(); ++i) {
        const DecodedTile::Link& link = tile.links[i];
        const DecodedTile::LinkEnd& end = tile.linkEnds[i];
        const expressions::FilteredTagSet& wayTags = wayTags_[static_cast<std::size_t>(link.wayTagSet)];
        if (end.reverse || wayTags.accessType < 2) continue;
        std::int32_t ilon = tile.lons[static_cast<std::size_t>(link.node)];
        std::int32_t ilat = tile.lats[static_cast<std::size_t>(link.node)];
        std::int8_t& startWay = startWays[static_cast<std::size_t>(link.wayTagSet)];
        if (startWay < 0) startWay = wayValidator.checkStartWay(wayTags.tags) ? 1 : 0;
        if (!matcher.start(ilon, ilat, end.targetLon, end.targetLat, startWay == 1)) continue;
        points.reset(link.geometry.span());
        while (points.hasMoreData()) {
            ilon = jcompat::wrapAdd(ilon, points.readSignedVarLength());
            ilat = jcompat::wrapAdd(ilat, points.readSignedVarLength());
            points.readSignedVarLength(); // the elevation step
            matcher.transferNode(ilon, ilat);
        }
        matcher.end();
    }
}

} // namespace ferrow::mapaccess
