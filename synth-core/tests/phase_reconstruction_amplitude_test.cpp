// The amplitude solve of a component over a stable panel and the Taylor
// completion built on it: the factor series and their product, the solve's
// two paths, the component solve's refusals, the panel's powers and basis,
// and the lanes of a sine component against 113-bit moments.
#include "synth/phase_reconstruction/integration/solve/amplitude.hpp"

#include "completion_testing.hpp"
#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"
#include "wavetable_mixture_testing.hpp"

#include <synth_core/synth/phase_reconstruction/finite_bounds.hpp>

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/cauchy/bounds.hpp>
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/taylor/batch.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {
namespace phase_reconstruction_amplitude_test {

using completion_testing::SteadyControls;
using completion_testing::SteadySample;
using phase_reconstruction_testing::same_bits;
using validated_reference::contains;
using validated_reference::Wide;
namespace pr = synth_core::phase_reconstruction;
namespace amplitude = synth_core::phase_reconstruction::amplitude;
namespace completion = synth_core::phase_reconstruction::completion;
namespace interval = dsp_core::interval;
namespace wt = synth_core::wavetable;
using dsp_core::Enclosure;

// Compared through same_bits, so a term checked against it has to be an exact [0, 0]; an enclosure
// that merely contains zero does not pass.
constexpr Enclosure zero{0.0, 0.0};
constexpr double infinity = std::numeric_limits<double>::infinity();

// Values fill the block from degree 0 upward and the value-initialized rest stays [0, 0], so {440,
// 440}, {2, 2} reads as 440 + 2 s. The index is not checked: the list must not be longer than the
// block.
pr::ChannelCoefficients block_of(std::initializer_list<Enclosure> values) {
    pr::ChannelCoefficients b{};
    std::size_t k = 0;
    for (const Enclosure& v : values) {
        b[k++] = v;
    }
    return b;
}

// A block of random point and one-step coefficients up to `degree`.
pr::ChannelCoefficients random_block(std::mt19937_64& rng, std::size_t degree) {
    pr::ChannelCoefficients b{};
    // The loop includes `degree`, so 19 fills twenty coefficients and 0 still fills the constant
    // term.
    for (std::size_t k = 0; k <= degree; ++k) {
        const double v = validated_reference::uniform(rng, -1.0, 1.0);
        // The low bit of a second draw picks a point or an interval one step wide on each side of
        // v, which mixes exact coefficients with rounded ones in one block.
        b[k] = (rng() & 1) != 0 ? Enclosure{v, v}
                                : Enclosure{interval::next_down(v), interval::next_up(v)};
    }
    return b;
}

// The sine template's component: one harmonic of amplitude 1.
struct SineComponent {
    // The members initialize in declaration order: the template must be built before `geometry`
    // refers into it, and `component` reads `geometry`. Holding the shared pointer here keeps that
    // reference valid.
    std::shared_ptr<const wt::WavetableTemplate> t =
        wavetable_mixture_testing::built({wavetable_mixture_testing::render(64, {{1, 1.0, 0.0}})});
    const wt::GeometryComponent& geometry = t->levels()[0].frames[0].component;
    pr::AmplitudeComponent component{geometry.harmonic_count, geometry.bounds};

    // The waveform's Taylor terms about every phase of `at`.
    pr::OuterBlock outer(Enclosure at) const {
        // The lane needs a name because std::cref hands the evaluation a reference to it. One lane
        // goes in, so element 0 is the whole result.
        const dsp_core::TaylorLane lane = geometry.taylor_lane();
        return dsp_core::taylor::batch_evaluate<1>({std::cref(lane)}, at.lower, at.upper)[0];
    }

    // The reference reads the template's stored harmonics, the same ones the component was made
    // from, so rounding in a stored coefficient cannot show up as a difference between lanes and
    // reference.
    Wide value(Wide theta) const {
        return wavetable_mixture_testing::series_value(geometry.harmonics, theta);
    }
};

// A row holds {E, D, selector} and becomes E times the selected block plus D, with D added to the
// constant term alone. Series 0 is the amplitude block, and the rows follow from index 1.
TEST(FactorSeries, RowsBecomeAffineImagesOfTheirBlocks) {
    const pr::ChannelCoefficients amplitude_block = block_of({{0.5, 0.5}, {0.25, 0.25}});
    const pr::ChannelCoefficients position_block =
        block_of({{0.3, 0.3}, {0.0, 0.0}, {0.125, 0.125}});
    const pr::ChannelCoefficients frequency_block = block_of({{440.0, 440.0}, {2.0, 2.0}});

    // Without rows the result is the amplitude block bit for bit, and its degree is 1 because the
    // last nonzero coefficient is the 0.25 at index 1.
    const auto none =
        amplitude::factor_series(amplitude_block, position_block, frequency_block, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->count, 1u);
    EXPECT_EQ(none->degrees[0], 1u);
    for (std::size_t k = 0; k < pr::channel_terms; ++k) {
        EXPECT_TRUE(same_bits(none->series[0][k], amplitude_block[k])) << k;
    }

    const std::array<pr::FactorRow, 2> rows{
        pr::FactorRow{{0.0, 0.0}, {0.75, 0.75}, 1},  // E exactly zero: the constant D
        pr::FactorRow{{0.5, 0.5}, {0.25, 0.25}, 2}}; // 0.5 (440 + 2 s) + 0.25
    const auto two =
        amplitude::factor_series(amplitude_block, position_block, frequency_block, rows);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->count, 3u);
    // The selected position block has degree 2, yet a rate of exactly zero drops it: the recorded
    // degree is 0 and each later coefficient is an exact zero, not a small enclosure around it.
    EXPECT_EQ(two->degrees[1], 0u);
    EXPECT_TRUE(same_bits(two->series[1][0], {0.75, 0.75}));
    for (std::size_t k = 1; k < pr::channel_terms; ++k) {
        EXPECT_TRUE(same_bits(two->series[1][k], zero)) << k;
    }
    EXPECT_EQ(two->degrees[2], 1u);
    // 0.5 * 440 + 0.25 = 220.25 and 0.5 * 2 = 1. Containment is asked for instead of equal bits,
    // so the affine step may round outward.
    EXPECT_TRUE(contains(two->series[2][0], Wide(220.25)));
    EXPECT_TRUE(contains(two->series[2][1], Wide(1)));

    // Selector 0 takes the first block again.
    const std::array<pr::FactorRow, 1> own{pr::FactorRow{{2.0, 2.0}, {0.0, 0.0}, 0}};
    const auto doubled =
        amplitude::factor_series(amplitude_block, position_block, frequency_block, own);
    ASSERT_TRUE(doubled);
    // The amplitude block 0.5 + 0.25 s times the rate 2 gives 1 + 0.5 s.
    EXPECT_TRUE(contains(doubled->series[1][0], Wide(1)));
    EXPECT_TRUE(contains(doubled->series[1][1], Wide(0.5)));
}

TEST(FactorSeries, RefusesMoreThanTwoRowsAndBoundsThatAreNotFinite) {
    const pr::ChannelCoefficients block = block_of({{1.0, 1.0}});
    pr::ChannelCoefficients unbounded = block;
    // One infinite upper bound at degree 3 is enough to spoil the block, although its constant
    // term is finite.
    unbounded[3] = {0.0, infinity};
    const pr::FactorRow plain{{1.0, 1.0}, {0.0, 0.0}, 1};
    struct Case {
        const char* what;
        std::vector<pr::FactorRow> rows;
        // The block handed over as the position, which selector 1 reads. Null stands for `large`,
        // declared after the table.
        const pr::ChannelCoefficients* second;
    };
    const std::vector<Case> cases{
        {"three rows", {plain, plain, plain}, &block},
        {"a rate without a bound", {pr::FactorRow{{0.0, infinity}, {0.0, 0.0}, 1}}, &block},
        {"a NaN value", {pr::FactorRow{{1.0, 1.0}, {std::nan(""), 0.0}, 1}}, &block},
        {"a selected block without a bound", {plain}, &unbounded},
        {"a product that overflows", {pr::FactorRow{{1e308, 1e308}, {0.0, 0.0}, 1}}, nullptr},
    };
    // With a constant of 10 the finite rate 1e308 gives 1e309, beyond the largest double of about
    // 1.8e308. Against `block`, whose constant is 1, the same rate would stay finite, so the
    // overflow case needs this block.
    pr::ChannelCoefficients large = block_of({{10.0, 10.0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pr::ChannelCoefficients& second = c.second != nullptr ? *c.second : large;
        EXPECT_FALSE(amplitude::factor_series(block, second, block, c.rows));
    }
    // A selected block is checked, an unselected one is not.
    EXPECT_TRUE(
        amplitude::factor_series(block, block, unbounded, std::vector<pr::FactorRow>{plain}));
}

TEST(SeriesProduct, OneSeriesIsPaddedAndProductsEncloseTheTruncatedProduct) {
    std::mt19937_64 rng(0x116);
    const pr::ChannelCoefficients a = random_block(rng, 19);
    // With no rows the second and third blocks go unselected, so `a` simply stands in for all
    // three arguments.
    const auto alone = amplitude::factor_series(a, a, a, {});
    ASSERT_TRUE(alone);
    const auto padded = amplitude::series_product(*alone);
    ASSERT_TRUE(padded);
    // The product has more terms than a channel block. A single series keeps its bits and the
    // terms past its end are exact zeros.
    for (std::size_t k = 0; k < pr::composition_terms; ++k) {
        EXPECT_TRUE(same_bits((*padded)[k], k < pr::channel_terms ? a[k] : zero)) << k;
    }

    for (int trial = 0; trial < 20; ++trial) {
        const pr::ChannelCoefficients first = random_block(rng, 19);
        // The remainder modulo 20 gives a degree from 0 to 19, so products with short and even
        // constant factors run beside full ones.
        const pr::ChannelCoefficients second = random_block(rng, rng() % 20);
        const pr::ChannelCoefficients third = random_block(rng, rng() % 20);
        // Rate 1 and value 0 map a block to itself, up to whatever outward rounding the affine
        // step adds.
        const std::array<pr::FactorRow, 2> rows{pr::FactorRow{{1.0, 1.0}, {0.0, 0.0}, 1},
                                                pr::FactorRow{{1.0, 1.0}, {0.0, 0.0}, 2}};
        const auto t = amplitude::factor_series(first, second, third, rows);
        ASSERT_TRUE(t);
        const auto p = amplitude::series_product(*t);
        ASSERT_TRUE(p);
        // The exact product of points drawn inside every coefficient,
        // truncated at degree 24.
        std::array<Wide, 20> x{};
        std::array<Wide, 20> y{};
        std::array<Wide, 20> w{};
        for (std::size_t k = 0; k < 20; ++k) {
            // x is drawn from the input block, since series 0 keeps its bits. y and w are drawn
            // from the series the rows produced, because those enclosures are the operands the
            // product works on.
            x[k] = validated_reference::inside(first[k], rng);
            y[k] = validated_reference::inside(t->series[1][k], rng);
            w[k] = validated_reference::inside(t->series[2][k], rng);
        }
        std::array<Wide, 25> xy{};
        for (std::size_t i = 0; i < 20; ++i) {
            // Cutting the first product at degree 24 loses nothing for the terms checked below:
            // multiplying by the third series can only raise a degree, so a term of degree 25 or
            // more cannot come back under 25.
            for (std::size_t j = 0; j < 20 && i + j < 25; ++j) {
                xy[i + j] += x[i] * y[j];
            }
        }
        for (std::size_t k = 0; k < 25; ++k) {
            Wide exact = 0;
            // Term k sums xy[k - j] * w[j]. The bound j <= k keeps the index from wrapping below
            // zero, and j < 20 stops at the end of w.
            for (std::size_t j = 0; j < 20 && j <= k; ++j) {
                exact += xy[k - j] * w[j];
            }
            EXPECT_TRUE(contains((*p)[k], exact)) << trial << " " << k;
        }
    }
}

TEST(SeriesProductDeathTest, AFactorSeriesOfNoneOrFourSeriesIsAProgramFault) {
    // Zero and four lie just outside the valid range of one to three. The count is set by hand
    // because factor_series refuses more than two rows and thus cannot produce either value.
    for (const std::uint64_t count : {std::uint64_t{0}, std::uint64_t{4}}) {
        pr::FactorSeries broken;
        broken.count = count;
        EXPECT_DEATH((void)amplitude::series_product(broken),
                     "a factor series holds one to three series")
            << count;
    }
}

// The sine component over a steady panel, with its caches, as the
// completion candidates hand them over.
struct SinePanel {
    // Declaration order is initialization order and matters here: `expansion` comes from `sample`,
    // `channels` points into `sample`, and `phase_plan` is made from the expansion's first
    // channel. A copy of the struct would keep pointers into the original, so tests build each
    // panel in place.
    SineComponent sine;
    SteadySample sample;
    pr::PanelExpansion expansion;
    pr::CompletionChannels channels{&sample.channels, &sample.basis_cell};
    // The plan is tied to the storage of channels[0], not to its values; a plan made over an equal
    // copy is refused as a precondition.
    dsp_core::PhasePlanCache phase_plan{expansion.channels[0]};
    // The first row is the constant 0.75 and the second is 0.001 f + 0.2, so a frequency of 440
    // would give 0.64. `reference` repeats these numbers by hand and has to change together with
    // them.
    std::array<pr::FactorRow, 2> rows{pr::FactorRow{{0.0, 0.0}, {0.75, 0.75}, 1},
                                      pr::FactorRow{{0.001, 0.001}, {0.2, 0.2}, 2}};

    SinePanel(std::uint64_t i, double begin, double end, const SteadyControls& c = {})
        : sample(c), expansion(sample.expand(i, begin, end)) {}

    // The component is a parameter, not the member, so a test can hand over an altered copy. No
    // power cache is passed, while the phase plan is the panel's own and gets filled by the call.
    pr::TaylorRemainderOutcome remainder(const pr::AmplitudeComponent& component) {
        return amplitude::taylor_remainder(channels, expansion, component, rows, nullptr,
                                           phase_plan);
    }

    // ∫ B_j A (0.75) (0.001 f + 0.2) s(φ) over the panel.
    std::array<Wide, 8> reference() const {
        const SteadyControls& c = sample.controls;
        // Amplitude and frequency are steady over the panel, so the whole product of factors is
        // one number that leaves the integral; the sine alone depends on tau.
        const Wide factor =
            Wide(c.amplitude) * Wide(0.75) * (Wide(0.001) * c.frequency + Wide(0.2));
        return completion_testing::lane_moments(expansion.begin, expansion.end, [&](Wide tau) {
            return factor * sine.value(sample.phase_at(expansion.interval, tau));
        });
    }
};

TEST(TaylorCompletion, SineLanesEncloseTheMomentsWithinTheirToleranceShares) {
    struct Case {
        const char* what;
        std::uint64_t interval;
        double begin;
        double end;
        bool majorants; // a harmonic count the Cauchy bound refuses
    };
    const std::vector<Case> cases{
        {"a proper panel, Cauchy", 7, 0.25, 0.625, false},
        {"the whole interval, Cauchy", 20, 0.0, 1.0, false},
        {"a proper panel, majorants", 7, 0.25, 0.625, true},
        {"the whole interval, majorants", 31, 0.0, 1.0, true},
    };
    // The stable part of these shares is what each panel's tolerances are cut from, and the radii
    // below are measured against those.
    const std::optional<pr::ToleranceShares> shares =
        pr::mixture::enclose_positive_scales(3.75e-7, 0.25, 64);
    ASSERT_TRUE(shares);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SinePanel panel(c.interval, c.begin, c.end);
        pr::AmplitudeComponent component = panel.sine.component;
        if (c.majorants) {
            // Raising the count past the largest one the Cauchy bound accepts forces the other
            // path. The bounds and the waveform stay those of one harmonic, so the same exact
            // moments serve both paths.
            component.harmonics = dsp_core::cauchy::largest_harmonic + 1;
        }
        const pr::TaylorRemainderOutcome remainder = panel.remainder(component);
        ASSERT_TRUE(remainder) << static_cast<int>(remainder.error());
        EXPECT_GT(remainder->z, 0.0);
        // The storage has to outlive `powers`, whose basis can point into it when the panel is a
        // proper part of its interval.
        pr::CompletionPowerStorage storage;
        const pr::PowerTableOutcome powers = completion::prepare_powers(panel.expansion, storage);
        ASSERT_TRUE(powers);
        // The remainder and the moments must be given the same component object, as an equal copy
        // is refused. The outer block has to be expanded about this panel's own expansion point.
        const auto lanes =
            completion::taylor_moments(panel.channels, *remainder, component, *powers,
                                       panel.sine.outer(panel.expansion.expansion_point()));
        ASSERT_TRUE(lanes);
        const std::array<Wide, 8> exact = panel.reference();
        const pr::LaneValues tolerances =
            panel.expansion.integrals.tolerance_shares(shares->stable);
        for (std::size_t j = 0; j < pr::lane_count; ++j) {
            // Containment alone would also hold for uselessly wide lanes, so the radius is held to
            // the lane's tolerance share as well.
            EXPECT_TRUE(contains(lanes->lanes.lanes[j], exact[j])) << j;
            EXPECT_TRUE(contains(lanes->widened.lanes[j], exact[j])) << j;
            EXPECT_LE(lanes->radii[j], tolerances[j]) << j;
            EXPECT_EQ(lanes->counts[j], 0u);
        }
        EXPECT_TRUE(same_bits(lanes->z, remainder->z));
    }
}

TEST(AmplitudeSolve, BothPathsBoundTheDegreeTwentyFourTerm) {
    SinePanel panel(12, 0.125, 0.875);
    // The channels are stored as phase 0, amplitude 1, frequency 2 and position 3, while
    // factor_series takes amplitude, position, frequency. Indices 3 and 2 are therefore in the
    // right order; swapped, selector 2 would read the position.
    const auto t =
        amplitude::factor_series(panel.expansion.channels[1], panel.expansion.channels[3],
                                 panel.expansion.channels[2], panel.rows);
    ASSERT_TRUE(t);
    // Both caches are null here, so this answer is computed from nothing and can serve as the
    // measure for the cached solve at the end.
    const amplitude::Solve cauchy =
        amplitude::solve(panel.expansion, panel.sine.component, *t, panel.rows, nullptr, nullptr);
    pr::AmplitudeComponent refused = panel.sine.component;
    refused.harmonics = dsp_core::cauchy::largest_harmonic + 1;
    const amplitude::Solve majorant =
        amplitude::solve(panel.expansion, refused, *t, panel.rows, nullptr, nullptr);
    ASSERT_TRUE(cauchy.ok);
    ASSERT_TRUE(majorant.ok);
    // The first answer is the Cauchy bound's; the second count is one it
    // refuses, so that answer is the majorants'.
    const std::array<std::span<const Enclosure>, 3> spans{t->series[0], t->series[1], t->series[2]};
    const double m = amplitude::expansion_radius(panel.expansion);
    // Calls the Cauchy bound on the inputs the solve has, which shows from outside which path the
    // solve took: equal bits mean its answer was used, and found being false means it was refused.
    const auto direct = [&](std::uint64_t harmonics) {
        return dsp_core::cauchy::bounds(panel.expansion.channels[0], spans, harmonics,
                                        {nullptr, harmonics, 24, nullptr},
                                        panel.sine.component.bounds[0], m);
    };
    EXPECT_TRUE(direct(panel.sine.component.harmonics).found);
    EXPECT_TRUE(same_bits(direct(panel.sine.component.harmonics).bound, cauchy.z));
    EXPECT_FALSE(direct(refused.harmonics).found);

    // With an affine phase b_0 + b_1 s, the degree-24 coefficient of
    // 2 Re(c_1 e^(2πi φ)) P_0 has the magnitude 2 |c_1| (2π b_1)^24 / 24! P_0;
    // M is 1 up to a few steps.
    const SteadyControls& c = panel.sample.controls;
    const Wide p0 = Wide(c.amplitude) * Wide(0.75) * (Wide(0.001) * c.frequency + Wide(0.2));
    // The phase gained per unit of s: the slope times the panel's half width, divided by 32 to
    // turn interval units into time. The panel [0.125, 0.875] has a half width of 0.375.
    const Wide b1 = Wide(c.slope) * Wide(panel.expansion.half_width) / 32;
    Wide term = 2 * Wide(std::abs(panel.sine.geometry.harmonics[0])) * p0;
    // Multiplying by 2π b_1 / n for n from 1 to 24 builds the power and the factorial together.
    for (int n = 1; n <= 24; ++n) {
        term *= 2 * validated_reference::pi() * b1 / n;
    }
    // Each path must reach at least the true coefficient, or the remainder derived from it could
    // fail to cover the tail.
    EXPECT_GE(Wide(cauchy.z), term);
    EXPECT_GE(Wide(majorant.z), term);
    // For one harmonic the majorant is the term itself, up to d_24's rounding.
    EXPECT_LE(Wide(majorant.z), term * Wide(1.000001));

    // The caches change nothing of the answer.
    dsp_core::PowerCache powers;
    // The phase plan is still empty at this point, as neither earlier solve was given it, so this
    // run fills both caches and must still return the same bits.
    const amplitude::Solve cached = amplitude::solve(panel.expansion, panel.sine.component, *t,
                                                     panel.rows, &powers, &panel.phase_plan);
    EXPECT_TRUE(cached.ok);
    EXPECT_TRUE(same_bits(cached.z, cauchy.z));
}

TEST(AmplitudeSolve, AZeroAmplitudeOrRadiusGivesZeroAndLanesWidenedByTheSumOnly) {
    struct Case {
        const char* what;
        bool silent;
        bool point_panel;
    };
    for (const Case& c :
         {Case{"d_0 exactly zero", true, false}, Case{"M exactly zero", false, true}}) {
        SCOPED_TRACE(c.what);
        SinePanel panel(9, 0.25, 0.75);
        pr::AmplitudeComponent component = panel.sine.component;
        if (c.silent) {
            // Clearing d_0 alone is enough; the higher bounds keep their nonzero values.
            component.bounds[0] = 0.0;
        }
        if (c.point_panel) {
            // With both coordinates at zero the panel's radius is exactly zero, although its
            // midpoint, half width and channel coefficients stay as they were.
            panel.expansion.begin_coordinate = zero;
            panel.expansion.end_coordinate = zero;
        }
        const pr::TaylorRemainderOutcome remainder = panel.remainder(component);
        ASSERT_TRUE(remainder);
        EXPECT_TRUE(same_bits(remainder->z, 0.0));
        for (double v : remainder->bounds) {
            EXPECT_TRUE(same_bits(v, 0.0));
        }

        // The same contribution with a remainder of 1e-9 a lane: its lanes
        // are the moments the zero remainder widened by one step only.
        pr::CompletionPowerStorage storage;
        const pr::PowerTableOutcome powers = completion::prepare_powers(panel.expansion, storage);
        ASSERT_TRUE(powers);
        // The outer block is the real sine's in both cases, so the lanes come from actual Taylor
        // terms even when the component claims to be silent.
        const pr::OuterBlock outer = panel.sine.outer(panel.expansion.expansion_point());
        const auto lanes =
            completion::taylor_moments(panel.channels, *remainder, component, *powers, outer);
        // A copy keeps everything that ties the remainder to its component and inputs; the
        // per-lane bounds alone change.
        pr::TaylorRemainder wider = *remainder;
        wider.bounds.fill(1e-9);
        const auto wide =
            completion::taylor_moments(panel.channels, wider, component, *powers, outer);
        ASSERT_TRUE(lanes);
        ASSERT_TRUE(wide);
        for (std::size_t j = 0; j < pr::lane_count; ++j) {
            const Enclosure l = lanes->lanes.lanes[j];
            // Undoes the one outward step on each side. For finite values next_up reverses
            // next_down, so this recovers the moment exactly, and adding [-1e-9, 1e-9] must then
            // give the wider lanes bit for bit.
            const Enclosure moment{interval::next_up(l.lower), interval::next_down(l.upper)};
            EXPECT_TRUE(same_bits(wide->lanes.lanes[j], interval::add(moment, {-1e-9, 1e-9}))) << j;
            // The widened lanes lie one further step outside the lanes on each side.
            EXPECT_TRUE(same_bits(lanes->widened.lanes[j],
                                  {interval::next_down(l.lower), interval::next_up(l.upper)}))
                << j;
        }
    }
}

TEST(AmplitudeSolve, TheComponentSolveRefusesWithItsReasons) {
    constexpr auto precondition = pr::TaylorRefusal::Precondition;
    constexpr auto numerical = pr::TaylorRefusal::Numerical;
    struct Case {
        const char* what;
        // Each case alters a fresh panel, component or row list in place and leaves the others as
        // built, so a refusal can be traced to that one change.
        std::function<void(SinePanel&, pr::AmplitudeComponent&, std::vector<pr::FactorRow>&)>
            change;
        // Empty means that the solve has to succeed.
        std::optional<pr::TaylorRefusal> refusal;
    };
    const std::vector<Case> cases{
        {"as built", [](auto&, auto&, auto&) {}, std::nullopt},
        {"a bound of -0.0", [](auto&, auto& c, auto&) { c.bounds[5] = -0.0; }, std::nullopt},
        {"a bound of -1e-300", [](auto&, auto& c, auto&) { c.bounds[5] = -1e-300; }, numerical},
        {"a NaN bound", [](auto&, auto& c, auto&) { c.bounds[24] = std::nan(""); }, numerical},
        {"three rows", [](auto&, auto&, auto& r) { r.push_back(r[0]); }, precondition},
        {"a row without a bound",
         [](auto&, auto&, auto& r) {
             r[1].rate = {0.0, infinity};
         },
         numerical},
        {"another basis cell", [](auto& p, auto&, auto&) { p.channels.basis_cell = nullptr; },
         precondition},
        {"channels of another sample",
         [](auto& p, auto&, auto&) {
             // The replacement view pairs the coefficients of channel 1 with the tables of channel
             // 2, so it no longer matches the sample's own channel 2 and the expansion counts as
             // belonging elsewhere.
             p.expansion.views->channels[2] =
                 pr::ChannelView(p.sample.coefficients[1], p.sample.tables[2], 0);
         },
         precondition},
        {"an expansion without views", [](auto& p, auto&, auto&) { p.expansion.views.reset(); },
         precondition},
        {"an amplitude block that is not finite",
         [](auto& p, auto&, auto&) {
             p.expansion.channels[1][4] = {-infinity, 0.0};
         },
         numerical},
        {"a phase plan over 19 terms",
         [](auto& p, auto&, auto&) {
             // The span starts at the right storage but is one term short, so matching the start
             // address is not sufficient: the length counts too.
             p.phase_plan = dsp_core::PhasePlanCache(std::span(p.expansion.channels[0]).first(19));
         },
         precondition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SinePanel panel(3, 0.5, 1.0);
        pr::AmplitudeComponent component = panel.sine.component;
        // A vector instead of the panel's fixed array, because one case appends a third row.
        std::vector<pr::FactorRow> rows(panel.rows.begin(), panel.rows.end());
        c.change(panel, component, rows);
        const pr::TaylorRemainderOutcome got = amplitude::taylor_remainder(
            panel.channels, panel.expansion, component, rows, nullptr, panel.phase_plan);
        if (!c.refusal) {
            EXPECT_TRUE(got);
            continue;
        }
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), *c.refusal);
    }
}

TEST(AmplitudeSolve, APhasePlanOfAnotherSeriesIsRefusedBeforeTheSolveRuns) {
    SinePanel panel(3, 0.5, 1.0);
    // Equal in every value but stored elsewhere, so a comparison of contents could not tell the
    // two plans apart.
    const pr::ChannelCoefficients copy = panel.expansion.channels[0];
    dsp_core::PhasePlanCache other{copy};
    const pr::TaylorRemainderOutcome refused = amplitude::taylor_remainder(
        panel.channels, panel.expansion, panel.sine.component, panel.rows, nullptr, other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), pr::TaylorRefusal::Precondition);
    // The solve fills a plan's slots; the refused one is untouched, the
    // expansion's own is filled.
    EXPECT_EQ(other.next_slot(), 0u);
    EXPECT_EQ(other.slot(0).state, dsp_core::PhasePlanCache::SlotState::Empty);
    ASSERT_TRUE(panel.remainder(panel.sine.component));
    EXPECT_NE(panel.phase_plan.slot(0).state, dsp_core::PhasePlanCache::SlotState::Empty);
}

