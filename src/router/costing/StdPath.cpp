/*
 * Prices the standard model's path step by step. processWaySection fetches the way's derived costs
 * once per link through the model's cache and hands each section to the inline priceSection, and
 * processTargetNode adds the node's initial cost. WayCosts::read turns raw profile outputs into
 * divisors, scaled slopes and the flags that choose a faster pricing route. reduceBuffer is the
 * saturating route the inline reductions take when a context value or length is negative.
 * definitlyWorseThan and elevationCorrection weigh the cost still pending in the buffers, and
 * computeKinematic adds a time and energy estimate in detail mode only.
 */
#include "router/costing/StdPath.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "expressions/BExpressionContextNode.h"
#include "expressions/BExpressionContextWay.h"
#include "jcompat/NumberText.h"
#include "router/costing/RoutingContext.h"
#include "router/costing/StdModel.h"
#include "util/Saturate.h"

namespace ferrow::router {

using jcompat::toInt;

namespace {

// 1000000 / the output as an integer when that is at least 1, else the integer itself.
std::int32_t costDivisor(float output) {
    const std::int32_t value = toInt(output);
    // Example: an output of 250 gives 4000. An output of 0 or a negative one passes through
    // unchanged, below 1, which callers read as no such cost.
    return value >= 1 ? 1000000 / value : value;
}

} // namespace

void StdPath::WayCosts::read(const expressions::BExpressionContextWay& way) {
    using Way = expressions::BExpressionContextWay;
    const std::span<const float> out = way.getOutputs();
    // Going through getOutput lets a vector too short for the slots below be reported there rather
    // than indexed past its end.
    if (out.size() <= Way::DOWNHILLMAXSLOPECOST) (void)way.getOutput(Way::DOWNHILLMAXSLOPECOST); // fails
    link.read(out);
    costFactor = out[Way::COSTFACTOR];
    upCostFactor = out[Way::UPHILLCOSTFACTOR];
    downCostFactor = out[Way::DOWNHILLCOSTFACTOR];
    // A zero slope factor stands for the plain cost factor, so oneFactor below sees it as equal.
    if (upCostFactor == 0.0f) upCostFactor = costFactor;
    if (downCostFactor == 0.0f) downCostFactor = costFactor;
    turncost = out[Way::TURNCOST];
    turns = turncost != 0.0 && !std::isnan(turncost);
    // Example: a cutoff output of 1.5 becomes 15000, which fillBuffers multiplies by the section
    // length in metres.
    downhillCutoff = out[Way::DOWNHILLCUTOFF] * 10000.0f;
    uphillCutoff = out[Way::UPHILLCUTOFF] * 10000.0f;
    downhillMaxSlope = out[Way::DOWNHILLMAXSLOPE] * 10000.0f;
    uphillMaxSlope = out[Way::UPHILLMAXSLOPE] * 10000.0f;

    downhillDivisor = costDivisor(out[Way::DOWNHILLCOST]);
    uphillDivisor = costDivisor(out[Way::UPHILLCOST]);
    const std::int32_t downSlopeValue = toInt(out[Way::DOWNHILLMAXSLOPECOST]);
    const std::int32_t upSlopeValue = toInt(out[Way::UPHILLMAXSLOPECOST]);
    // Without a max-slope cost, the part beyond the maximum slope is priced with the plain climb
    // divisor.
    downSlopeDivisor = downSlopeValue >= 1 ? 1000000 / downSlopeValue : downhillDivisor;
    upSlopeDivisor = upSlopeValue >= 1 ? 1000000 / upSlopeValue : uphillDivisor;
    // A NaN or infinite factor keeps oneFactor false, since the blend in priceClimb would not
    // reduce to it.
    oneFactor = upCostFactor == costFactor && downCostFactor == costFactor && std::isfinite(costFactor);
    flat = downhillDivisor < 1 && uphillDivisor < 1 && downSlopeDivisor < 1 && upSlopeDivisor < 1 && oneFactor;
}

double StdPath::processWaySection(RoutingContext& rc, double dist, double deltaH, double /*elevation*/, double angle,
                                  double cosAngle, bool /*isStartpoint*/, std::int32_t nsection,
                                  std::int32_t lastPriorityClassifier) {
    // The way's outputs stay the same over the sections of one link.
    StdModel& model = static_cast<StdModel&>(*rc.pathModel);
    // Only section 0 looks the costs up. Later sections take lastWayCosts, which holds only if
    // section 0 of the same link came first.
    const WayCosts& costs = nsection == 0 ? model.wayCostsOf(*rc.expctxWay) : model.lastWayCosts();
    // The climb is scaled so the buffers count it as integers: a deltaH of 0.25 gives 250000.
    return priceSection(rc, costs, toInt(dist), toInt(deltaH * 1000000.0), angle, cosAngle, nsection,
                        lastPriorityClassifier);
}

StdPath::Reduction StdPath::reduceBuffer(std::int32_t buffer, const RoutingContext& rc, std::int32_t d) {
    // Each step is widened to 64 bits and saturated, so negative or extreme context values cannot
    // wrap.
    const std::int32_t excess = util::saturateToInt32(std::int64_t{buffer} - rc.elevationpenaltybuffer);
    std::int32_t reduce = util::saturateToInt32(std::int64_t{rc.elevationbufferreduce} * d);
    float weight = 1.0f;
    // If the excess is smaller than what the length allows, only the excess is taken, and the
    // weight is the share used. Example: excess 300 against 1200 gives weight 0.25.
    if (excess < reduce) {
        weight = static_cast<float>(excess) / static_cast<float>(reduce);
        reduce = excess;
    }
    const std::int32_t overMax = util::saturateToInt32(std::int64_t{buffer} - rc.elevationmaxbuffer);
    // Anything above the maximum buffer is removed even beyond that reduction.
    if (overMax > reduce) reduce = overMax;
    return Reduction{reduce, util::saturateToInt32(std::int64_t{buffer} - reduce), weight};
}

std::int32_t StdPath::crossingCost(const RoutingContext& rc, double angle) const {
    // The node's estimated crossing class prices the turn onto a small road.
    const expressions::BExpressionContextWay& way = *rc.expctxWay;
    // The negated <= also returns 0 for a NaN classifier.
    if (!(way.getPriorityClassifier() <= static_cast<float>(rc.crossingPrioL)) || sourceNode->nodeTags.isNull()) {
        return 0;
    }
    const std::string description =
        rc.expctxNode->getKeyValueDescription(way.getNodeAccessGranted() != 0.0f, sourceNode->nodeTags);
    static constexpr std::string_view kCrossingClass = "estimated_crossing_class=";
    const std::size_t at = description.find(kCrossingClass);
    // The class digit must follow the key. A key that ends the description gives no cost.
    if (at == std::string::npos || at + kCrossingClass.size() >= description.size()) return 0;
    const char crossingClass = description[at + kCrossingClass.size()];
    // Only classes 1 to 6 index the cost tables; class 3 reads slot 2.
    if (crossingClass < '1' || crossingClass > '6') return 0;
    const auto index = static_cast<std::size_t>(crossingClass - '1');
    // A negative angle takes the left table and a positive one the right; a straight crossing
    // costs nothing.
    if (angle < 0.0) return rc.costToLeftFromHClass[index];
    if (angle > 0.0) return rc.costToRightFromHClass[index];
    return 0;
}

double StdPath::processTargetNode(RoutingContext& rc) {
    // A node without tags costs nothing and skips evaluating the node context.
    if (targetNode->nodeTags.isNull()) return 0.0;
    const bool nodeAccessGranted = rc.expctxWay->getNodeAccessGranted() != 0.0f;
    expressions::BExpressionContextNode& node = *rc.expctxNode;
    node.evaluate(nodeAccessGranted, targetNode->nodeTags);
    const float initialCost = node.getOutput(expressions::BExpressionContextNode::INITIALCOST);
    // An initial cost of 1000000 or more returns -1, the value that marks the node as not
    // passable.
    if (initialCost >= 1000000.0f) return -1.0;
    if (message) {
        // The message sums node costs with saturation but keeps only the last node's tags.
        message->nodeCost = util::saturateToInt32(std::int64_t{message->nodeCost} + toInt(initialCost));
        message->nodeTags = node.getKeyValueDescription(nodeAccessGranted, targetNode->nodeTags);
    }
    return initialCost;
}

std::int32_t StdPath::elevationCorrection() const {
    return util::saturateToInt32(std::int64_t{pendingDownhillCost()} + pendingUphillCost());
}

bool StdPath::definitlyWorseThan(const OsmPath& other) const {
    const auto& p = static_cast<const StdPath&>(other);
    // The other path's cost is raised by whatever pending elevation cost it carries beyond this
    // path's. This path is worse only if it costs strictly more. Example: cost 100 with pending
    // uphill 30 against this path's 10 gives 120.
    std::int64_t c = p.cost;
    if (p.downhillDivisor > 0) {
        const std::int64_t delta = std::int64_t{p.pendingDownhillCost()} - pendingDownhillCost();
        if (delta > 0) c += delta;
    }
    if (p.uphillDivisor > 0) {
        const std::int64_t delta = std::int64_t{p.pendingUphillCost()} - pendingUphillCost();
        if (delta > 0) c += delta;
    }
    return c < cost;
}

void StdPath::computeKinematic(RoutingContext& rc, double dist, double deltaH, bool detailMode) {
    // Out of detail mode, time, energy and elevationBuffer stay as they are.
    if (!detailMode) return;

    // Climb carried between sections, decaying over 100 m, with a 3 m dead band.
    const float climb = static_cast<float>(elevationBuffer + deltaH);
    // Over 100 m the carried climb keeps about 37 %. Outside the dead band it decays towards ±3 m
    // rather than 0.
    const double reduce = std::exp(-dist / 100.0);
    const double shift = climb > 3.0f ? -3.0 : climb < -3.0f ? 3.0 : 0.0;
    elevationBuffer = static_cast<float>(reduce * (shift + climb) - shift);
    // The incline is the part of the climb released in this section, divided by its length.
    const double incline = static_cast<float>(climb - elevationBuffer) / dist;

    const double rollingForce = rc.totalMass * 9.81 * (incline + rc.C_r);

    double speed;
    if (rc.validForFoot) {
        // On foot, speed falls off exponentially with incline and peaks at an incline of -0.05.
        speed = rc.maxSpeed * std::exp(-3.5 * std::fabs(incline + 0.05));
    } else {
        // A zero or negative way speed leaves the context's maxSpeed; /3.6 turns km/h into m/s.
        const float wayMaxSpeed = rc.expctxWay->getMaxspeed() / 3.6f;
        const double vMax =
            wayMaxSpeed > 0.0f ? stdcost::minOf(static_cast<double>(wayMaxSpeed), rc.maxSpeed) : rc.maxSpeed;
        if (rc.validForBikes) {
            // The speed at which the rider's power balances air and rolling
            // resistance, by Newton steps; doubled while still too slow to matter.
            double v = 8.0;
            bool stillDoubling = true;
            for (int step = 0; step < 10; ++step) {
                // y is the power needed at v less the rider's power. While y stays below 0.1 from
                // the start, v is doubled; after that, Newton steps run until y drops below 0.1 or
                // ten steps pass.
                const double y = (rc.S_C_x * v * v + rollingForce) * v - rc.bikerPower;
                if (y < 0.1) {
                    if (!stillDoubling) break;
                    v *= 2.0;
                    continue;
                }
                stillDoubling = false;
                v -= y / (3.0 * rc.S_C_x * v * v + rollingForce);
            }
            speed = stdcost::minOf(v, vMax);
        } else {
            speed = vMax;
        }
    }
    totalTime = static_cast<float>(totalTime + dist / speed);
    const double work = dist * (rollingForce + rc.S_C_x * speed * speed);
    // Only positive work is added, so descents recover no energy.
    if (work > 0.0) totalEnergy = static_cast<float>(totalEnergy + work);
}

void StdPath::resetState() {
    // With the divisors at 0, the pending costs read 0 until a section sets them again.
    downhillBuffer = 0;
    uphillBuffer = 0;
    totalTime = 0.0f;
    totalEnergy = 0.0f;
    elevationBuffer = 0.0f;
    downhillDivisor = 0;
    uphillDivisor = 0;
}

} // namespace ferrow::router
