#include "router/engine/PathSearch.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jcompat/Clock.h"
#include "jcompat/Exceptions.h"
#include "jcompat/NumberText.h"
#include "mapaccess/OsmNodesMap.h"
#include "router/costing/OsmPrePath.h"
#include "router/costing/RoutingContext.h"
#include "router/costing/RoutingContextPaths.h"
#include "router/engine/RoutingIslandException.h"
#include "router/engine/SearchCutShortException.h"
#include "router/waypoints/OsmNogoPolygon.h"
#include "util/CheapRuler.h"
#include "util/Prefetch.h"
#include "util/Saturate.h"
#include "util/ScopeExit.h"

namespace ferrow::router {

using mapaccess::MatchedWaypoint;
using mapaccess::OsmLink;
using mapaccess::OsmLinkHolder;
using mapaccess::OsmNode;
using mapaccess::SearchGraph;

namespace {

constexpr std::int32_t kStepsPerClockRead = 64;
// Bytes the memory estimate counts per queued path and per graph node.
constexpr std::int64_t kBytesPerQueuedPath = 200;
constexpr std::int64_t kBytesPerNode = 95;

// Whether a link of node leads to a node whose tile is not decoded yet.
bool hasHollowLinkTargets(const SearchGraph& graph, const OsmNode* node) {
    for (const OsmLink* link : graph.chain(node)) {
        const OsmNode* target = graph.target(link, node);
        if (target != nullptr && graph.isHollow(target)) return true;
    }
    return false;
}

// A node's position reads, without the virtual calls of OsmPos: no class
// derived from OsmNode places itself otherwise. The distance is inline: the
// search measures it for every path it queues.
std::int64_t idOf(const OsmNode& node) noexcept { return OsmNode::idFromPos(node.ilon, node.ilat); }
[[gnu::always_inline]] inline std::int32_t distanceBetween(const OsmNode& a, const OsmNode& b) {
    return OsmNode::roundedDistance(a.ilon, a.ilat, b.ilon, b.ilat);
}

// Asks for the fields that taking the path reads, from its nodes and link
// to its destination bits: each address lies less than a cache line past
// the one before, so that no line in between is left out.
void prefetchPath(const OsmPath& path) {
    util::prefetch(&path.sourceNode);
    util::prefetch(&path.originElement);
    util::prefetch(&path.airDistance);
    util::prefetch(&path.destinationBits);
}

// Asks for the graph objects that taking the path reads first: its nodes'
// first lines, and its link's ends and holders.
void prefetchWhereItLeads(const SearchGraph& graph, const OsmPath& path) {
    util::prefetch(path.sourceNode);
    util::prefetch(path.targetNode);
    graph.prefetchLink(path.link);
}

// Asks for the first links of the path's nodes: closing its link walks the
// source's chain, expanding it the target's. (A start path comes from no node.)
void prefetchChainHeads(const SearchGraph& graph, const OsmPath& path) {
    if (path.sourceNode != nullptr) graph.prefetchChain(path.sourceNode);
    graph.prefetchChain(path.targetNode);
}

// Kept out of the search loop, which checks the time at every step.
[[noreturn]] void throwKilled(std::int64_t elapsedMillis) {
    throw SearchCutShortException("operation killed by thread-priority-watchdog after " +
                                  std::to_string(elapsedMillis / 1000) + " seconds");
}

[[noreturn]] void throwTimeout(const std::string& operationName, std::int64_t timeoutMillis) {
    throw SearchCutShortException(operationName + " timeout after " + std::to_string(timeoutMillis / 1000) +
                                  " seconds");
}

// A copy of a detour point for a track, with its chain back to the first
// point after the junction and that point's origin at the junction (the
// turn instructions read the section by which the detour leaves). The chain
// lives in one block that the returned pointer keeps alive.
std::shared_ptr<OsmPathElement> copyDetourForTrack(const OsmPathElement& element, const OsmNode& junction) {
    auto chain = std::make_shared<std::vector<OsmPathElement>>();
    for (const OsmPathElement* point = &element; point != nullptr; point = point->origin) {
        chain->push_back(*point);
        if (point->origin != nullptr && point->origin->ilon == junction.ilon && point->origin->ilat == junction.ilat) {
            chain->push_back(*point->origin);
            break;
        }
    }
    for (std::size_t i = 0; i < chain->size(); ++i) {
        (*chain)[i].origin = i + 1 < chain->size() ? &(*chain)[i + 1] : nullptr;
    }
    return std::shared_ptr<OsmPathElement>(chain, chain->data());
}

} // namespace

void PathSearch::clear() {
    openSet_.clear();
    openBorderList_.clear();
    following_ = nullptr;
    madeMatchPath_ = false;
}

void PathSearch::recycleIfDetached(OsmPath* path) {
    // Released at its source, the link no longer holds the path: nothing
    // refers to it any more.
    if (!graph_.isUsableFrom(path->link, path->sourceNode)) rc_->releasePath(path);
}

void PathSearch::reclaimGraph(const SearchState& search) {
    // Between two steps only the queued and the parked paths refer into the
    // graph from outside: the others were handed back, or hang on links in use.
    // Only a node without links or a link released at both ends can go: the
    // rest need no pin.
    pinned_.clear();
    const auto pin = [this](const OsmPath* path) {
        if (graph_.isUnused(path->link)) pinned_.push_back(path->link);
        if (!graph_.hasLinks(path->sourceNode)) pinned_.push_back(path->sourceNode);
        if (!graph_.hasLinks(path->targetNode)) pinned_.push_back(path->targetNode);
    };
    openSet_.forEachValue(pin);
    for (const OsmPath* path : openBorderList_) pin(path);
    pinned_.push_back(search.endLink);
    cache_->nodesMap().reclaim(pinned_);
}

PathSearch::PathSearch() {
    openBorderList_.reserve(4096);
    linkSteps_.reserve(64);
}

OsmPath* PathSearch::find(mapaccess::NodesCache& cache, RoutingContext& rc, const SearchTask& task, SearchRun& run) {
    cache_ = &cache;
    rc_ = &rc;
    task_ = &task;
    run_ = &run;
    graph_ = cache.nodesMap().graph();
    const SearchSettings& settings = task.settings;
    SearchState search{.operationName = task.operationName,
                       .costCuttingTrack = task.costCuttingTrack,
                       .refPoints = task.refPoints,
                       .guideTrack = settings.guideTrack,
                       .fastPartialRecalc = task.fastPartialRecalc,
                       .nodeLimit = settings.nodeLimit,
                       .maxTotalCost = settings.guideTrack
                                           ? util::saturateToInt32(std::int64_t{settings.guideTrack->cost} + 5000)
                                           : NO_COST_BOUND};
    visited_ = 0;
    collections_ = 0;
    reachedNodeLimit_ = false;
    madeMatchPath_ = false;
    if (!startSearch(search)) return nullptr;

    while (OsmPath* path = nextOpenPath(search)) {
        if (!checkMemory(search, *path)) continue;
        checkEarlyExit(search, *path);
        if (search.nodeLimit > 0 && --search.nodeLimit == 0) {
            reachedNodeLimit_ = true;
            return nullptr;
        }
        visited_ = ++search.nodesVisited;
        if (!search.islandPairsFull && !path->didEnterDestinationArea()) stageIslandPair(search, *path);
        if (path->treeDepth != 1) {
            if (path->treeDepth == 0) path->treeDepth = 1;
            if (linksEnds(search, *path->sourceNode, *path->targetNode) && isEndLink(search, path->link)) {
                return path;
            }
            if (search.costCuttingTrack != nullptr) cutCosts(search, *path);
        }
        OsmLinkHolder* arrivals = closeLink(*path);
        // A path that cannot come in under the cost bound goes no further.
        if (std::int64_t{path->cost} + path->airDistance <= std::int64_t{search.maxTotalCost} + 100) {
            expand(search, *path, arrivals);
        }
        recycleIfDetached(path);
        if (cache_->nodesMap().wantsReclaim()) reclaimGraph(search);
    }

    if (search.nodesVisited < MAXNODES_ISLAND_CHECK && run_->islandPairs.getFreezeCount() < MAX_ISLAND_FREEZES) {
        throw RoutingIslandException();
    }
    return nullptr;
}

inline void PathSearch::stageIslandPair(SearchState& search, const OsmPath& path) {
    mapaccess::OsmNodePairSet& pairs = run_->islandPairs;
    const std::int32_t staged = pairs.stagedCount();
    pairs.addTempPair(idOf(*path.sourceNode), idOf(*path.targetNode));
    // A full staging area drops the pair, and stays full while the search
    // runs: only the run around it freezes or clears it.
    search.islandPairsFull = pairs.stagedCount() == staged;
}

inline bool PathSearch::isEndLink(SearchState& search, const OsmLink* link, const OsmNode* from, const OsmNode* to) {
    if (!search.endLinkChosen && from != nullptr) chooseEndLink(search, *from, *to);
    return search.endLink == nullptr || link == search.endLink;
}

inline OsmPath* PathSearch::nextOpenPath(SearchState& search) {
    for (;;) {
        checkTime(search);
        OsmPath* path = openSet_.popLowest();
        if (path == nullptr) {
            if (openBorderList_.empty()) return nullptr;
            // The open set ran dry: the parked paths go on, memory permitting.
            for (OsmPath* borderPath : openBorderList_) addToOpenset(borderPath);
            openBorderList_.clear();
            search.memoryPanicMode = false;
            search.needNonPanicProcessing = true;
            continue;
        }
        // Most often the path taken after this one is the lowest left now:
        // its fields are on their way while this one is expanded.
        following_ = openSet_.peekLowest();
        if (following_ != nullptr) prefetchPath(*following_);
        if (path->airDistance != -1) return path;
        recycleIfDetached(path); // closed
    }
}

inline void PathSearch::checkTime(SearchState& search) const {
    if (run_->stop.load(std::memory_order_acquire)) throwKilled(jcompat::currentTimeMillis() - run_->startTime);
    if (task_->maxRunningTime <= 0) return;
    // A step takes microseconds: reading the clock every 64th keeps a timeout
    // to well within a millisecond and the clock out of the inner loop.
    if (--search.stepsToClock > 0) return;
    search.stepsToClock = kStepsPerClockRead;
    const std::int64_t timeout =
        run_->matchPath == nullptr && search.fastPartialRecalc ? task_->maxRunningTime / 3 : task_->maxRunningTime;
    if (jcompat::currentTimeMillis() - run_->startTime > timeout) throwTimeout(search.operationName, timeout);
}

inline bool PathSearch::checkMemory(SearchState& search, OsmPath& path) {
    if (!task_->directWeaving) return true;
    mapaccess::OsmNodesMap& nodesMap = cache_->nodesMap();
    const auto need = [&] {
        return kBytesPerQueuedPath * openSet_.size() + kBytesPerNode * std::int64_t{nodesMap.nodeCount};
    };
    // Within the allowance and out of panic the check ends the same whether
    // or not the path leads towards tiles not decoded yet: asked first, the
    // cheap question spares the walk over the neighbours.
    if (!search.memoryPanicMode && !search.needNonPanicProcessing && nodesMap.memoryAllowance >= need()) return true;
    // Only a path towards tiles not decoded yet can make the graph grow.
    if (!hasHollowLinkTargets(graph_, path.targetNode)) return true;
    if (search.memoryPanicMode) {
        openBorderList_.push_back(&path);
        return false;
    }
    if (nodesMap.memoryAllowance < need()) {
        collectOpenPaths(search.maxTotalCost, path, search.endPos.get());
        if (!nodesMap.growMemoryAllowance(need())) {
            if (search.maxTotalCost < NO_COST_BOUND || search.needNonPanicProcessing || search.fastPartialRecalc) {
                throw SearchCutShortException("memory limit reached");
            }
            search.memoryPanicMode = true;
            openBorderList_.push_back(&path);
            return false;
        }
    }
    search.needNonPanicProcessing = false;
    return true;
}

inline void PathSearch::checkEarlyExit(SearchState& search, const OsmPath& path) {
    const OsmTrack* track = search.costCuttingTrack;
    if (!search.fastPartialRecalc || run_->matchPath == nullptr ||
        path.cost <= std::int64_t{30} * search.firstMatchCost || track == nullptr || track->dirty) {
        return;
    }
    const std::int64_t now = jcompat::currentTimeMillis();
    if (path.cost > search.maxTotalCost / 2 && now - run_->startTime < task_->maxRunningTime / 3) {
        // Far from a close recalculation, and time enough: finish the search.
        run_->startTime = now;
        search.fastPartialRecalc = false;
        return;
    }
    throw SearchCutShortException("early exit for a close recalc");
}

inline void PathSearch::cutCosts(SearchState& search, OsmPath& path) {
    const OsmTrack& track = *search.costCuttingTrack;
    const OsmPathElement* element = track.getLink(idOf(*path.sourceNode), idOf(*path.targetNode));
    if (element == nullptr) return;
    // The path runs over the older track: its rest bounds the cost from here.
    const std::int64_t parentCost = path.originElement != nullptr ? path.originElement->cost : 0;
    const std::int64_t c = std::max<std::int64_t>(0, path.cost - parentCost - element->cost) + parentCost;
    search.firstMatchCost = std::min(search.firstMatchCost, util::saturateToInt32(c));
    const std::int64_t estimate =
        std::int64_t{path.cost} + path.elevationCorrection() + (std::int64_t{track.cost} - element->cost);
    if (estimate <= search.maxTotalCost) {
        // Kept for the run: its chain outlives the paths of this search.
        run_->matchPath = OsmPathElement::retain(OsmPathElement::create(path, rc_->pathElements));
        madeMatchPath_ = true;
    }
    if (estimate < search.maxTotalCost) search.maxTotalCost = util::saturateToInt32(estimate);
}

inline OsmLinkHolder* PathSearch::closeLink(OsmPath& path) {
    // Every path that arrived over this link is done with; they stay in the
    // open set, marked, and are expanded together now.
    OsmLink* link = path.link;
    OsmLinkHolder* arrivals = graph_.holders(link, path.sourceNode);
    for (OsmLinkHolder* holder = arrivals; holder != nullptr; holder = holder->getNextForLink()) {
        static_cast<OsmPath*>(holder)->airDistance = -1;
    }
    if (path.treeDepth <= 1) return arrivals;
    const bool bidirectional = graph_.isBidirectional(link);
    graph_.release(path.sourceNode, link);
    // The way back is released as well when no path took it yet (with turn
    // restrictions it may still be needed from there).
    if (bidirectional && graph_.holders(link, path.targetNode) == nullptr && !rc_->considerTurnRestrictions) {
        graph_.release(path.targetNode, link);
    }
    return arrivals;
}

inline OsmNode* PathSearch::nextNodeOver(OsmLink& link, const OsmPath& path) {
    OsmNode* next = graph_.target(&link, path.targetNode);
    // Back to the source only over another way between the two.
    if (next == nullptr || (next == path.sourceNode && &link == path.link) || !cache_->obtainNonHollowNode(next) ||
        !graph_.hasLinks(next)) {
        return nullptr;
    }
    return next;
}

inline void PathSearch::expand(SearchState& search, OsmPath& path, OsmLinkHolder* arrivals) {
    RoutingContext& rc = *rc_;
    mapaccess::OsmNodesMap& nodesMap = cache_->nodesMap();
    nodesMap.costLimit = search.maxTotalCost;
    nodesMap.currentPathCost = path.cost;
    nodesMap.destination = search.endPos.get();

    // The path most likely taken next was asked for when this one was taken,
    // and has arrived by now: what it leads to is asked for now, and the
    // first links there once that has arrived, before the pricing.
    if (following_ != nullptr) prefetchWhereItLeads(graph_, *following_);

    // Read once: the calls below may change anything as far as the compiler knows.
    OsmNode* const currentNode = path.targetNode;
    const Expansion expansion{search.end1, search.end2, search.endPos.get(),
                              search.end1 != nullptr && (currentNode == search.end1 || currentNode == search.end2),
                              costBound(search)};

    // The model's look-ahead over every way on from here (kinematic models).
    // The other models have none, but their links' far ends are completed
    // here all the same, before any is priced, as with a look-ahead. The
    // links to go on over are noted on the way: pricing changes no node or
    // link, so that they are those a second walk would find, unless a tile
    // was decoded (which may add links here).
    rc.clearPrePaths();
    const bool lookAhead = rc.pathModel->makesPrePaths();
    linkSteps_.clear();
    bool decoded = false;
    for (OsmLink* link : graph_.chain(currentNode)) {
        OsmNode* next = graph_.target(link, currentNode);
        // Back to the source only over another way between the two.
        if (next == nullptr || (next == path.sourceNode && link == path.link)) continue;
        if (graph_.isHollow(next)) {
            decoded = true;
            if (!cache_->obtainNonHollowNode(next)) continue;
        }
        if (!graph_.hasLinks(next)) continue;
        linkSteps_.push_back(LinkStep{link, next});
        if (!lookAhead) continue;
        if (OsmPrePath* prePath = rc.createPrePath(path, link)) {
            prePath->next = rc.firstPrePath;
            rc.firstPrePath = prePath;
        }
    }
    if (decoded) {
        linkSteps_.clear();
        for (OsmLink* link : graph_.chain(currentNode)) {
            if (OsmNode* next = nextNodeOver(*link, path)) linkSteps_.push_back(LinkStep{link, next});
        }
    }
    if (following_ != nullptr) prefetchChainHeads(graph_, *following_);
    for (const LinkStep& step : linkSteps_) extendOver(search, path, arrivals, step, expansion);
}

inline void PathSearch::extendOver(SearchState& search, OsmPath& path, OsmLinkHolder* arrivals, LinkStep step,
                                   const Expansion& expansion) {
    OsmLink* const link = step.link;
    OsmNode* const nextNode = step.next;
    OsmNode* const currentNode = path.targetNode;
    if (!followsGuide(search, path, *link, *nextNode)) return;
    const bool isFinalLink = expansion.atEnd && (nextNode == expansion.end1 || nextNode == expansion.end2) &&
                             isEndLink(search, link, currentNode, nextNode);
    OsmPath* bestPath = bestExtension(search, arrivals, link, isFinalLink);
    if (bestPath == nullptr) return;
    bestPath->airDistance =
        isFinalLink || expansion.endPos == nullptr ? 0 : distanceBetween(*nextNode, *expansion.endPos);
    if ((!isFinalLink && beyondCostBound(expansion, *bestPath)) || isDominated(*bestPath, link, currentNode)) {
        rc_->releasePath(bestPath);
        return;
    }
    bestPath->treeDepth = path.treeDepth + 1;
    graph_.addHolder(link, bestPath, currentNode);
    addToOpenset(bestPath);
}

inline bool PathSearch::followsGuide(const SearchState& search, OsmPath& path, OsmLink& link, const OsmNode& nextNode) {
    OsmTrack* guide = search.guideTrack;
    if (guide == nullptr) return true;
    RoutingContext& rc = *rc_;
    const auto size = static_cast<std::int64_t>(guide->points.size());
    const std::int64_t guideIndex = rc.inverseDirection ? size - path.treeDepth - 2 : std::int64_t{path.treeDepth} + 1;
    if (guideIndex < 0 || guideIndex >= size) return false; // beyond the guide track
    const std::int64_t nextId = idOf(nextNode);
    if (nextId == guide->points[static_cast<std::size_t>(guideIndex)]->getIdFromPos()) return true;
    // Off the guide track: remembered as a detour for the turn instructions.
    if (rc.turnInstructionMode > 0) {
        OsmPath* detour = rc.createPath(path, &link, search.refPoints, true);
        if (detour->cost >= 0 && nextId != search.startId1 && nextId != search.startId2) {
            guide->registerDetourForId(
                idOf(*path.targetNode),
                copyDetourForTrack(*OsmPathElement::create(*detour, rc.pathElements), *path.targetNode));
        }
        rc.releasePath(detour);
    }
    return false;
}

inline OsmPath* PathSearch::bestExtension(const SearchState& search, OsmLinkHolder* arrivals, OsmLink* link,
                                          bool isFinalLink) {
    RoutingContext& rc = *rc_;
    const bool detailMode = search.guideTrack != nullptr;
    OsmPath* bestPath = nullptr;
    // Every path that arrived over the closed link, extended over this one.
    for (OsmLinkHolder* holder = arrivals; holder != nullptr; holder = holder->getNextForLink()) {
        auto* otherPath = static_cast<OsmPath*>(holder);
        OsmPath* testPath;
        if (isFinalLink) {
            // The end point is caught on the last link.
            search.endPos->radius = 1.5;
            rc.setWaypoint(search.endPos, nullptr, true);
            const auto unset = util::onScopeExit([&rc] { rc.unsetWaypoint(); });
            testPath = rc.createPath(*otherPath, link, search.refPoints, detailMode);
        } else {
            testPath = rc.createPath(*otherPath, link, search.refPoints, detailMode);
        }
        if (testPath->cost >= 0 && (bestPath == nullptr || testPath->cost < bestPath->cost) &&
            idOf(*testPath->sourceNode) != idOf(*testPath->targetNode)) {
            if (bestPath != nullptr) rc.releasePath(bestPath);
            bestPath = testPath;
        } else {
            rc.releasePath(testPath);
        }
    }
    return bestPath;
}

inline double PathSearch::costBound(const SearchState& search) const {
    // A skipped earlier pass (factor 0 or below) bounds nothing.
    const double factor = task_->lastAirDistanceCostFactor > 0.0 ? task_->lastAirDistanceCostFactor : 1.0;
    return factor * search.maxTotalCost + 100;
}

inline bool PathSearch::isDominated(const OsmPath& path, const OsmLink* link, const OsmNode* from) const {
    for (OsmLinkHolder* holder = graph_.holders(link, from); holder != nullptr; holder = holder->getNextForLink()) {
        const auto* registered = static_cast<const OsmPath*>(holder);
        if (registered->airDistance != -1 && path.definitlyWorseThan(*registered)) return true;
    }
    return false;
}

void PathSearch::collectOpenPaths(std::int32_t maxTotalCost, const OsmPath& taken, const OsmNode* endPos) {
    mapaccess::OsmNodesMap& nodesMap = cache_->nodesMap();
    ++collections_;
    const bool prune = maxTotalCost < NO_COST_BOUND && endPos != nullptr;
    const std::int64_t reach = std::int64_t{maxTotalCost} - taken.cost + 100;

    // The walked graph: the node table (the nodes not decoded yet and the end
    // nodes) and their neighbours. They are counted anew, and with a cost
    // bound the ones farther from the end than it allows are dropped.
    nodeMarks_.clear();
    escapeWalk_ = DROPPED;
    following_ = nullptr; // the open set is made anew
    std::int32_t count = 0;
    // The path being taken is closed and expanded next, and may be the final
    // one: its own two nodes stay, whatever the reach.
    for (const OsmNode* node : {taken.sourceNode, taken.targetNode}) {
        if (nodeMarks_.emplace(node, CONNECTED).second && graph_.hasLinks(node)) ++count;
    }
    const auto walk = [&](OsmNode* node) {
        if (!nodeMarks_.emplace(node, CONNECTED).second) return;
        if (prune && distanceBetween(*node, *endPos) > reach) graph_.vanish(node);
        if (graph_.hasLinks(node)) ++count;
    };
    for (const auto& entry : nodesMap.nodeTable()) {
        OsmNode* node = entry.second;
        walk(node);
        // Dropping a neighbour changes this node's links: take them first.
        walkStack_.clear();
        for (OsmLink* link : graph_.chain(node)) {
            if (OsmNode* target = graph_.target(link, node)) walkStack_.push_back(target);
        }
        for (OsmNode* neighbour : walkStack_) walk(neighbour);
    }
    nodesMap.nodeCount = count;

    // An open path goes on when its link was not released by the dropping and
    // its target still leads into the walked graph; a target that does not
    // lies in a part of the graph that leads nowhere, which is dropped.
    while (OsmPath* open = openSet_.popLowest()) {
        if (open->airDistance != -1 && graph_.isUsableFrom(open->link, open->sourceNode)) {
            if (escapes(open->targetNode)) {
                openBorderList_.push_back(open);
                continue;
            }
            // The dropped target has no links left, and its tile is woven:
            // it gets none again. No path is made over this link towards it
            // any more, nor taken, so nothing reads the link's holders from
            // this side again, and the path goes back to the pool.
            if (!graph_.hasLinks(open->targetNode)) {
                rc_->releasePath(open);
                continue;
            }
        }
        recycleIfDetached(open);
    }
    nodeMarks_.clear();
    nodesMap.nodesToCheck.clear();
    for (OsmPath* open : openBorderList_) addToOpenset(open);
    openBorderList_.clear();
}

bool PathSearch::escapes(OsmNode* start) {
    ++escapeWalk_;
    walkStack_.clear();
    walkStack_.push_back(start);
    std::vector<OsmNode*>& reached = reachedNodes_;
    reached.clear();
    bool connected = false;
    while (!walkStack_.empty()) {
        OsmNode* node = walkStack_.back();
        walkStack_.pop_back();
        auto [mark, fresh] = nodeMarks_.emplace(node, escapeWalk_);
        if (!fresh) {
            if (mark->second == CONNECTED) {
                connected = true;
                break;
            }
            continue; // dropped already, or reached before in this walk
        }
        reached.push_back(node);
        for (OsmLink* link : graph_.chain(node)) {
            if (OsmNode* target = graph_.target(link, node)) walkStack_.push_back(target);
        }
    }
    // What a successful walk passed counts as connected from now on (at
    // worst a dead end is kept); what a failed one reached is dropped.
    for (OsmNode* node : reached) {
        nodeMarks_[node] = connected ? CONNECTED : DROPPED;
        if (!connected) graph_.vanish(node);
    }
    return connected;
}

} // namespace ferrow::router
