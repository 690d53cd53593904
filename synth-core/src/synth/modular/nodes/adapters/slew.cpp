// The slew node's frame and restart.
#include <synth_core/synth/modular/nodes/adapters/slew.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {
namespace {

// Feeds one frame of node inputs and controls to a slew limiter and turns the move it returns into
// a scaled value, the raw value and three movement flags. The limiter holds the running state, so
// binary32 and binary64 frames continue from the same place. Each frame refreshes the limiter's
// settings before stepping it, which lets the rise and fall inputs act on that very sample.
constexpr float slew_gate_high = 0.5f;

[[nodiscard]] SlewControls stored_controls(std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(controls.size() >= 3, "a slew node reads its rise, fall and reset value");
    return SlewControls{controls[0], controls[1], controls[2]};
}

} // namespace

SlewNode::SlewNode(CurveLaw mode, std::span<const float> controls, float sample_rate) noexcept
    : limiter_(mode, stored_controls(controls), sample_rate) {}

void SlewNode::process(std::span<const float> in, std::span<const float> control,
                       std::span<float> out) noexcept {
    LUTMORA_INVARIANT(in.size() >= input_count && control.size() >= control_count &&
                          out.size() >= output_count,
                      "a slew node has its six inputs, six controls and five outputs");
    limiter_.update_controls(SlewControls{control[0] + in[4], control[1] + in[5], control[2]});
    // The gate from port 3 goes in before the one from port 2, matching hold and jump in the
    // binary64 frame; keep this order when editing.
    const SlewMove32 moved = limiter_.step_binary32(
        in[0], in[1] >= slew_gate_high, in[3] >= slew_gate_high, in[2] >= slew_gate_high);
    // With a value of 0.25, control 4 at 2 and control 5 at 1, output 0 is 1.5 while output 1
    // stays 0.25.
    out[0] = control[4] * moved.value + control[5];
    out[1] = moved.value;
    out[2] = moved.change > 0.0 ? 1.0f : 0.0f;
    out[3] = moved.change < 0.0 ? 1.0f : 0.0f;
    out[4] = moved.change != 0.0 ? 1.0f : 0.0f;
}

template <typename Control>
void SlewNode::binary64_frame(std::span<const double> in, std::span<const Control> control,
                              std::span<double> out) noexcept {
    LUTMORA_INVARIANT(in.size() >= input_count && control.size() >= control_count &&
                          out.size() >= output_count,
                      "a slew node has its six inputs, six controls and five outputs");
    const auto c = [control](std::size_t i) {
        return static_cast<double>(control[i]);
    };
    // The sums are formed in binary64 and narrowed afterwards, because the settings record is
    // built from floats in both precisions.
    limiter_.update_controls(SlewControls{static_cast<float>(c(0) + in[4]),
                                          static_cast<float>(c(1) + in[5]),
                                          static_cast<float>(control[2])});
    const SlewMove moved = limiter_.step_binary64(SlewStep{
        .target = in[0],
        .reset_gate = in[1] >= 0.5,
        .hold = in[3] >= 0.5,
        .jump = in[2] >= 0.5,
    });
    out[0] = c(4) * moved.value + c(5);
    out[1] = moved.value;
    out[2] = moved.change > 0.0 ? 1.0 : 0.0;
    out[3] = moved.change < 0.0 ? 1.0 : 0.0;
    out[4] = moved.change != 0.0 ? 1.0 : 0.0;
}

void SlewNode::process_binary64(std::span<const double> inputs, std::span<const double> controls,
                                std::span<double> outputs) noexcept {
    binary64_frame(inputs, controls, outputs);
}

void SlewNode::process_binary64(std::span<const double> inputs, std::span<const float> controls,
                                std::span<double> outputs) noexcept {
    binary64_frame(inputs, controls, outputs);
}

void SlewNode::restart(std::span<const float> controls) noexcept {
    // No inputs are at hand here, so the offsets of ports 4 and 5 join in at the next frame.
    limiter_.restart(stored_controls(controls));
}

} // namespace synth_core::modular
