// The binary64 frames of the precise state-variable and ladder filters.
#include <synth_core/synth/modular/nodes/filter/precise.hpp>
#include <synth_core/synth/modular/nodes/filter/state_variable.hpp>

#include "synth/modular/nodes/filter/filter_frames.hpp"

#include <filter_core/ladder/response.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>

namespace synth_core::modular {

// Computes the state-variable and ladder frames wholly in binary64. In both nodes process first
// derives the cutoff from controls, note and pitch input, updates the filter, and then runs one
// audio sample and scales the outputs. The filter state persists from call to call. The
// state-variable reset zeroes that state in place, while the ladder's reset rebuilds the filter.
PreciseStateVariableFilterNode::PreciseStateVariableFilterNode(float sample_rate) noexcept
    : svf_(sample_rate) {}

void PreciseStateVariableFilterNode::process(std::span<const double> controls,
                                             std::span<const double> inputs,
                                             std::span<double> outputs, double note) noexcept {
    // The outputs are left out of this check because write_gained stops at the shorter of the span
    // and the seven values.
    LUTMORA_INVARIANT(controls.size() >= control_count && inputs.size() >= input_count,
                      "a state variable filter node has its controls and inputs");
    constexpr auto lowest = static_cast<double>(StateVariableGains::lowest_db);
    constexpr auto highest = static_cast<double>(StateVariableGains::highest_db);
    const double cutoff = pitch_.cutoff(controls[0], controls[2], note, inputs[1]);
    svf_.set_cutoff_q(cutoff, controls[1] + inputs[2]);
    // Control and input are added in decibels and bounded as a sum, so a control of 6 and an input
    // of -6 give 0 dB.
    const double in_gain = input_gain_.linear<DecibelCompare::Bits>(
        sanitized_decibels(controls[6] + inputs[3], lowest, highest));
    const double out_gain =
        output_gain_.linear<DecibelCompare::Bits>(sanitized_decibels(controls[7], lowest, highest));

    // Has to follow set_cutoff_q, so that this sample already uses the frame's cutoff and Q.
    const filter_core::SvfOutputs out = svf_recurrence(svf_, in_gain * inputs[0]);
    // The array order is the port order: the mix weighted by controls 3 to 5, the three plain
    // responses, then the combinations of them.
    const std::array<double, output_count> values{
        controls[3] * out.low + controls[4] * out.band + controls[5] * out.high,
        out.low,
        out.band,
        out.high,
        out.low + out.high,
        out.low + out.high - svf_.k * out.band,
        svf_.k * out.band,
    };
    filter_frames::write_gained(values, out_gain, outputs);
}

// Only the two state values are cleared; the coefficients can stay, as process sets them again
// before each sample.
void PreciseStateVariableFilterNode::reset() noexcept {
    svf_.ic1eq = 0.0;
    svf_.ic2eq = 0.0;
}

PreciseLadderFilterNode::PreciseLadderFilterNode(float sample_rate, EdgeFilterMode mode) noexcept
    : ladder_(sample_rate), mode_(mode) {}

void PreciseLadderFilterNode::process(std::span<const double> controls,
                                      std::span<const double> inputs, std::span<double> outputs,
                                      double note) noexcept {
    // The outputs are checked here, unlike in the state-variable node, because
    // write_ladder_outputs writes eight fixed positions without looking at the span's size.
    LUTMORA_INVARIANT(controls.size() >= control_count && inputs.size() >= input_count &&
                          outputs.size() >= output_count,
                      "a ladder filter node has its controls and ports");
    const filter_core::LadderOutputs taps =
        filter_frames::ladder_taps(ladder_, pitch_, controls, inputs, note);
    const auto row = static_cast<filter_core::ladder::SlopeMode>(mode_);
    const double gain = output_gain_.linear<DecibelCompare::Bits>(
        sanitized_decibels(controls[7], lowest_gain_db, highest_gain_db));
    filter_frames::write_ladder_outputs(
        taps, filter_core::ladder::slope_response(taps, row, controls[6]), gain, outputs);
}

void PreciseLadderFilterNode::reset() noexcept {
    // A ladder built afresh at the same rate is this one with its stages
    // cleared; once it has run it takes the same binary64 parameters again.
    const bool ran = ladder_.precision() == filter_core::LadderPrecision::Double;
    // Both the precision and the parameters must be read before the assignment, since the new
    // ladder knows neither.
    const filter_core::LadderParams kept = ladder_.params();
    ladder_ = filter_core::Ladder(static_cast<float>(ladder_.sample_rate()));
    // A ladder that has not run yet has no binary64 parameters to carry over, so the fresh one is
    // left as built.
    if (ran) {
        ladder_.set_params(kept);
    }
}

} // namespace synth_core::modular
