// Fourier moments of the degree-7 Bernstein basis over one cell:
// M_k(ω) = ∫₀¹ b_k(t)·e^(iωt) dt, b_k(t) = C(7, k)·t^k·(1 - t)^(7-k), enclosed for
// every ω of an enclosure to a requested accuracy by their power series.
//
// Term g of moment k is (iω)^g/g!·∫ b_k(t)·t^g dt = (iω)^g·7!(k+g)!/(k!(g+8)!g!),
// so each term follows from the one before by the factor iω(k + g)/(g(g + 8)).
// Every later term is at most r = |ω|/(g + 1) times the one before, so once
// r < 1 the tail after term g is at most |term g|·r/(1 - r): the series stops
// at the first g at which every moment, widened by its tail, is within the
// tolerance.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace dsp_core {

struct ComplexEnclosure {
    Enclosure re;
    Enclosure im;

    friend bool operator==(const ComplexEnclosure&, const ComplexEnclosure&) = default;
};

struct CellMoments {
    // k = 0..7: the real part holds ∫ b_k(t)·cos(ωt) dt, the imaginary part
    // ∫ b_k(t)·sin(ωt) dt, for every ω in the enclosure.
    std::optional<std::array<ComplexEnclosure, 8>> moments;
    // Series terms summed: 0 for an exact-zero or refused ω, at most 128.
    std::uint32_t terms = 0;
};

} // namespace dsp_core

namespace dsp_core::periodic {

inline constexpr std::uint32_t term_limit = 128;

// Refused (absent, 0 terms) for a non-finite ω bound, and for a tolerance that
// is not finite or not above 0 (a positive subnormal is accepted). An
// exact-zero ω gives (1/8, 0) for every moment, unwidened, with 0 terms. The
// order of ω's bounds is not checked: |ω| is taken as the larger of the two
// bound magnitudes, which is the magnitude of an ordered ω and still covers a
// reversed one. Absent with the terms reached when a term or sum is not
// finite, and with 128 terms when the tolerance is not reached by then
// (|ω| >= 128 can never reach it).
[[nodiscard]] CellMoments phase_cell_moments(double omega_lower, double omega_upper,
                                             double tolerance) noexcept;
[[nodiscard]] CellMoments phase_cell_moments(Enclosure omega, double tolerance) noexcept;

// The finishing test after term g: r = |ω|/(g + 1) rounded up must be finite,
// >= 0 and below 1; each sum is widened by the tail bound
// m = h·r/(1 - r), h >= |re| + |im| of the moment's current term, and each
// widened part must be finite with a radius at most the tolerance. Absent
// otherwise.
[[nodiscard]] std::optional<std::array<ComplexEnclosure, 8>>
finish_moments(const std::array<ComplexEnclosure, 8>& terms,
               const std::array<ComplexEnclosure, 8>& sums, std::uint32_t g, double omega_magnitude,
               double tolerance) noexcept;

} // namespace dsp_core::periodic
