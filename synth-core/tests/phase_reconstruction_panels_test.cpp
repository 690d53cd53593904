// Panel enclosures: the tolerance shares, the model allowance, the Bernstein
// integrals of a panel, its centred time, the channels over it and the
// trajectory of the moving wavetable over it.
#include "synth/phase_reconstruction/integration/mixture/panel_time.hpp"
#include "synth/phase_reconstruction/integration/mixture/panels.hpp"

#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace phase_reconstruction_panels_test {

using phase_reconstruction_testing::same_bits;
using validated_reference::contains;
using validated_reference::Wide;
namespace pr = synth_core::phase_reconstruction;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// Both ends are positive zeros. The same_bits comparisons against it therefore also reject a
// result of -0.0.
constexpr Enclosure zero{0.0, 0.0};

// The boundary takes the given fraction of the tolerance and is divided again among the panels,
// and the stable part takes the rest: 3.75e-7 × 0.25 = 9.375e-8, that over 64 is 1.46484375e-9,
// and 2.8125e-7 remains.
TEST(ToleranceShares, SplitTheDefaultTolerance) {
    const std::optional<pr::ToleranceShares> shares =
        pr::mixture::enclose_positive_scales(3.75e-7, 0.25, 64);
    ASSERT_TRUE(shares);
    EXPECT_NEAR(shares->stable, 2.8125e-7, 1e-21);
    EXPECT_NEAR(shares->boundary, 9.375e-8, 1e-21);
    EXPECT_NEAR(shares->per_panel, 1.46484375e-9, 1e-23);
    // Each is a lower bound of its exact share of the binary64 tolerance.
    const Wide tau = 3.75e-7;
    // The shares have to be rounded down, since shares rounded up could add to more than the
    // tolerance. The products on the right fit exactly in the wide type, so these comparisons have
    // no rounding of their own.
    EXPECT_LE(Wide(shares->stable), tau * Wide(0.75));
    EXPECT_LE(Wide(shares->boundary), tau * Wide(0.25));
    EXPECT_LE(Wide(shares->per_panel), Wide(shares->boundary) / 64);
}

TEST(ToleranceShares, RefuseSharesThatAreNotPositive) {
    struct Case {
        const char* name;
        double tolerance;
        double fraction;
        std::uint32_t limit;
    };
    // A fraction of 1 leaves nothing for the stable part, a fraction of 0 leaves nothing for the
    // boundary, and a limit of 0 leaves no panel to divide by. Each is refused with an empty
    // optional rather than returned as a zero share.
    const Case cases[] = {
        {"zero tolerance", 0.0, 0.25, 64},
        {"negative tolerance", -1e-7, 0.25, 64},
        {"NaN tolerance", nan, 0.25, 64},
        {"all at the boundary", 3.75e-7, 1.0, 64},
        {"nothing at the boundary", 3.75e-7, 0.0, 64},
        {"no boundary panels", 3.75e-7, 0.25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pr::mixture::enclose_positive_scales(c.tolerance, c.fraction, c.limit));
    }
}