TEST(TaylorCompletion, TheWholeIntervalUsesTheSharedCellAndAProperPanelItsOwnBasis) {
    struct Case {
        const char* what;
        double begin;
        bool dedicated;
    };
    // 0.0 and -0.0 compare equal, yet only the positive zero counts as the whole interval here.
    // Choosing the path with a plain == would send both to the shared cell.
    for (const Case& c : {Case{"[0.0, 1.0]", 0.0, false}, Case{"[-0.0, 1.0]", -0.0, true}}) {
        SCOPED_TRACE(c.what);
        // A fresh sample for each case, as a cell filled by the first would make the check on
        // `filled` meaningless for the second.
        SteadySample sample;
        const pr::PanelExpansion expansion = sample.expand(4, c.begin, 1.0);
        pr::CompletionPowerStorage storage;
        const pr::PowerTableOutcome powers = completion::prepare_powers(expansion, storage);
        ASSERT_TRUE(powers);
        EXPECT_EQ(storage.dedicated, c.dedicated);
        EXPECT_EQ(sample.basis_cell.filled(), !c.dedicated);
        // On the dedicated path the table points into the caller's storage; on the shared one it
        // does not, and the sample's cell is filled instead.
        EXPECT_EQ(powers->basis == &storage.basis, c.dedicated);
        // The table remembers the expansion by address, so the expansion must stay in place for as
        // long as the table is used.
        EXPECT_EQ(powers->expansion, &expansion);
        EXPECT_EQ(powers->powers.size(), pr::completion_powers);
        // Both are the basis of the same panel.
        const auto built =
            pr::taylor::build_shared_basis({expansion.midpoint, expansion.half_width,
                                            expansion.begin_coordinate, expansion.end_coordinate});
        ASSERT_TRUE(built);
        // Compares contents, not addresses: whichever place holds the basis, its values must be
        // the ones built directly from the panel's geometry.
        EXPECT_EQ(*powers->basis, *built);
    }
}

