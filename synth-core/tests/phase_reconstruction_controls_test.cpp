// Trajectory channels and validated controls: the fixed midpoint basis
// (derived again here in exact integer arithmetic), the trajectory checks and
// error bounds, the channel coefficients and their allowances.
#include "synth/phase_reconstruction/integration/controls/validated_controls.hpp"
#include "synth/phase_reconstruction/trajectory/error_bounds.hpp"
#include "synth/phase_reconstruction/trajectory/midpoint_basis.hpp"

#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace phase_reconstruction_controls_test {

using phase_reconstruction_testing::same_bits;
using validated_reference::contains;
using validated_reference::Wide;
namespace pr = synth_core::phase_reconstruction;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using pr::ChannelCoefficients;
using pr::MixtureTrajectory;
using pr::PointQuantity;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// This is the binary64 divisor, not 2π itself. The exact references divide by Wide(two_pi), so the
// comparison measures rounding and not the distance between this constant and 2π.
constexpr double two_pi = 6.283185307179586;

// ---- exact rationals for the basis --------------------------------------

__extension__ typedef __int128 Int;
// The 128-bit type is a compiler extension, and __extension__ keeps pedantic builds from warning
// about it.
__extension__ typedef unsigned __int128 Unsigned;

// An unsigned 256-bit integer, enough for the cross products of a 53-bit
// significand with the basis denominators and numerators.
struct U256 {
    std::array<std::uint64_t, 4> word{}; // least significant first

    // Splits both factors into 64-bit halves and adds the four partial products at words 0, 1, 1
    // and 2. The product of two 128-bit numbers is below 2^256, so nothing is carried out of the
    // top word.
    static U256 product(Unsigned a, Unsigned b) {
        const std::uint64_t a0 = static_cast<std::uint64_t>(a);
        const std::uint64_t a1 = static_cast<std::uint64_t>(a >> 64);
        const std::uint64_t b0 = static_cast<std::uint64_t>(b);
        const std::uint64_t b1 = static_cast<std::uint64_t>(b >> 64);
        U256 out;
        // Adds the low half of value to one word and passes its high half, plus the carry of the
        // addition, to the next. Adding 1 to a word holding 2^64 - 1 leaves 0 there and carries 1.
        // Each sum is below 2^65, so it cannot overflow 128 bits.
        const auto add_at = [&out](std::size_t at, Unsigned value) {
            for (std::size_t i = at; i < 4 && value != 0; ++i) {
                const Unsigned sum =
                    static_cast<Unsigned>(out.word[i]) + static_cast<std::uint64_t>(value);
                out.word[i] = static_cast<std::uint64_t>(sum);
                value = (value >> 64) + (sum >> 64);
            }
        };
        add_at(0, static_cast<Unsigned>(a0) * b0);
        add_at(1, static_cast<Unsigned>(a0) * b1);
        add_at(1, static_cast<Unsigned>(a1) * b0);
        add_at(2, static_cast<Unsigned>(a1) * b1);
        return out;
    }

    // Shifts left by whole words and then by the remaining bits. With bits = 70, word 2 becomes
    // word[1] << 6 combined with word[0] >> 58. Bits pushed past 256 are lost, so the caller has
    // to keep the result in range.
    U256 shifted(unsigned bits) const {
        U256 out;
        const unsigned whole = bits / 64;
        const unsigned part = bits % 64;
        for (std::size_t i = 4; i-- > 0;) {
            if (i < whole) {
                continue;
            }
            std::uint64_t value = word[i - whole] << part;
            // With part = 0 the shift below would be by 64, which is undefined for a 64-bit word,
            // and with no lower word there is nothing to bring in.
            if (part != 0 && i - whole > 0) {
                value |= word[i - whole - 1] >> (64 - part);
            }
            out.word[i] = value;
        }
        return out;
    }

    friend int compare(const U256& a, const U256& b) {
        // Words are stored least significant first, so the comparison walks down from the top and
        // the first difference decides.
        for (std::size_t i = 4; i-- > 0;) {
            if (a.word[i] != b.word[i]) {
                return a.word[i] < b.word[i] ? -1 : 1;
            }
        }
        return 0;
    }
};

