#pragma once

#include <cmath>
#include <cstdint>

#include "expressions/BExpressionContextWay.h"
#include "jcompat/NumberText.h"
#include "mapaccess/LinkShape.h"
#include "mapaccess/OsmTransferNode.h"
#include "mapaccess/TurnRestriction.h"
#include "router/costing/OsmPath.h"
#include "router/costing/RoutingContext.h"
#include "util/CheapRuler.h"
#include "util/Saturate.h"

// The parts of OsmPath's link step that its walks over a link share: the
// general walk (OsmPath.cpp) and the standard model's walk over a shape
// (StdShapeWalk.cpp). Only those two include it.

namespace ferrow::router {

// The walk over one link, section by section: where the current section
// starts, the point before it (the turn reference; -1, -1 at a path's start)
// and the geometry points still ahead.
//
// Where no no-go area or waypoint lies, a link measured when its tile was
// decoded is walked over its shape: the points, section lengths and turns are
// read, not worked out again. Otherwise its geometry is decoded and measured.
struct OsmPath::LinkWalk {
    std::int32_t lon0;
    std::int32_t lat0;
    std::int32_t lon1;
    std::int32_t lat1;
    std::int16_t ele1;
    std::int32_t linkDist; // metres of the sections walked
    const mapaccess::OsmTransferNode* transfer;
    const mapaccess::LinkShape* shape;
    bool backward;      // the shape is walked from its last point to its first
    std::int32_t point; // the shape's next point ahead, or -1 / pointCount when none is left

    bool pointAhead() const { return shape != nullptr ? shapePointAhead() : transfer != nullptr; }
    // (Walked forwards or backwards alike, without a branch on the direction:
    // links are walked either way about as often.)
    bool shapePointAhead() const {
        return static_cast<std::uint32_t>(point) < static_cast<std::uint32_t>(shape->pointCount);
    }
    // +1 forwards, -1 backwards.
    std::int32_t step() const { return 1 - 2 * static_cast<std::int32_t>(backward); }
    // Section number of the shape (counted from its first node) that starts here.
    std::int32_t shapeSection() const { return point + static_cast<std::int32_t>(backward); }
};

// What stays the same over the sections of one link.
struct OsmPath::LinkStep {
    const TrackPointMap* refTrack;
    bool detailMode;
    bool isReverse;
    // A cost factor of 9999 and above closes the way (but in detail mode).
    bool allowed;
    // The way costs nothing (a path's first way when it is a traffic backbone).
    bool isTrafficBackbone;
    std::int32_t classifierMask;
    std::int32_t lastPriorityClassifier;
    util::ByteArrayRef wayTags;
    expressions::BExpressionContextWay& way;
};

inline bool OsmPath::turnForbidden(const RoutingContext& rc, const LinkWalk& walk, std::int32_t lon2,
                                   std::int32_t lat2) const {
    // (Few nodes have restrictions: they are asked first.)
    if (sourceNode->firstRestriction == nullptr || !rc.considerTurnRestrictions) return false;
    const bool bikeOrFoot = rc.validForBikes || rc.validForFoot;
    return rc.inverseDirection
               ? mapaccess::TurnRestriction::isTurnForbidden(sourceNode->firstRestriction, lon2, lat2, walk.lon0,
                                                             walk.lat0, bikeOrFoot, rc.validForCars)
               : mapaccess::TurnRestriction::isTurnForbidden(sourceNode->firstRestriction, walk.lon0, walk.lat0, lon2,
                                                             lat2, bikeOrFoot, rc.validForCars);
}

inline void OsmPath::setStartReference(const RoutingContext& rc, LinkWalk& walk, std::int32_t lon2, std::int32_t lat2) {
    using jcompat::toInt;
    using jcompat::wrapSub;
    if (rc.startDirectionValid && rc.startDirection) {
        const double direction = *rc.startDirection * 0.017453292519943295;
        const util::CheapRuler::Scales& scales = util::CheapRuler::scalesAt(walk.lat1);
        walk.lon0 = wrapSub(walk.lon1, toInt(1000.0 * std::sin(direction) / scales.kx));
        walk.lat0 = wrapSub(walk.lat1, toInt(1000.0 * std::cos(direction) / scales.ky));
    } else {
        walk.lon0 = wrapSub(walk.lon1, wrapSub(lon2, walk.lon1));
        walk.lat0 = wrapSub(walk.lat1, wrapSub(lat2, walk.lat1));
    }
}

inline bool OsmPath::onEarlierAlternative(const TrackPointMap* refTrack) const {
    return refTrack != nullptr && refTrack->contains(targetNode->getIdFromPos()) &&
           refTrack->contains(sourceNode->getIdFromPos());
}

inline bool OsmPath::reachTarget(const TrackPointMap* refTrack, RoutingContext& rc, std::int32_t linkDist,
                                 std::int32_t lastDist, std::int16_t elevation) {
    // A link of an earlier alternative: its whole length is charged again.
    if (onEarlierAlternative(refTrack)) cost = util::saturateToInt32(std::int64_t{cost} + linkDist + lastDist);
    selev = elevation;

    if (rc.nogoCost < 0.0) {
        cost = -1;
        return false;
    }
    if (rc.nogoCost != 0.0) cost = jcompat::toInt(cost + rc.nogoCost); // cost + 0.0 is cost again
    return true;
}

inline void OsmPath::addNodeCost(double nodeCost) {
    if (nodeCost < 0.0 || nodeCost + cost >= COST_LIMIT) {
        cost = -1;
        return;
    }
    if (nodeCost != 0.0) cost += jcompat::toInt(nodeCost); // stays below COST_LIMIT
}

} // namespace ferrow::router
