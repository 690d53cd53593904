// The butterfly loops of one stage, in a portable form and in forms for wider
// vector units. Every form does the same binary32 operations, in the same
// order, for each butterfly (no fused multiply-add), so all of them give the
// same bits and a transform's result does not depend on the processor.
#pragma once

#include <cstdint>
#include <span>

namespace fft_core::detail {

// Runs butterflies [first, stop) of the stage of half-span h (a power of two)
// on `re` and `im`; `cos_block` and `sin_block` are that stage's h twiddles.
// Butterfly m pairs top = 2m - (m mod h) with bottom = top + h and twiddle
// v = m mod h.
using StageLoop = void (*)(float* re, float* im, const float* cos_block, const float* sin_block,
                           std::uint64_t h, std::uint64_t first, std::uint64_t stop) noexcept;

struct StageForm {
    const char* name;
    StageLoop run;
};

// Every form this processor can run, the portable one first.
[[nodiscard]] std::span<const StageForm> stage_forms() noexcept;

// The widest form this processor can run, chosen once.
[[nodiscard]] StageLoop chosen_stage_loop() noexcept;

} // namespace fft_core::detail
