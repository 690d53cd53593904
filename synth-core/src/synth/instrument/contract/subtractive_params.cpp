// The field laws of the subtractive instrument's parameters.
#include <synth_core/synth/instrument/contract/subtractive_params.hpp>

#include "synth/common/field_law.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core {
namespace {

using Law = detail::FieldLaw<SubtractiveParams>;

// Every binary32 field but the cutoff, whose top follows the rate.
constexpr std::array<Law, 14> subtractive_params_laws{{
    {&SubtractiveParams::lfo_rate_hz, 0.0f, 12.0f},
    {&SubtractiveParams::lfo_depth_cents, 0.0f, 100.0f},
    {&SubtractiveParams::noise_level, 0.0f, 1.0f},
    {&SubtractiveParams::resonance, 0.0f, 1.0f},
    {&SubtractiveParams::filter_envelope_octaves, -6.0f, 6.0f},
    {&SubtractiveParams::key_tracking, 0.0f, 1.0f},
    {&SubtractiveParams::velocity_to_cutoff, 0.0f, 1.0f},
    {&SubtractiveParams::level, 0.0f, 4.0f},
    {&SubtractiveParams::osc1_detune_cents, -100.0f, 100.0f},
    {&SubtractiveParams::osc1_level, 0.0f, 1.0f},
    {&SubtractiveParams::osc1_pulse_width, 0.05f, 0.95f},
    {&SubtractiveParams::osc2_detune_cents, -100.0f, 100.0f},
    {&SubtractiveParams::osc2_level, 0.0f, 1.0f},
    {&SubtractiveParams::osc2_pulse_width, 0.05f, 0.95f},
}};

constexpr float lowest_cutoff_hz = 20.0f;
// Keeps the cutoff below half the sample rate: at 48000 Hz the top is 0.45 × 48000 = 21600 Hz.
constexpr float highest_cutoff_fraction = 0.45f;
constexpr std::int8_t octave_reach = 3;

} // namespace

// Returns a limited copy for the given sample rate. The result holds for that rate only: a cutoff
// accepted at 96000 Hz (top 43200) can exceed the top at 48000 Hz, so a rate change calls for
// sanitizing again.
SubtractiveParams SubtractiveParams::sanitized(float sample_rate) const noexcept {
    const float top = highest_cutoff_fraction * sample_rate;
    // Guards the clamp range below, which needs its minimum no higher than its maximum. The rate
    // must be at least about 44.5 Hz (20 / 0.45); a NaN rate fails the comparison too.
    LUTMORA_INVARIANT(top >= lowest_cutoff_hz, "min > max");
    SubtractiveParams out = detail::sanitize_fields(*this, subtractive_params_laws);
    out.cutoff_hz =
        detail::sanitize_number(cutoff_hz, SubtractiveParams{}.cutoff_hz, lowest_cutoff_hz, top);
    out.amp_envelope = amp_envelope.sanitized();
    out.filter_envelope = filter_envelope.sanitized();
    // The explicit int8 type is needed because negating octave_reach yields an int, which would
    // leave std::clamp with mixed argument types. An octave of 5 becomes 3, and −7 becomes −3.
    out.osc1_octave = std::clamp<std::int8_t>(osc1_octave, -octave_reach, octave_reach);
    out.osc2_octave = std::clamp<std::int8_t>(osc2_octave, -octave_reach, octave_reach);
    return out;
}

} // namespace synth_core
