// Enclosures of the eight degree-7 Bernstein basis values
// B_i(t) = C(7, i)·t^i·(1 - t)^(7 - i) for a parameter t known only as an
// interval inside [0, 1].
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <optional>

namespace dsp_core::bernstein7 {

inline constexpr std::array<double, 8> binomials{1.0, 7.0, 21.0, 35.0, 35.0, 21.0, 7.0, 1.0};

using Powers = std::array<Enclosure, 8>;
using Basis = std::array<Enclosure, 8>;

// The product of two enclosures of non-negative quantities: [0, 0] when the
// upper bound of either compares equal to 0; [0, +inf] when a bound product is
// NaN; else the ordered bound products, outward. Each bound then raised to at
// least 0.
[[nodiscard]] Enclosure nonnegative_product(Enclosure x, Enclosure y) noexcept;

// C(7, i)·t^i·(1 - t)^(7 - i) from the powers t^0..t^7 and (1 - t)^0..(1 - t)^7,
// by nonnegative_product, each bound clamped into [0, 1]. i <= 7 (a larger
// index is a program fault).
[[nodiscard]] Enclosure term(const std::array<double, 8>& binomial, const Powers& t_powers,
                             const Powers& one_minus_t_powers, unsigned i) noexcept;

// B_0..B_7 for every t in [a, b]. Absent unless a and b are finite, a >= 0 and
// b <= 1 (a <= b is not checked: reversed bounds give 1 - t the whole line,
// clamped to [0, 1]), and unless all sixteen bounds are finite.
[[nodiscard]] std::optional<Basis> basis_enclosure(double a, double b) noexcept;

} // namespace dsp_core::bernstein7
