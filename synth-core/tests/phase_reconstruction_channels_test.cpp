// Control channels: the binomial table, the set-once scaled coefficients,
// value, derivative and Taylor evaluations (packed and scalar alike), the
// panel Taylor forms, and the four channels of a sample over a panel.
#include "synth/phase_reconstruction/binomial.hpp"
#include "synth/phase_reconstruction/integration/controls/channel.hpp"
#include "synth/phase_reconstruction/integration/mixture/components.hpp"

#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace phase_reconstruction_channels_test {

using phase_reconstruction_testing::same_bits;
using validated_reference::contains;
using validated_reference::inside;
using validated_reference::Wide;
namespace pr = synth_core::phase_reconstruction;
namespace binomial = synth_core::phase_reconstruction::binomial;
namespace mixture = synth_core::phase_reconstruction::mixture;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using pr::ChannelCoefficients;
using pr::ChannelView;
using pr::GeneralTable;

constexpr Enclosure zero{0.0, 0.0};
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Two coefficient sets match only if both endpoints of all twenty enclosures do. The packed and
// scalar paths are held to this, since two enclosures can both be valid and still differ in
// rounding.
bool same_bits_all(const ChannelCoefficients& a, const ChannelCoefficients& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_bits(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// Widens x by one representable double on each side, which is what a single outward-rounded
// product does to an exactly representable result. The tests use it to write down the expected
// endpoints of one rounded step.
Enclosure stepped(double x) {
    return {interval::next_down(x), interval::next_up(x)};
}

// A random channel of degree `degree`: coefficients of either sign and a few
// orders of magnitude, some points and some a few units wide.
ChannelCoefficients random_channel(std::mt19937_64& rng, std::size_t degree) {
    // Entries above the requested degree keep their exact zeros, which is what makes `degree` the
    // true degree of the channel.
    ChannelCoefficients c{};
    for (std::size_t i = 0; i <= degree; ++i) {
        const double v = validated_reference::uniform(rng, -2.0, 2.0) *
                         std::pow(10.0, validated_reference::uniform(rng, -3.0, 1.0));
        c[i] = (rng() & 1) != 0 ? Enclosure{v, v} : stepped(v);
    }
    // A leading coefficient drawn as exactly zero would lower the real degree below the one the
    // caller passes to the view, so 1 takes its place.
    if (interval::is_exact_zero(c[degree])) {
        c[degree] = {1.0, 1.0};
    }
    return c;
}

// Σ_{n >= a} C(n, a) c_n x^(n - a) at one point of every coefficient.
Wide taylor_reference(const std::array<Wide, 20>& c, std::size_t a, Wide x) {
    Wide sum = 0;
    // Horner from n = 19 down to n = a, because the condition tests n before decrementing it. For
    // 3t² with a = 1 and x = 0.5, n = 2 gives C(2, 1) · 3 = 6 and n = 1 gives 6 · 0.5 + 0 = 3.
    for (std::size_t n = 20; n-- > a;) {
        sum = sum * x +
              validated_reference::binomial(static_cast<unsigned>(n), static_cast<unsigned>(a)) *
                  c[n];
    }
    return sum;
}

TEST(Binomial, TableAndScaledCoefficients) {
    EXPECT_EQ(binomial::coefficient(19, 9), 92378u);
    EXPECT_EQ(binomial::coefficient(19, 10), 92378u);
    EXPECT_EQ(binomial::coefficient(0, 0), 1u);
    // Choosing more than there are gives zero instead of an error, so only an index beyond the
    // channel degree of 19 is fatal.
    EXPECT_EQ(binomial::coefficient(3, 5), 0u);
    for (std::size_t n = 1; n < 20; ++n) {
        for (std::size_t k = 1; k <= n; ++k) {
            SCOPED_TRACE(testing::Message() << n << " " << k);
            // Pascal's rule for every row after the first. At k = n the second term would be C(n -
            // 1, n), so the test supplies its zero directly.
            EXPECT_EQ(binomial::coefficient(n, k),
                      binomial::coefficient(n - 1, k - 1) +
                          (k < n ? binomial::coefficient(n - 1, k) : 0));
        }
    }
    // A factor of 1 still costs one outward step: C(7, 0) · 3 comes back as the neighbours of 3,
    // not as the point 3.
    EXPECT_TRUE(same_bits(binomial::scaled_coefficient(7, 0, {3.0, 3.0}), stepped(3.0)));
    EXPECT_TRUE(same_bits(binomial::scaled_coefficient(4, 2, {1.0, 1.0}), stepped(6.0)));
    // Exact zeros are exempt from the widening, whether the zero comes from the factor C(2, 5) or
    // from the coefficient. Later tests rely on this when they expect orders above the degree to
    // be exactly zero.
    EXPECT_TRUE(same_bits(binomial::scaled_coefficient(2, 5, {1.0, 2.0}), zero));
    EXPECT_TRUE(same_bits(binomial::scaled_coefficient(5, 2, zero), zero));
    EXPECT_DEATH((void)binomial::coefficient(20, 0),
                 "binomial indices lie within the channel degree");
}

// p(t) = 3 t², the example every evaluation should agree on.
struct Quadratic : testing::Test {
    ChannelCoefficients c{};
    // The view works on this table by reference, so cells it fills can be inspected here and the
    // table must outlive the view. The fixture is rebuilt for each test, so every test starts with
    // unset cells.
    GeneralTable table{};
    Quadratic() { c[2] = {3.0, 3.0}; }
};

TEST_F(Quadratic, TaylorCoefficientsAtOneHalf) {
    ChannelView view(c, table, 2);
    const Enclosure x{0.5, 0.5};
    // At 0.5 the value is 3 · 0.25 = 0.75 and the first order is 2 · 3 · 0.5 = 3.
    EXPECT_TRUE(contains(view.taylor_coefficient(0, x), Wide(0.75)));
    EXPECT_TRUE(contains(view.taylor_coefficient(1, x), Wide(3)));
    const Enclosure second = view.taylor_coefficient(2, x);
    // The top order needs no Horner step, so the only widening left is that of its scaled
    // coefficient C(2, 2) · 3. Orders above the degree have no terms and stay exactly zero.
    EXPECT_TRUE(same_bits(second, stepped(3.0)));
    for (std::size_t a = 3; a < 20; ++a) {
        EXPECT_TRUE(same_bits(view.taylor_coefficient(a, x), zero)) << a;
    }
    // The flag selects the packed path when true and the scalar path when false. Both read the
    // same cells here, so the comparison isolates the evaluation itself.
    EXPECT_TRUE(
        same_bits_all(view.taylor_coefficients(true, x), view.taylor_coefficients(false, x)));
}

TEST_F(Quadratic, CellsAreSetOnceAndOnlyWhenRead) {
    ChannelView view(c, table, 2);
    (void)view.taylor_coefficient(1, {0.5, 0.5});
    // Cell (n, a) lives at a + n(n + 1)/2, a triangular layout: (2, 1) is at 4, (1, 1) at 2 and
    // (2, 0) at 3. Asking for order 1 touches cells of column 1 only, so (2, 0) must still be
    // unset.
    EXPECT_TRUE(table[1 + 2 * 3 / 2].set);  // (2, 1)
    EXPECT_TRUE(table[1 + 1 * 2 / 2].set);  // (1, 1)
    EXPECT_FALSE(table[0 + 2 * 3 / 2].set); // (2, 0)
    // A set cell is read as stored, never computed again: 7 carried through
    // two Horner products with [1, 1] (the lower cells are exact zeros).
    table[0 + 2 * 3 / 2] = {true, {7.0, 7.0}};
    // The expected value has exactly two widenings, one per product, which also shows that adding
    // an exact zero leaves the running sum untouched.
    EXPECT_TRUE(
        same_bits(view.taylor_coefficient(0, {1.0, 1.0}), interval::mul(stepped(7.0), {1.0, 1.0})));
}

TEST_F(Quadratic, ValueAndDerivativeTablesAgreeWithTheGeneralOne) {
    // The smaller tables hold the cells of one order each, yet must give the same bits as the
    // general table. The argument straddles zero, so the choice of endpoints in the products
    // matters too.
    pr::ValueTable values{};
    pr::DerivativeTable derivatives{};
    ChannelView general(c, table, 2);
    ChannelView value(c, values, 2);
    ChannelView derivative(c, derivatives, 2);
    const Enclosure x{-0.25, 0.125};
    EXPECT_TRUE(same_bits(value.value(x), general.taylor_coefficient(0, x)));
    EXPECT_TRUE(same_bits(derivative.derivative(x), general.taylor_coefficient(1, x)));
    // A view over a single-order table has no cells for another order, so a request for one stops
    // the program instead of returning a wrong enclosure.
    EXPECT_DEATH((void)value.derivative(x), "the value table serves order 0 only");
    EXPECT_DEATH((void)derivative.value(x), "the derivative table serves order 1 only");
}

TEST(ChannelView, DegreeZeroKeepsItsConstant) {
    ChannelCoefficients c{};
    c[0] = {0.25, 0.5};
    GeneralTable table{};
    ChannelView view(c, table, 0);
    const Enclosure x{-0.5, 0.5};
    // The coefficient is wide and the argument crosses zero, but a constant depends on neither
    // Horner nor the argument, so it returns with its own bits.
    EXPECT_TRUE(same_bits(view.value_widened(x), c[0]));
    // Unlike value_widened, this form makes no exception for a constant: it passes through the
    // cell's factor C(0, 0) = 1 and then the final widening, one product by [1, 1] each.
    EXPECT_TRUE(
        same_bits(view.polynomial_widened(x), interval::mul(interval::mul(c[0], {1, 1}), {1, 1})));
    for (std::size_t a = 1; a < 20; ++a) {
        EXPECT_TRUE(same_bits(view.taylor_coefficient(a, x), zero)) << a;
    }
    // A panel form of a constant is that constant at order 0 and exact zeros above it, even though
    // the width of 0.25 is not zero.
    const ChannelCoefficients panel = view.panel_coefficients(true, x, {0.25, 0.25});
    EXPECT_TRUE(same_bits(panel[0], c[0]));
    for (std::size_t a = 1; a < 20; ++a) {
        EXPECT_TRUE(same_bits(panel[a], zero)) << a;
    }
}

TEST(ChannelView, ValueWidenedIsOneStepWiderAboveDegreeZero) {
    ChannelCoefficients c{};
    c[0] = {1.0, 1.0};
    c[1] = {2.0, 2.0};
    GeneralTable table{};
    ChannelView view(c, table, 1);
    const Enclosure x{0.25, 0.25};
    // Above degree zero the result is the order-0 Taylor coefficient with one more outward step,
    // and it still holds 1 + 2 · 0.25 = 1.5.
    EXPECT_TRUE(
        same_bits(view.value_widened(x), interval::mul(view.taylor_coefficient(0, x), {1.0, 1.0})));
    EXPECT_TRUE(contains(view.value_widened(x), Wide(1.5)));
}

TEST(ChannelView, PanelCoefficientsOfAZeroWidth) {
    ChannelCoefficients c{};
    c[1] = {1.0, 1.0};
    c[3] = {-2.0, -2.0};
    GeneralTable table{};
    ChannelView view(c, table, 3);
    const Enclosure x{0.1, 0.1};
    // Order a is scaled by the a-th power of the width, so a zero width must turn every order from
    // 1 up into an exact zero, although the unscaled order 3 is -2. Order 0 is not scaled but
    // still takes its final widening.
    const ChannelCoefficients panel = view.panel_coefficients(false, x, zero);
    EXPECT_TRUE(same_bits(panel[0], interval::mul(view.taylor_coefficient(0, x), {1.0, 1.0})));
    for (std::size_t a = 1; a < 20; ++a) {
        EXPECT_TRUE(same_bits(panel[a], zero)) << a;
    }
}

// Random channels of every degree at random arguments: every coefficient
// holds the 113-bit reference at random points of its inputs, and the packed
// path gives the scalar path's bits.
TEST(ChannelView, RandomChannelsEncloseTheirTaylorCoefficients) {
    std::mt19937_64 rng(0x100c4a);
    for (int trial = 0; trial < 400; ++trial) {
        // 400 trials modulo 20 visit each degree from 0 to 19 twenty times.
        const std::size_t degree = static_cast<std::size_t>(trial % 20);
        const ChannelCoefficients c = random_channel(rng, degree);
        const double centre = validated_reference::uniform(rng, -0.5, 0.5);
        // Every third trial evaluates at a single point; the others use an argument up to 1e-3
        // wide.
        const double width = (trial % 3 == 0) ? 0.0 : validated_reference::uniform(rng, 0.0, 1e-3);
        const Enclosure x{centre, centre + width};
        // The widths 0, 1/32, 2/32, 3/32 and 4/32 are exact doubles, so h is a point and h.lower
        // below is its true value.
        const Enclosure h{0.03125 * (trial % 5), 0.03125 * (trial % 5)};
        // Each path has its own table. With a shared one, the second path would read the cells set
        // by the first and a difference in computing them would go unseen.
        GeneralTable scalar_table{};
        GeneralTable vector_table{};
        ChannelView scalar(c, scalar_table, degree);
        ChannelView vector(c, vector_table, degree);
        const ChannelCoefficients t = scalar.taylor_coefficients(false, x);
        ASSERT_TRUE(same_bits_all(t, vector.taylor_coefficients(true, x))) << trial;
        const ChannelCoefficients panel = scalar.panel_coefficients(false, x, h);
        ASSERT_TRUE(same_bits_all(panel, vector.panel_coefficients(true, x, h))) << trial;
        for (int sample = 0; sample < 4; ++sample) {
            std::array<Wide, 20> point{};
            for (std::size_t i = 0; i < 20; ++i) {
                // One fixed polynomial is picked from the coefficient enclosures and used for all
                // orders, as an enclosure has to hold the result for every such choice.
                point[i] = inside(c[i], rng);
            }
            const Wide at = inside(x, rng);
            Wide power = 1;
            for (std::size_t a = 0; a < 20; ++a) {
                const Wide reference = taylor_reference(point, a, at);
                ASSERT_TRUE(contains(t[a], reference)) << trial << " order " << a;
                ASSERT_TRUE(contains(panel[a], reference * power)) << trial << " order " << a;
                // After order a this is h to the power a + 1. With h = 1/32, order 2 is compared
                // with the reference times 1/1024; with h = 0, every order above 0 has to contain
                // zero.
                power *= h.lower;
            }
        }
    }
}

TEST(ChannelView, EvaluationsNeverAllocate) {
    std::mt19937_64 rng(7);
    // Degree 19 makes the evaluations work through the largest channel, and everything is prepared
    // outside the lambda so that only the evaluations are counted.
    const ChannelCoefficients c = random_channel(rng, 19);
    GeneralTable table{};
    ChannelView view(c, table, 19);
    const auto allocations = base_core::testing::allocations_in([&] {
        (void)view.taylor_coefficients(true, {0.1, 0.2});
        (void)view.panel_coefficients(false, {0.1, 0.2}, {0.01, 0.01});
        (void)view.value_widened({-0.5, 0.5});
    });
    EXPECT_EQ(allocations, 0u);
}

// Four channels of a sample with their general tables.
struct SampleChannels {
    // The views returned by channels() work on these tables, so the object must outlive them. The
    // tests set coefficients and degrees before asking for the views, and a fresh object brings
    // unset cells.
    std::array<ChannelCoefficients, 4> coefficients{};
    std::array<GeneralTable, 4> tables{};
    std::array<std::uint64_t, 4> degrees{};

    // Pairs each coefficient set with its own table and degree. The second member is four exact
    // zeros, so the expected enclosures below come from the polynomials alone.
    pr::MixtureChannels channels() {
        return pr::MixtureChannels{{ChannelView(coefficients[0], tables[0], degrees[0]),
                                    ChannelView(coefficients[1], tables[1], degrees[1]),
                                    ChannelView(coefficients[2], tables[2], degrees[2]),
                                    ChannelView(coefficients[3], tables[3], degrees[3])},
                                   {zero, zero, zero, zero}};
    }
};

TEST(MixtureComponents, RefusePanelsWithoutATimeOrAWidth) {
    SampleChannels sample;
    pr::MixtureChannels channels = sample.channels();
    struct Case {
        const char* name;
        // n picks one of 32 equal intervals of the sample, b and c are the panel's ends as
        // fractions of that interval, and d is the panel width in the same unit.
        std::uint64_t n;
        double b;
        double c;
        double d;
    };
    // Each row spoils one condition: a positive width, an interval below 32, or ends in order
    // within [0, 1]. The NaN rows matter because a check written as a rejecting comparison would
    // let NaN pass.
    const Case cases[] = {
        {"zero width", 3, 0.0, 1.0, 0.0},      {"negative width", 3, 0.0, 1.0, -1.0},
        {"NaN width", 3, 0.0, 1.0, nan},       {"interval 32", 32, 0.0, 1.0, 1.0},
        {"reversed", 3, 0.75, 0.25, 0.5},      {"end beyond 1", 3, 0.5, 1.5, 1.0},
        {"begin below 0", 3, -0.25, 0.5, 1.0}, {"NaN begin", 3, nan, 0.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All four entry points have to refuse the same panels, since a caller may reach any of
        // them first.
        EXPECT_FALSE(mixture::component_values(channels, c.n, c.b, c.c, c.d));
        EXPECT_FALSE(mixture::component_enclosure(channels, c.n, c.b, c.c, c.d));
        EXPECT_FALSE(mixture::component_taylor(channels, c.n, c.b, c.c, c.d, true));
        EXPECT_FALSE(mixture::refine_component_enclosure(channels, c.n, c.b, c.c, c.d, false));
    }
    // The last interval over its full width is accepted, which shows that the refusals come from
    // the arguments and not from the all-zero channels.
    EXPECT_TRUE(mixture::component_values(channels, 31, 0.0, 1.0, 1.0));
}

TEST(MixtureComponents, ConstantChannelsOverAPanel) {
    SampleChannels sample;
    for (std::size_t k = 0; k < 4; ++k) {
        // A different constant per channel, 0.5, 1.5, 2.5 and 3.5, makes a mix-up between channels
        // visible.
        sample.coefficients[k][0] = {0.5 + k, 0.5 + k};
    }
    pr::MixtureChannels channels = sample.channels();
    // Interval 5 from 0.25 to 0.5 covers sample times 5.25/32 - 0.5 = -0.3359375 to 5.5/32 - 0.5 =
    // -0.328125. Constants must not depend on it.
    const std::optional<std::array<Enclosure, 4>> values =
        mixture::component_enclosure(channels, 5, 0.25, 0.5, 0.25);
    ASSERT_TRUE(values);
    // Channels 0 and 1 take the cell's factor and the final widening; 2 and
    // 3 keep their constants.
    EXPECT_TRUE(same_bits((*values)[0], interval::mul(stepped(0.5), {1.0, 1.0})));
    EXPECT_TRUE(same_bits((*values)[1], interval::mul(stepped(1.5), {1.0, 1.0})));
    EXPECT_TRUE(same_bits((*values)[2], Enclosure{2.5, 2.5}));
    EXPECT_TRUE(same_bits((*values)[3], Enclosure{3.5, 3.5}));

    const auto with = mixture::component_taylor(channels, 5, 0.25, 0.5, 0.25, true);
    const auto without = mixture::component_taylor(channels, 5, 0.25, 0.5, 0.25, false);
    ASSERT_TRUE(with && without);
    // The last argument decides how channel 0 treats a constant at order 0: true keeps it as the
    // point 0.5, false sends it through the cell's factor and the final widening.
    EXPECT_TRUE(same_bits((*with)[0][0], Enclosure{0.5, 0.5}));
    EXPECT_TRUE(same_bits((*without)[0][0], interval::mul(stepped(0.5), {1.0, 1.0})));
}

// The channels over a panel hold the 113-bit values of the polynomials at
// every time of the panel, and their panel Taylor forms hold the Taylor
// coefficients at every expansion point, scaled by the panel width.
TEST(MixtureComponents, RandomChannelsOverRandomPanels) {
    std::mt19937_64 rng(0x108);
    for (int trial = 0; trial < 200; ++trial) {
        SampleChannels sample;
        for (std::size_t k = 0; k < 4; ++k) {
            // The degrees vary independently per channel, and the views are built only after
            // degrees and coefficients are in place.
            sample.degrees[k] = rng() % 20;
            sample.coefficients[k] = random_channel(rng, sample.degrees[k]);
        }
        pr::MixtureChannels channels = sample.channels();
        const std::uint64_t n = rng() % 32;
        double b = validated_reference::uniform(rng, 0.0, 1.0);
        double c = validated_reference::uniform(rng, 0.0, 1.0);
        // A panel with its ends reversed is refused, so the two draws are sorted first.
        if (b > c) {
            std::swap(b, c);
        }
        // Equal ends would give a zero width, which is refused as well; 0.5 keeps such a trial
        // valid.
        const double d = c - b > 0.0 ? c - b : 0.5;
        const bool vector = (trial & 1) != 0;
        const auto values = mixture::component_enclosure(channels, n, b, c, d);
        const auto refined = mixture::refine_component_enclosure(channels, n, b, c, d, vector);
        ASSERT_TRUE(values && refined) << trial;
        for (int sample_point = 0; sample_point < 8; ++sample_point) {
            const Wide fraction = validated_reference::uniform(rng, b, c);
            // Maps interval and fraction to sample time, which runs from -1/2 to 1/2: n = 16 with
            // fraction 0 is the middle, 0. The sum is formed in 113 bits so that the reference
            // adds no binary64 rounding of its own.
            const Wide t = (n + fraction) / 32 - Wide(0.5);
            for (std::size_t k = 0; k < 4; ++k) {
                std::array<Wide, 20> point{};
                for (std::size_t i = 0; i < 20; ++i) {
                    point[i] = inside(sample.coefficients[k][i], rng);
                }
                ASSERT_TRUE(contains((*values)[k], taylor_reference(point, 0, t)))
                    << trial << " channel " << k;
                // The panel width in sample time: d is measured in intervals, and an interval is
                // 1/32 of the sample.
                const Wide h = Wide(d) / 32;
                Wide power = 1;
                for (std::size_t a = 0; a < 20; ++a) {
                    // Any time in the panel may serve as the expansion point, so the order-a
                    // enclosure must hold the coefficient at t times h to the power a for each
                    // sampled t.
                    ASSERT_TRUE(contains((*refined)[k][a], taylor_reference(point, a, t) * power))
                        << trial << " channel " << k << " order " << a;
                    power *= h;
                }
            }
        }
    }
}

} // namespace phase_reconstruction_channels_test
