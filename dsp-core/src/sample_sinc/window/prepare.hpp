// Steps shared by the single and the batch sinc reads.
#pragma once

#include <dsp_core/sample_sinc/kernel.hpp>

#include <cstdint>
#include <optional>
#include <span>

namespace dsp_core::sample_sinc::detail {

// Preconditions of every read: a complete kernel set, and a right channel at
// least as long as the left. Program faults otherwise.
void check_kernel(const SincKernel& kernel) noexcept;
void check_channels(std::span<const std::int32_t> left,
                    std::span<const std::int32_t> right) noexcept;

// The kernel input of one addressed read of non-empty buffers: the row and
// the two windows (in place, or gathered into the scratch windows). Nothing
// when the table does not cover the row, or the address is out of range.
[[nodiscard]] std::optional<SincWindowRead>
prepare_read(const SincTable& table, std::span<const std::int32_t> left,
             std::span<const std::int32_t> right, EdgeMode edge, const SincAddress& where,
             std::span<std::int32_t, taps> left_scratch,
             std::span<std::int32_t, taps> right_scratch) noexcept;

} // namespace dsp_core::sample_sinc::detail
