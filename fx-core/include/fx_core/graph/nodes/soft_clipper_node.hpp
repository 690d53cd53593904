// The soft clipper node: one waveshaping record a channel.
//
// A sample is driven and held to +-3 first, b = clamp(x g, -3, 3), then
// shaped by the node's curve and scaled by the output level:
//     cubic       d - d^3 / 3 with d = clamp(b, -1, 1)   (flat at +-2/3)
//     tanh        tanh(b)
//     hard        clamp(b, -1, 1)
//     asymmetric  1 - e^(-2b) for b > 0, e^(2b) - 1 otherwise
// The pre-clamp bounds the curves' arguments, so no curve ever sees a value
// beyond +-3. Binary32 throughout, at most one transcendental a sample. The
// drive gain 10^(drive_db / 20) is recalculated only when the pair (drive,
// level) handed on differs bit for bit from the last one.
#pragma once

#include <fx_core/graph/effect_kind.hpp>
#include <fx_core/graph/nodes/node_state_shape.hpp>
#include <fx_core/graph/nodes/processor_io.hpp>

#include <array>
#include <span>

namespace fx_core {

// One channel's waveshaper.
struct SoftClipper {
    float drive_gain = 1.0F;
    float level = 1.0F;
    SoftClipperMode mode = SoftClipperMode::Cubic;

    [[nodiscard]] float process_sample(float x) const noexcept;

    friend bool operator==(const SoftClipper&, const SoftClipper&) = default;
};

class SoftClipperNode {
public:
    static constexpr std::size_t parameter_count = 2;

    // Both channels with `mode` and the drive gain and level of `values`
    // (drive_db, level). Fewer than two values is a program fault.
    SoftClipperNode(SoftClipperMode mode, std::span<const double> values) noexcept;

    [[nodiscard]] StereoSample process_frame(StereoFrame in) const noexcept {
        return {channels_[0].process_sample(in.left), channels_[1].process_sample(in.right)};
    }

    // Takes drive and level as binary32; when the pair differs bit for bit
    // from the cached one both channels take the new gain and level.
    // Returns whether they did.
    bool set_parameters(const ParameterSlots& slots) noexcept;

    // A clipper keeps no signal state.
    void reset() noexcept {}
    // Silent while its gains and levels are finite.
    [[nodiscard]] bool is_silent() const noexcept;
    // Both channel records run `mode`.
    [[nodiscard]] bool runs(SoftClipperMode mode) const noexcept;

    [[nodiscard]] NodeStateShape state_shape() const noexcept {
        return NodeStateShape::of<SoftClipperNode>(StateShapeCode::SoftClipper);
    }
    [[nodiscard]] const std::array<SoftClipper, 2>& channels() const noexcept { return channels_; }

private:
    void apply(float drive_db, float level) noexcept;

    float drive_db_ = 0.0F;
    float level_ = 1.0F;
    std::array<SoftClipper, 2> channels_{};
};

} // namespace fx_core
