// The shared Taylor basis and its cell, the series product, composition and
// projection (packed and portable alike), and the midpoint-radius clamp.
#include "synth/phase_reconstruction/integration/taylor/series.hpp"

#include "phase_reconstruction_testing.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace phase_reconstruction_taylor_test {

using phase_reconstruction_testing::same_bits;
namespace pr = synth_core::phase_reconstruction;
namespace taylor = synth_core::phase_reconstruction::taylor;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using pr::PhaseMixtureFailure;
using pr::TaylorBasisParameters;
using pr::TaylorSeries;
using Wide = __float128;

constexpr Enclosure zero{0.0, 0.0};
constexpr Enclosure one{1.0, 1.0};
// Without AVX2 this is false, and the packed-against-portable test then compares the portable form
// with itself.
const bool packed_available = dsp_core::cpu::features().avx2;

// Widening a double to 113 bits is exact, so the comparison adds no rounding of its own. A NaN in
// a bound or in the value makes the result false.
bool contains(const Enclosure& e, Wide value) {
    return static_cast<Wide>(e.lower) <= value && value <= static_cast<Wide>(e.upper);
}

// Exact in 113 bits for every n used here (31! has an 87-bit odd part).
Wide factorial(unsigned n) {
    Wide value = 1;
    for (unsigned i = 2; i <= n; ++i) {
        value *= i;
    }
    return value;
}

// ∫ over [0, 1] of t^n B_j(t) dt = C(7, j) (n + j)! (7 - j)! / (n + 8)!.
Wide bernstein_moment(unsigned j, unsigned n) {
    // The quotient is a binomial coefficient, a whole number, so the division is exact.
    const Wide choose = factorial(7) / (factorial(j) * factorial(7 - j));
    // For j = 0 and n = 0 this is 7! / 8! = 1/8, the area under each degree-7 Bernstein
    // polynomial.
    return choose * factorial(n + j) * factorial(7 - j) / factorial(n + 8);
}

TEST(SharedTaylorBasis, OverTheUnitIntervalItHoldsTheBernsteinMoments) {
    const auto basis = taylor::build_shared_basis({0.0, 1.0, zero, one});
    ASSERT_TRUE(basis.has_value());
    EXPECT_TRUE(contains(basis->rows[0][0], Wide(1) / 8));
    for (unsigned j = 0; j < 8; ++j) {
        for (unsigned n = 0; n < 24; ++n) {
            SCOPED_TRACE(testing::Message() << "row " << j << " entry " << n);
            const Enclosure entry = basis->rows[j][n];
            EXPECT_TRUE(contains(entry, bernstein_moment(j, n)));
            // The alternating Bernstein coefficients cancel: a few hundred
            // steps of the largest terms (about 1.1e-12 at worst, for t^0 of the middle rows).
            EXPECT_LT(entry.upper - entry.lower, 2e-12);
        }
    }
}

// x ∫ over [0, 1] of t^n B_j(a + x t) dt in 113 bits: B_j(a + x t) expanded
// as a polynomial in t, each power integrated exactly.
Wide shifted_moment(unsigned j, unsigned n, Wide a, Wide x) {
    std::array<Wide, 8> polynomial{};
    polynomial[0] = factorial(7) / (factorial(j) * factorial(7 - j));
    for (unsigned factor = 0; factor < 7; ++factor) {
        // Times (a + x t) for the first j factors, (1 - a - x t) for the rest.
        const Wide constant = factor < j ? a : 1 - a;
        const Wide slope = factor < j ? x : -x;
        // k runs downward so that polynomial[k - 1] still holds its value from before this factor;
        // going upward would apply the factor repeatedly. The first k is factor + 1, the new
        // degree, which reaches 7 on the last factor and just fills the array.
        for (unsigned k = factor + 2; k-- > 0;) {
            polynomial[k] =
                polynomial[k] * constant + (k > 0 ? polynomial[k - 1] * slope : Wide(0));
        }
    }
    Wide sum = 0;
    for (unsigned k = 0; k < 8; ++k) {
        // The power t^(n + k) integrates to 1 / (n + k + 1) over the unit interval.
        sum += polynomial[k] / (n + k + 1);
    }
    return x * sum;
}

TEST(SharedTaylorBasis, ShiftedAndScaledItHoldsTheShiftedIntegrals) {
    // With a = 1.0 the argument runs from 1 to 1.5, where 1 - a - x t is negative, so the basis
    // must also hold for the polynomials continued outside their usual interval.
    for (const double a : {0.25, 0.5, 1.0}) {
        const auto basis = taylor::build_shared_basis({a, 0.5, zero, one});
        ASSERT_TRUE(basis.has_value());
        for (unsigned j = 0; j < 8; ++j) {
            for (unsigned n = 0; n < 24; ++n) {
                SCOPED_TRACE(testing::Message() << "a " << a << " row " << j << " entry " << n);
                EXPECT_TRUE(contains(basis->rows[j][n], shifted_moment(j, n, a, Wide(0.5))));
            }
        }
    }
}

