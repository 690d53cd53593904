// A node's smoothed controls: the three smoother steps, the pending set, the
// frame's advance with and without a modulation overlay, the snap of a note
// start, the compensated smoother's scaled reading, and the performance
// lanes.
#include <synth_core/synth/modular/nodes/controls/compensated_smoother.hpp>
#include <synth_core/synth/modular/nodes/controls/node_controls.hpp>
#include <synth_core/synth/modular/nodes/controls/performance_signals.hpp>

#include <base_core/testing/allocation_counter.hpp>
#include <fx_core/smoothing/parameter_smoother.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace modular_node_controls_test {
namespace {

namespace m = synth_core::modular;
using m::Binary32Smoother;
using m::Binary64Smoother;
using m::NodeControls;
using m::ParameterValue;
using m::PreciseSmoother;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double scale = 0x1p512;

// A node of `count` controls in one smoother form, all pending, with binary32
// values (and binary64 ones when asked).
template <typename Record>
[[nodiscard]] NodeControls controls_of(std::vector<Record> records, bool binary64) {
    NodeControls controls;
    const std::size_t count = records.size();
    controls.smoothers.records = std::move(records);
    controls.binary32.assign(count, 0.0f);
    if (binary64) {
        controls.binary64.emplace(count, 0.0);
    }
    const std::size_t words = count > 64 ? (count - 1) / 64 : 0;
    controls.pending = m::ControlActivity::all_marked(count, words);
    return controls;
}

const m::ModulationPlan no_plan{};
const std::vector<float> no_values{};
const std::vector<double> no_wide_values{};

TEST(NodeControls, ABinary64OrCompensatedControlAtZeroTimeTakesItsTargetAtOnce) {
    struct Case {
        std::string name;
        NodeControls controls;
    };
    Case cases[] = {
        {"binary64",
         controls_of(std::vector<Binary64Smoother>{Binary64Smoother(0.25, 0.0, 48000.0)}, true)},
        {"compensated", controls_of(std::vector<PreciseSmoother>{m::SmootherStorage::precise(
                                        ParameterValue::binary64(0.25), 0.0f, 48000.0f)},
                                    true)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeControls& controls = c.controls;
        EXPECT_TRUE(controls.advance(no_plan, no_wide_values)) << "the first frame publishes";
        EXPECT_FALSE(controls.any_pending()) << "nothing moved";
        ASSERT_TRUE(controls.set_target(0, ParameterValue::binary64(0.1)));
        EXPECT_TRUE(controls.any_pending());
        EXPECT_TRUE(controls.advance(no_plan, no_wide_values));
        EXPECT_EQ((*controls.binary64)[0], 0.1) << "exactly its target";
        EXPECT_EQ(controls.binary32[0], 0.1f);
        EXPECT_TRUE(controls.any_pending()) << "it moved on this frame";
        EXPECT_TRUE(controls.advance(no_plan, no_wide_values));
        EXPECT_FALSE(controls.any_pending()) << "and leaves the set on the next";
        EXPECT_FALSE(controls.advance(no_plan, no_wide_values));
    }
}

TEST(NodeControls, ABinary32SmootherHalvesItsDistanceEachFrame) {
    NodeControls controls = controls_of(std::vector<Binary32Smoother>{{1.0f, 0.0f, 0.5f}}, false);
    int frames = 0;
    while (controls.any_pending() && frames < 1000) {
        EXPECT_TRUE(controls.advance(no_plan, no_values));
        ++frames;
        if (frames <= 149) {
            EXPECT_EQ(controls.binary32[0], std::ldexp(1.0f, -frames)) << "frame " << frames;
        }
    }
    // 1 halves 149 times to the smallest subnormal, where half of it rounds
    // to 0 and the step stops moving: the control leaves the set on the
    // frame that no longer changes its value.
    EXPECT_EQ(controls.binary32[0], std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(frames, 150);
    EXPECT_FALSE(controls.advance(no_plan, no_values));
}

TEST(NodeControls, ACompensatedSmootherKeepsItsRelativePrecisionIntoTheSubnormals) {
    PreciseSmoother record =
        m::SmootherStorage::precise(ParameterValue::binary64(1e-30), 1.0f, 1.0f);
    record.coefficient = 0.01;
    record.target = 0.0;
    NodeControls controls = controls_of(std::vector<PreciseSmoother>{record}, true);
    // The exact value after n frames is x0 (1 − k)^n; 1 − k is exact in
    // long double, and one powl a frame keeps the reference far closer than
    // the subnormal quantum.
    const long double start = static_cast<long double>(1e-30);
    const long double keep = 1.0L - static_cast<long double>(record.coefficient);
    long double exact = start;
    int subnormal_frames = 0;
    for (int frame = 1; frame <= 100000 && exact > 1e-326L; ++frame) {
        (void)controls.advance(no_plan, no_wide_values);
        exact = start * std::pow(keep, static_cast<long double>(frame));
        const double value = (*controls.binary64)[0];
        if (exact < static_cast<long double>(std::numeric_limits<double>::min())) {
            ++subnormal_frames;
            // Rounded once to the subnormal quantum.
            ASSERT_LE(std::fabs(static_cast<long double>(value) - exact), 1.001L * 0x1p-1075L)
                << "frame " << frame;
        } else {
            ASSERT_NEAR(value / static_cast<double>(exact), 1.0, 4e-16) << "frame " << frame;
        }
    }
    EXPECT_GT(subnormal_frames, 1000);
    EXPECT_EQ((*controls.binary64)[0], 0.0) << "it comes all the way down";
    // A plain binary64 glide from the same value stalls on the subnormal
    // grid: its step rounds to nothing below fifty quanta.
    double plain = 1e-30;
    for (int frame = 0; frame < 100000; ++frame) {
        plain = plain + record.coefficient * (0.0 - plain);
    }
    EXPECT_GT(plain, 0.0);
    EXPECT_LE(plain, 50 * std::numeric_limits<double>::denorm_min());
}

TEST(NodeControls, ControlsPastSixtyFourLiveInPendingWords) {
    std::vector<Binary32Smoother> records(70, Binary32Smoother{0.0f, 0.0f, 1.0f});
    NodeControls controls = controls_of(std::move(records), false);
    ASSERT_EQ(controls.pending.further.size(), 1U);
    EXPECT_EQ(controls.pending.further[0], 0b111111U) << "controls 64 to 69";
    EXPECT_EQ(controls.pending.summary, 1U);
    (void)controls.advance(no_plan, no_values); // every control publishes 0 and settles
    EXPECT_EQ(controls.pending.first, 0U);
    EXPECT_EQ(controls.pending.further[0], 0U);
    EXPECT_EQ(controls.pending.summary, 0U);

    ASSERT_TRUE(controls.set_target(64, ParameterValue::binary32(2.0f)));
    EXPECT_EQ(controls.pending.first, 0U);
    EXPECT_EQ(controls.pending.further[0], 1U) << "control 64 is bit 0 of pending word 0";
    EXPECT_EQ(controls.pending.summary, 1U);
    EXPECT_TRUE(controls.advance(no_plan, no_values));
    EXPECT_EQ(controls.binary32[64], 2.0f);
    EXPECT_EQ(controls.pending.summary, 1U) << "it moved";
    EXPECT_TRUE(controls.advance(no_plan, no_values));
    EXPECT_EQ(controls.pending.further[0], 0U);
    EXPECT_EQ(controls.pending.summary, 0U) << "its settling clears bit 0 of the word mask";
    EXPECT_EQ(controls.target(64), 2.0f);
}

TEST(NodeControls, RefusesTargetsItCannotTake) {
    NodeControls narrow = controls_of(std::vector<Binary32Smoother>(1), false);
    (void)narrow.advance(no_plan, no_values);
    EXPECT_FALSE(narrow.set_target(0, ParameterValue::binary32(nan_f)));
    EXPECT_FALSE(narrow.set_target(0, ParameterValue::binary64(1e300)));
    NodeControls precise = controls_of(std::vector<PreciseSmoother>(1, PreciseSmoother{}), true);
    (void)precise.advance(no_plan, no_wide_values);
    EXPECT_FALSE(precise.set_target(0, ParameterValue::binary64(1e39)));
    EXPECT_FALSE(narrow.any_pending());
    EXPECT_FALSE(precise.any_pending());
}

TEST(NodeControls, ASnapWithANaNTargetKeepsAndPublishesTheOldValue) {
    NodeControls narrow = controls_of(
        std::vector<Binary32Smoother>{{0.5f, nan_f, 0.01f}, {0.25f, 0.75f, 0.01f}}, false);
    narrow.binary32 = {9.0f, 9.0f};
    narrow.pending.first = 0;
    narrow.snap_to_targets();
    EXPECT_EQ(narrow.binary32, (std::vector<float>{0.5f, 0.75f}));
    EXPECT_EQ(narrow.pending.first, 0b11U) << "every control pending";

    PreciseSmoother kept{0.5 * scale, 0.0, std::numeric_limits<double>::quiet_NaN(), 0.01};
    PreciseSmoother moved{0.5 * scale, 0.0, 0.125, 0.01};
    NodeControls precise = controls_of(std::vector<PreciseSmoother>{kept, moved}, true);
    precise.snap_to_targets();
    EXPECT_EQ(*precise.binary64, (std::vector<double>{0.5, 0.125}));
    EXPECT_EQ(precise.binary32, (std::vector<float>{0.5f, 0.125f}));
}

TEST(NodeControls, TheOverlayRestoresSmoothsAndApplies) {
    // Control 1 modulated by slot 0 at depth 1, in a binary32 node.
    m::ModulationPlan plan;
    plan.scattered = {m::ScatteredTarget{1, 0}};
    plan.expressions = {m::ModulationExpression{{m::InputCable{}}}};
    const m::NodeCatalog vca = m::node_parameter_catalog(m::NodeKindTag::Vca, 0);
    const auto layout = m::ModulationStorage::layout(plan, m::NumericPrecision::LegacyF32);
    ASSERT_TRUE(layout.has_value());
    NodeControls controls = controls_of(
        std::vector<Binary32Smoother>{{1.0f, 1.0f, 1.0f}, {0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, 1.0f}},
        false);
    controls.overlay = m::ModulationOverlay::build(plan, vca, vca.size(), *layout, 48000.0f);
    const std::vector<float> values{0.5f};
    EXPECT_TRUE(controls.advance(plan, values));
    EXPECT_EQ(controls.binary32[1], 0.75f) << "bias 0.25 + 0.5";
    EXPECT_FALSE(controls.any_pending());
    EXPECT_TRUE(controls.advance(plan, values)) << "a modulated node always changes";
    EXPECT_EQ(controls.binary32[1], 0.75f) << "restored before it is applied again";
    const std::vector<double> wide{-0.5};
    EXPECT_TRUE(controls.advance(plan, wide));
    EXPECT_EQ(controls.binary32[1], -0.25f);
    // A snap drops the application: the next frame saves the snapped value.
    controls.snap_to_targets();
    EXPECT_EQ(controls.binary32[1], 0.25f);
    EXPECT_FALSE(controls.overlay->active());
}

TEST(DoubleDouble, NormalizeScaledRoundsOnceIntoTheSubnormals) {
    struct Case {
        std::string name;
        double hi;
        double lo;
        double value;
    };
    const double q = 0x1p-1074;   // the smallest subnormal
    const double unit = 0x1p-562; // q in the pair's scaled units
    const Case cases[] = {
        {"normal values scale exactly", 3.0 * scale, 0.0, 3.0},
        {"an unnormalised pair", 1.0 * scale, 1.0 * scale, 2.0},
        {"a subnormal quantum count", 5.0 * unit, 0.0, 5.0 * q},
        {"just above a half rounds up", 5.5 * unit, 0x1p-700, 6.0 * q},
        {"just below a half rounds down", 5.5 * unit, -0x1p-700, 5.0 * q},
        {"a tie goes to even, down", 4.5 * unit, 0.0, 4.0 * q},
        {"a tie goes to even, up", 5.5 * unit, 0.0, 6.0 * q},
        {"negative ties too", -4.5 * unit, 0.0, -4.0 * q},
        {"an unnormalised pair on a tie", 4.0 * unit, 0.5 * unit, 4.0 * q},
        {"zero", 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m::double_double::normalize_scaled(c.hi, c.lo), c.value);
    }
}

TEST(CompensatedSmoother, SnapsOntoItsTargetOnceItStopsMoving) {
    // One ulp away: the value reads the target within a few frames, while
    // the pair keeps closing in until its step rounds to nothing.
    PreciseSmoother smoother{0.3 * scale, 0.0, 0.3 + 0x1p-54, 0.25};
    double value = 0.0;
    int frames = 0;
    while (frames < 10000 &&
           !(smoother.scaled_high == smoother.target * scale && smoother.scaled_low == 0.0)) {
        value = m::CompensatedSmoother::advance(smoother);
        ++frames;
    }
    EXPECT_LT(frames, 10000);
    EXPECT_GT(frames, 3);
    EXPECT_EQ(value, smoother.target);
    EXPECT_EQ(smoother.scaled_high, smoother.target * scale);
    EXPECT_EQ(smoother.scaled_low, 0.0);
    // At a coefficient of 1 the target at once; an inadmissible target moves
    // nothing.
    PreciseSmoother jump{0.0, 0.0, 2.0, 1.0};
    EXPECT_EQ(m::CompensatedSmoother::advance(jump), 2.0);
    EXPECT_EQ(jump.scaled_high, 2.0 * scale);
    PreciseSmoother held{2.0 * scale, 0.0, 1e39, 0.5};
    EXPECT_EQ(m::CompensatedSmoother::advance(held), 2.0);
    EXPECT_EQ(held.scaled_high, 2.0 * scale);
}

TEST(PerformanceSignals, ALegatoNoteStartKeepsGroupAMovingAndSetsGroupB) {
    m::PerformanceSignals signals(48000.0f);
    EXPECT_EQ(signals.bases[0].coefficient(), Binary64Smoother(0.0, 5.0, 48000.0).coefficient());
    EXPECT_EQ(signals.lanes32[0],
              m::SmootherStorage::binary32(ParameterValue::binary32(0.0f), 5.0f, 48000.0f));
    signals.stored = {2.0f, 0.5f, nan_f, 1.0f};
    signals.lanes32[0].current = 1.0f;
    signals.others[1].set_target(0.75);
    signals.start_note(true, m::PerformanceSignals::Lanes{-1.0f, 0.25f, 0.5f, nan_f});
    // Group A starts where the binary32 lane stands and glides to the stored
    // value.
    EXPECT_EQ(signals.bases[0].current(), 1.0);
    EXPECT_EQ(signals.bases[0].target(), 2.0);
    EXPECT_EQ(signals.bases[2].target(), 0.0) << "a NaN stored value leaves the target";
    // Group B takes the note's finite lane values; group C is cleared.
    EXPECT_EQ(signals.notes[0].current(), -1.0);
    EXPECT_EQ(signals.notes[1].target(), 0.25);
    EXPECT_EQ(signals.notes[3].current(), 0.0);
    EXPECT_EQ(signals.others[1].target(), 0.0);
    EXPECT_TRUE(signals.note_started);
    // A second legato start while the note has started leaves group A.
    signals.bases[0].set_target(7.0);
    signals.start_note(true, m::PerformanceSignals::Lanes{0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(signals.bases[0].target(), 7.0);
}

TEST(PerformanceSignals, AFreshNoteJumpsToTheStoredLanes) {
    m::PerformanceSignals signals(48000.0f);
    signals.stored = {2.0f, 0.5f, nan_f, 1.0f};
    signals.start_note(false, m::PerformanceSignals::Lanes{0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(signals.lanes32[0].current, 2.0f);
    EXPECT_EQ(signals.lanes32[0].target, 2.0f);
    EXPECT_EQ(signals.bases[1].current(), 0.5);
    EXPECT_EQ(signals.bases[2].current(), 0.0) << "a NaN stored value is skipped";
    // Without lane values a note start is a reset; a legato one keeps the
    // lanes where they are.
    signals.lanes32[3].current = 0.25f;
    signals.start_note(true, std::nullopt);
    EXPECT_FALSE(signals.note_started);
    EXPECT_EQ(signals.lanes32[3].current, 0.25f);
    signals.start_note(false, std::nullopt);
    EXPECT_EQ(signals.lanes32[3].current, 1.0f);
    EXPECT_EQ(signals.bases[3].target(), 1.0);
}

// Lanes whose sources sit on the given values: group A (controls), group B
// (expression, enabling it) and, when given, group C (expression targets).
[[nodiscard]] m::PerformanceSignals lanes_at(std::size_t lane, double controls, double expression,
                                             std::optional<double> targets = std::nullopt) {
    m::PerformanceSignals signals(48000.0f);
    const auto put = [](Binary64Smoother& smoother, double value) {
        smoother.set_target(value);
        smoother.settle();
    };
    put(signals.bases[lane], controls);
    put(signals.notes[lane], expression);
    signals.note_started = true;
    if (targets) {
        put(signals.others[lane], *targets);
        signals.lanes_fresh = true;
    }
    return signals;
}

TEST(PerformanceSignals, AStepWithCoefficientOneJumpsAndAnInfiniteTargetIsReachedNotNaN) {
    // A rate that is not finite gives every binary64 lane the coefficient 1.
    m::PerformanceSignals jumping(std::numeric_limits<float>::infinity());
    ASSERT_EQ(jumping.bases[0].coefficient(), 1.0);
    jumping.bases[0].set_target(3.5);
    EXPECT_EQ(jumping.advance_binary64(0), 3.5);
    jumping.bases[2].set_target(0.25);
    EXPECT_EQ(jumping.advance_binary32(2), 0.25f);
    // The setters refuse an infinite target, so the weighted form of the
    // step is shown on the law itself: 0.5·inf + 0.5·0, not inf − inf.
    EXPECT_EQ(fx_core::smoothing::one_pole_step(0.0, std::numeric_limits<double>::infinity(), 0.5),
              std::numeric_limits<double>::infinity());
}

TEST(PerformanceSignals, LanesOneToThreeAreClampedAndLaneZeroIsNot) {
    struct Case {
        std::size_t lane;
        double controls;
        double expression;
        double expected;
    };
    const Case cases[] = {
        {1, 1.0, 0.3, 1.0},   {0, 1.0, 0.3, 1.3},    {3, -0.5, 0.25, 0.0},
        {2, 0.25, 0.5, 0.75}, {0, -2.0, -1.0, -3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lane);
        SCOPED_TRACE(c.controls + c.expression);
        auto wide = lanes_at(c.lane, c.controls, c.expression);
        EXPECT_EQ(wide.advance_binary64(c.lane), c.expected);
        auto narrow = lanes_at(c.lane, c.controls, c.expression);
        EXPECT_EQ(narrow.advance_binary32(c.lane), static_cast<float>(c.expected));
    }
    // Expression targets add while present.
    auto with_targets = lanes_at(2, 0.25, 0.25, 0.125);
    EXPECT_EQ(with_targets.advance_binary64(2), 0.625);
    EXPECT_EQ(with_targets.advance_binary32(2), 0.625f);
}

TEST(PerformanceSignals, ANaNSumPassesTheClamp) {
    // Two largest finite terms: the compensated sum meets inf − inf.
    const double largest = std::numeric_limits<double>::max();
    auto signals = lanes_at(2, largest, largest);
    EXPECT_TRUE(std::isnan(signals.advance_binary64(2)));
}

TEST(PerformanceSignals, TheWideSumKeepsASmallTermBetweenLargeOnes) {
    auto signals = lanes_at(0, 1e16, 1.0, -1e16);
    EXPECT_EQ(signals.advance_binary64(0), 1.0);
    // The binary32 form adds plainly and loses it.
    auto plain = lanes_at(0, 1e16, 1.0, -1e16);
    EXPECT_EQ(plain.advance_binary32(0), 0.0f);
}

TEST(PerformanceSignals, WithoutExpressionTheWideLaneIsTheControlsAlone) {
    m::PerformanceSignals signals(48000.0f);
    signals.bases[1].set_target(0.5);
    signals.notes[1].set_target(0.25);
    const double expected = Binary64Smoother(0.0, 5.0, 48000.0).coefficient() * 0.5;
    EXPECT_EQ(signals.advance_binary64(1), expected);
    EXPECT_EQ(signals.notes[1].current(), 0.0) << "the expression entry is not stepped";
}

TEST(PerformanceSignalsDeathTest, ALaneAboveThreeIsAProgramFault) {
    m::PerformanceSignals signals(48000.0f);
    EXPECT_DEATH((void)signals.advance_binary32(4), "a performance lane index is below four");
    EXPECT_DEATH((void)signals.advance_binary64(4), "a performance lane index is below four");
}

TEST(PerformanceSignals, ANoteStartWithoutExpressionResetsASilentVoiceAndLetsASoundingOneGlide) {
    for (const bool continuing : {false, true}) {
        SCOPED_TRACE(continuing);
        m::PerformanceSignals signals(48000.0f);
        signals.stored = {0.0f, 0.8f, 0.0f, 0.0f};
        signals.bases[1].set_target(0.8);
        // The lane is half-way through its glide when the note starts; the
        // advance allocates nothing.
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            for (int i = 0; i < 100; ++i) {
                (void)signals.advance_binary64(1);
                (void)signals.advance_binary32(3);
            }
        });
        EXPECT_EQ(allocations, 0u);
        const double gliding = signals.bases[1].current();
        ASSERT_GT(gliding, 0.0);
        ASSERT_LT(gliding, 0.8);
        signals.start_note(continuing, std::nullopt);
        const double next = signals.advance_binary64(1);
        if (continuing) {
            EXPECT_GT(next, gliding);
            EXPECT_LT(next, static_cast<double>(0.8f));
        } else {
            EXPECT_EQ(next, static_cast<double>(0.8f));
            EXPECT_EQ(signals.lanes32[1].current, 0.8f);
        }
    }
}

} // namespace
} // namespace modular_node_controls_test
