#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "expressions/BExpressionContextWay.h"
#include "jcompat/NumberText.h"
#include "router/costing/OsmPath.h"
#include "router/costing/RoutingContext.h"
#include "util/Saturate.h"

namespace ferrow::router {

// The search path of the standard cost model: way sections priced from the
// profile's cost factors, turn and crossing costs, and two elevation
// hysteresis buffers that turn accumulated climbs and descents into cost; in
// detail mode also a simple estimate of time and energy.
class StdPath final : public OsmPath {
public:
    using OsmPath::init;

    // Micrometres of descent and climb not yet priced.
    std::int32_t downhillBuffer = 0;
    std::int32_t uphillBuffer = 0;
    float totalTime = 0.0f;       // seconds, detail mode only
    float totalEnergy = 0.0f;     // joules, detail mode only
    float elevationBuffer = 0.0f; // metres of climb carried over for the time estimate
    // 1000000 / "downhillcost" and / "uphillcost" of the current way; below 1: no such cost.
    std::int32_t downhillDivisor = 0;
    std::int32_t uphillDivisor = 0;

    void computeKinematic(RoutingContext& rc, double dist, double deltaH, bool detailMode) override;
    bool definitlyWorseThan(const OsmPath& other) const override;
    std::int32_t elevationCorrection() const override;
    double getTotalEnergy() const override { return totalEnergy; }
    double getTotalTime() const override { return totalTime; }
    void init(const OsmPath& origin) override {
        const auto& from = static_cast<const StdPath&>(origin);
        downhillBuffer = from.downhillBuffer;
        uphillBuffer = from.uphillBuffer;
        totalTime = from.totalTime;
        totalEnergy = from.totalEnergy;
        elevationBuffer = from.elevationBuffer;
    }
    // init(origin) as the link step takes it. Out of detail mode the time
    // and energy estimates are 0 on every path: only detail mode adds to
    // them, and a search's start paths are made with 0 (the paths a search
    // extends are its own, all in its mode). So they are written, not read.
    void initForLink(const StdPath& origin, bool detailMode) noexcept {
        downhillBuffer = origin.downhillBuffer;
        uphillBuffer = origin.uphillBuffer;
        if (detailMode) {
            totalTime = origin.totalTime;
            totalEnergy = origin.totalEnergy;
            elevationBuffer = origin.elevationBuffer;
        } else {
            totalTime = 0.0f;
            totalEnergy = 0.0f;
            elevationBuffer = 0.0f;
        }
    }
    double processTargetNode(RoutingContext& rc) override;
    double processWaySection(RoutingContext& rc, double dist, double deltaH, double elevation, double angle,
                             double cosAngle, bool isStartpoint, std::int32_t nsection,
                             std::int32_t lastPriorityClassifier) override;
    void resetState() override;

    // The outputs of the way being priced that the sections need, read and
    // derived once per link rather than once per section.
    struct WayCosts {
        LinkOutputs link;
        float costFactor;
        float upCostFactor;
        float downCostFactor;
        double turncost;        // the output widened, as the turn cost takes it
        float downhillCutoff;   // x 10000
        float uphillCutoff;     // x 10000
        float downhillMaxSlope; // x 10000
        float uphillMaxSlope;   // x 10000
        std::int32_t downhillDivisor;
        std::int32_t uphillDivisor;
        std::int32_t downSlopeDivisor;
        std::int32_t upSlopeDivisor;
        // "turncost" is neither 0 nor NaN: a turn may cost something.
        bool turns;
        // The cost factor is finite and the same uphill and downhill: see
        // priceClimbOneFactor.
        bool oneFactor;
        // Climbs and descents cost nothing, and oneFactor: see pricesLengthOnly.
        bool flat;

        void read(const expressions::BExpressionContextWay& way);
    };

    StdPath() noexcept { pricedAsStdPath_ = true; }

