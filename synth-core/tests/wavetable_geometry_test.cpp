// A cell's mixture geometry: the weight sum and affine weights of its
// components, and the Bernstein coefficients of the weighted mixture by the
// 16-node quadrature against 113-bit integrals of the same cell tables.
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>

#include "synth/phase_reconstruction/integration/controls/channel.hpp"

#include <synth_core/synth/phase_reconstruction/periodic_cells.hpp>

#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"
#include "wavetable_mixture_testing.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace wavetable_geometry_test {

using phase_reconstruction_testing::same_bits;
using validated_reference::contains;
using validated_reference::Wide;
namespace wt = synth_core::wavetable;
namespace pr = synth_core::phase_reconstruction;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using pr::PhaseMixtureFailure;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr Enclosure zero{0.0, 0.0};
constexpr Enclosure one{1.0, 1.0};

TEST(MixtureGeometry, WeightSumOfComponents) {
    // Two empty sources that differ only in address. Components are tied to a source by pointer,
    // so a component of the other one has to be refused.
    const wt::GeometrySource source;
    const wt::GeometrySource other;
    const auto component = [&](std::uint32_t id, double weight) {
        wt::GeometryCellComponent c;
        c.source = &source;
        c.id = id;
        c.weight = weight;
        return c;
    };
    // Ids are matched by position: the component at index i has to carry ids[i]. So 3, 5 is
    // accepted, while 3, 7 is refused although 7 stands further along the list.
    const std::uint32_t ids[] = {3, 5, 7, 9, 11};
    const std::array<wt::GeometryCellComponent, 2> two{component(3, 0.25), component(5, 0.5)};
    const wt::WeightSum sum = wt::MixtureGeometry::weight_sum(&source, two, ids);
    ASSERT_TRUE(sum.accepted);
    // The upper end is rounded outwards: 0.25 + 0.5 is exactly 0.75, so it may lie above that by a
    // few units in the last place but never below.
    EXPECT_GE(sum.upper, 0.75);
    EXPECT_LT(sum.upper, 0.75 + 1e-15);
    // An empty set of components needs no source and sums to exactly 0. The last line of the test
    // shows that a null source with components is refused.
    const wt::WeightSum none = wt::MixtureGeometry::weight_sum(nullptr, {}, ids);
    EXPECT_TRUE(none.accepted);
    EXPECT_EQ(none.upper, 0.0);
    struct Case {
        const char* name;
        std::vector<wt::GeometryCellComponent> components;
    };
    std::vector<Case> cases{
        {"five components", std::vector<wt::GeometryCellComponent>(5, component(3, 0.1))},
        {"id zero", {component(0, 0.1)}},
        {"another id", {component(3, 0.1), component(7, 0.1)}},
        {"a negative weight", {component(3, -0.1)}},
        {"a NaN weight", {component(3, nan)}},
        {"an infinite weight", {component(3, infinity)}},
        {"another source", {component(3, 0.1)}},
    };
    // The helper binds each component to the first source, so the last case is repointed here,
    // after the list is built.
    cases.back().components[0].source = &other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(wt::MixtureGeometry::weight_sum(&source, c.components, ids).accepted);
    }
    EXPECT_FALSE(wt::MixtureGeometry::weight_sum(nullptr, two, ids).accepted);
}

