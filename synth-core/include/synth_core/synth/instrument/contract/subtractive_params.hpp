// The tone of the subtractive instrument (parameter variant 1): two
// band-limited oscillators and noise into a swept lowpass, with vibrato.
#pragma once

#include <synth_core/synth/envelope/adsr.hpp>
#include <synth_core/synth/oscillator/oscillator_shape.hpp>

#include <cstdint>

namespace synth_core {

// The member initializers are the defaults a non-finite field takes. The
// byte fields stand last, so that the record carries no padding.
struct SubtractiveParams {
    AdsrSettings amp_envelope;
    AdsrSettings filter_envelope;         // sweeps the cutoff
    float lfo_rate_hz = 5.0f;             // vibrato rate, 0 to 12
    float lfo_depth_cents = 0.0f;         // vibrato depth on both oscillators, 0 to 100
    float noise_level = 0.0f;             // white noise in the mix, 0 to 1
    float cutoff_hz = 1200.0f;            // 20 to 0.45 × the sample rate
    float resonance = 0.2f;               // 0 to 1
    float filter_envelope_octaves = 2.5f; // the filter envelope's sweep, −6 to 6
    float key_tracking = 0.5f;            // octaves of cutoff per octave from key 60, 0 to 1
    float velocity_to_cutoff = 0.4f;      // × velocity × 2 octaves, 0 to 1
    float level = 1.0f;                   // the output gain's target, 0 to 4
    float osc1_detune_cents = 0.0f;       // −100 to 100
    float osc1_level = 1.0f;              // 0 to 1
    float osc1_pulse_width = 0.5f;        // 0.05 to 0.95
    float osc2_detune_cents = 0.0f;
    float osc2_level = 1.0f;
    float osc2_pulse_width = 0.5f;
    std::int8_t osc1_octave = 0; // −3 to 3
    OscillatorShape osc1_shape = OscillatorShape::Saw;
    std::int8_t osc2_octave = 0;
    OscillatorShape osc2_shape = OscillatorShape::Saw;

    // Every binary32 field: non-finite → its default, then clamped (the
    // envelopes by the ADSR law, the cutoff to 20 … 0.45 × sample_rate);
    // the octaves clamped to −3 … 3; the shapes unchanged. A rate for which
    // 0.45 × rate is below 20 Hz is a program fault (the instruments pass at
    // least 8000).
    [[nodiscard]] SubtractiveParams sanitized(float sample_rate) const noexcept;

    friend bool operator==(const SubtractiveParams&, const SubtractiveParams&) = default;
};

} // namespace synth_core
