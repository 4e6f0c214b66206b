#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "router/costing/OsmPathModel.h"
#include "router/costing/StdPath.h"
#include "util/ObjectPool.h"

namespace ferrow::router {

// The profile-driven standard cost model: its paths are StdPaths, and it
// makes no junction look-ahead.
class StdModel final : public OsmPathModel {
public:
    StdModel() noexcept : OsmPathModel(false, true) {}

    void init(expressions::BExpressionContextWay* expctxWay, expressions::BExpressionContextNode* expctxNode,
              expressions::VariableOverrides* keyValues) override;

    // Inline: the routing context calls them bound statically (isStdModel).
    OsmPath* createPath() override {
        StdPath* path = paths_.create();
        path->destinationBits = OsmPath::PATH_START_BIT;
        return path;
    }
    // A path that init(origin, ...) makes over at once (RoutingContext::
    // createPath): a slot's old path is renewed only where init leaves it.
    StdPath* createPathToExtend() {
        return paths_.renewOrCreate([](StdPath& path) noexcept { path.renewForExtension(); });
    }
    void releasePath(OsmPath* path) override { paths_.release(static_cast<StdPath*>(path)); }
    void releasePaths() override { paths_.reset(); }

    // Paths given out and not yet released (for tests and measurements).
    std::size_t livePathCount() const noexcept { return paths_.liveCount(); }
    // Bytes held by the path pool: the most paths one search has needed.
    std::size_t pathPoolBytes() const noexcept { return paths_.capacityBytes(); }

    expressions::BExpressionContextWay* ctxWay = nullptr;
    expressions::BExpressionContextNode* ctxNode = nullptr;

    // The costs of the way just evaluated. They are kept by the identity of
    // the outputs they were read from (a direct-mapped table) and read again
    // only for outputs not kept: the ways of a region have few distinct
    // outputs, which equal tag sets and equal output vectors share.
    const StdPath::WayCosts& wayCostsOf(const expressions::BExpressionContextWay& way) {
        const expressions::BExpressionContext::OutputsIdentity outputs = way.outputsIdentity();
        KeptWayCosts& kept = keptWayCosts_[keptSlot(outputs.outputs)];
        if (outputs.outputs == nullptr || outputs != kept.outputs) {
            kept.costs.read(way);
            kept.outputs = outputs;
        }
        last_ = &kept.costs;
        return kept.costs;
    }
    // The costs returned last.
    const StdPath::WayCosts& lastWayCosts() const noexcept { return *last_; }

    // Whether a search out of detail mode never reads the elevation buffers,
    // so that its walks may leave them as they are. So it is where the
    // profile names none of the climb costs and slope cost factors (every
    // way's divisors are 0 and its slope factors its cost factor) and the
    // context reduces no buffer by length (every buffer weight is 0 or 1):
    // no buffer costs anything or is pending, and the blend of one cost
    // factor by such weights gives that factor, or a zero of either sign
    // that the length's half metre makes 0.5 alike (see
    // StdPath::priceClimb), or NaN for every pair of weights when the
    // factor is not finite. Only records of detail mode could tell the sign
    // of a zero, and a search in detail mode walks every link in full.
    bool buffersUnread(const RoutingContext& rc) const noexcept {
        return climbsCostNothing_ && rc.elevationbufferreduce == 0;
    }
    // Whether a search out of detail mode never reads the downhill buffer,
    // so that its walks may leave it as it is. So it is where for every way
    // of the parsed profile "downhillcost" and "downhillmaxslopecost" are 0
    // (no downhill divisor: the downhill side costs nothing, and no path has
    // a downhill cost pending) and so are the slope cost factors (each way's
    // are its cost factor), and the context reduces no buffer by length:
    // the downhill buffer's one other use, its weight (0 or 1) in the blend
    // of the factors, gives the same cost for either weight, as for
    // buffersUnread. A search in detail mode walks every link in full, from
    // start paths of its own.
    bool descentsUnread(const RoutingContext& rc) const noexcept {
        return descentsCostNothing_ && rc.elevationbufferreduce == 0;
    }

private:
    struct KeptWayCosts {
        expressions::BExpressionContext::OutputsIdentity outputs;
        StdPath::WayCosts costs{};
    };
    // 512 slots: with 128 the few hundred distinct outputs of a search's ways
    // collided on about one look-up in eight.
    static constexpr int KEPT_WAY_COSTS_BITS = 9;

    static std::size_t keptSlot(const float* outputs) noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(outputs);
        return static_cast<std::size_t>((std::uint64_t{address >> 4} * 0x9E3779B97F4A7C15ULL) >>
                                        (64 - KEPT_WAY_COSTS_BITS));
    }

    bool climbsCostNothing_ = false;
    bool descentsCostNothing_ = false;
    util::ObjectPool<StdPath> paths_;
    std::array<KeptWayCosts, std::size_t{1} << KEPT_WAY_COSTS_BITS> keptWayCosts_{};
    const StdPath::WayCosts* last_ = &keptWayCosts_[0].costs;
};

} // namespace ferrow::router
