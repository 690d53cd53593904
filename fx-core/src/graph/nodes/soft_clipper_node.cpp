// The soft clipper's curves and parameter hand-off.
#include <fx_core/graph/nodes/soft_clipper_node.hpp>

#include <base_core/same_bits.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

using base_core::same_bits;

// Shapes samples through one of four saturation curves, with a decibel drive ahead of the curve
// and a linear level after it. The node sets the mode on every channel at construction, while
// drive and level can be handed over again later. It remembers the last drive and level as floats,
// so an identical pair skips the power calculation.
constexpr float pre_clamp = 3.0F;

std::span<const double> clipper_values(std::span<const double> values) noexcept {
    LUTMORA_INVARIANT(values.size() >= SoftClipperNode::parameter_count,
                      "a soft clipper node is handed its drive and level");
    return values;
}

} // namespace

float SoftClipper::process_sample(float x) const noexcept {
    // Holding the driven input to 3 either way caps tanh at about 0.995 and the exponential curve
    // at about 0.998.
    const float b = std::clamp(x * drive_gain, -pre_clamp, pre_clamp);
    float y = 0.0F;
    switch (mode) {
    case SoftClipperMode::Cubic: {
        const float d = std::clamp(b, -1.0F, 1.0F);
        // This is d - d^3/3: 0.5 gives about 0.458 and 1 gives 2/3, where the slope is zero.
        // Without the clamp to 1 the cubic would fold back down.
        y = d + d * d * d / -3.0F;
        break;
    }
    case SoftClipperMode::Tanh:
        y = std::tanh(b);
        break;
    case SoftClipperMode::Hard:
        y = std::clamp(b, -1.0F, 1.0F);
        break;
    case SoftClipperMode::Asymmetric:
        // The branches mirror each other: 0.5 gives about 0.632 and -0.5 about -0.632. Each keeps
        // its exponent at or below zero, so the result stays within 1 either way.
        y = b > 0.0F ? 1.0F - std::exp(-2.0F * b) : std::exp(2.0F * b) - 1.0F;
        break;
    }
    return y * level;
}

SoftClipperNode::SoftClipperNode(SoftClipperMode mode, std::span<const double> values) noexcept {
    // Called for its size check alone, which has to come before values[0] and values[1] are read.
    clipper_values(values);
    for (SoftClipper& channel : channels_) {
        channel.mode = mode;
    }
    apply(static_cast<float>(values[0]), static_cast<float>(values[1]));
}

bool SoftClipperNode::set_parameters(const ParameterSlots& slots) noexcept {
    const auto values = clipper_values(std::span(slots.values).first(slots.count));
    const auto drive_db = static_cast<float>(values[0]);
    const auto level = static_cast<float>(values[1]);
    if (same_bits(drive_db, drive_db_) && same_bits(level, level_)) {
        return false;
    }
    apply(drive_db, level);
    return true;
}

void SoftClipperNode::apply(float drive_db, float level) noexcept {
    const float gain = std::pow(10.0F, drive_db / 20.0F);
    for (SoftClipper& channel : channels_) {
        channel.drive_gain = gain;
        channel.level = level;
    }
    drive_db_ = drive_db;
    level_ = level;
}

bool SoftClipperNode::is_silent() const noexcept {
    // Every curve maps 0 to 0, so with finite gains silence in gives silence out; an infinite gain
    // would turn 0 into NaN.
    return std::ranges::all_of(channels_, [](const SoftClipper& c) {
        return std::isfinite(c.drive_gain) && std::isfinite(c.level);
    });
}

bool SoftClipperNode::runs(SoftClipperMode mode) const noexcept {
    return std::ranges::all_of(channels_, [mode](const SoftClipper& c) { return c.mode == mode; });
}

} // namespace fx_core
