// The `ladder_filter` node's binary32 frame.
#include <synth_core/synth/modular/nodes/filter/ladder.hpp>

#include "synth/modular/nodes/filter/filter_frames.hpp"

#include <filter_core/ladder/response.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {

// Runs one binary32 ladder sample per call of process: the controls and inputs become the ladder's
// parameters, the audio input passes through it, and the slope-selected value and the taps leave
// through eight outputs under one gain. The ladder's stages carry over between calls, and reset
// clears them while keeping the parameters.
LadderFilterNode::LadderFilterNode(float sample_rate, EdgeFilterMode mode) noexcept
    : ladder_(sample_rate), mode_(mode) {}

void LadderFilterNode::process(std::span<const float> controls, std::span<const float> inputs,
                               float note, std::span<float> outputs) noexcept {
    LUTMORA_INVARIANT(controls.size() >= control_count && inputs.size() >= input_count &&
                          outputs.size() >= output_count,
                      "a ladder filter node has its controls and ports");
    const filter_core::LadderOutputs32 taps =
        filter_frames::ladder_taps(ladder_, pitch_, controls, inputs, note);
    // The cast maps the mode by its number, so the enumerators of EdgeFilterMode and SlopeMode
    // have to stay in step.
    const auto row = static_cast<filter_core::ladder::SlopeMode>(mode_);
    const float gain = output_gain_.linear<DecibelCompare::Value>(controls[7]);
    filter_frames::write_ladder_outputs(
        taps, filter_core::ladder::slope_response_f32(taps, row, controls[6]), gain, outputs);
}

void LadderFilterNode::reset() noexcept {
    // A ladder built afresh at the same rate and given the same parameters
    // is the same ladder with its stages cleared.
    const filter_core::Ladder& core = ladder_.core();
    // Copied before the assignment below replaces ladder_, which would take the old parameters
    // with it.
    const filter_core::LadderParams kept = core.params();
    ladder_ = filter_core::Ladder32(static_cast<float>(core.sample_rate()));
    ladder_.set_params({
        .cutoff_hz = static_cast<float>(kept.cutoff_hz),
        .resonance = static_cast<float>(kept.resonance),
        .drive_db = static_cast<float>(kept.drive_db),
        .saturation = static_cast<float>(kept.saturation),
        .passband_compensation = static_cast<float>(kept.passband_compensation),
    });
}

} // namespace synth_core::modular
