// The fixed midpoint basis: the power-basis coefficients of the Lagrange
// cardinal polynomials of the 20 history points of a Moment20 sample.
#pragma once

#include "synth/phase_reconstruction/integration/controls/channel.hpp"

#include <cstddef>

namespace synth_core::phase_reconstruction {

struct MidpointBasis {
    // The coefficients, in powers of t, of L_j for the nodes t_m = m - 9.5
    // (L_j(t_j) = 1, L_j(t_m) = 0 for m != j), j <= 19: constant data, each
    // entry the tightest binary64 bracket of the exact rational coefficient
    // (a point where the coefficient is a binary64 value, else two
    // neighbouring values). An entry whose bounds are not finite and ordered
    // is the fault "fixed midpoint basis has finite ordered endpoints"; a j
    // above 19 is a program fault.
    [[nodiscard]] static const ChannelCoefficients& polynomial(std::size_t j) noexcept;
};

} // namespace synth_core::phase_reconstruction
