/*
 * Runs one path search between two matched waypoints and turns the path it finds into a track.
 * findTrack gets the routing context ready: it drops the no-go points that cover either end, sets
 * the direction and rebuilds the nodes cache. It then hands a SearchTask and a SearchRun to
 * search_.find and compiles the path that comes back. A scope guard calls endSearch on every exit.
 * endSearch resets the direction and the no-go list, cleans the cache, keeps a copy of the match
 * path and releases the search memory. mergeTrack joins a partial match path to the rest of an
 * older track.
 */
#include "router/engine/RoutingEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "jcompat/Clock.h"
#include "jcompat/Exceptions.h"
#include "jcompat/NumberText.h"
#include "mapaccess/OsmNodesMap.h"
#include "router/costing/OsmPath.h"
#include "router/costing/OsmPrePath.h"
#include "router/costing/ProfileCache.h"
#include "router/costing/RoutingContext.h"
#include "router/engine/RoutingIslandException.h"
#include "router/engine/SearchCutShortException.h"
#include "router/waypoints/OsmNogoPolygon.h"
#include "util/CheapRuler.h"
#include "util/Saturate.h"
#include "util/ScopeExit.h"

namespace ferrow::router {

using mapaccess::MatchedWaypoint;
using mapaccess::OsmLink;
using mapaccess::OsmLinkHolder;
using mapaccess::OsmNode;

namespace {

// Throws if any of crossPoint, node1 or node2 is missing, since findTrack dereferences crossPoint
// at once. It returns its argument so that it can be used inline.
const MatchedWaypoint& requireMatched(const MatchedWaypoint& waypoint) {
    if (!waypoint.crossPoint || !waypoint.node1 || !waypoint.node2) {
        throw jcompat::IllegalArgumentException("a search waypoint was not matched to a way segment");
    }
    return waypoint;
}

// A copy of a search's track point for a track, sharing its message.
std::shared_ptr<OsmPathElement> copyForTrack(const OsmPathElement& element) {
    // The origin is cleared so that the copy does not point back into the search's chain; callers
    // link the copies themselves.
    auto copy = std::make_shared<OsmPathElement>(element);
    copy->origin = nullptr;
    return copy;
}

// Whether the walk from the end of a chain back to its start keeps element:
// not when the point before it is at the same place.
bool keptForTrack(const OsmPathElement& element) {
    // The first point of a chain has no origin, so it is always kept.
    return element.origin == nullptr || !element.origin->positionEquals(element);
}

// Room for the points of the chain that the walk keeps, in one block that
// the track's points share (rather than one allocation a point).
std::shared_ptr<std::vector<OsmPathElement>> trackPointBlock(const OsmPathElement* element) {
    // Counts first and then reserves exactly, because compileTrack hands out pointers into this
    // vector and one reallocation would leave them all dangling.
    std::size_t kept = 0;
    for (; element != nullptr; element = element->origin) kept += keptForTrack(*element) ? 1 : 0;
    auto block = std::make_shared<std::vector<OsmPathElement>>();
    block->reserve(kept);
    return block;
}

} // namespace

// The profile is parsed into rc as soon as the engine is built, and foundTrack_ is a non-null,
// empty track before any run.
RoutingEngine::RoutingEngine(jcompat::File segmentDir, OsmNodeNamedList waypoints, RoutingContext& rc,
                             std::int32_t engineMode)
    : segmentDir_(std::move(segmentDir)),
      waypoints_(std::move(waypoints)),
      routingContext_(rc),
      engineMode_(engineMode),
      foundTrack_(std::make_shared<OsmTrack>()) {
    ProfileCache::parseProfile(rc);
}

RoutingEngine::~RoutingEngine() = default;

// Needs the way context and the profile, or it throws IllegalStateException. Only the temporary
// island pairs are cleared, not the frozen ones.
void RoutingEngine::resetCache(bool detailed) {
    RoutingContext& rc = routingContext_;
    if (rc.expctxWay == nullptr || !rc.profile) {
        throw jcompat::IllegalStateException("a search needs the profile's contexts");
    }
    // memoryClass is counted in MiB, so 64 gives 67108864 bytes. The product is taken in 64 bits
    // so that it cannot overflow.
    const std::int64_t budget = std::int64_t{rc.memoryClass} * 1048576;
    // The old cache is handed to the new one before the assignment destroys it.
    nodesCache_ = std::make_unique<mapaccess::NodesCache>(segmentDir_, *rc.expctxWay, rc.profile->meta,
                                                          rc.forceSecondaryData, budget, nodesCache_.get(), detailed);
    islandNodePairs_.clearTempPairs();
}

std::shared_ptr<OsmTrack> RoutingEngine::findTrack(const std::string& operationName, const MatchedWaypoint& startWp,
                                                   const MatchedWaypoint* endWp, const OsmTrack* costCuttingTrack,
                                                   const OsmTrack* refTrack, bool fastPartialRecalc,
                                                   const SearchSettings& settings) {
    RoutingContext& rc = routingContext_;
    requireMatched(startWp);
    if (endWp != nullptr) requireMatched(*endWp);

    // The full list, which the end of the search restores.
    rc.nogoPointsAll = rc.nogoPoints;
    // A no-go point that holds the start or the end cross point is left out of this search only.
    OsmNodeNamedList nogos;
    for (const std::shared_ptr<OsmNodeNamed>& nogo : rc.nogoPoints) {
        if (PathSearch::nogoHolds(*nogo, *startWp.crossPoint) ||
            (endWp != nullptr && PathSearch::nogoHolds(*nogo, *endWp->crossPoint))) {
            continue;
        }
        nogos.push_back(nogo);
    }
    rc.nogoPoints = std::move(nogos);

    settings_ = settings;
    rc.inverseDirection = settings.inverseDirection;
    // Set up before resetCache, so even a failing cache setup still restores the direction and the
    // no-go list.
    const auto end = util::onScopeExit([this] { endSearch(); });
    resetCache(settings_.guideTrack != nullptr);
    // 0 with a guide track, 2 when turn restrictions are considered, otherwise 1.
    nodesCache_->nodesMap().cleanupMode = settings_.guideTrack ? 0 : rc.considerTurnRestrictions ? 2 : 1;

    const SearchTask task{.operationName = operationName,
                          .startWp = startWp,
                          .endWp = endWp,
                          .costCuttingTrack = costCuttingTrack,
                          .refPoints = refTrack != nullptr ? refTrack->pointMap.get() : nullptr,
                          .fastPartialRecalc = fastPartialRecalc,
                          .settings = settings_,
                          .airDistanceCostFactor = airDistanceCostFactor_,
                          .lastAirDistanceCostFactor = lastAirDistanceCostFactor_,
                          .maxRunningTime = maxRunningTime_,
                          .directWeaving = directWeaving_};
    SearchRun run{startTime_, matchPath_, terminated_, islandNodePairs_};
    // A search that finds nothing returns nullptr here rather than throwing. checkIslands tells
    // the two causes apart through lastSearchReachedNodeLimit.
    OsmPath* path = search_.find(*nodesCache_, rc, task, run);
    if (path == nullptr) return nullptr;
    // Compiled while the path's elements still exist: the guard's endSearch runs only after the
    // return value is built.
    std::shared_ptr<OsmTrack> track = compileTrack(*path);
    track->showspeed = rc.showspeed;
    track->showSpeedProfile = rc.showSpeedProfile;
    return track;
}

void RoutingEngine::endSearch() {
    RoutingContext& rc = routingContext_;
    // Dropping the settings also drops the guide track pointer, which points at a track the caller
    // owns.
    settings_ = {};
    rc.inverseDirection = false;
    rc.restoreNogoList();
    // The cache may be missing when resetCache threw before creating it.
    if (nodesCache_) {
        nodesCache_->nodesMap().destination = nullptr;
        nodesCache_->clean(false);
    }
    // Called before search_.clear() and releaseSearchMemory(), which may free the elements that
    // matchPath_ points at.
    keepMatchPath();
    search_.clear();
    rc.releaseSearchMemory();
}

void RoutingEngine::keepMatchPath() {
    if (!search_.madeMatchPath()) return;
    std::deque<OsmPathElement> chain;
    // Copies the chain from the match point back to its start, then relinks each copy's origin to
    // the next copy. For example, C→B→A becomes [C,B,A] with C.origin = &chain[1].
    for (const OsmPathElement* element = matchPath_; element != nullptr; element = element->origin) {
        chain.push_back(*element);
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        chain[i].origin = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
    }
    matchPathChain_ = std::move(chain); // moving a deque keeps its elements in place
    // Stays valid until the next keepMatchPath replaces matchPathChain_.
    matchPath_ = matchPathChain_.empty() ? nullptr : &matchPathChain_.front();
}

std::shared_ptr<OsmTrack> RoutingEngine::compileTrack(OsmPath& path) {
    RoutingContext& rc = routingContext_;
    OsmTrack* const guideTrack = settings_.guideTrack;
    OsmPathElement* element = OsmPathElement::create(path, rc.pathElements);
    if (guideTrack) element = element->origin; // the last point is dropped

    // Totals come from the last element of travel. Routing inversely, they turn each point's
    // running value around: with a total of 600 and a point at 150, the point gets 450.
    const float totalTime = element != nullptr && element->message ? element->message->time : 0.0f;
    const float totalEnergy = element != nullptr && element->message ? element->message->energy : 0.0f;

    auto track = std::make_shared<OsmTrack>();
    track->cost = path.cost;
    track->energy = jcompat::toInt(path.getTotalEnergy());

    // Walk from the end back to the start; a point at the same place as the
    // one before it is left out. The kept points are copied for the track,
    // each one's origin being the next kept point of the walk; they go to the
    // track's front (travel order) or, routing inversely, to its back.
    std::int64_t distance = 0;
    OsmPathElement* lastKept = nullptr;
    const std::shared_ptr<std::vector<OsmPathElement>> block = trackPointBlock(element);
    while (element != nullptr) {
        // Every element gets a message here, including the ones that are left out below.
        if (guideTrack && !element->message) element->message = std::make_shared<MessageData>();
        OsmPathElement* nextElement = element->origin;
        if (!keptForTrack(*element)) {
            element = nextElement;
            continue;
        }
        // The block was sized for every kept point: it never moves them.
        std::shared_ptr<OsmPathElement> point(block, &block->emplace_back(*element));
        point->origin = nullptr;
        if (rc.inverseDirection && point->message) {
            point->message->time = totalTime - point->message->time;
            point->message->energy = totalEnergy - point->message->energy;
        }
        // Links the previously kept copy to this one, which comes earlier in travel order.
        if (lastKept != nullptr) lastKept->origin = point.get();
        lastKept = point.get();
        if (rc.inverseDirection) {
            track->points.push_back(std::move(point));
        } else {
            track->addNode(std::move(point));
        }
        // A left-out point adds nothing: it sits where its origin is, and the kept point before it
        // has already measured the step to it.
        if (nextElement != nullptr) distance += element->calcDistance(*nextElement);
        element = nextElement;
    }
    // Summed in 64 bits and clamped into the int32 range.
    track->distance = util::saturateToInt32(distance);
    track->buildMap();
    // Detours are carried over only from a guide track that has a detour map.
    if (guideTrack && guideTrack->detourMap) track->copyDetoursOf(*guideTrack);
    return track;
}

// Copies the match chain first, then takes the old track's cost. If the match has an origin, it
// looks in the old track for the step from the origin's id to the match's id and appends every old
// point after that step. With old ids [a,b,c,d,e] and a match c whose origin is b, it appends d
// and e. If that step is not found, nothing is appended.
std::shared_ptr<OsmTrack> RoutingEngine::mergeTrack(const OsmPathElement& match, const OsmTrack& oldTrack) const {
    auto track = std::make_shared<OsmTrack>();
    track->cost = oldTrack.cost;

    OsmPathElement* previousCopy = nullptr;
    for (const OsmPathElement* element = &match; element != nullptr; element = element->origin) {
        std::shared_ptr<OsmPathElement> copy = copyForTrack(*element);
        if (previousCopy != nullptr) previousCopy->origin = copy.get();
        previousCopy = copy.get();
        track->addNode(std::move(copy));
    }

    if (match.origin != nullptr) {
        const std::int64_t id = match.getIdFromPos();
        const std::int64_t originId = match.origin->getIdFromPos();
        bool appending = false;
        OsmPathElement* last = track->points.empty() ? nullptr : track->points.back().get();
        for (std::size_t i = 0; i < oldTrack.points.size(); ++i) {
            const OsmPathElement& point = *oldTrack.points[i];
            if (appending) {
                std::shared_ptr<OsmPathElement> copy = copyForTrack(point);
                copy->origin = last;
                // Each appended copy's origin is the point before it in the new track.
                last = copy.get();
                track->points.push_back(std::move(copy));
            } else if (i > 0 && point.getIdFromPos() == id && oldTrack.points[i - 1]->getIdFromPos() == originId) {
                appending = true;
            }
        }
    }
    track->buildMap();
    return track;
}

} // namespace ferrow::router