TEST(SharedTaylorBasis, AnUnusableExpansionPointFailsAndTheCellKeepsTheFailure) {
    // The expansion point must be finite and lie in 0 to 1; both finite values here are outside
    // that range.
    for (const double a : {1.5, -0.25, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(a);
        const auto basis = taylor::build_shared_basis({a, 1.0, zero, one});
        ASSERT_FALSE(basis.has_value());
        EXPECT_EQ(basis.error(), PhaseMixtureFailure::NonfiniteEnclosure);
    }
    pr::SharedTaylorBasisCell cell;
    EXPECT_FALSE(cell.filled());
    const auto& first = cell.initialize({1.5, 1.0, zero, one});
    ASSERT_FALSE(first.has_value());
    EXPECT_TRUE(cell.filled());
    // These parameters succeed on their own, but the cell keeps its first result and ignores later
    // parameters, so the earlier failure comes back.
    const auto& later = cell.initialize({0.0, 1.0, zero, one});
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error(), PhaseMixtureFailure::NonfiniteEnclosure);

    pr::SharedTaylorBasisCell good;
    // The result is copied here, not bound by reference, so the next check compares against an
    // independent snapshot and would notice the cell being rebuilt.
    const auto built = good.initialize({0.0, 1.0, zero, one});
    // Unusable parameters do no harm once the cell is filled, since they are not looked at again.
    EXPECT_EQ(good.initialize({1.5, 1.0, zero, one}), built);
    EXPECT_EQ(*built, *taylor::build_shared_basis({0.0, 1.0, zero, one}));
}

TEST(TaylorSeries, OnePlusTSquared) {
    // Both inputs are the series 1 + t, so the product is 1 + 2t + t².
    const std::array<Enclosure, 2> line{one, one};
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed);
        const TaylorSeries square = taylor::convolve(packed, line, line);
        const double coefficients[] = {1.0, 2.0, 1.0};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(contains(square[i], coefficients[i]));
            // Outward rounding may widen each coefficient, but by no more than eight steps of a
            // double at that value.
            EXPECT_LE(square[i].upper - square[i].lower,
                      8 * (interval::next_up(coefficients[i]) - coefficients[i]));
        }
        for (std::size_t i = 3; i < pr::taylor_terms; ++i) {
            // Coefficients past the product's degree must be exact zeros, not tiny intervals
            // around zero left by outward rounding.
            EXPECT_TRUE(same_bits(square[i], zero)) << i;
        }
    }
}

TEST(TaylorSeries, CompositionWithTheIdentityPolynomial) {
    std::array<Enclosure, 30> series{};
    for (std::size_t i = 0; i < series.size(); ++i) {
        // Entries 1, 5, 9 and so on are exact zeros and the rest are narrow intervals, so both
        // branches of the expected value below are used.
        series[i] = i % 4 == 1 ? zero : Enclosure{0.5 / (i + 1.0), 0.5 / (i + 1.0) + 1e-12};
    }
    // These are the coefficients of p(s) = s, so composing should return the series itself apart
    // from rounding.
    const std::array<Enclosure, 2> identity{zero, one};
    const pr::ComposedSeries composed = taylor::compose_polynomial(identity, series);
    for (std::size_t i = 0; i < pr::composition_terms; ++i) {
        SCOPED_TRACE(i);
        // Two outward products by [1, 1]: S into the power, the power into the sum.
        const Enclosure expected = interval::is_exact_zero(series[i])
                                       ? zero
                                       : interval::mul(one, interval::mul(one, series[i]));
        EXPECT_TRUE(same_bits(composed[i], expected));
    }
}

TEST(TaylorSeries, CompositionEnclosesThePolynomialOfTheSeries) {
    // p(s) = 1 - 2 s + 3 s^2 over s = 0.5 t: p(S(t)) = 1 - t + 0.75 t^2.
    const std::array<Enclosure, 3> polynomial{one, {-2.0, -2.0}, {3.0, 3.0}};
    const std::array<Enclosure, 2> series{zero, {0.5, 0.5}};
    const pr::ComposedSeries composed = taylor::compose_polynomial(polynomial, series);
    EXPECT_TRUE(contains(composed[0], 1));
    // The linear term is -2 · 0.5 = -1 and the quadratic one is 3 · 0.5² = 0.75.
    EXPECT_TRUE(contains(composed[1], -1));
    EXPECT_TRUE(contains(composed[2], Wide(0.75)));
    for (std::size_t i = 3; i < pr::composition_terms; ++i) {
        EXPECT_TRUE(same_bits(composed[i], zero)) << i;
    }
}