    // Makes a path of an earlier use (handed back, or of an earlier search)
    // what a new one is to init(origin, ...), which writes the rest: the
    // nodes, link, origin point, cost, classifiers, destination bits and
    // elevation buffers (continueFrom), and the message (set or cleared).
    void renewForExtension() noexcept {
        setNextForLink(nullptr);
        ownElement = nullptr; // an earlier search's point, or none
        airDistance = 0;
        treeDepth = 0;
        prevIlon = 0;
        prevIlat = 0;
        selev = 0;
        downhillDivisor = 0;
        uphillDivisor = 0;
    }

    // processWaySection with the costs of the way read by the caller: the
    // link step's own entry, inline, as it runs for every section priced.
    // The length d is in whole metres, as the link step measures it, the
    // climb dh in micrometres.
    double priceSection(const RoutingContext& rc, const WayCosts& costs, std::int32_t d, std::int32_t dh, double angle,
                        double cosAngle, std::int32_t nsection, std::int32_t lastPriorityClassifier);
    // The turn cost of a section from the cosine of its turn.
    static std::int32_t turnCost(const WayCosts& costs, double cosAngle) {
        // 0 (or NaN) times any cosine, + 0.2, is 0 as an integer.
        return costs.turns ? jcompat::toInt((1.0 - cosAngle) * costs.turncost + 0.2) : 0;
    }
    // The turn cost of section nsection, with the crossing cost where a bike
    // leaves a bigger road at the junction the link starts from.
    std::int32_t sectionTurnCost(const RoutingContext& rc, const WayCosts& costs, double angle, double cosAngle,
                                 std::int32_t nsection, std::int32_t lastPriorityClassifier) const {
        const std::int32_t turn = turnCost(costs, cosAngle);
        if (rc.validForBikes && rc.considerCrossing && lastPriorityClassifier > 0 && nsection == 0 &&
            lastPriorityClassifier >= rc.crossingPrioH) [[unlikely]] {
            return util::saturateToInt32(std::int64_t{turn} + crossingCost(rc, angle));
        }
        return turn;
    }
    // What a section's price records besides its cost.
    struct SectionRecord {
        float downhillCost = 0.0f;
        float uphillCost = 0.0f;
        float costFactor = 0.0f;
    };
    // The cost of a section after its turn: the climb dh (micrometres) and
    // the length d (metres) through the two elevation buffers, which are
    // passed in and out so that a walk over many sections keeps them in
    // registers. Sums in the order the cost formulas give.
    static double priceClimbAndLength(const RoutingContext& rc, const WayCosts& costs, std::int32_t d, std::int32_t dh,
                                      std::int32_t turn, std::int32_t& downhillBuffer, std::int32_t& uphillBuffer,
                                      SectionRecord* record) {
        return priceClimb<false, true>(rc, costs, d, dh, turn, downhillBuffer, uphillBuffer, record);
    }
    // priceClimbAndLength on a way of one cost factor (WayCosts::oneFactor)
    // where the context reduces no buffer by length: the same buffers and
    // climb costs, without blending the factors by the buffers' weights.
    static double priceClimbOneFactor(const RoutingContext& rc, const WayCosts& costs, std::int32_t d, std::int32_t dh,
                                      std::int32_t turn, std::int32_t& downhillBuffer, std::int32_t& uphillBuffer) {
        return priceClimb<true, true>(rc, costs, d, dh, turn, downhillBuffer, uphillBuffer, nullptr);
    }
    // priceClimbOneFactor without the descents, for a search that never reads
    // the downhill buffer (StdModel::descentsUnread): the same cost and
    // uphill buffer, the downhill buffer left as it is.
    static double priceClimbUphill(const RoutingContext& rc, const WayCosts& costs, std::int32_t d, std::int32_t dh,
                                   std::int32_t turn, std::int32_t& uphillBuffer) {
        std::int32_t unread = 0;
        return priceClimb<true, false>(rc, costs, d, dh, turn, unread, uphillBuffer, nullptr);
    }
    // Whether priceClimbOneFactor prices the way's sections as priceClimbAndLength does.
    static bool pricesOneFactor(const RoutingContext& rc, const WayCosts& costs) noexcept {
        return costs.oneFactor && rc.elevationbufferreduce == 0;
    }
    // Whether a way's sections cost the turn and the length at its cost
    // factor alone, whatever the buffers: a flat way (WayCosts::flat), whose
    // buffers cost nothing, where the context reduces no buffer by length
    // (priced as by priceClimbOneFactor).
    static bool pricesLengthOnly(const RoutingContext& rc, const WayCosts& costs) noexcept {
        return costs.flat && rc.elevationbufferreduce == 0;
    }
    // Whether priceSection reads its angle and cosine: a turn or crossing
    // cost may depend on them, or the message records the angle.
    bool readsTurnAngle(const RoutingContext& rc, const WayCosts& costs) const noexcept {
        return costs.turns || readsAngleItself(rc);
    }
    // Whether it reads the angle beyond its cosine (a turn cost reads the cosine only).
    bool readsAngleItself(const RoutingContext& rc) const noexcept {
        return message || (rc.validForBikes && rc.considerCrossing);
    }

private:
    // Descents: the downhill side is priced (else it costs nothing, and its
    // buffer is not touched).
    template <bool OneFactor, bool Descents>
    static double priceClimb(const RoutingContext& rc, const WayCosts& costs, std::int32_t d, std::int32_t dh,
                             std::int32_t turn, std::int32_t& downhillBuffer, std::int32_t& uphillBuffer,
                             SectionRecord* record);
    // The cost and the weight of the section on the slope's cost factor of
    // one elevation buffer's excess over the penalty buffer, which the
    // section's length works off; the buffer is reduced accordingly.
    struct BufferPrice {
        float weight = 0.0f;
        float cost = 0.0f;
    };
    template <bool Unreduced>
    static BufferPrice priceBuffer(std::int32_t& buffer, const RoutingContext& rc, std::int32_t d, float fd,
                                   float maxSlope, std::int32_t divisor, std::int32_t slopeDivisor);
    // The buffers take a section's climb dh (micrometres) over its length fd.
    template <bool Descents>
    static void fillBuffers(const WayCosts& costs, float fd, std::int32_t dh, std::int32_t& downhillBuffer,
                            std::int32_t& uphillBuffer);
    // priceBuffer's reduction of a buffer over the penalty buffer. Returned,
    // not written through references, so that the buffers of a walk stay in
    // registers.
    struct Reduction {
        std::int32_t reduce;
        std::int32_t buffer; // reduced
        float weight;
    };
    static Reduction reduceOverPenalty(std::int32_t buffer, const RoutingContext& rc, std::int32_t d);
    // The same where the context reduces no buffer by length (elevationbufferreduce 0).
    static Reduction reduceUnreduced(std::int32_t buffer, const RoutingContext& rc, std::int32_t d);
    // The same with any context values: every step saturates.
    static Reduction reduceBuffer(std::int32_t buffer, const RoutingContext& rc, std::int32_t d);
    // The cost of crossing a bigger road at the junction the link starts from, on a bike.
    std::int32_t crossingCost(const RoutingContext& rc, double angle) const;

