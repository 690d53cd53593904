// Binomial coefficients C(n, k) for 0 <= n, k <= 19 and the binomially scaled
// coefficients of the control channels.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace synth_core::phase_reconstruction::binomial {

// The row count of the table: the 20 coefficients of a channel polynomial.
inline constexpr std::size_t rows = 20;

// C(n, k), 0 when k > n; the largest entry is C(19, 9) = 92378, so every
// entry converts to binary64 exactly. An index above 19 is a program fault.
[[nodiscard]] std::uint64_t coefficient(std::size_t n, std::size_t k) noexcept;

// [C(n, k), C(n, k)] ⊗ x with the exact-zero product: C = 0 or an exact-zero
// x gives exactly [0, 0]; any other x comes out one outward step wider, even
// for C = 1. An index above 19 is a program fault.
[[nodiscard]] dsp_core::Enclosure scaled_coefficient(std::size_t n, std::size_t k,
                                                     dsp_core::Enclosure x) noexcept;

} // namespace synth_core::phase_reconstruction::binomial