TEST(TaylorSeries, ProjectionIntegratesAgainstTheWeights) {
    const auto basis = taylor::build_shared_basis({0.0, 1.0, zero, one});
    ASSERT_TRUE(basis.has_value());
    TaylorSeries nothing{};
    for (const bool packed : {false, true}) {
        const pr::LaneEnclosures lanes = taylor::project_onto_basis(packed, nothing, *basis);
        for (const Enclosure& lane : lanes.lanes) {
            // The basis entries are intervals with width, yet a zero series must still give exact
            // zeros in either form.
            EXPECT_TRUE(same_bits(lane, zero));
        }
    }
    // T(t) = 1 + t: ∫ (1 + t) B_j(t) dt = 1/8 + (j + 1)/72.
    TaylorSeries line{};
    line[0] = one;
    line[1] = one;
    const pr::LaneEnclosures lanes = taylor::project_onto_basis(false, line, *basis);
    for (unsigned j = 0; j < 8; ++j) {
        // For j = 0 this is 9/72 + 1/72 = 10/72. The containment is checked on the portable form;
        // the test below holds the packed form to the same bits.
        EXPECT_TRUE(contains(lanes.lanes[j], Wide(1) / 8 + Wide(j + 1) / 72)) << j;
    }
}

TEST(TaylorSeries, PackedAndPortableFormsGiveTheSameEnclosures) {
    // The fixed seed gives the same series on every run, so a failing round can be repeated.
    std::mt19937_64 random(104);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    const auto random_series = [&](std::size_t n) {
        std::vector<Enclosure> series(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = value(random);
            // Every third entry is an exact zero, which mixes the zero case in among the ordinary
            // ones. The absolute value keeps the upper bound at or above the lower, so each entry
            // is a valid interval.
            series[i] = i % 3 == 2 ? zero : Enclosure{v, v + std::abs(value(random)) * 1e-9};
        }
        return series;
    };
    for (int round = 0; round < 50; ++round) {
        // The lengths vary from 5 to 24 and from 3 to 24 and get out of step after 20 rounds,
        // which covers lengths that do not fill whole packed vectors.
        const auto a = random_series(5 + round % 20);
        const auto b = random_series(3 + round % 22);
        const TaylorSeries x = taylor::convolve(false, a, b);
        const TaylorSeries y = taylor::convolve(packed_available, a, b);
        for (std::size_t i = 0; i < pr::taylor_terms; ++i) {
            ASSERT_TRUE(same_bits(x[i], y[i])) << round << " " << i;
        }
        // Halving a magnitude of at most 2 keeps the expansion point within 0 to 1, which the
        // build requires. Braced values are evaluated left to right, so the two random draws keep
        // a fixed order.
        const auto basis = taylor::build_shared_basis(
            {std::abs(value(random)) / 2.0, value(random), {-0.5, -0.25}, {0.25, 0.5}});
        ASSERT_TRUE(basis.has_value());
        const pr::LaneEnclosures p = taylor::project_onto_basis(false, x, *basis);
        const pr::LaneEnclosures q = taylor::project_onto_basis(packed_available, x, *basis);
        for (std::size_t j = 0; j < pr::lane_count; ++j) {
            ASSERT_TRUE(same_bits(p.lanes[j], q.lanes[j])) << round << " " << j;
        }
    }
}

TEST(MidpointRadius, ClampedIntoTheUnitRange) {
    // The interval is a deviation around the centre 0.9. The lower end is 0.4, stepped outward
    // once; the upper would be 1.4 and is cut to exactly 1.
    const Enclosure clamped = pr::midpoint_radius::clamped({-0.5, 0.5}, 0.9);
    EXPECT_TRUE(same_bits(clamped.lower, interval::next_down(0.9 - 0.5)));
    EXPECT_EQ(clamped.upper, 1.0);
    // A NaN centre says nothing about the value, so the result is the whole range from -1 to 1.
    EXPECT_EQ(pr::midpoint_radius::clamped({-0.5, 0.5}, std::numeric_limits<double>::quiet_NaN()),
              (Enclosure{-1.0, 1.0}));
    EXPECT_EQ(pr::midpoint_radius::clamped({-3.0, 3.0}, 0.0), (Enclosure{-1.0, 1.0}));
}

TEST(TaylorSeries, NothingAllocates) {
    const std::array<Enclosure, 3> series{one, {0.5, 0.5}, {0.25, 0.25}};
    const auto allocations = base_core::testing::allocations_in([&] {
        pr::SharedTaylorBasisCell cell;
        // The basis is built inside the counted region, so its storage must be part of the cell.
        // The expansion point 0.5 is valid, which is what permits the dereference below.
        const auto& basis = cell.initialize({0.5, 0.5, zero, one});
        const TaylorSeries product = taylor::convolve(packed_available, series, series);
        (void)taylor::compose_polynomial(series, product);
        (void)taylor::project_onto_basis(packed_available, product, *basis);
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace phase_reconstruction_taylor_test
