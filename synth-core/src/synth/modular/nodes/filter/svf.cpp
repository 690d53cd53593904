// The `filter` node's frame.
#include <synth_core/synth/modular/nodes/filter/svf.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {

// Filters one sample per call in binary32 and returns a single response chosen by the mode fixed
// at construction. Cutoff and resonance are set before each sample, and the state runs on until
// reset zeroes it.
SvfNode::SvfNode(float sample_rate, FilterMode mode) noexcept : svf_(sample_rate), mode_(mode) {}

float SvfNode::process(std::span<const float> controls, std::span<const float> inputs,
                       float note) noexcept {
    LUTMORA_INVARIANT(controls.size() >= control_count && inputs.size() >= input_count,
                      "a filter node has its controls and inputs");
    const float cutoff = pitch_.cutoff(controls[0], controls[2], note, inputs[1]);
    svf_.set_cutoff_resonance(cutoff, controls[1] + inputs[2]);
    const filter_core::SvfOutputs32 out = svf_recurrence(svf_, inputs[0]);
    switch (mode_) {
    case FilterMode::Bandpass:
        return out.band;
    case FilterMode::Highpass:
        return out.high;
    // Lowpass leaves the switch for the final return, which also serves a mode value outside the
    // three cases.
    case FilterMode::Lowpass:
        break;
    }
    return out.low;
}

void SvfNode::reset() noexcept {
    svf_.ic1eq = 0.0f;
    svf_.ic2eq = 0.0f;
}

} // namespace synth_core::modular
