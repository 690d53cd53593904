// A spectrum asset prepared for its nodes, and its frame bracket.
#include <synth_core/synth/modular/patch/prepared_spectrum.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core::modular {

// Turns spectrum frames into sine and cosine weights and finds the two frames around a position
// from 0 to 1. Preparation makes at least one frame, which the bracket needs. With 3 frames,
// position 0.75 gives frames 1 and 2 with fraction 0.5; 1.0 gives frame 2 twice with fraction 0,
// and a non-finite position counts as 0.
SpectrumBracket PreparedSpectrum::bracket(double position) const noexcept {
    LUTMORA_INVARIANT(!frames.empty(), "a prepared spectrum has a frame");
    const std::size_t last = frames.size() - 1;
    const double t =
        std::isfinite(position) ? static_cast<double>(last) * std::clamp(position, 0.0, 1.0) : 0.0;
    const double k = std::floor(t);
    const auto below = static_cast<std::size_t>(k);
    return {below, std::min(below + 1, last), t - k};
}

PreparedSpectrum PreparedSpectrum::prepare(const SpectrumAsset& asset, std::size_t partials) {
    constexpr double tau = 2.0 * std::numbers::pi;
    const std::size_t count = std::max<std::size_t>(asset.frames.size(), 1);
    PreparedSpectrum spectrum;
    spectrum.frames.resize(count);
    for (std::size_t f = 0; f < count; ++f) {
        std::vector<PreparedPartial>& frame = spectrum.frames[f];
        const std::size_t given = f < asset.frames.size() ? asset.frames[f].size() : 0;
        // Pads short frames with default partials; longer ones keep their extras.
        frame.resize(std::max(given, partials), PreparedPartial{});
        for (std::size_t k = 0; k < given; ++k) {
            const SpectralPartial& partial = asset.frames[f][k];
            const auto level = static_cast<double>(partial.level);
            const auto phase = static_cast<double>(partial.phase);
            double step = 0.0;
            if (f + 1 < asset.frames.size() && k < asset.frames[f + 1].size()) {
                const double turn = static_cast<double>(asset.frames[f + 1][k].phase) - phase;
                // Wraps the phase change to the shorter way round, from -0.5 up to but not
                // including 0.5: 0.9 to 0.1 is -0.8 and becomes 0.2.
                step = turn - std::floor(turn + 0.5);
            }
            // Follows level * sin(x + p) = level * cos(p) * sin(x) + level * sin(p) * cos(x), so
            // the sine weight uses the cosine.
            frame[k] = PreparedPartial{.sine = level * std::cos(tau * phase),
                                       .cosine = level * std::sin(tau * phase),
                                       .phase_cycles = phase,
                                       .phase_step = step,
                                       .ratio = partial.ratio,
                                       .amplitude = partial.level,
                                       .phase = partial.phase};
        }
    }
    return spectrum;
}

} // namespace synth_core::modular