    std::int32_t pendingDownhillCost() const { return downhillDivisor > 0 ? downhillBuffer / downhillDivisor : 0; }
    std::int32_t pendingUphillCost() const { return uphillDivisor > 0 ? uphillBuffer / uphillDivisor : 0; }
};

namespace stdcost {

// Minimum and maximum as the cost formulas define them: a NaN operand gives
// NaN, and -0.0 counts below 0.0.
template <typename Float>
Float minOf(Float a, Float b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<Float>::quiet_NaN();
    if (a == b) return std::signbit(a) ? a : b;
    return a < b ? a : b;
}
template <typename Float>
Float maxOf(Float a, Float b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<Float>::quiet_NaN();
    if (a == b) return std::signbit(a) ? b : a;
    return a > b ? a : b;
}

} // namespace stdcost

inline StdPath::Reduction StdPath::reduceOverPenalty(std::int32_t buffer, const RoutingContext& rc, std::int32_t d) {
    if ((rc.elevationpenaltybuffer | rc.elevationmaxbuffer | rc.elevationbufferreduce | d) < 0) [[unlikely]] {
        return reduceBuffer(buffer, rc, d);
    }
    // All four non-negative: the reduction lies between 0 and the buffer, and
    // only the product can leave the 32-bit range.
    const std::int32_t excess = buffer - rc.elevationpenaltybuffer;
    const std::int64_t wanted = std::int64_t{rc.elevationbufferreduce} * d;
    std::int32_t reduce;
    float weight;
    if (excess < wanted) {
        weight = static_cast<float>(excess) / static_cast<float>(util::saturateToInt32(wanted));
        reduce = excess;
    } else {
        weight = 1.0f;
        reduce = static_cast<std::int32_t>(wanted);
    }
    const std::int32_t overMax = buffer - rc.elevationmaxbuffer;
    if (overMax > reduce) reduce = overMax;
    return Reduction{reduce, buffer - reduce, weight};
}

// Why it is reduceOverPenalty's for a buffer over the penalty buffer: with
// both context buffers non-negative the excess is positive, the reduction
// wanted 0 and the weight 1, and only the buffer beyond the maximum is taken
// off, whatever the sign of d (reduceBuffer's saturating steps do the same).
inline StdPath::Reduction StdPath::reduceUnreduced(std::int32_t buffer, const RoutingContext& rc, std::int32_t d) {
    if ((rc.elevationpenaltybuffer | rc.elevationmaxbuffer) < 0) [[unlikely]] {
        return reduceBuffer(buffer, rc, d);
    }
    const std::int32_t overMax = buffer - rc.elevationmaxbuffer;
    const std::int32_t reduce = overMax > 0 ? overMax : 0;
    return Reduction{reduce, buffer - reduce, 1.0f};
}

template <bool Unreduced>
inline StdPath::BufferPrice StdPath::priceBuffer(std::int32_t& buffer, const RoutingContext& rc, std::int32_t d,
                                                 float fd, float maxSlope, std::int32_t divisor,
                                                 std::int32_t slopeDivisor) {
    BufferPrice price;
    if (buffer > rc.elevationpenaltybuffer) {
        const Reduction reduction = Unreduced ? reduceUnreduced(buffer, rc, d) : reduceOverPenalty(buffer, rc, d);
        buffer = reduction.buffer;
        price.weight = reduction.weight;
        // A NaN slope gives NaN, as the formulas' minimum and maximum do.
        const float reduced = static_cast<float>(reduction.reduce);
        const float slopePart = maxSlope * fd; // the slope already x 10000
        if (divisor >= 1) {
            price.cost = (reduced < slopePart ? reduced : slopePart) / static_cast<float>(divisor);
        }
        if (slopeDivisor >= 1) {
            const float beyond = reduced - slopePart;
            price.cost += (beyond <= 0.0f ? 0.0f : beyond) / static_cast<float>(slopeDivisor);
        }
    } else {
        buffer = std::max(buffer, 0); // a select: the sign of a short climb is hard to predict
    }
    return price;
}

// Why OneFactor may take the cost factor f for the blend: without a
// reduction by length (elevationbufferreduce 0, so that the reduction wanted
// is 0 and every excess over the penalty buffer exceeds it) each buffer's
// weight is 0 or 1. With f = costFactor = upCostFactor = downCostFactor, all
// finite, every blend of those weights is f exactly (f - f is +0, and f plus
// a zero of either sign is f), or a zero of either sign when f is a zero, and
// (zero x fd + 0.5) is 0.5 for either sign. Its buffers are reduced by
// reduceUnreduced for the same reason.
//
// Without Descents the downhill side is left out where it costs nothing: its
// price is 0 unless a divisor is at least 1, and 0 is not added; its buffer
// then changes no cost (OneFactor needs no weight).
template <bool OneFactor, bool Descents>
inline double StdPath::priceClimb(const RoutingContext& rc, const WayCosts& costs, std::int32_t d, std::int32_t dh,
                                  std::int32_t turn, std::int32_t& downhillBuffer, std::int32_t& uphillBuffer,
                                  SectionRecord* record) {
    static_assert(OneFactor || Descents);
    const float fd = static_cast<float>(d);
    fillBuffers<Descents>(costs, fd, dh, downhillBuffer, uphillBuffer);
    double sectionCost = turn;
    BufferPrice down;
    if constexpr (Descents) {
        down = priceBuffer<OneFactor>(downhillBuffer, rc, d, fd, costs.downhillMaxSlope, costs.downhillDivisor,
                                      costs.downSlopeDivisor);
        if (down.cost > 0.0f) sectionCost += down.cost;
    }
    const BufferPrice up = priceBuffer<OneFactor>(uphillBuffer, rc, d, fd, costs.uphillMaxSlope, costs.uphillDivisor,
                                                  costs.upSlopeDivisor);
    if (up.cost > 0.0f) sectionCost += up.cost;

    if constexpr (OneFactor) return sectionCost + (costs.costFactor * fd + 0.5f);
    const float effectiveCostFactor =
        costs.downCostFactor * down.weight +
        (costs.upCostFactor * up.weight + costs.costFactor * ((1.0f - up.weight) - down.weight));
    if (record != nullptr) *record = SectionRecord{down.cost, up.cost, effectiveCostFactor};
    return sectionCost + (effectiveCostFactor * fd + 0.5f);
}

template <bool Descents>
inline void StdPath::fillBuffers(const WayCosts& costs, float fd, std::int32_t dh, std::int32_t& downhillBuffer,
                                 std::int32_t& uphillBuffer) {
    using jcompat::toInt;
    // The hysteresis buffers collect climbs and descents less what the
    // cut-off slope allows over the section's length.
    if constexpr (Descents) {
        downhillBuffer = toInt(static_cast<float>(jcompat::wrapNeg(dh)) - costs.downhillCutoff * fd +
                               static_cast<float>(downhillBuffer));
    }
    uphillBuffer = toInt(static_cast<float>(dh) - costs.uphillCutoff * fd + static_cast<float>(uphillBuffer));
}

inline double StdPath::priceSection(const RoutingContext& rc, const WayCosts& costs, std::int32_t d, std::int32_t dh,
                                    double angle, double cosAngle, std::int32_t nsection,
                                    std::int32_t lastPriorityClassifier) {
    using jcompat::toInt;
    downhillDivisor = costs.downhillDivisor;
    uphillDivisor = costs.uphillDivisor;

    const std::int32_t turn = sectionTurnCost(rc, costs, angle, cosAngle, nsection, lastPriorityClassifier);
    if (!message) return priceClimbAndLength(rc, costs, d, dh, turn, downhillBuffer, uphillBuffer, nullptr);

    message->turnCost = util::saturateToInt32(std::int64_t{message->turnCost} + turn);
    message->turnAngle = static_cast<float>(angle);
    SectionRecord record;
    const double sectionCost = priceClimbAndLength(rc, costs, d, dh, turn, downhillBuffer, uphillBuffer, &record);
    if (record.downhillCost > 0.0f) {
        message->elevationCost = toInt(record.downhillCost + static_cast<float>(message->elevationCost));
    }
    if (record.uphillCost > 0.0f) {
        message->elevationCost = toInt(record.uphillCost + static_cast<float>(message->elevationCost));
    }
    message->costFactor = record.costFactor;
    return sectionCost;
}

} // namespace ferrow::router