// The sign of x - a/d for d > 0, exactly.
int compare_to_rational(double x, Int a, Int d) {
    const int sign_x = x > 0 ? 1 : (x < 0 ? -1 : 0);
    const int sign_q = a > 0 ? 1 : (a < 0 ? -1 : 0);
    // Different signs settle the order without any arithmetic, and two zeros are equal. Past this
    // point both values are nonzero with the same sign, so only magnitudes remain to be compared.
    if (sign_x != sign_q || sign_x == 0) {
        return sign_x - sign_q > 0 ? 1 : (sign_x - sign_q < 0 ? -1 : 0);
    }
    int exponent = 0;
    // frexp gives a fraction in [0.5, 1), and scaling it by 2^53 makes it an integer without
    // rounding. For x = 0.75 the significand is 0.75 · 2^53 and the shift is -53.
    const double fraction = std::frexp(std::abs(x), &exponent);
    const auto significand = static_cast<Unsigned>(std::ldexp(fraction, 53)); // x = s 2^(e - 53)
    const int shift = exponent - 53;
    const Unsigned magnitude = static_cast<Unsigned>(a < 0 ? -a : a);
    // |x| against |a|/d becomes s · 2^shift · d against |a|, which avoids division. A negative
    // shift moves to the other side as a positive one, so both sides stay integers.
    U256 left = U256::product(significand, static_cast<Unsigned>(d));
    U256 right = U256::product(magnitude, 1);
    if (shift >= 0) {
        left = left.shifted(static_cast<unsigned>(shift));
    } else {
        // Keeps the shifted numerator within 256 bits: at a shift of 179, a numerator below 2^76
        // still fits.
        EXPECT_LT(-shift, 180);
        right = right.shifted(static_cast<unsigned>(-shift));
    }
    // For negative values the larger magnitude is the smaller number. With x = -0.5 and a/d = -1/4
    // the magnitudes compare as 1, and the sign turns that into -1.
    return compare(left, right) * sign_x;
}

// The fraction is not reduced, since cross-multiplying does not need it, but comparisons need a
// positive denominator.
struct Rational {
    Int numerator = 0;
    Int denominator = 1;
};

// L_j's coefficients: Π_{m != j} (2t - s_m) / (2^19 Π (j - m)), s_m = 2m - 19.
std::array<Rational, 20> exact_cardinal(int j) {
    // Holds the product expanded so far, lowest power first, starting from the constant 1.
    std::array<Int, 20> numerator{};
    numerator[0] = 1;
    Int denominator = 1;
    int degree = 0;
    for (int m = 0; m < 20; ++m) {
        if (m == j) {
            continue;
        }
        // Twice the time m - 9.5 of history point m; doubling keeps the nodes integers.
        const Int node = 2 * m - 19;
        // Multiplies the polynomial by (2t - node) in place. Going from the highest power down
        // keeps numerator[i - 1] at its old value until it has been used. For j = 0 the first
        // factor has m = 1 and node -17, turning 1 into 2t + 17.
        for (int i = degree + 1; i >= 0; --i) {
            numerator[i] = (i > 0 ? 2 * numerator[i - 1] : 0) - node * numerator[i];
        }
        ++degree;
        // Nineteen factors of 2(j - m) build the 2^19 and the product of differences together. The
        // largest magnitude, 2^19 · 19! at either end, is below 2^76 and fits easily.
        denominator *= 2 * (j - m);
    }
    std::array<Rational, 20> out{};
    for (int i = 0; i < 20; ++i) {
        Int a = numerator[i];
        Int d = denominator;
        // The product is negative when an odd number of nodes follow j. The sign moves to the
        // numerator, because compare_to_rational requires d > 0.
        if (d < 0) {
            a = -a;
            d = -d;
        }
        out[i] = {a, d};
    }
    return out;
}