TEST(ModelAllowance, BoundsTheModelError) {
    const pr::ModelAllowance silent = pr::mixture::model_allowance(0, 0, zero, zero, 0.0, 0.0, 0.0);
    // With every input zero the allowance is still strictly positive, though below 1e-300. Code
    // that needs a positive allowance thus gets one even for silence.
    EXPECT_TRUE(silent.ok);
    EXPECT_GT(silent.x, 0.0);
    EXPECT_LT(silent.x, 1e-300);

    std::mt19937_64 rng(0x114);
    for (int trial = 0; trial < 500; ++trial) {
        const double d_mid = validated_reference::uniform(rng, 0.0, 1e-6);
        const Enclosure d{-d_mid, d_mid};
        const double e_lo = validated_reference::uniform(rng, -2.0, 2.0);
        const Enclosure e{e_lo, e_lo + validated_reference::uniform(rng, 0.0, 0.5)};
        const double g = validated_reference::uniform(rng, 0.0, 4.0);
        const double w = validated_reference::uniform(rng, 0.0, 1e-5);
        const double l = validated_reference::uniform(rng, 0.0, 1e-6);
        const double a = validated_reference::uniform(rng, 0.0, 1.0);
        const double b = a + validated_reference::uniform(rng, 0.0, 1.0);
        const pr::ModelAllowance x = pr::mixture::model_allowance(a, b, d, e, g, w, l);
        ASSERT_TRUE(x.ok);
        const Wide magnitude = std::max(std::abs(e.lower), std::abs(e.upper));
        // The bound is |d| × (g + w) + |e| × (w + l × b), evaluated in the wide type. With d =
        // 1e-6, g = 3, w = 1e-5, l = 1e-6, b = 2 and |e| = 2 it is 3.00001e-6 + 2.4e-5, about
        // 2.7e-5. Since d is symmetric about zero, its upper end is its magnitude.
        const Wide exact = Wide(d.upper) * (Wide(g) + w) + magnitude * (Wide(w) + Wide(l) * b);
        ASSERT_GE(Wide(x.x), exact) << trial;
    }
    // Here d is zero, yet zero times NaN or infinity is NaN in IEEE arithmetic, so the result must
    // be flagged instead of treating the term as absent.
    EXPECT_FALSE(pr::mixture::model_allowance(0, 0, zero, {1.0, 1.0}, nan, 0.0, 0.0).ok);
    EXPECT_FALSE(pr::mixture::model_allowance(0, 0, zero, {1.0, 1.0}, infinity, 0.0, 0.0).ok);
}

// Integrates basis function j over [c, d] by mapping the rule's unit-interval nodes onto the panel
// and scaling by its width. Eight Gauss nodes are exact up to degree 15, more than the degree 7 of
// the eight Bernstein functions, so only the wide type's rounding remains. The subtraction is done
// in the wide type to keep narrow panels accurate.
Wide exact_panel_integral(unsigned j, double c, double d) {
    static const validated_reference::GaussRule rule = validated_reference::gauss_rule(8);
    Wide sum = 0;
    for (std::size_t k = 0; k < rule.nodes.size(); ++k) {
        sum +=
            rule.weights[k] * validated_reference::bernstein(j, c + (Wide(d) - c) * rule.nodes[k]);
    }
    return sum * (Wide(d) - c);
}

TEST(PanelIntegrals, WholeIntervalAndEmptyPanels) {
    const pr::LaneEnclosures whole = pr::bernstein::panel_integrals(0.0, 1.0);
    const pr::LaneEnclosures empty = pr::bernstein::panel_integrals(0.3, 0.3);
    for (std::size_t j = 0; j < 8; ++j) {
        // Each degree 7 Bernstein function integrates to 1/8 over the unit interval. That value
        // and the zero of an empty panel are doubles, so both must come back as points with no
        // outward rounding.
        EXPECT_TRUE(same_bits(whole.lanes[j], {0.125, 0.125})) << j;
        EXPECT_TRUE(same_bits(empty.lanes[j], zero)) << j;
    }
}

TEST(PanelIntegrals, RandomPanelsEncloseTheExactIntegrals) {
    std::mt19937_64 rng(0x1141);
    for (int trial = 0; trial < 500; ++trial) {
        double c = validated_reference::uniform(rng, 0.0, 1.0);
        double d = validated_reference::uniform(rng, 0.0, 1.0);
        // These force the panel onto an end of the interval, which a random draw would hardly hit.
        // Trials divisible by both 7 and 11, such as 0 and 77, give the whole interval. The swap
        // comes afterwards, so c ≤ d holds whichever ends were forced.
        if (trial % 7 == 0) {
            c = 0.0;
        }
        if (trial % 11 == 0) {
            d = 1.0;
        }
        if (c > d) {
            std::swap(c, d);
        }
        const pr::LaneEnclosures lanes = pr::bernstein::panel_integrals(c, d);
        for (unsigned j = 0; j < 8; ++j) {
            // The 113-bit quadrature itself is off by ~1e-34: allow for it
            // where a lane is a point (the whole interval's exact 1/8).
            const Wide exact = exact_panel_integral(j, c, d);
            ASSERT_TRUE(contains(lanes.lanes[j], exact) ||
                        (lanes.lanes[j].lower == lanes.lanes[j].upper &&
                         fabsq(exact - lanes.lanes[j].lower) < Wide(1e-30)))
                << trial << " lane " << j << " [" << c << ", " << d << "]";
            // Containment alone would accept very wide intervals, so this limit keeps the
            // enclosures useful as well as correct.
            ASSERT_LT(lanes.lanes[j].upper - lanes.lanes[j].lower, 1e-14);
        }
    }
}

