// The exact Taylor coefficients of a cell polynomial, in 113-bit arithmetic.
#pragma once

#include <dsp_core/frames/frame.hpp>

#include "enclosure_testing.hpp"

#include <cstddef>

namespace dsp_core::testing {

// p^(j)(u)/j! = Σ_k C(k, j)·c_k·u^(k-j), p the cell polynomial.
inline quad taylor_coefficient(const FrameCell& cell, std::size_t j, quad u) {
    quad sum = 0;
    for (std::size_t k = j; k < 8; ++k) {
        quad binomial = 1;
        for (std::size_t i = 0; i < j; ++i) {
            binomial = binomial * (k - i) / (i + 1);
        }
        sum += binomial * cell.coefficients[k] * powq(u, static_cast<quad>(k - j));
    }
    return sum;
}

} // namespace dsp_core::testing
