#include <cstdint>
#include <type_traits>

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

using mapaccess::LinkShape;
using mapaccess::OsmNode;
using mapaccess::ShapePoint;

// The state the sections of a link carry on from one to the next.
struct SectionState {
    std::int32_t cost; // -1 once a section is refused
    std::int32_t downhillBuffer;
    std::int32_t uphillBuffer;
    std::int16_t elevation;    // at the last point reached, as the next section takes it
    std::int32_t lastDistance; // of the last section priced
};

// How the sections of a way are priced: as the general walk does, or on a
// way of one cost factor by StdPath::priceClimbOneFactor (by
// StdPath::priceClimbUphill where the search never reads the downhill buffer,
// StdModel::descentsUnread), or on a flat way by its cost alone where the
// search never reads the buffers (StdModel::buffersUnread).
enum class Pricing { Climb, ClimbOneFactor, ClimbUphill, LengthOnly };

// One section after another, with the state carried on in members that the
// walk keeps in registers (all of it inline).
template <Pricing How>
struct SectionPricer {
    const RoutingContext& rc;
    const StdPath::WayCosts& costs;
    bool free;
    std::int32_t climbSign;
    std::int32_t turn; // of the next section
    std::int32_t total;
    std::int32_t downhillBuffer;
    std::int32_t uphillBuffer;
    std::int16_t ele1; // at the last point reached

    // The cost of the section of length dist to a point at elevation ele2.
    [[gnu::always_inline]] double sectionCost(std::int32_t dist, std::int16_t ele2) {
        const std::int16_t ele2Known = ele2 == OsmNode::NO_ELEVATION ? ele1 : ele2;
        if constexpr (How == Pricing::LengthOnly) {
            ele1 = ele2Known;
            // A flat way's cost (StdPath::pricesLengthOnly), without its buffers.
            return static_cast<double>(turn) + (costs.costFactor * static_cast<float>(dist) + 0.5f);
        } else {
            const std::int32_t climb = ele1 == OsmNode::NO_ELEVATION ? 0 : (ele2Known - ele1) * climbSign; // 1/4 m
            ele1 = ele2Known;
            // x 250000 the climb is the link step's deltaH x 1000000 exactly (both within 2^53).
            const std::int32_t dh = util::saturateToInt32(std::int64_t{climb} * 250000);
            if constexpr (How == Pricing::ClimbOneFactor) {
                return StdPath::priceClimbOneFactor(rc, costs, dist, dh, turn, downhillBuffer, uphillBuffer);
            } else if constexpr (How == Pricing::ClimbUphill) {
                return StdPath::priceClimbUphill(rc, costs, dist, dh, turn, uphillBuffer);
            } else {
                return StdPath::priceClimbAndLength(rc, costs, dist, dh, turn, downhillBuffer, uphillBuffer, nullptr);
            }
        }
    }
    // Adds the section; false when it is refused.
    [[gnu::always_inline]] bool price(std::int32_t dist, std::int16_t ele2) {
        const double cost = sectionCost(dist, ele2);
        if (cost < 0.0 || cost + total >= OsmPath::COST_LIMIT) return false;
        // The sum stays below COST_LIMIT: no saturation needed.
        if (!free) total += jcompat::toInt(cost);
        return true;
    }
};

// The sections of a shape in the order walked, Backward from the link's
// second node: each point's turn prices the section after it, the given turn
// the first one. Without Turns (a way whose turns cost nothing, see
// WayCosts::turns) every point's turn is 0, whatever its cosine
// (StdPath::turnCost): the walk neither reads nor prices it.
template <bool Backward, Pricing How, bool Turns>
[[gnu::always_inline]] inline SectionState priceSections(const RoutingContext& rc, const StdPath::WayCosts& costs,
                                                         const LinkShape& shape, std::int32_t turn,
                                                         std::int16_t targetElevation, bool free, SectionState state) {
    SectionPricer<How> pricer{.rc = rc,
                              .costs = costs,
                              .free = free,
                              .climbSign = rc.inverseDirection ? -1 : 1,
                              .turn = turn,
                              .total = state.cost,
                              .downhillBuffer = state.downhillBuffer,
                              .uphillBuffer = state.uphillBuffer,
                              .ele1 = state.elevation};
    const ShapePoint* const points = shape.points;
    const std::int32_t count = shape.pointCount;
    // Backwards a section ends at the point whose own section (counted
    // forwards) comes next: each point hands its length on.
    std::int32_t dist = shape.lastDistance;
    bool priced = true;
    for (std::int32_t i = 0; i < count && priced; ++i) {
        const ShapePoint& point = points[Backward ? count - 1 - i : i];
        if (!Backward) dist = point.distance;
        priced = pricer.price(dist, point.elevation);
        if (Backward) dist = point.distance;
        pricer.turn = Turns ? StdPath::turnCost(costs, point.cosine) : 0;
    }
    const std::int32_t lastDistance = Backward ? dist : shape.lastDistance;
    if (priced) priced = pricer.price(lastDistance, targetElevation);
    return SectionState{priced ? pricer.total : -1, pricer.downhillBuffer, pricer.uphillBuffer, pricer.ele1,
                        lastDistance};
}