TEST(PanelIntegrals, ScaleLanesClampsAndKeepsZeros) {
    pr::LaneEnclosures lanes;
    lanes.lanes.fill({0.1, 0.2});
    lanes.lanes[3] = {-1.0, 0.0};
    const pr::LaneEnclosures scaled = pr::bernstein::scale_lanes(lanes, {0.5, 2.0});
    // The lower end is 0.1 × 0.5 = 0.05, stepped one double down. The upper end would be 0.2 × 2 =
    // 0.4, but it is clamped to 1/8, the largest integral a lane can have.
    EXPECT_TRUE(same_bits(scaled.lanes[0], {interval::next_down(0.05), 0.125}));
    // A lane that reaches only up to zero, or a scale that does, ends as exactly [0, 0]: the
    // negative lower end is clamped and the zero upper end is not stepped outward.
    EXPECT_TRUE(same_bits(scaled.lanes[3], zero));
    const pr::LaneEnclosures none = pr::bernstein::scale_lanes(lanes, {-1.0, 0.0});
    EXPECT_TRUE(same_bits(none.lanes[0], zero));
}

TEST(CenteredPanelTime, PanelsOfTheSample) {
    // The time is (i + [begin, end]) / 32 - 0.5. Interval 0 therefore covers [-0.5, -0.46875], and
    // interval 31 taken at its end alone gives 0.5. A panel with begin equal to end is valid.
    const std::optional<Enclosure> first = pr::completion::centered_panel_time(0, 0.0, 1.0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(contains(*first, Wide(-0.5)));
    EXPECT_TRUE(contains(*first, Wide(1) / 32 - Wide(0.5)));
    EXPECT_LT(first->upper - first->lower, 1.0 / 32 + 1e-15);
    const std::optional<Enclosure> last = pr::completion::centered_panel_time(31, 1.0, 1.0);
    ASSERT_TRUE(last);
    EXPECT_TRUE(contains(*last, Wide(0.5)));
    EXPECT_LE(last->upper, 0.5 + 1e-15);
    struct Case {
        const char* name;
        std::uint64_t i;
        double begin;
        double end;
    };
    // The limits are strict: a begin of -1e-300 or an end one double above 1 is refused, not
    // clamped.
    const Case refused[] = {
        {"begin below 0", 3, -1e-300, 0.5}, {"end above 1", 3, 0.5, std::nextafter(1.0, 2.0)},
        {"end below begin", 3, 0.5, 0.25},  {"interval 32", 32, 0.0, 1.0},
        {"NaN begin", 3, nan, 0.5},         {"infinite end", 3, 0.0, infinity},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pr::completion::centered_panel_time(c.i, c.begin, c.end));
        // The trajectory is asked about the same bad panel ends, but the case with interval 32 is
        // checked only for centered_panel_time.
        if (c.i < 32) {
            EXPECT_FALSE(pr::MixtureTrajectory{}.panel_enclosure(c.i, c.begin, c.end));
        }
    }
}

