// Small fixed groups of parameter smoothers stepped together: the curve and
// monitor weights, the chorus voice gains and modulation values and the
// stereo delay's times glide in groups of two to five, one frame at a time.
//
// Each step is the smoother's own, applied to every member in order:
// `step_snapped` (the landing glide, binary32 results), `step_to_zero` (the
// fade that ends on an exact 0) or `advance_one` (the plain one-frame
// step). Nothing allocates.
#pragma once

#include <fx_core/smoothing/parameter_smoother.hpp>

#include <array>
#include <cstddef>

namespace fx_core::smoothing {

template <std::size_t N>
using Smoothers = std::array<ParameterSmoother, N>;

struct SmootherBank {
    // `step_snapped` on three smoothers (curve weights).
    [[nodiscard]] static std::array<float, 3> step3(Smoothers<3>& bank) noexcept {
        return snapped(bank);
    }
    // `step_snapped` on five smoothers (monitor weights).
    [[nodiscard]] static std::array<float, 5> step5(Smoothers<5>& bank) noexcept {
        return snapped(bank);
    }
    // `step_to_zero` on four smoothers (chorus voice gains).
    [[nodiscard]] static std::array<double, 4> step4_to_zero(Smoothers<4>& bank) noexcept {
        std::array<double, 4> values{};
        for (std::size_t i = 0; i < bank.size(); ++i) {
            values[i] = bank[i].step_to_zero();
        }
        return values;
    }
    // `advance_one` on five smoothers (chorus modulation).
    [[nodiscard]] static std::array<double, 5> advance5(Smoothers<5>& bank) noexcept {
        return advanced(bank);
    }
    // `advance_one` on two smoothers (stereo delay times).
    [[nodiscard]] static std::array<double, 2> advance2(Smoothers<2>& bank) noexcept {
        return advanced(bank);
    }

private:
    template <std::size_t N>
    [[nodiscard]] static std::array<float, N> snapped(Smoothers<N>& bank) noexcept {
        std::array<float, N> values{};
        for (std::size_t i = 0; i < N; ++i) {
            values[i] = bank[i].step_snapped();
        }
        return values;
    }
    template <std::size_t N>
    [[nodiscard]] static std::array<double, N> advanced(Smoothers<N>& bank) noexcept {
        std::array<double, N> values{};
        for (std::size_t i = 0; i < N; ++i) {
            values[i] = bank[i].advance_one();
        }
        return values;
    }
};

} // namespace fx_core::smoothing