TEST(MidpointBasis, EveryEntryIsTheTightestBracketOfItsExactCoefficient) {
    for (int j = 0; j < 20; ++j) {
        const std::array<Rational, 20> exact = exact_cardinal(j);
        const ChannelCoefficients& stored =
            pr::MidpointBasis::polynomial(static_cast<std::size_t>(j));
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE(testing::Message() << "L_" << j << " coefficient " << i);
            const Enclosure e = stored[static_cast<std::size_t>(i)];
            // Signs of lower minus exact and upper minus exact, so a valid bracket has the first
            // at most 0 and the second at least 0.
            const int below =
                compare_to_rational(e.lower, exact[i].numerator, exact[i].denominator);
            const int above =
                compare_to_rational(e.upper, exact[i].numerator, exact[i].denominator);
            ASSERT_LE(below, 0);
            ASSERT_GE(above, 0);
            // A point entry is allowed only when the coefficient is exactly representable.
            // Otherwise the ends must be neighbouring doubles strictly around it, and no narrower
            // bracket exists.
            if (e.lower == e.upper) {
                ASSERT_EQ(below, 0);
            } else {
                ASSERT_EQ(e.upper, interval::next_up(e.lower));
                ASSERT_TRUE(below < 0 && above > 0);
            }
            // Neighbouring doubles between 1024 and 2048 are 2^-42, about 2.3e-13, apart, so this
            // limit also implies that every bracketed coefficient is below 2048 in magnitude.
            ASSERT_LT(e.upper - e.lower, 3e-13);
        }
    }
    EXPECT_DEATH((void)pr::MidpointBasis::polynomial(20),
                 "a cardinal polynomial belongs to a history point");
}

// Interval Horner from power 19 down to 0 at the point t. Each step rounds outwards, so the result
// encloses the value for every choice of coefficients within their brackets.
Enclosure evaluate(const ChannelCoefficients& c, double t) {
    Enclosure sum = c[19];
    for (std::size_t i = 19; i-- > 0;) {
        sum = interval::add(interval::mul(sum, {t, t}), c[i]);
    }
    return sum;
}

TEST(MidpointBasis, CardinalValuesAtTheSampleEdgeAndMiddle) {
    for (std::size_t j = 0; j < 20; ++j) {
        SCOPED_TRACE(j);
        const Enclosure at_start = evaluate(pr::MidpointBasis::polynomial(j), -0.5);
        // Time -0.5 is history point 9, where L_9 is 1 and the other cardinal polynomials vanish.
        EXPECT_TRUE(contains(at_start, j == 9 ? Wide(1) : Wide(0)));
        EXPECT_LT(at_start.upper - at_start.lower, 1e-9);
    }
    const std::array<Rational, 20> nine = exact_cardinal(9);
    // The constant coefficient is the value at t = 0. Points 9 and 10 lie at -0.5 and 0.5, mirror
    // images about the middle, so L_9 and L_10 share this value there.
    const Wide middle = Wide(nine[0].numerator) / Wide(nine[0].denominator);
    const Enclosure l9 = evaluate(pr::MidpointBasis::polynomial(9), 0.0);
    const Enclosure l10 = evaluate(pr::MidpointBasis::polynomial(10), 0.0);
    EXPECT_TRUE(contains(l9, middle));
    EXPECT_TRUE(contains(l10, middle));
    EXPECT_NEAR(l9.lower, 0.62, 0.005);
}

// ---- trajectories --------------------------------------------------------

MixtureTrajectory steady(double phase9, double increment) {
    MixtureTrajectory t;
    t.constant_increment = true;
    t.increment = increment;
    for (std::size_t k = 0; k < 20; ++k) {
        // Point 9 carries phase9 exactly and its neighbours differ by whole increments. The fields
        // are phase, modulation, amplitude, position and frequency, in that order.
        t.points[k] = {phase9 + increment * (static_cast<double>(k) - 9.0), 0.0, 0.5, 0.25, 440.0};
    }
    return t;
}

