// The filters of the 32:1 return: four halfband stages and a 129-tap final
// lowpass, Kaiser-windowed (beta 10), designed once per patch.
//
// Halfband taps h_t (t = 0..15) sit at the odd offsets c = 2t - 31 and are
// mirrored at +1..+31; the centre tap is 0.5 and the other even taps are 0:
//   h_t = w(c / 32) sin(c π/2) / (c π), scaled so that h_0 + … + h_15 = 1/4.
// Final taps g_t (t = 0..64) sit at n = t - 64 and are mirrored:
//   g_t = w(n / 64) · (0.435 at n = 0, else sin(0.435 π n) / (π n)),
//   divided by 2 (g_0 + … + g_63) + g_64,
// so every stage has unit gain at zero frequency. The final cut-off is 0.435
// of the output rate: the band up to 20.9 kHz at 48 kHz passes, and what the
// dense phases fold above it is held in the stop band. The window is
//   w(u) = I0(10 sqrt(max(0, 1 - u²))) / I0(10),
// I0 summed as a series from q = (x/2)²: term = (q / k²) term, k = 1..63,
// until a term falls below 2^-52 of the sum.
#pragma once

#include <synth_core/synth/phase_reconstruction/kernel_variant.hpp>

#include <array>
#include <cstddef>

namespace synth_core::phase_reconstruction {

inline constexpr std::size_t halfband_taps = 16;
inline constexpr std::size_t final_taps = 65;

struct DecimatorKernels {
    std::array<double, halfband_taps> halfband{};
    std::array<double, final_taps> final{};
    KernelVariant variant = KernelVariant::Portable;
    // The packed enclosure kernels of the bound target run their AVX2 form.
    bool avx2 = false;
};

namespace decimator {

// The taps for the processor, or for at most the features of `limit`: the
// variant by the decimator rule, `avx2` when AVX2 is allowed. Pure.
[[nodiscard]] DecimatorKernels build_kernels();
[[nodiscard]] DecimatorKernels build_kernels(const dsp_core::cpu::Features& limit);

} // namespace decimator

} // namespace synth_core::phase_reconstruction
