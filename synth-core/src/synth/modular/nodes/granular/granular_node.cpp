// The granular node's construction and frame.
#include <synth_core/synth/modular/nodes/granular/granular_node.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <limits>

namespace synth_core::modular {
namespace granular_node_detail {

// Drives a grain cloud one frame at a time. tick turns the inputs and controls into grain
// settings, a playback rate and two on/off signals, hands them to the cloud, and writes its stereo
// frame and status values to five outputs. The cloud and the tuning state persist between ticks.
constexpr float high = 0.5f;
constexpr float speed_limit = 4.0f;

// Positions within the controls span; the enumeration below does the same for the inputs span.
enum Control : std::size_t {
    Level = 3,
    Speed = 4,
};

enum Input : std::size_t {
    SpeedIn = 3,
    GateIn = 7,
    TriggerIn = 8,
    AmplitudeIn = 11,
};

} // namespace granular_node_detail

GranularNode::GranularNode(const GranularResource& resource, const GrainStorageLayout& layout,
                           std::uint32_t base_seed, GrainBoundSelector selector,
                           std::shared_ptr<const GrainBirthBoundTable> table, float sample_rate)
    : cloud_(resource.sample, layout, base_seed, selector, std::move(table), sample_rate),
      reference_frequency_(resource.reference_frequency),
      tuning_{std::numeric_limits<float>::quiet_NaN(), 1.0f} {}

void GranularNode::tick(std::span<const float> inputs, std::span<const float> controls,
                        std::span<float> outputs) noexcept {
    namespace detail = granular_node_detail;
    LUTMORA_INVARIANT(inputs.size() >= input_count && controls.size() >= control_count &&
                          outputs.size() >= output_count,
                      "a granular node has its 27 controls, 12 inputs and 5 outputs");
    const GrainControls c = GrainControls::from_lanes(inputs, controls);
    const float frequency = TuningLaw::apply(tuning_, inputs, controls);
    // The limit applies to the sum, so 3 plus 2 gives 4, and negative speeds down to -4 remain
    // possible.
    const float speed = std::clamp(controls[detail::Speed] + inputs[detail::SpeedIn],
                                   -detail::speed_limit, detail::speed_limit);
    // The ratio is taken in binary64: speed 0.5 with frequency 440 against a reference of 220
    // gives a rate of 1.
    const double rate =
        static_cast<double>(speed) * (static_cast<double>(frequency) / reference_frequency_);
    // Exactly 0.5 counts as high, and a NaN counts as low.
    const bool gate = inputs[detail::GateIn] >= detail::high;
    const bool trigger = inputs[detail::TriggerIn] >= detail::high;

    const GrainFrame frame = cloud_.tick(c, gate, trigger, rate);
    // The level scales only the two audio outputs; the active count, overflow flag and scan
    // position go out unscaled.
    const float gain = controls[detail::Level] * inputs[detail::AmplitudeIn];
    outputs[0] = frame.left * gain;
    outputs[1] = frame.right * gain;
    outputs[2] = static_cast<float>(frame.active);
    outputs[3] = frame.overflow ? 1.0f : 0.0f;
    outputs[4] = static_cast<float>(frame.scan_position);
}

// A key press arms the cloud only when no gate is connected; otherwise the gate input read in tick
// stays in charge.
void GranularNode::press_key(bool gate_connected) noexcept {
    if (!gate_connected) {
        cloud_.arm();
    }
}

// The tuning state is copied along with the reference frequency, so the next tick computes its
// rate from the same values as the twin.
void GranularNode::copy_state_from(const GranularNode& twin) noexcept {
    cloud_.copy_state_from(twin.cloud_);
    reference_frequency_ = twin.reference_frequency_;
    tuning_ = twin.tuning_;
}

} // namespace synth_core::modular
