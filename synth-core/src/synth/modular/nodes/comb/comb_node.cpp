// The comb resonator node's controls, frame, restarts and copy.
#include <synth_core/synth/modular/nodes/comb/comb_node.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace synth_core::modular {
namespace {
namespace comb_node_detail {

// Limits the pitch offset to 16 octaves either way, so the ratio exp2(s / 12) stays between 2^-16
// and 2^16.
constexpr float most_pitch_semitones = 192.0f;
constexpr float clear_on_note_high = 0.5f;
// Held as a double so that narrow_outputs can clamp before it casts; converting a double beyond
// the float range is undefined.
constexpr auto largest_binary32 = static_cast<double>(std::numeric_limits<float>::max());

[[nodiscard]] double finite_or_zero(double value) noexcept {
    return std::isfinite(value) ? value : 0.0;
}

// Both sizes are lower bounds, so longer spans pass. The fixed indices used in apply_controls and
// process rely on this check.
void check_ports(std::span<const float> inputs, std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= CombNode::input_count &&
                          controls.size() >= CombNode::control_count,
                      "a comb resonator has its nine inputs and nine controls");
}

} // namespace comb_node_detail
} // namespace

// Builds the comb state first and passes its error on if that fails. The node then takes its
// controls once against stand-by inputs, all zero except input 1 at 440, so its settings are in
// place before the first frame. With control 0 at 1 and no pitch offset, that gives a frequency of
// 440.
std::expected<CombNode, CombHistoryAllocationFailed>
CombNode::create(const CombLayout& layout, CombFeedbackLaw mode,
                 std::span<const float> controls) noexcept {
    const CombConfiguration configuration{
        .sample_rate = layout.sample_rate,
        .capacity = layout.capacity,
        .lowest_fundamental = static_cast<double>(layout.minimum_frequency_hz),
    };
    auto comb = CombState::create(configuration, mode);
    if (!comb) {
        return std::unexpected(comb.error());
    }
    CombNode node(std::move(*comb));
    std::array<float, input_count> defaults{};
    defaults[1] = 440.0f;
    node.apply_controls(defaults, controls);
    return node;
}

void CombNode::apply_controls(std::span<const float> in, std::span<const float> control) noexcept {
    using namespace comb_node_detail;
    check_ports(in, control);
    // 1. The pitch ratio, computed again only when s changed.
    const float s = std::clamp(control[2] / 100.0f + control[1] + in[2], -most_pitch_semitones,
                               most_pitch_semitones);
    // Comparing bits rather than numbers lets an unchanged NaN count as unchanged, and a switch
    // between +0 and -0 costs just one extra exp2. Control 2 is in hundredths of a semitone:
    // control 1 at 12 with the other two terms at 0 gives s = 12 and a ratio of 2.
    if (std::bit_cast<std::uint32_t>(s) != pitch_bits_) {
        pitch_bits_ = std::bit_cast<std::uint32_t>(s);
        ratio_ = std::exp2(s / 12.0f);
    }
    // 2. The law's record; the feedback and decay offsets count only in
    //    their own modes.
    const auto wide = [](float value) {
        return static_cast<double>(value);
    };
    // Control 3 serves both modes: it is the feedback amount in feedback mode and the decay
    // otherwise. The value that the mode does not use gets a fixed number, so moving control 3 or
    // the other mode's offset input cannot disturb it.
    const bool feedback_mode = comb_.mode() == CombFeedbackLaw::Feedback;
    comb_.update(CombControls{
        .frequency = wide(in[3]) + wide(in[1]) * wide(control[0]) * wide(ratio_),
        .feedback = feedback_mode ? wide(control[3]) + wide(in[4]) : 0.8,
        .damping = wide(control[4]) + wide(in[5]),
        .decay = feedback_mode ? 1000.0 : wide(control[3]) + wide(in[6]),
        .excitation = wide(control[5]),
        .output = wide(control[6]),
        .mix = wide(control[7]) + wide(in[7]),
    });
}

