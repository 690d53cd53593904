// A spectrum asset prepared for the spectral bank node: its frames of
// partials, and the bracket of two neighbouring frames at a position.
#pragma once

#include <synth_core/synth/modular/patch/modular_patch.hpp>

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

    // The asset's frames, each holding at least `partials` partials: a
    // partial of level a and phase p (cycles) gets the sine amplitude
    // a cos 2πp and the cosine amplitude a sin 2πp (so that both forms
    // sound a sin(θ + 2πp)), the phase p and the step to the same partial of
    // the next frame, taken the short way round (in [−0.5, 0.5), 0 for the
    // last frame or a partial the next frame lacks). A frame shorter than
    // `partials` is filled with silent partials, and an asset without
    // frames prepares one silent frame, so that a node never reads a
    // partial its spectrum does not hold.
    [[nodiscard]] static PreparedSpectrum prepare(const SpectrumAsset& asset, std::size_t partials);
};

} // namespace synth_core::modular
