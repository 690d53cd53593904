// The frame bracket of a prepared spectrum.
#include <synth_core/synth/modular/patch/prepared_spectrum.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {

SpectrumBracket PreparedSpectrum::bracket(double position) const noexcept {
    LUTMORA_INVARIANT(!frames.empty(), "a prepared spectrum has a frame");
    const std::size_t last = frames.size() - 1;
    const double t =
        std::isfinite(position) ? static_cast<double>(last) * std::clamp(position, 0.0, 1.0) : 0.0;
    const double k = std::floor(t);
    const auto below = static_cast<std::size_t>(k);
    return {below, std::min(below + 1, last), t - k};
}

} // namespace synth_core::modular