// A moving trajectory: the phase accelerates, the modulation, amplitude,
// position and frequency wander smoothly.
MixtureTrajectory moving(std::mt19937_64& rng) {
    MixtureTrajectory t;
    const double v = validated_reference::uniform(rng, -0.2, 0.2);
    const double accel = validated_reference::uniform(rng, -1e-3, 1e-3);
    const double depth = validated_reference::uniform(rng, 0.0, 3.0);
    const double rate = validated_reference::uniform(rng, 0.01, 0.2);
    double phase = validated_reference::uniform(rng, -4.0, 4.0);
    for (std::size_t k = 0; k < 20; ++k) {
        const double s = static_cast<double>(k);
        t.points[k] = {phase, depth * std::sin(rate * s), 0.5 + 0.25 * std::cos(0.1 * s),
                       0.5 + 0.3 * std::sin(0.05 * s + 1.0), 440.0 + 30.0 * std::sin(rate * s)};
        // The step grows by accel from point to point, so the phase is quadratic in k and
        // t.increment matches only the first step.
        phase += v + accel * s;
    }
    t.increment = v;
    return t;
}

TEST(TrajectoryBounds, RefusesTrajectoriesThatAreNotFinite) {
    MixtureTrajectory base = steady(0.25, 0.01);
    struct Case {
        const char* name;
        MixtureTrajectory trajectory;
    };
    std::vector<Case> cases;
    // Every case copies the valid base and spoils one value, at the first, an inner or the last
    // point, so a check that skipped a point or a field would be noticed.
    cases.push_back({"one infinite frequency", base});
    cases.back().trajectory.points[13].frequency = infinity;
    cases.push_back({"a NaN increment at a constant increment", base});
    cases.back().trajectory.increment = nan;
    cases.push_back({"a NaN phase", base});
    cases.back().trajectory.points[0].phase = nan;
    cases.push_back({"an infinite modulation", base});
    cases.back().trajectory.points[19].phase_modulation = -infinity;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pr::trajectory::error_bounds(c.trajectory));
    }
    MixtureTrajectory free = base;
    free.constant_increment = false;
    free.increment = nan; // not read without the constant increment
    EXPECT_TRUE(pr::trajectory::error_bounds(free));
}

TEST(TrajectoryBounds, ConstantValues) {
    MixtureTrajectory t = steady(0.5, 0.0);
    EXPECT_EQ(pr::cardinal::constant_value(t, PointQuantity::Frequency), 440.0);
    EXPECT_EQ(pr::cardinal::constant_value(t, PointQuantity::Phase), 0.5);
    // One point a single representable step away is enough to end constancy; there is no
    // tolerance.
    t.points[7].amplitude = std::nextafter(0.5, 1.0);
    EXPECT_FALSE(pr::cardinal::constant_value(t, PointQuantity::Amplitude));
    // NaN is unequal to everything, itself included, so it can never count as a constant.
    t.points[0].position = nan;
    EXPECT_FALSE(pr::cardinal::constant_value(t, PointQuantity::Position));
}

