// Reference Bernstein moments of a cell along a straight path, in 113-bit
// arithmetic.
#pragma once

#include <dsp_core/frames/frame.hpp>
#include <dsp_core/moments/moment_set.hpp>

#include "gauss_reference.hpp"

#include <array>
#include <random>
#include <utility>

namespace dsp_core::testing {

// ∫ f(x(z))·C(7, k)·z^k·(1 - z)^(7-k) dz over [y0, y1], x moving linearly from
// x0 to x1 meanwhile (the integrand is a polynomial of degree 14: exact).
inline std::array<quad, 8> path_moments(const FrameCell& cell, quad x0, quad x1, quad y0, quad y1) {
    std::array<quad, 8> out{};
    for (unsigned k = 0; k < 8; ++k) {
        out[k] = integrate(
            [&](quad z) {
                const quad x = y1 == y0 ? x0 : x0 + (x1 - x0) * (z - y0) / (y1 - y0);
                return polynomial(cell.coefficients, x) * bernstein(k, z);
            },
            y0, y1);
    }
    return out;
}

// A random cell with coefficients in [-scale, scale] and a random path:
// positions x0, x1 in [0, 1] and fractions y0 <= y1 in [0, 1].
struct RandomCellPath {
    FrameCell cell;
    double x0;
    double x1;
    double y0;
    double y1;
};

inline RandomCellPath random_cell_path(std::mt19937_64& random, double scale) {
    std::uniform_real_distribution<double> coefficient(-scale, scale);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RandomCellPath r;
    for (double& c : r.cell.coefficients) {
        c = coefficient(random);
    }
    r.x0 = unit(random);
    r.x1 = unit(random);
    r.y0 = unit(random);
    r.y1 = unit(random);
    if (r.y0 > r.y1) {
        std::swap(r.y0, r.y1);
    }
    return r;
}

inline ::testing::AssertionResult encloses(const MomentSet& m, const std::array<quad, 8>& exact) {
    for (std::size_t k = 0; k < 8; ++k) {
        if (!encloses(m[k], exact[k])) {
            return ::testing::AssertionFailure()
                   << "moment " << k << ": " << encloses(m[k], exact[k]).message();
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace dsp_core::testing
