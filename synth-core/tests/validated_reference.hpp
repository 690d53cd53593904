// What the validated-numerics tests of the Moment20 path share: 113-bit
// (__float128) reference arithmetic, containment of references in
// enclosures, random points inside enclosures, bit comparisons, and a
// Gauss-Legendre rule exact for the polynomial integrands the tests build.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <quadmath.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace validated_reference {

using Wide = __float128;

[[nodiscard]] inline bool contains(const dsp_core::Enclosure& e, Wide value) {
    return static_cast<Wide>(e.lower) <= value && value <= static_cast<Wide>(e.upper);
}

// A uniform value in [lo, hi].
[[nodiscard]] inline double uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// A point of the enclosure, endpoints included now and then.
[[nodiscard]] inline Wide inside(const dsp_core::Enclosure& e, std::mt19937_64& rng) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
    if (pick == 0) {
        return e.lower;
    }
    if (pick == 1) {
        return e.upper;
    }
    const Wide t = uniform(rng, 0.0, 1.0);
    const Wide value = static_cast<Wide>(e.lower) + t * (static_cast<Wide>(e.upper) - e.lower);
    return value < e.lower ? Wide(e.lower) : (value > e.upper ? Wide(e.upper) : value);
}

// Computed once: the reference loops ask for it per term, and each acosq
// costs as much as the rest of a term.
[[nodiscard]] inline Wide pi() {
    static const Wide value = acosq(Wide(-1));
    return value;
}

[[nodiscard]] inline Wide binomial(unsigned n, unsigned k) {
    Wide value = 1;
    for (unsigned i = 1; i <= k; ++i) {
        value = value * (n - k + i) / i;
    }
    return value;
}

// C(7, j) t^j (1 - t)^(7 - j).
[[nodiscard]] inline Wide bernstein(unsigned j, Wide t) {
    Wide value = binomial(7, j);
    for (unsigned i = 0; i < j; ++i) {
        value *= t;
    }
    for (unsigned i = j; i < 7; ++i) {
        value *= 1 - t;
    }
    return value;
}

struct GaussRule {
    std::vector<Wide> nodes;   // on [0, 1]
    std::vector<Wide> weights; // summing to 1
};

// The n-point Gauss-Legendre rule on [0, 1] by Newton's method on P_n in
// 113-bit arithmetic: exact (to that precision) for polynomials of degree
// 2n - 1.
[[nodiscard]] inline GaussRule gauss_rule(unsigned n) {
    GaussRule rule;
    for (unsigned i = 0; i < n; ++i) {
        Wide x = cosq(pi() * (i + Wide(0.75)) / (n + Wide(0.5)));
        Wide derivative = 0;
        for (int iteration = 0; iteration < 100; ++iteration) {
            Wide p0 = 1;
            Wide p1 = x;
            for (unsigned k = 2; k <= n; ++k) {
                const Wide p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            derivative = n * (x * p1 - p0) / (x * x - 1);
            const Wide step = p1 / derivative;
            x -= step;
            if (fabsq(step) < Wide(1e-33)) {
                break;
            }
        }
        rule.nodes.push_back((1 - x) / 2);
        rule.weights.push_back(1 / ((1 - x * x) * derivative * derivative));
    }
    return rule;
}

} // namespace validated_reference
