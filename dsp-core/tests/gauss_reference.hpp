// Gauss-Legendre rules in 113-bit arithmetic, for reference integrals the
// validated results must enclose.
#pragma once

#include "enclosure_testing.hpp"

#include <cstddef>
#include <vector>

namespace dsp_core::testing {

struct QuadRule {
    std::vector<quad> nodes;   // on [0, 1], increasing
    std::vector<quad> weights; // summing to 1
};

// The n-point rule: Legendre roots by Newton's method, mapped from [-1, 1] by
// (1 + x)/2, weights 2 / ((1 - x²) P_n'(x)²) halved.
inline QuadRule legendre_rule(int n) {
    const auto legendre = [n](quad x, quad& p, quad& dp) {
        quad p0 = 1;
        quad p1 = x;
        for (int k = 2; k <= n; ++k) {
            const quad p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
            p0 = p1;
            p1 = p2;
        }
        p = p1;
        dp = n * (x * p1 - p0) / (x * x - 1);
    };
    QuadRule rule;
    for (int i = 0; i < n; ++i) {
        quad x = -cosq(quad_pi() * (i + static_cast<quad>(0.75)) / (n + static_cast<quad>(0.5)));
        quad p = 0;
        quad dp = 0;
        for (int iteration = 0; iteration < 50; ++iteration) {
            legendre(x, p, dp);
            x -= p / dp;
        }
        legendre(x, p, dp);
        rule.nodes.push_back((1 + x) / 2);
        rule.weights.push_back(1 / ((1 - x * x) * dp * dp));
    }
    return rule;
}

// ∫ f over [a, b] by the 16-point rule on `pieces` equal parts: exact for
// polynomials up to degree 31, and far below binary64 resolution for the
// smooth integrands of the tests.
template <class F>
quad integrate(F&& f, quad a, quad b, int pieces = 1) {
    static const QuadRule rule = legendre_rule(16);
    quad sum = 0;
    const quad h = (b - a) / pieces;
    for (int piece = 0; piece < pieces; ++piece) {
        const quad from = a + h * piece;
        for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
            sum += rule.weights[i] * h * f(from + h * rule.nodes[i]);
        }
    }
    return sum;
}

// C(7, k)·z^k·(1 - z)^(7-k).
inline quad bernstein(unsigned k, quad z) {
    static constexpr int binomial[8] = {1, 7, 21, 35, 35, 21, 7, 1};
    return binomial[k] * powq(z, static_cast<quad>(k)) * powq(1 - z, static_cast<quad>(7 - k));
}

// c0 + c1·x + ... + c7·x^7 with the binary64 coefficients taken exactly.
template <class Coefficients>
quad polynomial(const Coefficients& c, quad x) {
    quad v = 0;
    for (std::size_t j = c.size(); j-- > 0;) {
        v = v * x + c[j];
    }
    return v;
}

} // namespace dsp_core::testing
