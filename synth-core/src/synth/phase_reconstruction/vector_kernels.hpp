// The 256-bit forms of the reconstruction kernels (AVX, enabled per function
// by target attribute in vector_kernels_avx.cpp). Each performs its portable
// form's binary64 operations in the same order, lane for lane, without fused
// multiply-add, so it gives the same bits. Callers run them only where
// runs_vector() allows.
#pragma once

#include <synth_core/synth/phase_reconstruction/interpolation.hpp>
#include <synth_core/synth/phase_reconstruction/sine.hpp>

#include <array>
#include <cstddef>

namespace synth_core::phase_reconstruction::detail {

// out[k] = Σ over j ascending of rows[j][k] x[j], from 0.
void dense_sum_portable(const InterpolationKernels& kernels,
                        const std::array<double, history_length>& x, DenseRow& out) noexcept;
void dense_sum_avx(const InterpolationKernels& kernels, const std::array<double, history_length>& x,
                   DenseRow& out) noexcept;

// SineKernel::sample of each of the 32 phases.
void sine_dense_avx(const SineKernel& kernel, const double* phases, double* out) noexcept;

// `count` halfband outputs y_j = 0.5 centres[j] + (((s_0 + s_1) + s_2) + s_3)
// with s_r = Σ over t = r, r + 4, r + 8, r + 12 of
// taps[t] (window[j + t] + window[j + 31 - t]), from 0; the window holds
// count + 31 even samples, oldest first. The vector form wants a count that
// is a multiple of 4.
void halfband_outputs_portable(const double* window, const double* centres, const double* taps,
                               std::size_t count, double* out) noexcept;
void halfband_outputs_avx(const double* window, const double* centres, const double* taps,
                          std::size_t count, double* out) noexcept;

// The final return over r_0 = oldest[0] … r_128 = oldest[128]:
// (((((((S_0 + S_1) + … ) + S_7) + g_64 r_64, S_r = Σ over t = r, r + 8, …
// below 64 of g_t (r_t + r_(128 - t)), from 0.
[[nodiscard]] double final_return_portable(const double* oldest, const double* taps) noexcept;
[[nodiscard]] double final_return_avx(const double* oldest, const double* taps) noexcept;

} // namespace synth_core::phase_reconstruction::detail
