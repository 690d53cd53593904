// The `state_variable_filter` node's binary32 frame on the binary64 core.
#include <synth_core/synth/modular/nodes/filter/state_variable.hpp>

#include "synth/modular/nodes/filter/filter_frames.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>

namespace synth_core::modular {

// Takes binary32 controls and audio through a filter whose state is binary64. Each call of process
// sets cutoff and Q, converts both gains from decibels, runs one sample and narrows the results
// for the outputs. State lasts between calls until reset.
StateVariableFilterNode::StateVariableFilterNode(float sample_rate) noexcept : svf_(sample_rate) {}

void StateVariableFilterNode::process(std::span<const float> controls,
                                      std::span<const float> inputs, std::span<float> outputs,
                                      float note) noexcept {
    // The storage is built from the kind's whole catalog, so any other
    // count means the compiled program and the catalog disagree.
    LUTMORA_INVARIANT(controls.size() == control_count,
                      "compiled node control storage matches its catalog");
    LUTMORA_INVARIANT(inputs.size() >= input_count, "a state variable filter node has its inputs");
    using G = StateVariableGains;
    const float cutoff = pitch_.cutoff(controls[0], controls[2], note, inputs[1]);
    svf_.set_cutoff_q_f32(cutoff, controls[1] + inputs[2]);
    // The modulation input is added before the conversion, so it shifts the gain in decibels, and
    // the bounds apply to the sum.
    const float in_gain = input_gain_.linear<DecibelCompare::Bits>(
        sanitized_decibels(controls[6] + inputs[3], G::lowest_db, G::highest_db));
    const float out_gain = output_gain_.linear<DecibelCompare::Bits>(
        sanitized_decibels(controls[7], G::lowest_db, G::highest_db));

    // The gain is applied in binary32 and the product is widened afterwards, so the filter sees
    // the rounded product.
    const float x = in_gain * inputs[0];
    const filter_core::SvfOutputs out = svf_recurrence(svf_, static_cast<double>(x));
    const auto low = static_cast<float>(out.low);
    const auto band = static_cast<float>(out.band);
    const auto high = static_cast<float>(out.high);
    const float mix = controls[3] * low + controls[4] * band + controls[5] * high;
    // The mix uses the narrowed responses, while the last three entries are combined in binary64
    // and rounded once, which keeps more precision where the terms nearly cancel.
    const std::array<float, output_count> values{
        mix,
        low,
        band,
        high,
        static_cast<float>(out.low + out.high),
        static_cast<float>(out.low + out.high - svf_.k * out.band),
        static_cast<float>(svf_.k * out.band),
    };
    // An outputs span shorter than the seven values receives just the leading ones.
    filter_frames::write_gained(values, out_gain, outputs);
}

void StateVariableFilterNode::reset() noexcept {
    svf_.ic1eq = 0.0;
    svf_.ic2eq = 0.0;
}

} // namespace synth_core::modular
