// The Taylor remainder bound: refusals and exact shortcuts, the starting and
// candidate radii, the power cache, and containment of the true remainder of
// random composites computed in 113-bit arithmetic.
#include <dsp_core/cell_taylor/bounds.hpp>
#include <dsp_core/cell_taylor/remainder.hpp>

#include "cell_taylor/radius_search.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include "cell_taylor_testing.hpp"
#include "enclosure_testing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {
namespace cell_taylor_remainder_test {

using dsp_core::Enclosure;
using dsp_core::FrameCell;
using dsp_core::PowerCache;
using dsp_core::RemainderBound;
namespace cell_taylor = dsp_core::cell_taylor;
namespace detail = dsp_core::cell_taylor::detail;
using cell_taylor::Outer;
using cell_taylor::Series;
using namespace dsp_core::testing;

// Powers that are not listed stay exact zeros, which is what the degree shortcuts of the bound
// rely on.
Series series(std::initializer_list<std::pair<std::size_t, double>> entries) {
    Series s{};
    for (const auto& [k, v] : entries) {
        s[k] = {v, v};
    }
    return s;
}

// All eight coefficients are nonzero, so as the outer function A this cell has the full degree 7.
const Outer full_cell = *cell_taylor::bounds(FrameCell{{1, -2, 3, -4, 5, -6, 7, -8}}, 0.25, 0.5);

// Refused and exact results both carry a bound of 0 and no evaluations; found alone tells them
// apart.
TEST(TaylorRemainder, RefusalsAndExactShortcuts) {
    const Series b1 = series({{1, 0.5}});
    const Series constant = series({{0, 2.0}});
    // Degree 19 inside a degree 7 cell gives far more than 23, so no shortcut can answer the
    // refusal rows that use this series. Their result must come from the input check.
    const Series steep = series({{1, 1.0}, {19, 1.0}});
    Series bad_b0 = b1;
    // The enclosure contains zero but is not exactly zero, and that is already a refusal. With B_1
    // only, the degree shortcut would otherwise have reported an exact result.
    bad_b0[0] = {0.0, 1e-300};
    Series nan_factor = constant;
    nan_factor[7] = {qnan, 1.0};
    Outer nan_a = full_cell;
    nan_a[2].upper = qnan;
    Series inf_b = b1;
    inf_b[4] = {0, inf};
    const std::vector<Series> one{constant};
    const std::vector<Series> four(4, constant);
    const std::vector<Series> none;
    const std::vector<Series> zero_factor{constant, Series{}};
    struct Case {
        const char* name;
        Outer a;
        Series b;
        std::vector<Series> factors;
        double x;
        RemainderBound expected;
    };
    const RemainderBound refused{false, 0.0, 0};
    const RemainderBound exact{true, 0.0, 0};
    // In the last row A has degree 7, B has degree 3 and the factor degree 2, so the composite
    // reaches 7·3 + 2 = 23, the highest power that still leaves no remainder.
    const Case cases[] = {
        {"B_0 not exact zero", full_cell, bad_b0, one, 0.5, refused},
        {"four factors", full_cell, steep, four, 0.5, refused},
        {"no factor", full_cell, steep, none, 0.5, refused},
        {"a NaN in A", nan_a, steep, one, 0.5, refused},
        {"an infinity in B", full_cell, inf_b, one, 0.5, refused},
        {"a NaN factor", full_cell, steep, {nan_factor}, 0.5, refused},
        {"x zero", full_cell, steep, one, 0.0, refused},
        {"x minus zero", full_cell, steep, one, -0.0, refused},
        {"x negative", full_cell, steep, one, -1.0, refused},
        {"x NaN", full_cell, steep, one, qnan, refused},
        {"x infinite", full_cell, steep, one, inf, refused},
        {"x = 2^30", full_cell, steep, one, 0x1p30, refused},
        {"A all zeros", Outer{}, steep, one, 0.5, exact},
        {"a factor all zeros", full_cell, steep, zero_factor, 0.5, exact},
        {"a full cell, B_1 only, a constant factor: degree 7", full_cell, b1, one, 0.5, exact},
        {"degree 23 exactly", full_cell, series({{3, 0.1}}), {series({{2, 1.0}})}, 0.5, exact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cell_taylor::remainder_bound(c.a, c.b, c.factors, nullptr, c.x), c.expected);
    }
}

TEST(TaylorRemainder, StartingAndCandidateRadii) {
    struct Start {
        double x;
        std::optional<double> rho0;
    };
    // The start is the smallest power of two that is at least 1 and strictly above x, so 1 gives 2
    // and 4 gives 8. At 2^30 there is none left in range.
    const Start starts[] = {{tiny, 1.0},
                            {0.75, 1.0},
                            {1.0, 2.0},
                            {3.0, 4.0},
                            {4.0, 8.0},
                            {down(0x1p30), 0x1p30},
                            {0x1p30, std::nullopt},
                            {qnan, std::nullopt}};
    for (const Start& s : starts) {
        SCOPED_TRACE(s.x);
        EXPECT_EQ(detail::starting_radius(s.x), s.rho0);
    }
    struct Pick {
        double rho0;
        double rho_star;
        std::vector<double> radii;
    };
    // The expected lists follow rho0, then rho_star times 1/2, 1, 2 and 4, without repeats,
    // without values below rho0 and with none above 2^30. For (1, 8) this gives 1, 4, 8, 16, 32;
    // for (1, 2) the half is 1 again and is listed once.
    const Pick picks[] = {
        {1, 1, {1, 2, 4}},  {1, 2, {1, 2, 4, 8}},       {1, 8, {1, 4, 8, 16, 32}},
        {4, 4, {4, 8, 16}}, {0x1p30, 0x1p30, {0x1p30}}, {1, 0x1p29, {1, 0x1p28, 0x1p29, 0x1p30}},
    };
    for (const Pick& p : picks) {
        SCOPED_TRACE(std::to_string(p.rho0) + ", " + std::to_string(p.rho_star));
        const detail::Candidates c = detail::candidate_radii(p.rho0, p.rho_star);
        // Only the first count entries are valid candidates, so the rest of the storage is left
        // out of the comparison.
        EXPECT_EQ(std::vector<double>(c.radii.begin(), c.radii.begin() + c.count), p.radii);
    }
}

// The number of evaluations equals the number of candidate radii tried, which makes the outcome of
// the slope search visible from outside.
TEST(TaylorRemainder, EvaluationCountsFollowTheSlopeSearch) {
    // Linear A of B = t/2 + t^19 times 1 + t^19: the log-log slope at s = 2 is
    // about 19 + 19, above 24, so the search stops at once and the candidates
    // are 1, 2 and 4.
    const Outer linear{{{0, 0}, {1, 1}}};
    const Series b = series({{1, 0.5}, {19, 1.0}});
    const std::vector<Series> factors{series({{0, 1.0}, {19, 1.0}})};
    const RemainderBound steep = cell_taylor::remainder_bound(linear, b, factors, nullptr, 0.75);
    EXPECT_EQ(steep.evaluations, 3U);
    EXPECT_TRUE(steep.found);
    // The largest x below the limit starts at radius 2^30, and the cap leaves no other candidate.
    const RemainderBound edge =
        cell_taylor::remainder_bound(linear, b, factors, nullptr, down(0x1p30));
    EXPECT_EQ(edge.evaluations, 1U) << "every candidate is 2^30";
    EXPECT_FALSE(edge.found) << "x/2^30 is not below 1 once rounded outward";
    // With x equal to rho the ratio q is 1, so a geometric tail has no finite sum and no bound can
    // be given.
    EXPECT_FALSE(cell_taylor::remainder_at_radius({1}, {0, 1}, {}, 1, nullptr, 4.0, 4.0))
        << "q = 1";
}

// Runs the same composite without a cache, with an empty one and with a filled one. All three
// results must agree in every compared field.
TEST(TaylorRemainder, ThePowerCacheServesOneX) {
    const Series b = series({{1, 0.4}, {2, 0.3}, {5, 0.2}});
    const std::vector<Series> factors{series({{0, 1.0}, {3, 0.5}, {9, 0.25}})};
    PowerCache cache;
    const RemainderBound direct = cell_taylor::remainder_bound(full_cell, b, factors, nullptr, 0.3);
    const RemainderBound first = cell_taylor::remainder_bound(full_cell, b, factors, &cache, 0.3);
    const RemainderBound again = cell_taylor::remainder_bound(full_cell, b, factors, &cache, 0.3);
    ASSERT_TRUE(direct.found);
    EXPECT_EQ(first, direct);
    EXPECT_EQ(again, direct);
    EXPECT_TRUE(cache.keyed);
    EXPECT_EQ(bits(cache.key), bits(0.3));
    EXPECT_TRUE(cache.entries[0].has_value()) << "radius 1 was evaluated";
    // The entry for radius 1 is the 24th power of the enclosure of x/1, compared bit for bit, so
    // the cache keeps the very value that direct computation yields.
    EXPECT_TRUE(same_bits(*cache.entries[0],
                          cell_taylor::power(dsp_core::interval::div({0.3, 0.3}, {1.0, 1.0}), 24)));
    // Another x bypasses the cache and leaves it as it was.
    const auto before = cache.entries;
    const RemainderBound other = cell_taylor::remainder_bound(full_cell, b, factors, &cache, 0.2);
    EXPECT_EQ(other, cell_taylor::remainder_bound(full_cell, b, factors, nullptr, 0.2));
    EXPECT_EQ(bits(cache.key), bits(0.3));
    EXPECT_EQ(cache.entries, before);
}

// A polynomial in 113-bit arithmetic, lowest coefficient first.
using Poly = std::vector<quad>;

// Plain convolution of the coefficients. Both polynomials need at least one entry, since the size
// f + g - 1 is unsigned.
Poly multiply(const Poly& f, const Poly& g) {
    Poly out(f.size() + g.size() - 1, 0);
    for (std::size_t i = 0; i < f.size(); ++i) {
        for (std::size_t j = 0; j < g.size(); ++j) {
            out[i + j] += f[i] * g[j];
        }
    }
    return out;
}

// Horner's rule from the highest coefficient down. The decrement inside the condition lets the
// unsigned index reach 0 and then stop; an empty polynomial gives 0.
quad evaluate(const Poly& p, quad t) {
    quad v = 0;
    for (std::size_t k = p.size(); k-- > 0;) {
        v = v * t + p[k];
    }
    return v;
}

// Builds the full polynomial A(B(t))·C(t) in 113-bit arithmetic, takes away its first 24
// coefficients and compares what is left with the bound at points across [-x, x].
TEST(TaylorRemainder, BoundsTheTrueRemainderOfRandomComposites) {
    std::mt19937_64 random(24);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int found = 0;
    for (int trial = 0; trial < 40; ++trial) {
        FrameCell cell;
        for (double& c : cell.coefficients) {
            c = 3 * value(random);
        }
        const double u = unit(random);
        // The range is the single point u, so that A encloses the coefficients of one definite
        // polynomial, which is computed again below as the reference.
        const Outer a = *cell_taylor::bounds(cell, u, u);
        Series b{};
        Series c{};
        Poly bq(20, 0);
        Poly cq(20, 0);
        for (std::size_t k = 0; k < 20; ++k) {
            const double scale = std::ldexp(1.0, -static_cast<int>(k));
            // B_0 must stay an exact zero, or remainder_bound would refuse the input.
            if (k > 0) {
                // The product is computed as a double before it is stored, so casting it back
                // loses nothing and the enclosure is exactly the reference coefficient.
                bq[k] = value(random) * scale;
                b[k] = {static_cast<double>(bq[k]), static_cast<double>(bq[k])};
            }
            cq[k] = value(random) * scale;
            c[k] = {static_cast<double>(cq[k]), static_cast<double>(cq[k])};
        }
        // The exact A: the cell's Taylor coefficients at u.
        Poly aq(8, 0);
        for (std::size_t j = 0; j < 8; ++j) {
            aq[j] = taylor_coefficient(cell, j, u);
        }
        // Horner's rule on polynomials: start with a_7, then multiply by B and add the next lower
        // coefficient to the constant term. Seven steps give degree 7·19 = 133, and the factor
        // raises it to 152.
        Poly composite{aq[7]};
        for (std::size_t k = 7; k-- > 0;) {
            composite = multiply(composite, bq);
            composite[0] += aq[k];
        }
        const Poly f = multiply(composite, cq);
        const double x = 0.25 + 0.5 * unit(random);
        const std::vector<Series> factors{c};
        const RemainderBound r = cell_taylor::remainder_bound(a, b, factors, nullptr, x);
        SCOPED_TRACE(trial);
        ASSERT_TRUE(r.found);
        ++found;
        // Nine points from -x to x, with both ends, where the highest powers weigh most.
        for (int k = -4; k <= 4; ++k) {
            const quad t = static_cast<quad>(x) * k / 4;
            const Poly head(f.begin(), f.begin() + 24);
            // The remainder is the difference of two nearly equal values when t is small, which is
            // why it is formed in 113-bit arithmetic.
            const quad remainder = evaluate(f, t) - evaluate(head, t);
            EXPECT_LE(fabsq(remainder), static_cast<quad>(r.bound)) << text(remainder);
        }
    }
    EXPECT_EQ(found, 40);
}

} // namespace cell_taylor_remainder_test
} // namespace