TEST(TaylorCompletion, PowersOfThePhaseDeviationEncloseItsPowers) {
    SteadySample sample(SteadyControls{0.1, 3.0, 0.5, 100.0, 0.0});
    const pr::PanelExpansion expansion = sample.expand(16, 0.0, 1.0);
    pr::CompletionPowerStorage storage;
    ASSERT_TRUE(completion::prepare_powers(expansion, storage));
    // β(s) = slope g / 32 s exactly, so W_k is its k-th power alone.
    const Wide beta = Wide(3.0) * Wide(0.5) / 32;
    Wide power = 1;
    for (std::size_t k = 0; k < pr::completion_powers; ++k) {
        for (std::size_t n = 0; n < pr::taylor_terms; ++n) {
            // An affine phase leaves W_k with one term, at degree k: W_0 is 1 and W_2 holds
            // 0.046875 squared, about 0.0022, at degree 2. The other terms must be exact zeros.
            if (n == k) {
                EXPECT_TRUE(contains(storage.powers[k][n], power)) << k;
            } else {
                EXPECT_TRUE(same_bits(storage.powers[k][n], zero)) << k << " " << n;
            }
        }
        power *= beta;
    }
}

TEST(TaylorCompletion, TheContributionRefusesInputsThatDoNotBelongTogether) {
    SinePanel panel(5, 0.0, 0.5);
    const pr::TaylorRemainderOutcome remainder = panel.remainder(panel.sine.component);
    ASSERT_TRUE(remainder);
    pr::CompletionPowerStorage storage;
    const pr::PowerTableOutcome powers = completion::prepare_powers(panel.expansion, storage);
    ASSERT_TRUE(powers);
    const pr::OuterBlock outer = panel.sine.outer(panel.expansion.expansion_point());
    // The same values at another address. The remainder was made for panel.sine.component, and the
    // contribution checks identity.
    const pr::AmplitudeComponent other = panel.sine.component;
    pr::OuterBlock unbounded = outer;
    (*unbounded)[24] = {0.0, infinity};
    pr::TaylorRemainder negative = *remainder;
    negative.bounds[3] = -1e-300;
    pr::PowerTable foreign = *powers;
    // An equal copy of the expansion; pointing the table at it changes nothing but the address.
    const pr::PanelExpansion elsewhere = panel.expansion;
    foreign.expansion = &elsewhere;
    pr::CompletionChannels no_cell = panel.channels;
    no_cell.basis_cell = nullptr;

    struct Case {
        const char* what;
        const pr::CompletionChannels* channels;
        const pr::TaylorRemainder* remainder;
        const pr::AmplitudeComponent* component;
        const pr::PowerTable* powers;
        const pr::OuterBlock* outer;
    };
    // Default construction leaves the optional block empty.
    const pr::OuterBlock absent;
    const std::vector<Case> cases{
        {"another component", &panel.channels, &*remainder, &other, &*powers, &outer},
        {"powers of another expansion", &panel.channels, &*remainder, &panel.sine.component,
         &foreign, &outer},
        {"another basis cell", &no_cell, &*remainder, &panel.sine.component, &*powers, &outer},
        {"no outer block", &panel.channels, &*remainder, &panel.sine.component, &*powers, &absent},
        {"an outer term without a bound", &panel.channels, &*remainder, &panel.sine.component,
         &*powers, &unbounded},
        {"a negative remainder", &panel.channels, &negative, &panel.sine.component, &*powers,
         &outer},
    };
    // The unaltered inputs are accepted first. Each case below replaces exactly one of them, so
    // its refusal is due to that input.
    EXPECT_TRUE(completion::taylor_moments(panel.channels, *remainder, panel.sine.component,
                                           *powers, outer));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(completion::taylor_moments(*c.channels, *c.remainder, *c.component, *c.powers,
                                                *c.outer));
    }
}

