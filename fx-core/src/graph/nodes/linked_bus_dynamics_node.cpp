// The linked bus dynamics node's configuration and frame.
#include <fx_core/graph/nodes/linked_bus_dynamics_node.hpp>

#include "dynamics/clean_setting.hpp"
#include <base_core/same_bits.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace fx_core {
namespace {

// Passes each stereo frame through an optional linked compressor and then through a peak guard
// that is present throughout. compressor_ holds a value only while the node is enabled. Nine
// values configure both stages, and handed_ keeps them so that an unchanged hand-off does nothing.
// The sample rate is cleaned once in the constructor and used again whenever a compressor is
// created.
constexpr float bus_default_rate = 48000.0F;
constexpr float bus_lowest_rate = 1000.0F;
constexpr float bus_highest_rate = 768000.0F;
constexpr float bus_enabled_from = 0.5F;

// The guard's construction settings: the 0.95 ceiling and a 60 ms release,
// before the node's own ceiling and release are set.
constexpr PeakGuardConfig bus_initial_guard{PeakGuardConfig::ceiling_095_db, 60.0F, 0.0F, 0.0F};

// Extra values are cut off, so the comparison with handed_ and the copy into it cover exactly the
// node's own count.
std::span<const double> checked(std::span<const double> values) noexcept {
    LUTMORA_INVARIANT(values.size() >= LinkedBusDynamicsNode::parameter_count,
                      "a linked bus dynamics node is handed its nine values");
    return values.first(LinkedBusDynamicsNode::parameter_count);
}

// Value 0 is the switch, on from 0.5; values 1 to 6 go to the compressor, and 7 and 8 to the
// guard.
LinkedBusDynamicsConfig bus_config_of(std::span<const double> values) noexcept {
    const auto f = [&](std::size_t i) {
        return static_cast<float>(values[i]);
    };
    return {f(0) >= bus_enabled_from, {f(1), f(2), f(3), f(4), f(5), f(6)}, f(7), f(8)};
}

// Replaces a non-finite sample with silence, so that it does not enter the compressor's level.
float bus_finite(float x) noexcept {
    return std::isfinite(x) ? x : 0.0F;
}

} // namespace

LinkedBusDynamicsNode LinkedBusDynamicsNode::from_values(std::span<const double> values,
                                                         float sample_rate) noexcept {
    const auto nine = checked(values);
    LinkedBusDynamicsNode node(bus_config_of(nine), sample_rate);
    // The constructor does not fill handed_; without this copy, the first set_parameters with the
    // same values would not be recognised as unchanged.
    std::ranges::copy(nine, node.handed_.begin());
    return node;
}

// guard_ is built from sample_rate_, so sample_rate_ must stay declared before it. The guard
// starts with fixed settings and takes the node's ceiling and release in the body.
LinkedBusDynamicsNode::LinkedBusDynamicsNode(const LinkedBusDynamicsConfig& config,
                                             float sample_rate) noexcept
    : sample_rate_(clean_setting(sample_rate, bus_default_rate, bus_lowest_rate, bus_highest_rate)),
      guard_(bus_initial_guard, sample_rate_) {
    guard_.set(config.ceiling, config.peak_release_ms);
    if (config.enabled) {
        compressor_.emplace(config.compressor, sample_rate_);
    }
}

// Disabling destroys the compressor together with its state, so enabling it again starts afresh.
// While it stays enabled, the same object takes the new settings.
void LinkedBusDynamicsNode::configure(const LinkedBusDynamicsConfig& config) noexcept {
    if (!config.enabled) {
        compressor_.reset();
    } else if (compressor_) {
        compressor_->configure(config.compressor);
    } else {
        compressor_.emplace(config.compressor, sample_rate_);
    }
    guard_.set(config.ceiling, config.peak_release_ms);
}

void LinkedBusDynamicsNode::set_parameters(const ParameterSlots& slots) noexcept {
    const auto nine = checked(std::span(slots.values).first(slots.count));
    // Compares the values as doubles, before narrowing, so even a change that vanishes in float
    // leads to a configure call.
    if (base_core::same_bits<double>(nine, handed_)) {
        return;
    }
    configure(bus_config_of(nine));
    std::ranges::copy(nine, handed_.begin());
}

StereoSample LinkedBusDynamicsNode::process_frame(StereoFrame in) noexcept {
    float left = in.left;
    float right = in.right;
    if (compressor_) {
        // With no cap, hold or program release the shared step is the bus
        // compressor's: level 20 log10(max(peak, 1e-6)), the knee law, the
        // attack while the reduction grows and the release otherwise.
        left = bus_finite(left);
        right = bus_finite(right);
        // The louder channel sets the level for both, and both get the same gain, which keeps the
        // stereo balance: left 0.2 and right -0.8 give a level of 0.8.
        compressor_->step(std::max(std::fabs(left), std::fabs(right)));
        // The reduction enters with its own sign, so -6 dB gives a factor of about 0.501 before
        // the makeup gain.
        const float gain =
            std::pow(10.0F, compressor_->reduction_db() / 20.0F) * compressor_->makeup_gain();
        left *= gain;
        right *= gain;
    }
    // The guard comes after the makeup gain, so it acts on the level that leaves the node.
    const auto out = guard_.process(left, right);
    return {out[0], out[1]};
}

// Unlike disabling, this keeps the compressor in place and only resets it.
void LinkedBusDynamicsNode::reset() noexcept {
    guard_.reset();
    if (compressor_) {
        compressor_->reset();
    }
}

NodeStateShape LinkedBusDynamicsNode::state_shape() const noexcept {
    return NodeStateShape::of<LinkedBusDynamicsNode>(StateShapeCode::LinkedBusDynamics,
                                                     {std::bit_cast<std::uint32_t>(sample_rate_)});
}

// The reference points into the optional, so it is valid only until a configuration disables the
// compressor.
const GainComputer& LinkedBusDynamicsNode::compressor() const noexcept {
    LUTMORA_INVARIANT(compressor_.has_value(), "a disabled bus compressor is not read");
    return *compressor_;
}

} // namespace fx_core