// Channels over panels: a fixed quadratic amplitude and affine frequency.
TEST(PanelChannels, AmplitudeFrequencyAndPosition) {
    std::array<pr::ChannelCoefficients, 4> c{};
    std::array<pr::GeneralTable, 4> tables{};
    // The second index is the power of the centred time: amplitude 0.5 + t², frequency 440 + 10t,
    // position 0.25. The last argument of each ChannelView below matches the highest power set
    // here, 2, 1 and 0.
    c[1][0] = {0.5, 0.5};
    c[1][2] = {1.0, 1.0};
    c[2][0] = {440.0, 440.0};
    c[2][1] = {10.0, 10.0};
    c[3][0] = {0.25, 0.25};
    pr::MixtureChannels channels{
        {pr::ChannelView(c[0], tables[0], 0), pr::ChannelView(c[1], tables[1], 2),
         pr::ChannelView(c[2], tables[2], 1), pr::ChannelView(c[3], tables[3], 0)},
        {zero, zero, zero, zero}};
    // Interval 16 begins at the centre of the sample, so t runs over [0, 1/32]. The frequency then
    // rises from 440 to 440.3125, and the constant position must come back as an exact point.
    const std::optional<Enclosure> amplitude =
        pr::controls::amplitude_enclosure(channels, 16, 0.0, 1.0);
    ASSERT_TRUE(amplitude);
    // t in [0, 1/32]: 0.5 + t² in [0.5, 0.5 + 1/1024].
    EXPECT_TRUE(contains(*amplitude, Wide(0.5)));
    EXPECT_TRUE(contains(*amplitude, Wide(0.5) + Wide(1) / 1024));
    const auto fp = pr::controls::frequency_position_enclosures(channels, 16, 0.0, 1.0);
    ASSERT_TRUE(fp);
    EXPECT_TRUE(contains((*fp)[0], Wide(440)));
    EXPECT_TRUE(contains((*fp)[0], Wide(440) + Wide(10) / 32));
    EXPECT_TRUE(same_bits((*fp)[1], {0.25, 0.25}));
    EXPECT_FALSE(pr::controls::amplitude_enclosure(channels, 16, -0.5, 1.0));
    EXPECT_FALSE(pr::controls::frequency_position_enclosures(channels, 16, 0.5, 1.5));
}

// Puts the same values in all twenty points. The equal phases do not describe a moving phase by
// themselves; the constant_increment flag makes the phase run from point 9 with the given
// increment.
pr::MixtureTrajectory identical_points(double phase9, double increment) {
    pr::MixtureTrajectory t;
    t.constant_increment = true;
    t.increment = increment;
    for (std::size_t k = 0; k < 20; ++k) {
        t.points[k] = {phase9, 0.5, 0.75, 0.125, 220.0};
    }
    return t;
}

TEST(TrajectoryEnclosure, ConstantFieldsAreExact) {
    const pr::MixtureTrajectory t = identical_points(0.25, 0.01);
    // Interval 8 is the time [0.25, 0.28125]. Interpolating equal values through rounded weights
    // would widen them slightly, so the bitwise checks require constant fields to be returned as
    // they are, with rates of exactly zero.
    const std::optional<pr::TrajectoryEnclosure> e = t.panel_enclosure(8, 0.0, 1.0);
    ASSERT_TRUE(e);
    EXPECT_TRUE(same_bits(e->amplitude, {0.75, 0.75}));
    EXPECT_TRUE(same_bits(e->position, {0.125, 0.125}));
    EXPECT_TRUE(same_bits(e->frequency, {220.0, 220.0}));
    EXPECT_TRUE(same_bits(e->amplitude_rate, zero));
    EXPECT_TRUE(same_bits(e->position_rate, zero));
    EXPECT_TRUE(same_bits(e->frequency_rate, zero));
    // φ9 + inc · t over t in [8/32, 9/32], plus the modulation over 2π.
    const Wide modulation = Wide(0.5) / Wide(6.283185307179586);
    EXPECT_TRUE(contains(e->phase, Wide(0.25) + Wide(0.01) * Wide(8) / 32 + modulation));
    EXPECT_TRUE(contains(e->phase, Wide(0.25) + Wide(0.01) * Wide(9) / 32 + modulation));
    EXPECT_TRUE(contains(e->phase_rate, Wide(0.01)));
}

TEST(TrajectoryEnclosure, AModulationOfTwoPiAddsOneTurn) {
    pr::MixtureTrajectory t = identical_points(0.25, 0.0);
    for (pr::TrajectoryPoint& p : t.points) {
        p.phase_modulation = 6.283185307179586;
    }
    const pr::TrajectoryEnclosure e = t.enclose({0.0, 0.0});
    // The phase is not wrapped: 0.25 plus one whole turn stays 1.25.
    EXPECT_TRUE(contains(e.phase, Wide(1.25)));
    EXPECT_LT(e.phase.upper - e.phase.lower, 1e-15);
}

