#pragma once

#include <cstdint>

#include "router/costing/OsmPath.h"
#include "router/costing/RoutingContext.h"
#include "router/costing/StdModel.h"
#include "router/costing/StdPath.h"
#include "util/Saturate.h"

namespace ferrow::router {

// The cost model's part of the link step (OsmPath's walk over a link's
// sections), as an object whose calls the walk binds at compile time.

// The model's part of the link step for paths of any model: the path's
// virtual cost operations. Only the standard model estimates time in
// computeKinematic, so it is not asked here.
class VirtualPricing {
public:
    explicit VirtualPricing(OsmPath& path) noexcept : path_(path) {}

    void beginLink(const RoutingContext&) noexcept {}
    static bool readsTurnAngle() noexcept { return true; }
    static bool readsAngleItself() noexcept { return true; }
    double section(RoutingContext& rc, std::int32_t dist, double deltaH, std::int32_t /*climb*/, double elevation,
                   double angle, double cosAngle, bool isStartpoint, std::int32_t nsection,
                   std::int32_t lastPriorityClassifier) {
        return path_.processWaySection(rc, dist, deltaH, elevation, angle, cosAngle, isStartpoint, nsection,
                                       lastPriorityClassifier);
    }
    void afterSection(RoutingContext&, double, double, bool) noexcept {}
    double targetNode(RoutingContext& rc) { return path_.processTargetNode(rc); }

private:
    OsmPath& path_;
};

// The standard model's part, bound statically: its section price inline with
// the way's costs read once per link, its turn angle taken only where it can
// change the cost or is recorded.
class StdPricing {
public:
    explicit StdPricing(StdPath& path) noexcept : path_(path) {}

    void beginLink(const RoutingContext& rc) {
        // The link step asked for the way's costs before its sections.
        costs_ = &static_cast<StdModel&>(*rc.pathModel).lastWayCosts();
        readsTurnAngle_ = path_.readsTurnAngle(rc, *costs_);
        readsAngleItself_ = path_.readsAngleItself(rc);
    }
    bool readsTurnAngle() const noexcept { return readsTurnAngle_; }
    bool readsAngleItself() const noexcept { return readsAngleItself_; }
    // The climb in quarter metres, signed as deltaH: x 250000 it is deltaH x
    // 1000000 exactly (both within 2^53).
    double section(const RoutingContext& rc, std::int32_t dist, double /*deltaH*/, std::int32_t climb,
                   double /*elevation*/, double angle, double cosAngle, bool /*isStartpoint*/, std::int32_t nsection,
                   std::int32_t lastPriorityClassifier) {
        return path_.priceSection(rc, *costs_, dist, util::saturateToInt32(std::int64_t{climb} * 250000), angle,
                                  cosAngle, nsection, lastPriorityClassifier);
    }
    void afterSection(RoutingContext& rc, double dist, double deltaH, bool detailMode) {
        if (detailMode) path_.computeKinematic(rc, dist, deltaH, detailMode);
    }
    double targetNode(RoutingContext& rc) {
        return path_.getTargetNode()->nodeTags.isNull() ? 0.0 : path_.processTargetNode(rc);
    }

private:
    StdPath& path_;
    const StdPath::WayCosts* costs_ = nullptr;
    bool readsTurnAngle_ = true;
    bool readsAngleItself_ = true;
};

} // namespace ferrow::router