// The general pricing, which the profiles at hand seldom need: out of line,
// so that the walk over the others stays small and keeps its state in
// registers.
[[gnu::noinline]] SectionState priceClimbSections(const RoutingContext& rc, const StdPath::WayCosts& costs,
                                                  const LinkShape& shape, bool backward, std::int32_t turn,
                                                  std::int16_t targetElevation, bool free, SectionState state) {
    return backward ? priceSections<true, Pricing::Climb, true>(rc, costs, shape, turn, targetElevation, free, state)
                    : priceSections<false, Pricing::Climb, true>(rc, costs, shape, turn, targetElevation, free, state);
}

// The metres of all sections of a shape but the last one walked, summed in the
// order walked: what the general walk adds up as linkDist.
std::int32_t lengthBeforeLastSection(const LinkShape& shape, bool backward) {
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
template <bool Descents>
void OsmPath::walkStdShape(const TrackPointMap* refTrack, bool free, std::int32_t lastPriorityClassifier,
                           const OsmPath& origin, const LinkShape& shape, bool backward, RoutingContext& rc) {
    auto& path = static_cast<StdPath&>(*this);
    const StdPath::WayCosts& costs = static_cast<StdModel&>(*rc.pathModel).lastWayCosts();
    // The turn reference and the start, as the general walk takes them (the
    // points ahead are walked below).
    LinkWalk walk{.lon0 = origin.prevIlon,
                  .lat0 = origin.prevIlat,
                  .lon1 = sourceNode->ilon,
                  .lat1 = sourceNode->ilat,
                  .ele1 = origin.selev,
                  .linkDist = 0,
                  .transfer = nullptr,
                  .shape = &shape,
                  .backward = backward,
                  .point = 0};
    const ShapePoint* const first = shape.pointCount > 0 ? &shape.points[backward ? shape.pointCount - 1 : 0] : nullptr;
    const ShapePoint* const last = shape.pointCount > 0 ? &shape.points[backward ? 0 : shape.pointCount - 1] : nullptr;

    const std::int32_t lon2 = first != nullptr ? first->lon : targetNode->ilon;
    const std::int32_t lat2 = first != nullptr ? first->lat : targetNode->ilat;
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
        turn = path.sectionTurnCost(rc, costs, angle, cosAngle, 0, lastPriorityClassifier);
    }

    const SectionState start{cost, path.downhillBuffer, path.uphillBuffer, walk.ele1, 0};
    const auto sections = [&](auto how) {
        constexpr Pricing How = decltype(how)::value;
        const std::int16_t target = targetNode->selev;
        // (Only the walk of a search that never reads descents, as on foot,
        // takes the turns' absence apart: the other's code stays as small.)
        if (Descents || costs.turns) {
            return backward ? priceSections<true, How, true>(rc, costs, shape, turn, target, free, start)
                            : priceSections<false, How, true>(rc, costs, shape, turn, target, free, start);
        }
        return backward ? priceSections<true, How, false>(rc, costs, shape, turn, target, free, start)
                        : priceSections<false, How, false>(rc, costs, shape, turn, target, free, start);
    };
    // (A flat way is one of one cost factor: where the search reads the
    // buffers, it is priced as such.)
    constexpr Pricing oneFactor = Descents ? Pricing::ClimbOneFactor : Pricing::ClimbUphill;
    const SectionState end =
        StdPath::pricesLengthOnly(rc, costs) && static_cast<const StdModel&>(*rc.pathModel).buffersUnread(rc)
            ? sections(std::integral_constant<Pricing, Pricing::LengthOnly>{})
        : StdPath::pricesOneFactor(rc, costs)
            ? sections(std::integral_constant<Pricing, oneFactor>{})
            : priceClimbSections(rc, costs, shape, backward, turn, targetNode->selev, free, start);
    path.downhillBuffer = end.downhillBuffer;
    path.uphillBuffer = end.uphillBuffer;
    cost = end.cost;
    if (cost < 0) return;
    prevIlon = last != nullptr ? last->lon : walk.lon1;
    prevIlat = last != nullptr ? last->lat : walk.lat1;
    // reachTarget, where no no-go area lies: the link's no-go cost is 0.
    if (onEarlierAlternative(refTrack)) {
        cost = util::saturateToInt32(std::int64_t{cost} + lengthBeforeLastSection(shape, backward) + end.lastDistance);
    }
    selev = end.elevation;
    if (targetNode->nodeTags.isNull()) {
        if (cost >= COST_LIMIT) cost = -1; // addNodeCost (0.0)
    } else {
        addNodeCost(path.processTargetNode(rc));
    }
}

template void OsmPath::walkStdShape<false>(const TrackPointMap*, bool, std::int32_t, const OsmPath&, const LinkShape&,
                                           bool, RoutingContext&);
template void OsmPath::walkStdShape<true>(const TrackPointMap*, bool, std::int32_t, const OsmPath&, const LinkShape&,
                                          bool, RoutingContext&);

} // namespace ferrow::router