TEST(TrajectoryBounds, SteadyControlsHaveClosedForms) {
    const MixtureTrajectory t = steady(0.25, 0.01);
    const std::optional<pr::TrajectoryBounds> bounds = pr::trajectory::error_bounds(t);
    ASSERT_TRUE(bounds);
    EXPECT_TRUE(bounds->all_special());
    // Constant quantities need no interpolation, so their bounds are exactly zero. The total phase
    // still gets a small positive bound, although its points lie on a straight line.
    EXPECT_EQ(bounds->amplitude, 0.0);
    EXPECT_EQ(bounds->frequency, 0.0);
    EXPECT_EQ(bounds->position, 0.0);
    EXPECT_GT(bounds->total_phase, 0.0);
    EXPECT_LT(bounds->total_phase, 1e-15);

    std::optional<pr::ValidatedControls> controls = pr::controls::validated_controls(*bounds);
    ASSERT_TRUE(controls);
    const ChannelCoefficients& phase = controls->channels[pr::total_phase_channel].coefficients;
    // Channel time 0 is the middle of the sample, half an increment past point 9: 0.25 + 0.5 ·
    // 0.01 = 0.255. The slope per sample is the increment itself.
    EXPECT_TRUE(contains(phase[0], Wide(0.25) + Wide(0.5) * Wide(0.01)));
    EXPECT_TRUE(contains(phase[1], Wide(0.01)));
    // The degree stays 19 even for a straight-line phase, while the three constant channels drop
    // to 0 and return their constants without widening.
    EXPECT_EQ(controls->channels[pr::total_phase_channel].degree, 19u);
    for (std::size_t k = 1; k < 4; ++k) {
        EXPECT_EQ(controls->channels[k].degree, 0u) << k;
    }
    EXPECT_TRUE(same_bits(controls->channels[pr::amplitude_channel].coefficients[0], {0.5, 0.5}));
    EXPECT_TRUE(
        same_bits(controls->channels[pr::frequency_channel].coefficients[0], {440.0, 440.0}));
    EXPECT_TRUE(same_bits(controls->channels[pr::position_channel].coefficients[0], {0.25, 0.25}));
    // Constant frequency and position keep their bound exactly; the total
    // phase and amplitude allowances always reach beyond theirs.
    EXPECT_TRUE(same_bits(controls->allowances[pr::frequency_channel], {0.0, 0.0}));
    EXPECT_TRUE(same_bits(controls->allowances[pr::position_channel], {0.0, 0.0}));
    EXPECT_LT(controls->allowances[pr::amplitude_channel].lower, 0.0);
    EXPECT_GT(controls->allowances[pr::amplitude_channel].upper, 0.0);
    EXPECT_GT(controls->allowances[pr::total_phase_channel].upper, bounds->total_phase);
}

// The binary64 Lagrange evaluation the bounds speak of, at node time τ
// (the sample is τ in [0, 1], point j at j - 9).
double lagrange_binary64(const MixtureTrajectory& t, PointQuantity q, double tau) {
    double sum = 0.0;
    for (int j = 0; j < 20; ++j) {
        double p = 1.0;
        for (int m = 0; m < 20; ++m) {
            if (m != j) {
                // Factor m = j is skipped because its denominator is zero. At τ = 0 every j other
                // than 9 meets the zero factor m = 9, which leaves exactly the value of point 9.
                p *= (tau - (m - 9.0)) / static_cast<double>(j - m);
            }
        }
        sum += pr::quantity_value(t.points[static_cast<std::size_t>(j)], q) * p;
    }
    return sum;
}

// The same formula on the same binary64 point values in 113-bit arithmetic, so its difference from
// lagrange_binary64 is the rounding error of the latter.
Wide lagrange_exact(const MixtureTrajectory& t, PointQuantity q, Wide tau) {
    Wide sum = 0;
    for (int j = 0; j < 20; ++j) {
        Wide p = 1;
        for (int m = 0; m < 20; ++m) {
            if (m != j) {
                p *= (tau - (m - 9)) / (j - m);
            }
        }
        sum += pr::quantity_value(t.points[static_cast<std::size_t>(j)], q) * p;
    }
    return sum;
}

