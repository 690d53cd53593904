// Cauchy bounds of phase components: refusals and trivial cases in order, the
// exponential bound, the phase-plan cache's reuse and round robin, and
// containment of the true remainder of random components computed in 113-bit
// arithmetic.
#include <dsp_core/cauchy/bounds.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include "enclosure_testing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {
namespace cauchy_bounds_test {

using dsp_core::CauchyBound;
using dsp_core::CauchyPlan;
using dsp_core::Enclosure;
using dsp_core::PhasePlanCache;
using dsp_core::PowerCache;
namespace cauchy = dsp_core::cauchy;
using namespace dsp_core::testing;
using Coefficients = std::vector<Enclosure>;
using Factors = std::vector<std::span<const Enclosure>>;

// Each value becomes an enclosure of zero width, so the inputs themselves bring no uncertainty
// into the bounds.
Coefficients points(std::initializer_list<double> values) {
    Coefficients out;
    for (const double v : values) {
        out.push_back({v, v});
    }
    return out;
}

// c0 + t^degree.
Coefficients monomial_factor(std::size_t degree) {
    // The entries between the two ones stay exact zeros. Degree 12 takes 13 entries, within the
    // row limit of 20.
    Coefficients out(degree + 1, Enclosure{0, 0});
    out[0] = {1, 1};
    out[degree] = {1, 1};
    return out;
}

// Most refused rows spoil one argument of an otherwise usable call, so the row's name points at
// the check that failed. The later rows expect a found bound of exactly 0, where no remainder is
// left.
TEST(CauchyBounds, RefusalsAndTrivialCasesInOrder) {
    const Coefficients phase = points({0.3, 0.2, -0.1, 0.05});
    const Coefficients factor = points({1.0, 0.5, 0.25});
    // Only one end of one enclosure is spoilt, here and in the NaN factor below, so a check that
    // looks at a single end or at the first entry alone would be caught.
    Coefficients infinite_phase = phase;
    infinite_phase[2].upper = inf;
    const Coefficients long_factor(21, Enclosure{0.1, 0.1});
    const Coefficients long_phase(21, Enclosure{0.1, 0.1});
    const Coefficients zeros(5, Enclosure{0, 0});
    // A factor row holds at most 20 entries, so degree 23 is two factors.
    const Coefficients degree_12 = monomial_factor(12);
    const Coefficients degree_11 = monomial_factor(11);
    // Two factors of degree 12 reach t^24, one power more than the 12 + 11 = 23 of the pair above.
    // That is the step from a remainder of exactly zero to one that must be searched for.
    const Coefficients degree_24_a = monomial_factor(12);
    const Coefficients degree_24_b = monomial_factor(12);
    Coefficients nan_factor = factor;
    nan_factor[1].lower = qnan;
    const Coefficients empty;
    const CauchyPlan plan;
    CauchyPlan terms_65 = plan;
    terms_65.terms = 65;
    CauchyPlan terms_0 = plan;
    terms_0.terms = 0;
    // The table holds pointers to the phases and spans over the factors, not copies, so the
    // vectors above must outlive it.
    struct Case {
        const char* name;
        const Coefficients* phase;
        Factors factors;
        std::uint64_t n;
        CauchyPlan plan;
        double c;
        double x;
        CauchyBound expected;
    };
    const CauchyBound refused{false, 0.0};
    const CauchyBound zero{true, 0.0};
    // The row that joins 65 terms with c = 0 fixes the order: the refusal wins over the zero
    // bound. Minus zero counts as zero, whereas -1 is refused. 2^53 + 1 is the first integer that
    // a double cannot hold.
    const Case cases[] = {
        {"no phase coefficient", &empty, {factor}, 3, plan, 1, 0.5, refused},
        {"21 phase coefficients", &long_phase, {factor}, 3, plan, 1, 0.5, refused},
        {"no factor", &phase, {}, 3, plan, 1, 0.5, refused},
        {"four factors", &phase, {factor, factor, factor, factor}, 3, plan, 1, 0.5, refused},
        {"an infinite phase bound", &infinite_phase, {factor}, 3, plan, 1, 0.5, refused},
        {"a factor of 21 entries", &phase, {long_factor}, 3, plan, 1, 0.5, refused},
        {"an empty factor", &phase, {empty}, 3, plan, 1, 0.5, refused},
        {"a NaN factor bound", &phase, {nan_factor}, 3, plan, 1, 0.5, refused},
        {"c NaN", &phase, {factor}, 3, plan, qnan, 0.5, refused},
        {"c negative", &phase, {factor}, 3, plan, -1, 0.5, refused},
        {"c infinite", &phase, {factor}, 3, plan, inf, 0.5, refused},
        {"N = 2^53 + 1", &phase, {factor}, (std::uint64_t{1} << 53) + 1, plan, 1, 0.5, refused},
        {"x negative", &phase, {factor}, 3, plan, 1, -0.5, refused},
        {"x infinite", &phase, {factor}, 3, plan, 1, inf, refused},
        {"terms 65", &phase, {factor}, 3, terms_65, 1, 0.5, refused},
        {"terms 0", &phase, {factor}, 3, terms_0, 1, 0.5, refused},
        {"x = 2^30", &phase, {factor}, 3, plan, 1, 0x1p30, refused},
        {"refusals come before c = 0", &phase, {factor}, 3, terms_65, 0, 0.5, refused},
        {"c = 0", &phase, {factor}, 3, plan, 0, 0.5, zero},
        {"c = -0", &phase, {factor}, 3, plan, -0.0, 0.5, zero},
        {"x = 0", &phase, {factor}, 3, plan, 1, 0.0, zero},
        {"a factor of exact zeros", &phase, {factor, zeros}, 3, plan, 1, 0.5, zero},
        {"N = 0, factor degrees adding to 23",
         &phase,
         {degree_12, degree_11},
         0,
         plan,
         1,
         0.5,
         zero},
        {"a constant phase, factor degrees adding to 23",
         &zeros,
         {degree_12, degree_11},
         7,
         plan,
         1,
         0.5,
         zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cauchy::bounds(*c.phase, c.factors, c.n, c.plan, c.c, c.x), c.expected);
    }
    // The phase is not constant here, but N = 0 removes the exponential, so the remainder comes
    // from the factors alone and its bound must be positive.
    const CauchyBound searched =
        cauchy::bounds(phase, Factors{degree_24_a, degree_24_b}, 0, plan, 1, 0.5);
    EXPECT_TRUE(searched.found) << "N = 0 with factor degrees adding to 24: the search runs";
    EXPECT_GT(searched.bound, 0.0);
}

// Checks three things: the result is never below the true exponential, it is not much above it,
// and arguments outside the domain give no value.
TEST(CauchyBounds, ExponentialUpperBound) {
    EXPECT_EQ(cauchy::exp_upper(0.0), std::optional<double>(1.0));
    const double e = *cauchy::exp_upper(1.0);
    EXPECT_GE(static_cast<quad>(e), expq(1));
    // The literal is the double just below e, so an upper bound has to be strictly greater.
    EXPECT_GT(e, 2.718281828459045);
    // Four halvings and four upward squarings: a few hundred units above e.
    EXPECT_LT(static_cast<quad>(e), expq(1) * (1 + static_cast<quad>(1e-12))) << text(e);
    // exp(710) already exceeds the largest double, whose logarithm is about 709.78. The domain
    // starts at 0 exactly: even the tiniest negative argument is refused.
    for (const double y : {710.0, 1024.5, -1.0, -tiny, qnan, inf}) {
        SCOPED_TRACE(y);
        EXPECT_FALSE(cauchy::exp_upper(y).has_value());
    }
    std::mt19937_64 random(106);
    std::uniform_real_distribution<double> exponent(0.0, 700.0);
    for (int trial = 0; trial < 200; ++trial) {
        // The first five trials take 1/16, 1/32, down to 1/256, small arguments that the uniform
        // draw from 0 to 700 would hardly ever hit.
        const double y = trial < 5 ? std::ldexp(1.0, -trial) / 16 : exponent(random);
        SCOPED_TRACE(y);
        const std::optional<double> bound = cauchy::exp_upper(y);
        ASSERT_TRUE(bound.has_value());
        // Up to 14 upward squarings multiply the series' relative excess by 2^14.
        const quad exact = expq(y);
        EXPECT_TRUE(static_cast<quad>(*bound) >= exact) << text(*bound) << " below " << text(exact);
        // One unit of relative excess, 2^-52, grows to about 3.6e-12 after 14 squarings, so 1e-10
        // leaves room for some 27 such units before the last rounding steps.
        EXPECT_TRUE(static_cast<quad>(*bound) < exact * (1 + static_cast<quad>(1e-10)))
            << text(*bound) << " far above " << text(exact);
    }
}

// The first part compares bounds bit for bit with and without caches. The second drives single
// radii through one cache to follow which slot each of them lands in.
TEST(CauchyBounds, ThePlanCacheGivesTheSameBoundsAndReusesItsSlots) {
    const Coefficients phase = points({0.1, 0.7, -0.2, 0.05, 0.01});
    const Coefficients factor = points({1.0, 0.3, 0.1, 0.02, 0.004});
    const Factors factors{factor};
    for (const std::uint64_t n : {1U, 3U, 40U}) {
        SCOPED_TRACE(n);
        PhasePlanCache cache(phase);
        PowerCache powers;
        // The fields are the phase cache, the key its exponents are stored under, the number of
        // terms and the power cache. The key is n here, so every n has its own.
        const CauchyPlan cached{&cache, n, 24, &powers};
        const CauchyBound direct =
            cauchy::bounds(phase, factors, n, CauchyPlan{nullptr, n, 24, nullptr}, 2.0, 0.3);
        const CauchyBound first = cauchy::bounds(phase, factors, n, cached, 2.0, 0.3);
        // The second call meets caches already filled by the first, so equal bits show that stored
        // values replace the computation without changing it.
        const CauchyBound second = cauchy::bounds(phase, factors, n, cached, 2.0, 0.3);
        ASSERT_TRUE(direct.found);
        EXPECT_EQ(bits(first.bound), bits(direct.bound));
        EXPECT_EQ(bits(second.bound), bits(direct.bound));
        EXPECT_EQ(cache.slot(0).state, PhasePlanCache::SlotState::MajorantAndExponent);
        EXPECT_EQ(cache.slot(0).frequency_key, n);
    }

    // Six power-of-two radii: the sixth replaces the slot filled first.
    PhasePlanCache cache(phase);
    const CauchyPlan plan{&cache, 5, 24, nullptr};
    // The rows of magnitudes are prepared once, which lets bound_at_radius be called directly with
    // chosen radii instead of those a search would pick.
    const cauchy::Row a = cauchy::magnitudes(phase);
    const cauchy::FactorRows rows = cauchy::factor_magnitudes(factors);
    const Enclosure omega{1.0, 1.1};
    // All five radii lie above x = 0.5, as the bound requires. They fill slots 0 to 4, after which
    // the round robin points at slot 0 again.
    for (const double rho : {1.0, 2.0, 4.0, 8.0, 16.0}) {
        (void)cauchy::bound_at_radius(a, rows, 1, omega, 1.0, 0.5, rho, plan);
    }
    EXPECT_EQ(cache.slot(0).radius, 1.0);
    EXPECT_EQ(cache.next_slot(), 0U);
    (void)cauchy::bound_at_radius(a, rows, 1, omega, 1.0, 0.5, 3.0, plan);
    EXPECT_EQ(cache.next_slot(), 0U) << "a radius that is no power of two is not kept";
    (void)cauchy::bound_at_radius(a, rows, 1, omega, 1.0, 0.5, 32.0, plan);
    // Radius 32 has overwritten radius 1 in slot 0, slot 1 still holds 2, and the next replacement
    // will hit slot 1.
    EXPECT_EQ(cache.slot(0).radius, 32.0);
    EXPECT_EQ(cache.slot(1).radius, 2.0);
    EXPECT_EQ(cache.next_slot(), 1U);
    // Another key recomputes the exponential bound and keeps it under the new
    // key.
    const CauchyPlan other_key{&cache, 6, 24, nullptr};
    // Radius 2 is still in slot 1 but was stored under key 5. The call with key 6 has to find the
    // slot by its radius and renew only what depends on the key.
    const std::optional<double> at_two =
        cauchy::bound_at_radius(a, rows, 1, omega, 1.0, 0.5, 2.0, other_key);
    EXPECT_EQ(cache.slot(1).frequency_key, 6U);
    // The same call without a cache is the reference: a stale exponential left from the old key
    // would show up as a different bound if the key alone were updated.
    EXPECT_EQ(at_two, cauchy::bound_at_radius(a, rows, 1, omega, 1.0, 0.5, 2.0,
                                              CauchyPlan{nullptr, 6, 24, nullptr}));
    // Here rho equals x, so the ratio x/rho is 1 and its powers do not shrink.
    EXPECT_FALSE(cauchy::bound_at_radius(a, rows, 1, omega, 1.0, 0.5, 0.5, plan).has_value())
        << "a radius not above x";
}

// Complex numbers in 113-bit arithmetic.
struct C {
    // Both parts default to zero, so a value declared without an initializer can serve as an empty
    // sum.
    quad re = 0;
    quad im = 0;
};
C operator*(C a, C b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
C operator+(C a, C b) {
    return {a.re + b.re, a.im + b.im};
}
quad modulus(C a) {
    return sqrtq(a.re * a.re + a.im * a.im);
}

// Expands c·F(t)·exp(iω(A(t) - a_0)) as a power series independently of the library and sums its
// terms from t^24 on. Dropping a_0 removes only a factor of modulus 1 for real a_0, so the size of
// the remainder is unchanged.
TEST(CauchyBounds, BoundTheTrueRemainderOfRandomComponents) {
    std::mt19937_64 random(2453);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr std::size_t terms = 24;
    // The tail is summed over the powers 24 to 139; with the shrinking coefficients and small x,
    // this prefix stands in for the infinite series.
    constexpr std::size_t series_length = 140;
    for (int trial = 0; trial < 30; ++trial) {
        // The draw gives 2 to 7 coefficients, so there is always a linear entry and the phase is
        // not just a constant.
        const std::size_t phase_length = 2 + static_cast<std::size_t>(unit(random) * 6);
        Coefficients phase;
        std::vector<quad> a;
        for (std::size_t k = 0; k < phase_length; ++k) {
            // Coefficient k shrinks like 4^-k, and those of the factor below like 2^-k. Each drawn
            // value goes unchanged into both the enclosure and the 113-bit copy, so the two sides
            // describe the same function.
            const double v = value(random) * std::ldexp(1.0, -2 * static_cast<int>(k));
            phase.push_back({v, v});
            a.push_back(v);
        }
        Coefficients factor;
        std::vector<quad> f;
        for (std::size_t k = 0; k < 6; ++k) {
            const double v = value(random) * std::ldexp(1.0, -static_cast<int>(k));
            factor.push_back({v, v});
            f.push_back(v);
        }
        const std::uint64_t n = 1 + static_cast<std::uint64_t>(unit(random) * 3);
        const double c = 0.5 + unit(random);
        const double x = 0.05 + 0.3 * unit(random);
        const CauchyBound b =
            cauchy::bounds(phase, Factors{factor}, n, CauchyPlan{nullptr, n, terms, nullptr}, c, x);
        SCOPED_TRACE(trial);
        ASSERT_TRUE(b.found);

        // exp(iω(A(t) - a_0)) by its series: k·E_k = iω Σ_j j·a_j·E_(k-j).
        const quad omega = 2 * quad_pi() * n;
        std::vector<C> e(series_length);
        // The exponent has no constant term once a_0 is subtracted, so the series starts at exp(0)
        // = 1.
        e[0] = {1, 0};
        // Follows from E' = iω·A'·E by comparing powers of t. Each entry needs only earlier ones;
        // the first is E_1 = iω·a_1.
        for (std::size_t k = 1; k < series_length; ++k) {
            C sum;
            for (std::size_t j = 1; j < a.size() && j <= k; ++j) {
                sum = sum + C{j * a[j], 0} * e[k - j];
            }
            e[k] = C{0, omega / k} * sum;
        }
        std::vector<C> g(series_length);
        // The product with the factor is a convolution; c is multiplied in here, so g holds the
        // coefficients of the whole component.
        for (std::size_t k = 0; k < series_length; ++k) {
            for (std::size_t j = 0; j < f.size() && j <= k; ++j) {
                g[k] = g[k] + C{c * f[j], 0} * e[k - j];
            }
        }
        // The bound must hold on the whole disc |t| <= x, so points are taken on the real axis and
        // on a line at 60 degrees. Negative s gives the opposite ray, and s = ±4 reaches the rim.
        for (int s = -4; s <= 4; ++s) {
            for (const quad angle : {static_cast<quad>(0), quad_pi() / 3}) {
                const quad radius = static_cast<quad>(x) * s / 4;
                const C t{radius * cosq(angle), radius * sinq(angle)};
                C power{1, 0};
                C tail;
                // The loop starts at k = 0 although only later terms are added, because power has
                // to be multiplied up to t^24 first.
                for (std::size_t k = 0; k < series_length; ++k) {
                    if (k >= terms) {
                        tail = tail + g[k] * power;
                    }
                    power = power * t;
                }
                EXPECT_LE(modulus(tail), static_cast<quad>(b.bound)) << text(modulus(tail));
            }
        }
    }
}

} // namespace cauchy_bounds_test
} // namespace
