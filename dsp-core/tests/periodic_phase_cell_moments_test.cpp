// Bernstein Fourier moments: the exact-zero frequency, containment of the
// exact moments for points and intervals of frequency, the tolerance and term
// limit, and the refusals.
#include <dsp_core/periodic/phase_cell_moments.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include "enclosure_testing.hpp"
#include "gauss_reference.hpp"

#include <gtest/gtest.h>

namespace {
namespace periodic_phase_cell_moments_test {

using dsp_core::CellMoments;
using dsp_core::ComplexEnclosure;
using dsp_core::Enclosure;
namespace interval = dsp_core::interval;
namespace periodic = dsp_core::periodic;
using namespace dsp_core::testing;

// ∫ b_k(t)·cos(ωt) dt and ∫ b_k(t)·sin(ωt) dt over [0, 1].
quad real_moment(unsigned k, quad omega) {
    // Both factors are evaluated in quad precision, so the reference carries far less rounding
    // error than the double bounds it is later compared with.
    return integrate([&](quad t) { return bernstein(k, t) * cosq(omega * t); }, 0, 1, 32);
}
quad imaginary_moment(unsigned k, quad omega) {
    return integrate([&](quad t) { return bernstein(k, t) * sinq(omega * t); }, 0, 1, 32);
}

// Half the width of the enclosure, which is the quantity the tolerance argument limits.
double radius(Enclosure e) {
    return 0.5 * (e.upper - e.lower);
}

// At frequency 0 the cosine is 1 and the sine is 0, so each moment is just the integral of a
// degree 7 Bernstein polynomial, which is 1/(7 + 1) = 0.125 whatever k is.
TEST(PhaseCellMoments, ZeroFrequencyIsAnEighthPerMoment) {
    // A lower bound of -0.0 equals zero by value but not by bits, so it has to take the exact-zero
    // route as well.
    for (const Enclosure omega : {Enclosure{0, 0}, Enclosure{-0.0, 0}}) {
        // A positive subnormal tolerance is accepted.
        const CellMoments m = periodic::phase_cell_moments(omega, tiny);
        ASSERT_TRUE(m.moments.has_value());
        // A count of 0 shows that the result came without summing any series term.
        EXPECT_EQ(m.terms, 0U);
        for (const ComplexEnclosure& c : *m.moments) {
            // Both bounds are the same double, so even one step of outward rounding would fail
            // here.
            EXPECT_TRUE(same_bits(c.re, {0.125, 0.125}));
            EXPECT_TRUE(same_bits(c.im, {0, 0}));
        }
    }
}

// The eight Bernstein polynomials sum to 1 at every t, so the eight moments must sum to the
// integrals of cos t and sin t over [0, 1], which are sin 1 and 1 - cos 1. This checks the set as
// a whole, beside the check of each moment against quadrature.
TEST(PhaseCellMoments, UnitFrequencySumsToSineAndOneMinusCosine) {
    const CellMoments m = periodic::phase_cell_moments(1.0, 1.0, 1e-12);
    ASSERT_TRUE(m.moments.has_value());
    // The count is only bracketed, so the test holds the series to a plausible length without
    // fixing the exact stopping point.
    EXPECT_GT(m.terms, 5U);
    EXPECT_LT(m.terms, 30U);
    Enclosure real_sum{0, 0};
    Enclosure imaginary_sum{0, 0};
    for (unsigned k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const ComplexEnclosure& c = (*m.moments)[k];
        EXPECT_LE(radius(c.re), 1e-12);
        EXPECT_LE(radius(c.im), 1e-12);
        EXPECT_TRUE(encloses(c.re, real_moment(k, 1)));
        EXPECT_TRUE(encloses(c.im, imaginary_moment(k, 1)));
        // Adding enclosures gives an enclosure of the sum, so the containment checks after the
        // loop stay valid however much the widths accumulate.
        real_sum = interval::add(real_sum, c.re);
        imaginary_sum = interval::add(imaginary_sum, c.im);
    }
    EXPECT_TRUE(encloses(real_sum, sinq(1)));
    EXPECT_TRUE(encloses(imaginary_sum, 1 - cosq(1)));
}

TEST(PhaseCellMoments, EncloseEveryFrequencyOfTheEnclosure) {
    struct Case {
        double lower;
        double upper;
        double tolerance;
    };
    // The rows cover intervals across zero, points, a negative interval and a frequency that is
    // tiny but not zero. No moment exceeds 1/8 in magnitude, so a tolerance of 1.0 says little
    // about width and those rows rest on the containment checks.
    const Case cases[] = {
        // The tolerance bounds the radius of the whole enclosure, which also
        // spans how far the moments move over the frequencies.
        {0.9, 1.1, 0.05},  {-3.0, 2.0, 1.0},        {10.0, 10.0, 1e-9}, {25.0, 25.0, 1e-2},
        {-5.1, -5.0, 1.0}, {1e-300, 1e-300, 1e-12}, {0.0, 0.5, 0.1},    {1.1, 0.9, 0.05},
    };
    for (const Case& c : cases) {
        // std::to_string prints six decimals, so the 1e-300 row shows up in a failure as 0.000000.
        SCOPED_TRACE(std::to_string(c.lower) + " .. " + std::to_string(c.upper));
        const CellMoments m = periodic::phase_cell_moments(c.lower, c.upper, c.tolerance);
        ASSERT_TRUE(m.moments.has_value()) << m.terms << " terms";
        EXPECT_LE(m.terms, periodic::term_limit);
        // A reversed enclosure is used as given: its moments hold every
        // frequency between the two bounds.
        const double lo = std::min(c.lower, c.upper);
        const double hi = std::max(c.lower, c.upper);
        // Five frequencies are tried, the two ends and the quarter points: for -3 .. 2 they are
        // -3, -1.75, -0.5, 0.75 and 2.
        for (int j = 0; j <= 4; ++j) {
            // Widening hi to quad before the subtraction keeps the sample points free of double
            // rounding.
            const quad omega = lo + (static_cast<quad>(hi) - lo) * j / 4;
            for (unsigned k = 0; k < 8; ++k) {
                EXPECT_TRUE(encloses((*m.moments)[k].re, real_moment(k, omega))) << k;
                EXPECT_TRUE(encloses((*m.moments)[k].im, imaginary_moment(k, omega))) << k;
            }
        }
    }
}

// A refusal returns no moments but still reports a term count, and that count tells the kinds
// apart: 0 for arguments turned down before the series starts, 128 for a series that ran to the
// limit, and 3 for an overflow on the way.
TEST(PhaseCellMoments, Refusals) {
    struct Case {
        const char* name;
        double lower;
        double upper;
        double tolerance;
        std::uint32_t terms;
    };
    // In the last row the bounds are finite and pass the argument checks, but 1e300 squared is
    // 1e600, far above the largest double, so the refusal can only come once the series is
    // running.
    const Case cases[] = {
        {"a frequency the series cannot reach", 200, 200, 1e-12, 128},
        {"128 is out of reach too", -128, 128, 1.0, 128},
        {"tolerance 0", 1, 1, 0.0, 0},
        {"tolerance -0", 1, 1, -0.0, 0},
        {"a negative tolerance", 1, 1, -1e-3, 0},
        {"a NaN tolerance", 1, 1, qnan, 0},
        {"an infinite tolerance", 1, 1, inf, 0},
        {"an infinite frequency bound", 1, inf, 1e-3, 0},
        {"a NaN frequency bound", qnan, 1, 1e-3, 0},
        {"a term overflows at the third", 1e300, 1e300, 1e-3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CellMoments m = periodic::phase_cell_moments(c.lower, c.upper, c.tolerance);
        EXPECT_FALSE(m.moments.has_value());
        EXPECT_EQ(m.terms, c.terms);
    }
}

} // namespace periodic_phase_cell_moments_test
} // namespace