// Computes one frame in double. The order matters: the clear comes before the reads, the controls
// before the design is used, and the reads before the write that adds this frame to the history.
void CombNode::process(std::span<const float> in, std::span<const float> control,
                       std::span<double, output_count> out) noexcept {
    using comb_node_detail::finite_or_zero;
    comb_node_detail::check_ports(in, control);
    // 1. The clear trigger, on its rising edge only.
    const bool clear = in[8] > 0.0f;
    // A trigger held high clears once, and a NaN reads as low. The lowpass memory goes with the
    // history, since what it holds would otherwise feed old sound back into the emptied loop.
    if (clear && !clear_high_) {
        damped_ = 0.0;
        comb_.history().clear();
    }
    clear_high_ = clear;
    // 2. The controls.
    apply_controls(in, control);
    const CombDesign& design = comb_.design();
    const CombControls& settings = comb_.controls();
    CombHistory& history = comb_.history();
    // 3. The loop, N and N + 1 frames back.
    const double a = history.read(design.delay);
    // Blends two neighbouring frames to reach a fractional delay. With a delay of 100 and a weight
    // of 0.25, the result is 0.75 of frame 100 plus 0.25 of frame 101, which output 7 reports as
    // 100.25.
    const double b = history.read(design.delay + 1);
    // Non-finite results become 0 here and at the later stages, because a NaN reaching damped_ or
    // the history would keep circulating through the loop.
    const double resonant = finite_or_zero(b * design.weight + (1.0 - design.weight) * a);
    // 4. The damping lowpass.
    damped_ = finite_or_zero(design.damping * damped_ + (1.0 - design.damping) * resonant);
    // 5. Excitation, feedback and the loop input.
    const double excitation_input = std::isfinite(in[0]) ? static_cast<double>(in[0]) : 0.0;
    const double excitation = finite_or_zero(settings.excitation * excitation_input);
    const double feedback = finite_or_zero(design.feedback * damped_);
    const double loop = finite_or_zero(excitation + feedback);
    // 6. The write.
    history.write(loop);
    // 7. The outputs.
    out[0] = finite_or_zero((settings.mix * resonant + (1.0 - settings.mix) * excitation) *
                            settings.output);
    out[1] = resonant;
    out[2] = excitation;
    out[3] = loop;
    out[4] = damped_;
    out[5] = feedback;
    // Outputs 6 to 9 report the design in use, not the raw controls.
    out[6] = design.feedback;
    out[7] = static_cast<double>(design.delay) + design.weight;
    out[8] = design.clamped ? 1.0 : 0.0;
    out[9] = design.frequency;
}

// Runs the double version into a local array, then narrows it, so the loop itself never passes
// through float precision.
void CombNode::process(std::span<const float> inputs, std::span<const float> controls,
                       std::span<float> outputs) noexcept {
    std::array<double, output_count> wide{};
    process(inputs, controls, wide);
    narrow_outputs(wide, outputs);
}

void CombNode::narrow_outputs(std::span<const double, output_count> wide,
                              std::span<float> narrow) noexcept {
    LUTMORA_INVARIANT(narrow.size() == output_count, "a comb resonator has exactly ten outputs");
    using comb_node_detail::largest_binary32;
    // A finite value beyond the float range saturates, so 1e300 becomes the largest float, while
    // NaN and infinities become 0.
    std::transform(wide.begin(), wide.end(), narrow.begin(), [](double value) {
        return std::isfinite(value)
                   ? static_cast<float>(std::clamp(value, -largest_binary32, largest_binary32))
                   : 0.0f;
    });
}

// The pitch ratio is kept, as it depends on the controls and not on past sound. With clear_high_
// low, a trigger still held high counts as a new rising edge on the next frame.
void CombNode::restart() noexcept {
    damped_ = 0.0;
    comb_.history().clear();
    clear_high_ = false;
}

// Below the threshold, or with a NaN in control 8, the loop rings on into the new note.
void CombNode::note_start(std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(controls.size() >= control_count, "a comb resonator has its nine controls");
    if (controls[8] >= comb_node_detail::clear_on_note_high) {
        restart();
    }
}

void CombNode::copy_from(const CombNode& other) noexcept {
    // The bits and the ratio must travel together: with the bits alone, the next apply_controls
    // would see no change and keep a wrong ratio.
    pitch_bits_ = other.pitch_bits_;
    ratio_ = other.ratio_;
    comb_.copy_from(other.comb_);
    damped_ = other.damped_;
    clear_high_ = other.clear_high_;
}

} // namespace synth_core::modular