TEST(MixtureGeometry, AffineWeightsReadTheirChannel) {
    // The last field of a record picks the channel value it reads: 0 takes the first, and the 7
    // below takes the second. For the first record the weight is 0.125 + 2 × 0.25 = 0.625.
    const Enclosure first{0.25, 0.25};
    const Enclosure second{0.5, 0.5};
    const wt::AffineWeightRecord on_first{{2.0, 2.0}, {0.125, 0.125}, 0};
    const wt::AffineWeightRecord on_second{{2.0, 2.0}, {0.125, 0.125}, 7};
    EXPECT_TRUE(
        contains(*wt::MixtureGeometry::affine_weight(on_first, first, second), Wide(0.625)));
    // 0.125 + 2 × 0.5 passes 1 and is clamped.
    const Enclosure clamped = *wt::MixtureGeometry::affine_weight(on_second, first, second);
    EXPECT_EQ(clamped.upper, 1.0);
    EXPECT_EQ(clamped.lower, 1.0);
    const wt::AffineWeightRecord constant{zero, one, 0};
    // With a zero slope the offset comes back bit for bit even though the channel is unbounded, so
    // no 0 × infinity may reach the result. With slope one, as in the last line of this test, an
    // unbounded channel is refused.
    EXPECT_TRUE(same_bits(
        *wt::MixtureGeometry::affine_weight(constant, interval::whole_line(), second), one));
    EXPECT_FALSE(wt::MixtureGeometry::affine_weight({{nan, 1.0}, one, 0}, first, second));
    EXPECT_FALSE(wt::MixtureGeometry::affine_weight({one, {0.0, infinity}, 0}, first, second));
    EXPECT_FALSE(wt::MixtureGeometry::affine_weight({one, zero, 0}, {-infinity, infinity}, second));
}

// A sine template, a sample whose phase moves slowly from φ0 within one cell
// of the table, with constant amplitude 0.8, frequency and position.
struct SineSample {
    std::shared_ptr<const wt::WavetableTemplate> t =
        wavetable_mixture_testing::built({wavetable_mixture_testing::render(64, {{1, 1.0, 0.0}})});
    // Members are initialised in the order they are declared. The plan needs the template above
    // it, and the coefficients and tables must exist before the channels, whose initialiser fills
    // the coefficients; declared later, they would be reset to zero.
    wt::BoundMixturePlan plan = bound();
    std::array<pr::ChannelCoefficients, 4> coefficients{};
    std::array<pr::GeneralTable, 4> tables{};
    pr::MixtureChannels channels = make_channels();
    wt::GeometrySource source{&plan, &channels, 1.0, 81920};
    std::array<wt::GeometryCellComponent, 1> components{};
    std::array<Enclosure, 8> no_error{};
    pr::LaneValues tolerances{};
    pr::ReaderWork reader;
    wt::GeometryWork work{0, 0, &reader};
    // Over the part of interval 10 that is read, τ runs from 0.25 to 0.75, so t runs from about
    // -0.1797 to -0.1641 and the phase only from about 0.26820 to 0.26836.
    static constexpr double phase0 = 0.27;
    static constexpr double slope = 0.01; // turns per output sample
    static constexpr std::uint64_t interval_index = 10;
    static constexpr double begin = 0.25;
    static constexpr double end = 0.75;

    wt::BoundMixturePlan bound() {
        const auto geometry = wt::MixtureGeometry::prepare(t, 32.0 * 48000.0);
        EXPECT_TRUE(geometry);
        auto p = wt::MixturePlan::bind_rate(*geometry, std::nullopt);
        EXPECT_TRUE(p);
        return std::move(*p);
    }

    // The channels stand in the order phase, amplitude, frequency, position. Coefficient 0 is the
    // value at t = 0 and coefficient 1 the change per sample. The last argument of each view
    // matches the highest coefficient set: 1 for the moving phase, 0 for the constants.
    pr::MixtureChannels make_channels() {
        coefficients[0][0] = {phase0, phase0};
        coefficients[0][1] = {slope, slope};
        coefficients[1][0] = {0.8, 0.8};
        coefficients[2][0] = {440.0, 440.0};
        coefficients[3][0] = {0.0, 0.0};
        return {{pr::ChannelView(coefficients[0], tables[0], 1),
                 pr::ChannelView(coefficients[1], tables[1], 0),
                 pr::ChannelView(coefficients[2], tables[2], 0),
                 pr::ChannelView(coefficients[3], tables[3], 0)},
                {zero, zero, zero, zero}};
    }

