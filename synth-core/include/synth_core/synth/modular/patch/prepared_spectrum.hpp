// A spectrum asset prepared for the spectral bank node: its frames of
// partials, and the bracket of two neighbouring frames at a position.
#pragma once

#include <cstddef>
#include <vector>

namespace synth_core::modular {

// One partial of a prepared frame: its sine and cosine amplitudes, its phase
// in cycles and the phase step to the same partial of the next frame
// (binary64), and the asset's frequency ratio, amplitude and phase.
struct PreparedPartial {
    double sine = 0.0;
    double cosine = 0.0;
    double phase_cycles = 0.0;
    double phase_step = 0.0;
    float ratio = 1.0f;
    float amplitude = 0.0f;
    float phase = 0.0f;

    friend bool operator==(const PreparedPartial&, const PreparedPartial&) = default;
};

// Frames below and above a position and the fraction between them.
struct SpectrumBracket {
    std::size_t below = 0;
    std::size_t above = 0;
    double fraction = 0.0;

    friend bool operator==(const SpectrumBracket&, const SpectrumBracket&) = default;
};

struct PreparedSpectrum {
    // At least one frame.
    std::vector<std::vector<PreparedPartial>> frames;

    // With n frames, t = (n - 1) clamp(position, 0, 1) (0 for a position that
    // is not finite): frames floor(t) and min(floor(t) + 1, n - 1) and
    // t - floor(t). No frames is a program fault.
    [[nodiscard]] SpectrumBracket bracket(double position) const noexcept;
};

} // namespace synth_core::modular
