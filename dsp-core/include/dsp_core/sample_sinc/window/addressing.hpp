// Addressing of windowed-sinc sample reads: position to window and table row.
#pragma once

#include <dsp_core/sample_sinc/kernel.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dsp_core::sample_sinc {

// A finite position of magnitude at least 2^63 brought back near the buffer:
// periodic takes fmod(position, length) (plus the length when negative); clamp
// moves it 64 samples beyond the start or the end so the whole window lies
// outside. Other positions are returned unchanged. `length` must not be 0.
[[nodiscard]] double reduce_position(double position, std::size_t length, EdgeMode edge) noexcept;

// The address of one read of a buffer of `length` samples:
//   n = floor(position) (after reduction), window start n - 31;
//   p = (position - n) * 512, phase index floor(p) in 0..511, fraction p - index;
//   l = clamp(max(ratio, 1) - 1, 0, 1) * 32, level index floor(l) in 0..31,
//   fraction l - index (ratio 2 or more reads level 31 with fraction 1).
// A NaN ratio reads level 0. Nothing (a silent read) for an empty buffer or a
// position that is not finite.
[[nodiscard]] std::optional<SincAddress> address(double position, double ratio, std::size_t length,
                                                 EdgeMode edge) noexcept;

// True when every row a kernel may read for (level, phase) lies inside the
// table (see `covering_levels`).
[[nodiscard]] bool table_covers(const SincTable& table, std::uint32_t level,
                                std::uint32_t phase) noexcept;

// First element of the row (level, phase); only meaningful when covered.
[[nodiscard]] const float* row_of(const SincTable& table, std::uint32_t level,
                                  std::uint32_t phase) noexcept;

// One band-limited stereo read at `position` with playback `ratio`: the
// single-read kernel's result over the window n - 31 ... n + 32, read in
// place when it lies inside the buffers and gathered by `edge` otherwise.
// The left length addresses both channels; a right channel shorter than the
// left, or a kernel set without its table or read kernels, is a program
// fault. An empty buffer, a non-finite position, or an addressed row the
// table does not cover reads silence without calling the kernel. Never
// allocates.
[[nodiscard]] StereoSample read_one(const SincKernel& kernel, std::span<const std::int32_t> left,
                                    std::span<const std::int32_t> right, EdgeMode edge,
                                    double position, double ratio) noexcept;

} // namespace dsp_core::sample_sinc