// The Cauchy path; the majorants' refinement reads a constant channel
// differently in the two variants (its own rule), so their z may differ in
// the last bits.
TEST(TaylorCompletion, ThePackedKernelsGiveThePortableBits) {
    std::array<std::optional<pr::TaylorLaneMoments>, 2> got;
    for (std::size_t v = 0; v < 2; ++v) {
        SinePanel panel(11, 0.125, 0.5, SteadyControls{0.4, 0.05, 0.9, 220.0, 0.6, 0.003});
        // Set before the remainder and the powers are computed, so every later step sees the
        // variant. The coefficients are already expanded and do not depend on this choice.
        panel.expansion.state =
            v == 0 ? pr::PanelExpansionState::Portable : pr::PanelExpansionState::Vector;
        const pr::TaylorRemainderOutcome remainder = panel.remainder(panel.sine.component);
        ASSERT_TRUE(remainder);
        pr::CompletionPowerStorage storage;
        const pr::PowerTableOutcome powers = completion::prepare_powers(panel.expansion, storage);
        ASSERT_TRUE(powers);
        got[v] =
            completion::taylor_moments(panel.channels, *remainder, panel.sine.component, *powers,
                                       panel.sine.outer(panel.expansion.expansion_point()));
        ASSERT_TRUE(got[v]);
    }
    // Enclosing the same value would not be enough here: both variants have to agree in every bit
    // of the bounds.
    for (std::size_t j = 0; j < pr::lane_count; ++j) {
        EXPECT_TRUE(same_bits(got[0]->lanes.lanes[j], got[1]->lanes.lanes[j])) << j;
        EXPECT_TRUE(same_bits(got[0]->widened.lanes[j], got[1]->widened.lanes[j])) << j;
    }
    EXPECT_TRUE(same_bits(got[0]->z, got[1]->z));
}

