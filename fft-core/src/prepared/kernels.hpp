// The inner loops of a transform, in a portable form and in forms for wider
// vector units: the butterflies of part of a stage, whole stages at a time,
// and the bit-reversal permutation of a whole buffer. Every form does the
// same binary32 operations, in the same order, for each butterfly (no fused
// multiply-add), so all of them give the same bits and a transform's result
// does not depend on the processor.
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

// Runs whole stages of a transform of size n from half-span h on, at least
// one and at most `stages` (h * 2^stages <= n), and returns how many it ran.
// `cos` and `sin` are the plan's whole tables. Each butterfly is the one the
// stage loop would do, so several stages in one pass over the data give the
// bits of the same stages run one after the other.
using StagePass = std::uint64_t (*)(float* re, float* im, const float* cos, const float* sin,
                                    std::uint64_t n, std::uint64_t h,
                                    std::uint64_t stages) noexcept;

// Puts x (n = 2^d elements, n >= reversal_tile^2) in bit-reversed order.
using Reversal = void (*)(float* x, std::uint64_t n) noexcept;

// The reversal works on tiles of reversal_tile x reversal_tile elements.
inline constexpr std::uint64_t reversal_bits = 4;
inline constexpr std::uint64_t reversal_tile = std::uint64_t{1} << reversal_bits;

struct StageForm {
    const char* name;
    StageLoop run;
    StagePass whole;
    Reversal reverse;
};

// The d-bit reversal of i (0 < d <= 32): the reversed 32-bit value shifted
// right by 32 - d.
[[nodiscard]] constexpr std::uint32_t reverse_bits(std::uint32_t i, std::uint32_t d) noexcept {
    std::uint32_t r = i;
    r = ((r >> 1) & 0x55555555U) | ((r & 0x55555555U) << 1);
    r = ((r >> 2) & 0x33333333U) | ((r & 0x33333333U) << 2);
    r = ((r >> 4) & 0x0F0F0F0FU) | ((r & 0x0F0F0F0FU) << 4);
    r = ((r >> 8) & 0x00FF00FFU) | ((r & 0x00FF00FFU) << 8);
    r = (r >> 16) | (r << 16);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(r) >> (32 - d));
}

// Every form this processor can run, the portable one first.
[[nodiscard]] std::span<const StageForm> stage_forms() noexcept;

// The widest form this processor can run, chosen once.
[[nodiscard]] const StageForm& chosen_form() noexcept;

} // namespace fft_core::detail
