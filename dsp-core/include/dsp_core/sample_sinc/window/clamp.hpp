// The 64-sample windows of sinc reads: in place, or gathered at the edges.
#pragma once

#include <dsp_core/sample_sinc/kernel.hpp>

#include <cstdint>
#include <span>

namespace dsp_core::sample_sinc {

// Fills `out` with samples start ... start + 63 of a non-empty buffer:
//   periodic: from start mod length (the non-negative remainder), wrapping to
//   index 0 as often as needed (a buffer shorter than 64 repeats);
//   clamp: position q reads sample clamp(q, 0, length - 1).
// Any start is valid. An empty buffer is a program fault.
void gather_window(std::span<const std::int32_t> samples, std::int64_t start, EdgeMode edge,
                   std::span<std::int32_t, taps> out) noexcept;

// The window at `start`: a pointer into `samples` when the whole window lies
// inside it, otherwise `scratch` filled by `gather_window`.
[[nodiscard]] const std::int32_t* window_at(std::span<const std::int32_t> samples,
                                            std::int64_t start, EdgeMode edge,
                                            std::span<std::int32_t, taps> scratch) noexcept;

} // namespace dsp_core::sample_sinc
