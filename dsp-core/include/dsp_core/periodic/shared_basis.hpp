// Taylor coefficients of one degree-7 Bernstein basis polynomial about an
// expansion point known only to lie in a sub-range of the cell.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <optional>

namespace dsp_core::taylor {

// E_0..E_8: E_m holds the coefficient of s^m in b_k(t0 + s) for every t0 in
// [a, b], b_k(t) = C(7, k)·t^k·(1 - t)^(7-k). Formed as the point C(7, k) times
// k factors (T + s) and 7 - k factors ((1 - T) - s), T = [a, b] unchanged, by
// products truncated to nine slots in which exact zeros are never multiplied
// or added (so E_8 stays [0, 0]). Absent when k > 7, when a or b is not finite,
// a < 0 or b > 1 (a <= b is not checked). With a and b in [0, 1] every slot is
// bounded, so the result is not checked further.
using BasisColumn = std::array<Enclosure, 9>;

[[nodiscard]] std::optional<BasisColumn> shared_basis_entry(unsigned k, double a,
                                                            double b) noexcept;
[[nodiscard]] std::optional<BasisColumn> shared_basis_entry(unsigned k, Enclosure t) noexcept;

} // namespace dsp_core::taylor
