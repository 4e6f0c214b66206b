/*
 * Binds the model to its way and node contexts and decides once, per profile, whether climbs or
 * descents can never cost anything, so that buffersUnread and descentsUnread can let walks skip
 * the elevation buffers.
 */
#include "router/costing/StdModel.h"

#include <algorithm>
#include <array>
#include <optional>

#include "expressions/BExpressionContextWay.h"

namespace ferrow::router {

void StdModel::init(expressions::BExpressionContextWay* expctxWay, expressions::BExpressionContextNode* expctxNode,
                    expressions::VariableOverrides* /*keyValues*/) {
    ctxWay = expctxWay;
    ctxNode = expctxNode;
    using Way = expressions::BExpressionContextWay;
    static constexpr std::array kClimbCosts{Way::UPHILLCOST,           Way::DOWNHILLCOST,     Way::UPHILLMAXSLOPECOST,
                                            Way::DOWNHILLMAXSLOPECOST, Way::UPHILLCOSTFACTOR, Way::DOWNHILLCOSTFACTOR};
    // Each climb and slope-factor output must be zero on every way. A null way context leaves both
    // flags false, so the buffers are then read.
    climbsCostNothing_ =
        expctxWay != nullptr && std::all_of(kClimbCosts.begin(), kClimbCosts.end(),
                                            [expctxWay](int slot) { return expctxWay->isOutputAlwaysZero(slot); });
    // Here an output counts only if it is a fixed 0. An empty optional counts as not zero.
    const auto fixedZero = [expctxWay](int slot) {
        const std::optional<float> value = expctxWay->fixedOutput(slot);
        return value && *value == 0.0f;
    };
    descentsCostNothing_ = expctxWay != nullptr && fixedZero(Way::DOWNHILLCOST) &&
                           fixedZero(Way::DOWNHILLMAXSLOPECOST) && fixedZero(Way::UPHILLCOSTFACTOR) &&
                           fixedZero(Way::DOWNHILLCOSTFACTOR);
}

} // namespace ferrow::router
