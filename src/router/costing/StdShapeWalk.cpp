#include <cstdint>

#include "jcompat/NumberText.h"
#include "mapaccess/LinkShape.h"
#include "mapaccess/OsmNode.h"
#include "router/costing/LinkWalk.h"
#include "router/costing/OsmPath.h"
#include "router/costing/RoutingContext.h"
#include "router/costing/StdModel.h"
#include "router/costing/StdPath.h"
#include "util/Saturate.h"

namespace ferrow::router {

namespace {

// The metres of all sections of a shape but the last one walked, summed in the
// order walked: what the general walk adds up as linkDist.
std::int32_t lengthBeforeLastSection(const mapaccess::LinkShape& shape, bool backward) {
    std::int32_t sum = 0;
    if (backward) {
        for (std::int32_t k = shape.pointCount; k > 0; --k) {
            sum = util::saturateToInt32(std::int64_t{sum} + shape.sectionLength(k));
        }
    } else {
        for (std::int32_t k = 0; k < shape.pointCount; ++k) {
            sum = util::saturateToInt32(std::int64_t{sum} + shape.sectionLength(k));
        }
    }
    return sum;
}

} // namespace

// The general walk (walkSections) for a standard model's path over a shape out
// of detail mode: no waypoint to catch, no no-go cost, no record. Only the
// first section reads the way before (turn restrictions, the turn and crossing
// costs); the turns further on are the shape's. The path's state is kept in
// locals until the target node.
void OsmPath::walkStdShape(const LinkStep& step, LinkWalk& walk, RoutingContext& rc) {
    auto& path = static_cast<StdPath&>(*this);
    const StdPath::WayCosts& costs = static_cast<StdModel&>(*rc.pathModel).lastWayCosts();
    const mapaccess::LinkShape& shape = *walk.shape;
    const mapaccess::ShapePoint* const points = shape.points;
    const auto backward = static_cast<std::int32_t>(walk.backward);
    const std::int32_t stride = walk.step();
    const auto pointCount = static_cast<std::uint32_t>(shape.pointCount);
    std::int32_t point = walk.point;
    bool ahead = static_cast<std::uint32_t>(point) < pointCount; // either way, -1 wraps beyond the count

    const std::int32_t lon2 = ahead ? points[point].lon : targetNode->ilon;
    const std::int32_t lat2 = ahead ? points[point].lat : targetNode->ilat;
    if (walk.lon0 == -1 && walk.lat0 == -1) {
        setStartReference(rc, walk, lon2, lat2);
    } else if (turnForbidden(rc, walk, lon2, lat2)) {
        cost = -1;
        return;
    }
    path.downhillDivisor = costs.downhillDivisor;
    path.uphillDivisor = costs.uphillDivisor;
    // A model that cannot read the angle gets straight on, which costs nothing.
    std::int32_t turn = 0;
    if (path.readsTurnAngle(rc, costs)) {
        double angle = 0.0;
        double cosAngle;
        if (path.readsAngleItself(rc)) {
            angle = rc.anglemeter.calcAngle(walk.lon0, walk.lat0, walk.lon1, walk.lat1, lon2, lat2);
            cosAngle = rc.anglemeter.getCosAngle();
        } else {
            cosAngle = rc.anglemeter.calcCosAngle(walk.lon0, walk.lat0, walk.lon1, walk.lat1, lon2, lat2);
        }
        turn = path.sectionTurnCost(rc, costs, angle, cosAngle, 0, step.lastPriorityClassifier);
    }

    std::int32_t total = cost;
    std::int32_t downhillBuffer = path.downhillBuffer;
    std::int32_t uphillBuffer = path.uphillBuffer;
    std::int32_t lon1 = walk.lon1;
    std::int32_t lat1 = walk.lat1;
    std::int16_t ele1 = walk.ele1;
    const std::int32_t climbSign = rc.inverseDirection ? -1 : 1;
    for (;;) {
        const std::int32_t dist = shape.sectionLength(point + backward);
        const std::int16_t ele2 = ahead ? points[point].elevation : targetNode->selev;
        const std::int16_t ele2Known = ele2 == mapaccess::OsmNode::NO_ELEVATION ? ele1 : ele2;
        const std::int32_t climb = ele1 == mapaccess::OsmNode::NO_ELEVATION ? 0 : (ele2Known - ele1) * climbSign; // 1/4 m
        // x 250000 the climb is the link step's deltaH x 1000000 exactly (both within 2^53).
        const double sectionCost =
            StdPath::priceClimbAndLength(rc, costs, dist, util::saturateToInt32(std::int64_t{climb} * 250000), turn,
                                         downhillBuffer, uphillBuffer, nullptr);
        if (sectionCost < 0.0 || sectionCost + total >= COST_LIMIT) {
            path.downhillBuffer = downhillBuffer;
            path.uphillBuffer = uphillBuffer;
            cost = -1;
            return;
        }
        // The sum stays below COST_LIMIT: no saturation needed.
        if (!step.isTrafficBackbone) total += jcompat::toInt(sectionCost);
        if (!ahead) {
            path.downhillBuffer = downhillBuffer;
            path.uphillBuffer = uphillBuffer;
            cost = total;
            prevIlon = lon1;
            prevIlat = lat1;
            const std::int32_t linkDist = step.refTrack != nullptr ? lengthBeforeLastSection(shape, walk.backward) : 0;
            if (reachTarget(step.refTrack, rc, linkDist, dist, ele2Known)) {
                addNodeCost(targetNode->nodeTags.isNull() ? 0.0 : path.processTargetNode(rc));
            }
            return;
        }
        // On over the point just reached, turning there.
        const mapaccess::ShapePoint& passed = points[point];
        lon1 = passed.lon;
        lat1 = passed.lat;
        ele1 = ele2Known;
        turn = StdPath::turnCost(costs, passed.cosine);
        point += stride;
        ahead = static_cast<std::uint32_t>(point) < pointCount;
    }
}

} // namespace ferrow::router