    SineSample() {
        // Both affine weights have slope zero and offset one, so the single component enters the
        // mixture with weight 1 whatever the channels hold.
        components[0] = {&source, 1, 0, 0, 1.0, {zero, one, 0}, {zero, one, 1}};
        tolerances.fill(1e-9);
    }

    // The source, the component and the work record hold pointers into this object; a copy would
    // still point into the original.
    SineSample(const SineSample&) = delete;
    SineSample& operator=(const SineSample&) = delete;

    // The work counters belong to the sample and keep growing from one run to the next, so tests
    // check them after the first run. The base work is a separate argument.
    wt::GeometryResult run(const pr::PhaseMixtureWork& base = {}) {
        return wt::MixtureGeometry::build(source, interval_index, begin, end, components, no_error,
                                          1.0, 1.0, {-1.0, 1.0}, tolerances, base, work);
    }
};

struct SineCell : testing::Test, SineSample {};

TEST_F(SineCell, TheLanesHoldTheIntegralsOfTheCellTable) {
    const wt::GeometryResult result = run();
    ASSERT_EQ(result.status, wt::GeometryStatus::Success);
    EXPECT_EQ(work.attempts, 1u);
    EXPECT_EQ(work.successes, 1u);
    EXPECT_EQ(reader.quadrature_steps, 16u);
    EXPECT_GT(reader.cell_evaluations, 0u);
    // ∫_Y^Z B_j(τ) 0.8 cell(φ0 + slope t(τ)) dτ, t(τ) = (10 + τ)/32 - 1/2:
    // within one cell a polynomial of degree 14, which the rule integrates.
    const validated_reference::GaussRule rule = validated_reference::gauss_rule(40);
    // The reference reads the same cells as the code under test, so it measures the quadrature and
    // its error bounds, not how well the table approximates a sine.
    const std::span<const dsp_core::FrameCell> cells = t->levels()[0].frames[0].table->cells;
    for (unsigned j = 0; j < 8; ++j) {
        Wide exact = 0;
        for (std::size_t k = 0; k < rule.nodes.size(); ++k) {
            // The nodes lie in 0 to 1 and are mapped onto the part of the interval that is read,
            // hence the factor end - begin = 0.5 on each weight.
            const Wide tau = Wide(begin) + (Wide(end) - begin) * rule.nodes[k];
            const Wide time = (interval_index + tau) / 32 - Wide(0.5);
            exact += rule.weights[k] * (Wide(end) - begin) *
                     validated_reference::bernstein(j, tau) * Wide(0.8) *
                     wavetable_mixture_testing::cell_value(cells, phase0 + slope * time);
        }
        EXPECT_TRUE(contains(result.lanes.lanes[j], exact)) << j;
    }
    // The error factors widen every lane by factor × X, X = 1 + 1 × 1 + 2 × 1.
    no_error.fill({0.5e-10, 0.5e-10});
    const wt::GeometryResult widened = run();
    ASSERT_EQ(widened.status, wt::GeometryStatus::Success);
    // X is 4, so a factor of 0.5e-10 moves each end outwards by at least 2e-10, still within the
    // tolerance of 1e-9. The small relative allowance covers rounding. A factor of 1e-9 would add
    // 4e-9 and is declined.
    EXPECT_GE(widened.lanes.lanes[2].upper, result.lanes.lanes[2].upper + 2e-10 * (1 - 1e-12));
    EXPECT_LE(widened.lanes.lanes[2].lower, result.lanes.lanes[2].lower - 2e-10 * (1 - 1e-12));
    no_error.fill({1e-9, 1e-9}); // too wide for the tolerance
    EXPECT_EQ(run().status, wt::GeometryStatus::Declined);
}

