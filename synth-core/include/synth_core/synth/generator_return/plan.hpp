// The stored filters that bring an oversampled generator's output back to
// the host rate: the effect graph's halfband and final oversampling designs
// (fx_core/oversample/kaiser_sinc.hpp), widened to binary64. Widening is
// exact, so a plan holds the binary32 designs bit for bit and a return
// built from it filters as the effect graph's own converters do.
#pragma once

#include <fx_core/oversample/kaiser_sinc.hpp>

#include <array>
#include <cstddef>

namespace synth_core::generator_return {

struct GeneratorReturnPlan {
    static constexpr std::size_t halfband_taps = fx_core::oversample::halfband_taps;
    static constexpr std::size_t fir_taps = 79;

    // The 24 odd taps of the 47-tap halfband (its centre 0.5 implicit).
    std::array<double, halfband_taps> halfband{};
    // The 79-tap final low-pass about tap 39.
    std::array<double, fir_taps> fir{};

    // The plan of the effect graph's designs.
    [[nodiscard]] static GeneratorReturnPlan design() noexcept;
    // The plan of the given binary32 designs; a final design of other than
    // 79 taps is a program fault.
    [[nodiscard]] static GeneratorReturnPlan
    widen(const fx_core::oversample::HalfbandCoefficients& halfband,
          const fx_core::oversample::FirCoefficients& fir) noexcept;

    friend bool operator==(const GeneratorReturnPlan&, const GeneratorReturnPlan&) = default;
};

} // namespace synth_core::generator_return
