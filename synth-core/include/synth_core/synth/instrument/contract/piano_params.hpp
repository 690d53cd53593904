// The tone of the piano (parameter variant 7): seven numbers that shape its
// sampled layers or its modal voices alike.
#pragma once

namespace synth_core {

// The member initializers are the defaults a non-finite field takes.
struct PianoParams {
    float brightness = 0.62f;   // layers: the lowpass cutoff; modal voices: the tone; 0 to 1
    float hardness = 0.52f;     // modal voices: the hammer; 0 to 1
    float decay = 0.68f;        // modal voices: the decay times; 0 to 1
    float stereo_width = 0.72f; // side level and key panning, 0 to 1
    float release_ms = 650.0f;  // a released voice's fall, 20 to 5000
    float tune_cents = 0.0f;    // the whole instrument's tuning, −100 to 100
    float level = 0.9f;         // the output gain's target, 0 to 4

    // Every field: non-finite → its default, then clamped to its range.
    [[nodiscard]] PianoParams sanitized() const noexcept;

    friend bool operator==(const PianoParams&, const PianoParams&) = default;
};

} // namespace synth_core
