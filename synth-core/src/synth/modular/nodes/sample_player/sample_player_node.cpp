// The sample player node's construction and frame.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/modular/nodes/sample_player/sample_player_node.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace synth_core::modular {
namespace {
namespace sample_player_node_detail {

// Plays a prepared sample as a node: one call turns a frame of inputs and controls into left,
// right, relative position and a finished flag. The constructor fixes the ratio of the sample's
// rate to the node's, and tick adds the speed and tuning that change from frame to frame. Controls
// and inputs are addressed by the fixed indices below, and the player keeps the running position.
// Switch-like values count as on from 0.5 upwards.
constexpr float high = 0.5f;
constexpr float speed_limit = 4.0f;

// These are positions in the control span, so reordering them changes which control is read. They
// begin at 3; the tuning law is handed the whole span.
enum Control : std::size_t {
    Level = 3,
    Speed = 4,
    SampleStart = 5,
    SampleEnd = 6,
    SampleOffset = 7,
    LoopMode = 8,
    Crossfade = 9,
    CrossfadeCurve = 10,
    Retrigger = 11,
    Freeze = 12,
    Position = 13,
    PositionCvAmount = 14,
};

enum Input : std::size_t {
    SpeedIn = 3,
    PositionIn = 4,
    GateIn = 5,
    TriggerIn = 6,
    CrossfadeIn = 7,
    AmplitudeIn = 8,
    FreezeIn = 9,
};

// A non-finite rate is replaced before the clamp, because comparisons with NaN are false and the
// clamp would let it through.
[[nodiscard]] float node_rate(float sample_rate) noexcept {
    const float rate = std::isfinite(sample_rate) ? sample_rate : SamplePlayerNode::default_rate;
    return std::clamp(rate, SamplePlayerNode::lowest_rate, SamplePlayerNode::highest_rate);
}

[[nodiscard]] std::shared_ptr<const PreparedSample>
checked(const std::shared_ptr<const PreparedSample>& sample) noexcept {
    LUTMORA_INVARIANT(sample != nullptr, "prepared sample has frames");
    return sample;
}

} // namespace sample_player_node_detail
} // namespace

// The tuning cache starts with a NaN key, which equals nothing, so its placeholder ratio of 1
// cannot match a real input. The player gets the ratio of the rates: a 44100 Hz sample at a node
// rate of 48000 advances 0.91875 frames per output frame at normal speed. Both arguments go
// through checked because their order of evaluation is not fixed.
SamplePlayerNode::SamplePlayerNode(const SamplePlayerResource& resource, float sample_rate) noexcept
    : reference_frequency_(resource.reference_frequency),
      tuning_{std::numeric_limits<float>::quiet_NaN(), 1.0f},
      player_(SamplePlayer::with_sample(
          sample_player_node_detail::checked(resource.sample),
          static_cast<double>(sample_player_node_detail::checked(resource.sample)->sample_rate()) /
              static_cast<double>(sample_player_node_detail::node_rate(sample_rate)))) {}

SamplePlayerControls SamplePlayerNode::controls_of(std::span<const float> inputs,
                                                   std::span<const float> controls) noexcept {
    namespace detail = sample_player_node_detail;
    SamplePlayerControls c;
    c.start = controls[detail::SampleStart];
    c.end = controls[detail::SampleEnd];
    c.start_offset = controls[detail::SampleOffset];
    c.crossfade = controls[detail::Crossfade] + inputs[detail::CrossfadeIn];
    c.crossfade_curve = controls[detail::CrossfadeCurve];
    c.loop_mode = SamplePlayerControls::loop_mode_of(controls[detail::LoopMode]);
    c.retrigger = controls[detail::Retrigger] >= detail::high;
    // The freeze input may be missing. Its index is 9, one past the nine inputs tick asks for, so
    // the size is tested before the read.
    c.freeze = controls[detail::Freeze] >= detail::high ||
               (inputs.size() > detail::FreezeIn && inputs[detail::FreezeIn] >= detail::high);
    return c;
}

void SamplePlayerNode::tick(std::span<const float> inputs, std::span<const float> controls,
                            std::span<float> outputs) noexcept {
    namespace detail = sample_player_node_detail;
    LUTMORA_INVARIANT(inputs.size() >= input_count && controls.size() >= control_count &&
                          outputs.size() >= output_count,
                      "a sample player node has its 15 controls, 9 inputs and 4 outputs");
    const SamplePlayerControls c = controls_of(inputs, controls);
    const float frequency = TuningLaw::apply(tuning_, inputs, controls);
    // The sum is clamped and not its parts: 3 plus an input of 2 gives 4. Negative speeds survive
    // and make the rate negative.
    const float speed = std::clamp(controls[detail::Speed] + inputs[detail::SpeedIn],
                                   -detail::speed_limit, detail::speed_limit);
    // At speed 0.5, a frequency of 440 against a reference of 220 gives a rate of 1.
    const double rate =
        static_cast<double>(speed) * (static_cast<double>(frequency) / reference_frequency_);
    const float offset = inputs[detail::PositionIn] * controls[detail::PositionCvAmount] +
                         controls[detail::Position];
    const bool gate = inputs[detail::GateIn] >= detail::high;
    const bool trigger = inputs[detail::TriggerIn] >= detail::high;

    const SamplePlayerFrame frame = player_.tick(c, gate, trigger, rate, offset);
    const float gain = controls[detail::Level] * inputs[detail::AmplitudeIn];
    outputs[0] = frame.left * gain;
    outputs[1] = frame.right * gain;
    // The floor of 1 avoids dividing by zero for a sample of one frame. With 101 frames last is
    // 100, so position 25 is reported as 0.25.
    const double last = std::max(static_cast<double>(player_.sample->frames()) - 1.0, 1.0);
    outputs[2] = static_cast<float>(std::clamp(frame.position / last, 0.0, 1.0));
    outputs[3] = frame.finished ? 1.0f : 0.0f;
}

} // namespace synth_core::modular