// Reference interpolation through the twenty points in the wide type, for the field the member
// pointer selects. Point e sits at time e - 9, so point 9 is at time 0 and point 10 at time 1.
Wide lagrange(const pr::MixtureTrajectory& t, double pr::TrajectoryPoint::*field, Wide time,
              bool derivative) {
    Wide sum = 0;
    for (int e = 0; e < 20; ++e) {
        const int p = e - 9;
        Wide value = 1;
        Wide slope = 0;
        for (int j = -9; j <= 10; ++j) {
            if (j == p) {
                continue;
            }
            const Wide q = (time - j) / (p - j);
            // The product rule for multiplying by one more factor q, whose derivative is 1 / (p -
            // j). It needs the product before that factor, so it must come before the update of
            // value.
            slope = slope * q + value / (p - j);
            value *= q;
        }
        sum += (derivative ? slope : value) * (t.points[static_cast<std::size_t>(e)].*field);
    }
    return sum;
}

TEST(TrajectoryEnclosure, MovingTrajectoriesOverRandomPanels) {
    std::mt19937_64 rng(0x1142);
    for (int trial = 0; trial < 100; ++trial) {
        pr::MixtureTrajectory t;
        t.constant_increment = trial % 4 == 0;
        t.increment = validated_reference::uniform(rng, -0.1, 0.1);
        for (std::size_t k = 0; k < 20; ++k) {
            const double s = static_cast<double>(k) - 9.0;
            // The small sine on the phase makes the polynomial through the points differ from the
            // straight line of the increment. Trials with constant_increment set thus tell the two
            // phase formulas apart.
            t.points[k] = {0.3 + t.increment * s + 1e-3 * std::sin(s), 0.2 * std::cos(0.3 * s),
                           0.5 + 0.01 * s, 0.5 + 0.2 * std::sin(0.1 * s), 330.0 + std::cos(s)};
        }
        const std::uint64_t i = rng() % 32;
        double begin = validated_reference::uniform(rng, 0.0, 1.0);
        double end = validated_reference::uniform(rng, 0.0, 1.0);
        if (begin > end) {
            std::swap(begin, end);
        }
        const std::optional<pr::TrajectoryEnclosure> e = t.panel_enclosure(i, begin, end);
        ASSERT_TRUE(e);
        for (int sample = 0; sample < 8; ++sample) {
            // Maps a random place in the panel to the time (i + x) / 32, between points 9 and 10.
            // Each of the eight times must lie in the one enclosure computed for the whole panel.
            const Wide time = (i + Wide(validated_reference::uniform(rng, begin, end))) / 32;
            const Wide two_pi = 6.283185307179586;
            using P = pr::TrajectoryPoint;
            // The reference follows the flag: a line from point 9 when the increment is constant,
            // otherwise the polynomial. The modulation is interpolated in both cases and added in
            // cycles, and the rates are derivatives per sample, not per interval.
            const Wide phase = t.constant_increment ? Wide(t.points[9].phase) + time * t.increment
                                                    : lagrange(t, &P::phase, time, false);
            const Wide phase_rate =
                t.constant_increment ? Wide(t.increment) : lagrange(t, &P::phase, time, true);
            ASSERT_TRUE(
                contains(e->phase, phase + lagrange(t, &P::phase_modulation, time, false) / two_pi))
                << trial;
            ASSERT_TRUE(
                contains(e->phase_rate,
                         phase_rate + lagrange(t, &P::phase_modulation, time, true) / two_pi));
            ASSERT_TRUE(contains(e->amplitude, lagrange(t, &P::amplitude, time, false)));
            ASSERT_TRUE(contains(e->amplitude_rate, lagrange(t, &P::amplitude, time, true)));
            ASSERT_TRUE(contains(e->position, lagrange(t, &P::position, time, false)));
            ASSERT_TRUE(contains(e->position_rate, lagrange(t, &P::position, time, true)));
            ASSERT_TRUE(contains(e->frequency, lagrange(t, &P::frequency, time, false)));
            ASSERT_TRUE(contains(e->frequency_rate, lagrange(t, &P::frequency, time, true)));
        }
    }
}

} // namespace phase_reconstruction_panels_test
