// The shared Taylor basis: the expansions at the ends exactly as the exact
// zeros leave them, containment of the exact Taylor coefficients over random
// sub-ranges, and the refusals.
#include <dsp_core/periodic/shared_basis.hpp>

#include "enclosure_testing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {
namespace periodic_shared_basis_test {

using dsp_core::Enclosure;
namespace taylor = dsp_core::taylor;
using namespace dsp_core::testing;

// The coefficients of s^m in C(7, k)·(t0 + s)^k·(1 - t0 - s)^(7-k).
std::array<quad, 9> exact_column(unsigned k, quad t0) {
    static constexpr int binomial[8] = {1, 7, 21, 35, 35, 21, 7, 1};
    // Starts from the constant C(7, k) and multiplies in one linear factor c0 + c1·s per pass.
    // Only p[0] is set, so the other slots hold true zeros until a pass reaches them.
    std::array<quad, 9> p{};
    p[0] = binomial[k];
    for (unsigned j = 0; j < 7; ++j) {
        // The first k passes use t0 + s and the remaining 7 - k use (1 - t0) - s. With k = 2 that
        // is two rising factors and five falling ones.
        const quad c0 = j < k ? t0 : 1 - t0;
        const quad c1 = j < k ? 1 : -1;
        std::array<quad, 9> next{};
        for (std::size_t m = 0; m < 9; ++m) {
            next[m] += p[m] * c0;
            // Seven passes reach degree 7 at most, so slot 8 stays zero. The guard keeps the write
            // for m = 8 inside the array.
            if (m + 1 < 9) {
                next[m + 1] += p[m] * c1;
            }
        }
        // The product is built in a second array because slot m + 1 still needs the old p[m + 1]
        // in the same pass.
        p = next;
    }
    return p;
}

// At t0 = 0 the first polynomial is (1 - s)^7 and the last is s^7, so the expected coefficients
// are known in closed form and most slots of the last are exact zeros.
TEST(SharedBasis, ExpansionsAtZero) {
    const taylor::BasisColumn first = *taylor::shared_basis_entry(0, 0.0, 0.0);
    const std::array<quad, 9> one_minus_s = exact_column(0, 0);
    for (std::size_t m = 0; m < 8; ++m) {
        EXPECT_TRUE(encloses(first[m], one_minus_s[m])) << m;
    }
    // Checks the reference helper itself: the s^3 coefficient of (1 - s)^7 is -C(7, 3) = -35.
    EXPECT_EQ(static_cast<double>(one_minus_s[3]), -35.0);
    // A degree 7 polynomial has no s^8 term, so this slot must be exactly zero and not merely a
    // narrow interval around it.
    EXPECT_TRUE(same_bits(first[8], {0, 0}));

    const taylor::BasisColumn last = *taylor::shared_basis_entry(7, 0.0, 0.0);
    EXPECT_TRUE(encloses(last[7], 1));
    EXPECT_GT(last[7].upper, 1.0) << "widened by its products";
    for (std::size_t m = 0; m < 9; ++m) {
        // Slot 7 is the one nonzero coefficient of s^7. The others must stay exact zeros, without
        // the widening seen in slot 7.
        if (m != 7) {
            EXPECT_TRUE(same_bits(last[m], {0, 0})) << m;
        }
    }
}

TEST(SharedBasis, HoldsTheExactCoefficientsOverTheSubRange) {
    // The fixed seed makes the trials repeat from run to run with the same standard library,
    // though the distribution's mapping may differ between libraries.
    std::mt19937_64 random(112);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 100; ++trial) {
        double a = unit(random);
        // Every third trial collapses the range to a single point, which covers a == b. Such a
        // trial draws one number instead of two, so changing the condition shifts all later
        // trials.
        double b = trial % 3 == 0 ? a : unit(random);
        if (a > b) {
            std::swap(a, b);
        }
        for (unsigned k = 0; k < 8; ++k) {
            SCOPED_TRACE(std::to_string(trial) + ", k = " + std::to_string(k));
            const std::optional<taylor::BasisColumn> column = taylor::shared_basis_entry(k, a, b);
            ASSERT_TRUE(column.has_value());
            // The overload taking an Enclosure must agree exactly with the one taking two bounds.
            EXPECT_EQ(*column, *taylor::shared_basis_entry(k, Enclosure{a, b}));
            // The exact coefficients are compared at both ends of the range and at its two third
            // points, since one column has to hold for every expansion point in [a, b].
            for (int j = 0; j <= 3; ++j) {
                const std::array<quad, 9> exact =
                    exact_column(k, a + (static_cast<quad>(b) - a) * j / 3);
                for (std::size_t m = 0; m < 9; ++m) {
                    EXPECT_TRUE(encloses((*column)[m], exact[m])) << "slot " << m;
                }
            }
        }
    }
}

TEST(SharedBasis, Refusals) {
    struct Case {
        const char* name;
        unsigned k;
        double a;
        double b;
    };
    // Each row breaks one condition: k must be below 8, and both bounds must be finite and lie
    // within [0, 1]. The limits themselves are accepted, as k = 7 and the range 0 .. 0 in the
    // first test show.
    const Case cases[] = {
        {"index 8", 8, 0.0, 0.0}, {"b above 1", 3, 0.5, up(1.0)}, {"a below 0", 3, -1e-300, 0.5},
        {"a NaN", 3, qnan, 0.5},  {"b infinite", 3, 0.5, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(taylor::shared_basis_entry(c.k, c.a, c.b).has_value());
    }
}

} // namespace periodic_shared_basis_test
} // namespace