TEST(TaylorCompletion, ThePanelStepsAllocateNothing) {
    SinePanel panel(0, 0.0, 1.0);
    // The outer block, storage and caches are prepared outside the counted region, leaving just
    // the three panel steps inside it.
    const pr::OuterBlock outer = panel.sine.outer(panel.expansion.expansion_point());
    pr::AmplitudeComponent refused = panel.sine.component;
    // Selects the majorant path, so that is the one whose allocations are counted.
    refused.harmonics = dsp_core::cauchy::largest_harmonic + 1;
    pr::CompletionPowerStorage storage;
    dsp_core::PowerCache whole;
    bool done = false;
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        const auto remainder = amplitude::taylor_remainder(panel.channels, panel.expansion, refused,
                                                           panel.rows, &whole, panel.phase_plan);
        const auto powers = completion::prepare_powers(panel.expansion, storage);
        // A step that refused early would also allocate nothing. `done` proves that all three
        // steps ran to a result.
        done = remainder && powers &&
               completion::taylor_moments(panel.channels, *remainder, refused, *powers, outer);
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(allocations, 0u);
}

TEST(FiniteBounds, FindsTheFirstBoundThatIsNotFinite) {
    // The middle entry has its bounds in reverse order and still passes, since finiteness is
    // checked and order is not.
    const std::array<Enclosure, 3> finite{Enclosure{0.0, 1.0}, Enclosure{2.0, 1.0}, zero};
    const std::array<Enclosure, 3> later{zero, Enclosure{std::nan(""), 0.0},
                                         Enclosure{0.0, infinity}};
    EXPECT_EQ(pr::FiniteBounds::next(finite), nullptr);
    // The result points into the caller's array, and the spans are searched in argument order.
    // Within `later` the NaN at index 1 comes before the infinity at index 2.
    EXPECT_EQ(pr::FiniteBounds::next(finite, later), &later[1]);
    EXPECT_EQ(pr::FiniteBounds::next(later, finite), &later[1]);
    const std::array<double, 2> values{1.0, -0.0};
    const std::array<double, 1> bad{-infinity};
    EXPECT_FALSE(pr::FiniteBounds::any_nonfinite(values, values, values, values));
    // The bad value sits in the last of four spans, so a search that stopped early would miss it.
    // An empty span has nothing that is not finite and gives false.
    EXPECT_TRUE(pr::FiniteBounds::any_nonfinite(values, values, values, bad));
    EXPECT_FALSE(pr::FiniteBounds::any_nonfinite({}));
}

} // namespace phase_reconstruction_amplitude_test
} // namespace
