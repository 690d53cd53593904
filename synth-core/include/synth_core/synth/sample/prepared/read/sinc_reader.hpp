// The windowed-sinc table and kernels every prepared sample reads through:
// one table for the whole process, built on first use and never changed.
//
// The table holds 33 bandwidth levels of 513 phase rows of 64 taps (the
// covering layout of the sinc reads). Row (level l, phase p) weighs the
// window n - 31 ... n + 32 for the position n + p / 512 at a relative
// cutoff c = 32 / (32 + l) of the source's Nyquist frequency: full band for
// a rate of 1 (level 0), narrowing to half at a rate of 2 (level 32), so
// that a read faster than the source attenuates what would fold back:
//
//   tap k:  c × sinc(c × x) × kaiser(x / 32),  x = (k − 31) − p / 512,
//           kaiser(u) = I0(beta × sqrt(1 − u²)) / I0(beta), beta = 8.6,
//
// each row then divided by its own sum (unit gain at DC). At level 0 the
// sinc of a whole x is exactly 0, so rows 0 and 512 are exact impulses (tap
// 31, tap 32): a read at rate 1 on a whole position returns that frame as
// it is stored. Row 512 of a level is its row 0 one tap later.
//
// The kernels weigh the addressed row and its neighbours bilinearly,
//
//   w_k = (1 − f_l) × ((1 − f_p) × row(l, p)_k + f_p × row(l, p + 1)_k)
//       + f_l × ((1 − f_p) × row(l + 1, p)_k + f_p × row(l + 1, p + 1)_k),
//
// (with f_l = 0 the second line is left out, and with f_p = 0 too the row is
// taken as it is: the same weights up to the sign of a zero),
// then sum w_k × frame_k over the 64 frames in eight partial sums (tap k
// into sum k mod 8, added pairwise at the end) in binary32, and scale by
// 1 / `frame_scale`. The four- and eight-lane kernels run the one-lane
// arithmetic lane by lane, so every lane has the bits of a single read.
#pragma once

#include <dsp_core/sample_sinc/kernel.hpp>

#include <cstdint>
#include <span>

namespace synth_core {

// Prepared frames are 32-bit integers: a binary32 sample value times this
// scale, rounded to nearest and saturated, so ±1.0 is ±2^24 (binary32's
// whole precision) with 42 dB of headroom above full scale.
inline constexpr double frame_scale = 16777216.0; // 2^24

// The Kaiser parameter of the sinc rows.
inline constexpr double sinc_kaiser_beta = 8.6;

// The process-wide kernel set over the process-wide table; the first call
// builds the table (about 4.3 MB, tens of milliseconds), so preparation
// calls it off the render path and reads only use what it returns. Thread
// safe; the result lives until the process ends.
[[nodiscard]] const dsp_core::sample_sinc::SincKernel& shared_sinc_kernel();

// The table of that kernel set: `covering_table_size` coefficients.
[[nodiscard]] std::span<const float> shared_sinc_table();

// The one-lane kernel itself, for callers that build a kernel set around
// the shared table (a test that counts calls).
[[nodiscard]] dsp_core::sample_sinc::StereoSample
weigh_sinc_window(const dsp_core::sample_sinc::SincWindowRead& read) noexcept;

// A frame value as it is stored: round(x × frame_scale), saturated to the
// 32-bit range; a value that is not finite stores 0.
[[nodiscard]] std::int32_t to_prepared_frame(double x) noexcept;

} // namespace synth_core