TEST_F(SineCell, AnExhaustedAttemptCounterFailsBeforeAnyEvaluation) {
    // The counter is already at its largest value, so counting one more attempt would wrap it to
    // zero. The run has to fail instead, leaving the reader's counters at zero and no cell of the
    // four tables marked as set.
    work.attempts = std::numeric_limits<std::uint32_t>::max();
    const wt::GeometryResult result = run();
    EXPECT_EQ(result.status, wt::GeometryStatus::Failure);
    EXPECT_EQ(result.failure, PhaseMixtureFailure::WorkBudgetExceeded);
    EXPECT_EQ(reader, pr::ReaderWork{});
    for (const pr::GeneralTable& table : tables) {
        for (const pr::ScaledCell& cell : table) {
            EXPECT_FALSE(cell.set);
        }
    }
}

TEST_F(SineCell, TheEvaluationBudget) {
    pr::PhaseMixtureWork base;
    // The base already holds 81900 + 10 = 81910 evaluations against the 81920 given in the source.
    // What remains does not cover the 16 nodes, so the run stops part way and no success is
    // counted.
    base.component_attempts = 81900;
    base.reader_hull_calls = 10;
    const wt::GeometryResult result = run(base);
    EXPECT_EQ(result.status, wt::GeometryStatus::Failure);
    EXPECT_EQ(result.failure, PhaseMixtureFailure::ComponentBudgetExceeded);
    EXPECT_LT(reader.quadrature_steps, 16u);
    EXPECT_EQ(work.successes, 0u);
}

TEST_F(SineCell, Declines) {
    struct Case {
        const char* name;
        std::function<void(SineSample&)> change;
    };
    const Case cases[] = {
        {"no plan",
         [](SineSample& s) {
             s.source.plan = nullptr;
         }},
        {"a negative source bound",
         [](SineSample& s) {
             s.source.source_bound = -1.0;
         }},
        {"a NaN source bound",
         [](SineSample& s) {
             s.source.source_bound = nan;
         }},
        {"a missing table",
         [](SineSample& s) {
             s.components[0].frame = 1;
         }},
        {"a weight that is not finite",
         [](SineSample& s) {
             s.components[0].first.offset = {0.0, infinity};
         }},
        {"a tolerance too tight",
         [](SineSample& s) {
             s.tolerances.fill(0.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a new sample, so no change leaks into the next case and the attempt
        // counter starts at 0. A declined run still counts as one attempt.
        SineSample fresh;
        c.change(fresh);
        EXPECT_EQ(fresh.run().status, wt::GeometryStatus::Declined);
        EXPECT_EQ(fresh.work.attempts, 1u);
    }
    // The remaining refusals come from the arguments, so they use the fixture's own sample: no
    // components, a negative factor, a NaN bound, and a range whose begin equals its end.
    EXPECT_EQ(wt::MixtureGeometry::build(source, interval_index, begin, end, {}, no_error, 1.0, 1.0,
                                         {-1.0, 1.0}, tolerances, {}, work)
                  .status,
              wt::GeometryStatus::Declined);
    EXPECT_EQ(wt::MixtureGeometry::build(source, interval_index, begin, end, components, no_error,
                                         -1.0, 1.0, {-1.0, 1.0}, tolerances, {}, work)
                  .status,
              wt::GeometryStatus::Declined);
    EXPECT_EQ(wt::MixtureGeometry::build(source, interval_index, begin, end, components, no_error,
                                         1.0, 1.0, {nan, 1.0}, tolerances, {}, work)
                  .status,
              wt::GeometryStatus::Declined);
    EXPECT_EQ(wt::MixtureGeometry::build(source, interval_index, 0.5, 0.5, components, no_error,
                                         1.0, 1.0, {-1.0, 1.0}, tolerances, {}, work)
                  .status,
              wt::GeometryStatus::Declined);
}

TEST_F(SineCell, NeverAllocates) {
    // The fixture has built the template, plan and channels by now, so the count covers the run
    // alone.
    const auto allocations = base_core::testing::allocations_in(
        [&] { EXPECT_EQ(run().status, wt::GeometryStatus::Success); });
    EXPECT_EQ(allocations, 0u);
}

} // namespace wavetable_geometry_test