// The bounds bound what they claim: how far the binary64 Lagrange form lies
// from the exact one anywhere in the sample. And the channel polynomials,
// evaluated at every history point, hold the point's value.
TEST(TrajectoryBounds, BoundTheBinary64LagrangeFormOfMovingTrajectories) {
    std::mt19937_64 rng(0x110);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const MixtureTrajectory t = moving(rng);
        const std::optional<pr::TrajectoryBounds> bounds = pr::trajectory::error_bounds(t);
        ASSERT_TRUE(bounds);
        EXPECT_FALSE(bounds->all_special());
        for (int sample = 0; sample < 50; ++sample) {
            // The first two samples hit the ends of the interval, which random draws would almost
            // surely miss.
            const double tau =
                sample == 0 ? 0.0
                            : (sample == 1 ? 1.0 : validated_reference::uniform(rng, 0.0, 1.0));
            const auto error = [&](PointQuantity q) {
                const Wide d = lagrange_binary64(t, q, tau) - lagrange_exact(t, q, tau);
                return d < 0 ? -d : d;
            };
            EXPECT_LE(error(PointQuantity::Amplitude), Wide(bounds->amplitude));
            EXPECT_LE(error(PointQuantity::Position), Wide(bounds->position));
            EXPECT_LE(error(PointQuantity::Frequency), Wide(bounds->frequency));
            // Both evaluations, the division and the sum are done in binary64 before the result is
            // widened, so the total phase bound has to cover those last two roundings as well.
            const Wide total = lagrange_binary64(t, PointQuantity::Phase, tau) +
                               lagrange_binary64(t, PointQuantity::PhaseModulation, tau) / two_pi;
            const Wide exact =
                lagrange_exact(t, PointQuantity::Phase, tau) +
                lagrange_exact(t, PointQuantity::PhaseModulation, tau) / Wide(two_pi);
            const Wide gap = total - exact;
            EXPECT_LE(gap < 0 ? -gap : gap, Wide(bounds->total_phase));
        }
        const std::optional<pr::ValidatedControls> controls =
            pr::controls::validated_controls(*bounds);
        ASSERT_TRUE(controls);
        for (std::size_t m = 0; m < 20; ++m) {
            // Channel polynomials take time from the middle of the sample, τ - 1/2, so point m is
            // at m - 9.5. These times reach from -9.5 to 9.5, far outside the sample, yet the
            // interpolating polynomial still has to pass through each point.
            const double at = static_cast<double>(m) - 9.5;
            const pr::TrajectoryPoint& p = t.points[m];
            EXPECT_TRUE(
                contains(evaluate(controls->channels[pr::total_phase_channel].coefficients, at),
                         Wide(p.phase) + Wide(p.phase_modulation) / Wide(two_pi)))
                << m;
            EXPECT_TRUE(
                contains(evaluate(controls->channels[pr::amplitude_channel].coefficients, at),
                         Wide(p.amplitude)));
            EXPECT_TRUE(
                contains(evaluate(controls->channels[pr::frequency_channel].coefficients, at),
                         Wide(p.frequency)));
            EXPECT_TRUE(
                contains(evaluate(controls->channels[pr::position_channel].coefficients, at),
                         Wide(p.position)));
        }
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_TRUE(interval::is_finite(controls->allowances[k]));
            // The derivative cells the allowance filled stay in the channel.
            EXPECT_TRUE(controls->channels[k].degree == 0 ||
                        controls->channels[k].derivative[0].set);
        }
    }
}

TEST(ChannelDegree, HighestCoefficientThatIsNotExactlyZero) {
    ChannelCoefficients c{};
    EXPECT_EQ(pr::channel::degree(c), 0u);
    // A wide constant term does not raise the degree; only its position counts.
    c[0] = {1.0, 2.0};
    EXPECT_EQ(pr::channel::degree(c), 0u);
    // An enclosure made of two zeros of opposite sign still counts as exactly zero.
    c[4] = {-0.0, 0.0};
    EXPECT_EQ(pr::channel::degree(c), 0u);
    // One nonzero end is enough, even the smallest subnormal, because the enclosure then admits
    // values other than zero.
    c[7] = {0.0, interval::smallest_subnormal};
    EXPECT_EQ(pr::channel::degree(c), 7u);
    // NaN is not an exact zero, so it counts towards the degree and an invalid coefficient is not
    // dropped unnoticed.
    c[19] = {nan, 0.0};
    EXPECT_EQ(pr::channel::degree(c), 19u);
}

TEST(ValidatedControls, NeverAllocate) {
    std::mt19937_64 rng(3);
    // A moving trajectory is used because a steady one would take the constant special cases. It
    // is built before counting starts.
    const MixtureTrajectory t = moving(rng);
    const auto allocations = base_core::testing::allocations_in([&] {
        const std::optional<pr::TrajectoryBounds> bounds = pr::trajectory::error_bounds(t);
        // ASSERT_TRUE leaves the enclosing function with a plain return, so the lambda must return
        // void, and a failure here ends only the lambda.
        ASSERT_TRUE(bounds);
        EXPECT_TRUE(pr::controls::validated_controls(*bounds));
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace phase_reconstruction_controls_test
