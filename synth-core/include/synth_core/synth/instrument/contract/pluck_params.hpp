// The tone of the pluck model: a bare waveguide string per voice.
#pragma once

namespace synth_core {

// The member initializers are the defaults.
struct PluckParams {
    float decay_s = 2.5f;       // 60 dB decay time while held, 0.05 to 20
    float damping = 0.35f;      // high-frequency loss of the loop, 0 to 1
    float brightness = 0.8f;    // brightness of the excitation, 0 to 1
    float pick_position = 0.2f; // pluck point as a fraction of the length, 0 to 1
    float level = 1.0f;         // output gain, 0 to 4

    // Each field: NaN or infinity becomes its default, then it is raised to
    // its lower bound and cut to its upper bound.
    [[nodiscard]] PluckParams sanitized() const noexcept;

    friend bool operator==(const PluckParams&, const PluckParams&) = default;
};

} // namespace synth_core
