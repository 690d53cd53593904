// The multi-segment envelope in both flavours: the segment and settings
// laws, segment lengths and their time scale, a walk through two segments,
// zero-length loops that stall and what frees them, a held reset, the
// sustain point, settings changes and their equality rules, re-timing,
// twin copies, and that a frame allocates nothing.
#include <synth_core/synth/envelope/mseg/engine.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace envelope_mseg_test {
namespace {

using namespace synth_core;

// Each input has its own byte of the flag word, at bits 0, 8, 16 and 24. The engine compares them
// with the previous frame to find edges.
constexpr std::uint32_t gate = 1u;
constexpr std::uint32_t trigger = 1u << 8;
constexpr std::uint32_t reset = 1u << 16;
constexpr std::uint32_t hold = 1u << 24;
// 8 frames a millisecond.
constexpr double rate = 8000.0;

// Every TYPED_TEST below runs once with float and once with double, so expected values must hold
// in both precisions or be converted through TypeParam.
template <class T>
class MsegFlavours : public ::testing::Test {};
using Flavours = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MsegFlavours, Flavours);

// Fixes the rate at 8000, so a segment of 1 ms takes 8 frames. The last argument decides whether a
// falling gate jumps to the release segment. Calls that pass braced lists must name T, since it
// can't be deduced from them.
template <class T>
BasicMsegEngine<T> make_engine(const std::vector<BasicMsegSegment<T>>& segments,
                               const BasicMsegSettings<T>& settings,
                               bool release_on_gate_off = false) {
    return BasicMsegEngine<T>(segments, settings, rate, release_on_gate_off);
}

// Runs `frames` frames under `flags`; the last frame.
template <class T>
MsegFrame run(BasicMsegEngine<T>& engine, std::uint32_t flags, int frames) {
    // The same flags are given in each frame, so an edge can occur only in the first one. With 0
    // frames the result is a default MsegFrame.
    MsegFrame last;
    for (int i = 0; i < frames; ++i) {
        last = engine.handle_gate(flags);
    }
    return last;
}

TYPED_TEST(MsegFlavours, SegmentsAreSanitized) {
    using Segment = BasicMsegSegment<TypeParam>;
    const TypeParam nan = std::numeric_limits<TypeParam>::quiet_NaN();
    struct Case {
        Segment given;
        Segment expected;
    };
    // The fields are time in milliseconds, target value and curvature. NaN falls back to 100, 0
    // and 0; other values are clamped to 0 to 60000, ±1e6 and ±8, and values in range pass
    // unchanged.
    const std::vector<Case> cases{
        {{nan, nan, nan}, {100, 0, 0}},
        {{-5, 2e6, 9}, {0, 1e6, 8}},
        {{1e9, -2e6, -9}, {60000, -1e6, -8}},
        {{12.5, -3, 0.5}, {12.5, -3, 0.5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.given.sanitized(), c.expected);
    }
}

TYPED_TEST(MsegFlavours, SettingsAreSanitizedAgainstTheSegmentCount) {
    using Settings = BasicMsegSettings<TypeParam>;
    const TypeParam nan = std::numeric_limits<TypeParam>::quiet_NaN();
    Settings given;
    given.start_value = nan;
    given.time_scale = 0;
    given.loop_start = 7;
    given.loop_end = 9;
    // The release index is clamped to the segment count and not to the last index: 9 becomes 3
    // with three segments. An index equal to the count means that a release finishes the envelope.
    given.release_segment = 9;
    // A mode outside the named values is passed through as it is.
    given.loop_mode = static_cast<MsegLoopMode>(7);
    given.sustain_enabled = true;
    given.sustain_segment = 3;
    given.restart_from_start_value = true;
    const Settings three = given.sanitized(3);
    EXPECT_EQ(three.start_value, 0);
    EXPECT_EQ(three.time_scale, TypeParam(0.001));
    EXPECT_EQ(three.loop_start, 2);
    EXPECT_EQ(three.loop_end, 2);
    EXPECT_EQ(three.release_segment, 3);
    EXPECT_EQ(three.loop_mode, static_cast<MsegLoopMode>(7));
    EXPECT_FALSE(three.sustain_enabled); // segment 3 does not exist
    // Only the enable flag is cleared; the index is kept. Sanitizing the same settings against
    // four segments therefore leaves the sustain point on.
    EXPECT_EQ(three.sustain_segment, 3);
    EXPECT_TRUE(three.restart_from_start_value);
    EXPECT_TRUE(given.sanitized(4).sustain_enabled);
    given.start_value = -5e6;
    given.time_scale = 1e9;
    const Settings none = given.sanitized(0);
    EXPECT_EQ(none.start_value, -1e6);
    EXPECT_EQ(none.time_scale, 1000);
    // With no segments, n − 1 in eight bits leaves the loop indices free.
    EXPECT_EQ(none.loop_start, 7);
    EXPECT_EQ(none.loop_end, 9);
    // The release index is clamped to n itself, which needs no subtraction, so 9 becomes 0 here.
    EXPECT_EQ(none.release_segment, 0);
}

TYPED_TEST(MsegFlavours, TheTimeScaleStretchesASegment) {
    BasicMsegSettings<TypeParam> settings;
    settings.time_scale = 1000;
    // Built directly because the helper would fix the rate at 8000.
    auto engine = BasicMsegEngine<TypeParam>(
        std::vector<BasicMsegSegment<TypeParam>>{{60000, 1, 0}}, settings, 48000.0, false);
    (void)engine.handle_gate(gate);
    // 60000 ms × 1000 = 6 × 10^7 ms at 48 frames a millisecond.
    EXPECT_EQ(engine.length(), 2880000000u);
    EXPECT_EQ(engine.state(), MsegState::Running);
}

TYPED_TEST(MsegFlavours, WalksItsSegmentsAndEndsOnTheirValues) {
    auto engine = make_engine<TypeParam>({{1, 1, 0}, {1, -1, 0}}, {});
    MsegFrame frame = engine.handle_gate(gate);
    // The frame with the rising edge already moves: one of 8 frames from 0 to 1 gives 0.125.
    EXPECT_EQ(frame.value, 0.125);
    EXPECT_EQ(frame.progress, 0.125);
    EXPECT_TRUE(frame.running);
    EXPECT_EQ(frame.segment, 0);
    frame = run(engine, gate, 7);
    // The eighth frame gives the target itself while the frame already reports the next segment at
    // progress 0. A reader that pairs value with segment must look at segment_ended.
    EXPECT_EQ(frame.value, 1.0);
    EXPECT_TRUE(frame.segment_ended);
    EXPECT_EQ(frame.segment, 1);
    EXPECT_EQ(frame.progress, 0.0);
    frame = engine.handle_gate(gate);
    EXPECT_FALSE(frame.segment_ended);
    // The second segment goes from 1 to −1 in 8 frames, so its first value is 1 − 2/8 = 0.75.
    EXPECT_EQ(frame.value, 0.75);
    frame = run(engine, gate, 7);
    EXPECT_EQ(frame.value, -1.0);
    EXPECT_TRUE(frame.finished);
    EXPECT_FALSE(frame.active);
    EXPECT_EQ(frame.segment, 4); // the state's number once finished
    EXPECT_EQ(frame.progress, 1.0);
    EXPECT_EQ(run(engine, gate, 3).value, -1.0);
    // A trigger starts it again from where it is.
    frame = engine.handle_gate(gate | trigger);
    EXPECT_EQ(frame.segment, 0);
    // From −1 towards 1 the first step is 2/8, giving −0.75. A restart from the start value 0
    // would give 0.125 instead.
    EXPECT_EQ(frame.value, -0.75);
}

TYPED_TEST(MsegFlavours, ZeroLengthLoopsStallAndOnlyAReleaseFreesThem) {
    BasicMsegSettings<TypeParam> settings;
    settings.loop_start = 0;
    settings.loop_end = 1;
    settings.loop_mode = MsegLoopMode::Always;
    // There are two segments, so index 2 lies past the last one and a release finishes at once.
    settings.release_segment = 2;
    const std::vector<BasicMsegSegment<TypeParam>> segments{{0, 0.5, 0}, {0, -0.5, 0}};
    for (const bool release_on_gate_off : {false, true}) {
        SCOPED_TRACE(release_on_gate_off);
        auto engine = make_engine(segments, settings, release_on_gate_off);
        MsegFrame frame = engine.handle_gate(gate);
        // Both loop segments take no frames, so following the loop within one frame would never
        // come to an end. The engine stops and reports a stall.
        EXPECT_TRUE(frame.stalled);
        EXPECT_EQ(engine.state(), MsegState::Stalled);
        EXPECT_TRUE(frame.segment_ended);
        EXPECT_EQ(frame.progress, 0.0);
        EXPECT_TRUE(run(engine, gate, 50).stalled);
        frame = engine.handle_gate(0);
        // In the Always mode a falling gate alone doesn't leave the loop. Only the jump to the
        // release segment does, and it finishes the envelope here.
        EXPECT_EQ(frame.stalled, !release_on_gate_off);
        EXPECT_EQ(frame.finished, release_on_gate_off);
        EXPECT_EQ(run(engine, 0, 5).stalled, !release_on_gate_off);
    }
    // A loop only while the gate is held: the gate-off lets it run out.
    settings.loop_mode = MsegLoopMode::WhileGate;
    auto engine = make_engine(segments, settings);
    EXPECT_TRUE(engine.handle_gate(gate).stalled);
    const MsegFrame out = engine.handle_gate(0);
    EXPECT_TRUE(out.finished);
    // Leaving the loop at its end runs off the last segment, so the final value is that segment's
    // −0.5.
    EXPECT_EQ(out.value, -0.5);
}

TYPED_TEST(MsegFlavours, AHeldResetResetsOnceThenTheGateLeadsAgain) {
    BasicMsegSettings<TypeParam> settings;
    settings.start_value = 0.25;
    auto engine = make_engine<TypeParam>({{100, 1, 0}}, settings);
    (void)run(engine, gate, 80);
    // 100 ms are 800 frames, so after 80 of them the value is 0.25 + 0.75 / 10 = 0.325.
    ASSERT_GT(engine.value(), 0.3);
    MsegFrame frame = engine.handle_gate(reset | gate);
    EXPECT_EQ(frame.value, 0.25);
    // The reset wins over the gate in its own frame. The gate then stays high without a new rising
    // edge, so the envelope remains idle and the next frame gives 0.25 again.
    EXPECT_EQ(engine.state(), MsegState::Idle);
    // Still held: no second reset, and the gate drives the envelope.
    EXPECT_EQ(engine.handle_gate(reset | gate).value, 0.25);
    (void)engine.handle_gate(reset);
    // The frame before this one lowered the gate while reset stayed high. The gate now rises and
    // starts the envelope, while the held reset has no edge and can't act again, so all ten frames
    // count as elapsed.
    frame = run(engine, reset | gate, 10);
    EXPECT_EQ(engine.state(), MsegState::Running);
    EXPECT_EQ(engine.elapsed(), 10u);
    EXPECT_GT(frame.value, 0.25);
    // Held frames stand still.
    const MsegFrame held = run(engine, gate | hold, 20);
    // Hold freezes both the value and the elapsed count, although the gate is still high.
    EXPECT_EQ(held.value, frame.value);
    EXPECT_EQ(engine.elapsed(), 10u);
}

TYPED_TEST(MsegFlavours, TheSustainPointHoldsWhileTheGateIsHigh) {
    BasicMsegSettings<TypeParam> settings;
    settings.sustain_enabled = true;
    settings.sustain_segment = 1;
    settings.release_segment = 3;
    const std::vector<BasicMsegSegment<TypeParam>> segments{
        {1, 1, 0}, {1, 0.5, 0}, {1, 0.8, 0}, {1, 0, 0}};
    for (const bool release_on_gate_off : {false, true}) {
        SCOPED_TRACE(release_on_gate_off);
        auto engine = make_engine(segments, settings, release_on_gate_off);
        // Two segments of 8 frames end at frame 16, which is where the sustain segment is
        // complete.
        MsegFrame frame = run(engine, gate, 16);
        EXPECT_EQ(engine.state(), MsegState::Sustaining);
        EXPECT_EQ(frame.value, 0.5);
        frame = run(engine, gate, 100);
        EXPECT_EQ(frame.value, 0.5);
        EXPECT_EQ(frame.segment, 1);
        // While sustaining, the frame keeps naming the sustain segment at full progress and
        // doesn't move on to the next one as an ordinary segment end does.
        EXPECT_EQ(frame.progress, 1.0);
        frame = engine.handle_gate(0);
        // The next segment, or the release segment.
        EXPECT_EQ(frame.segment, release_on_gate_off ? 3 : 2);
        // One of 8 frames from 0.5 gives 0.5 − 0.5/8 = 0.4375 towards 0, or 0.5 + 0.3/8 = 0.5375
        // towards 0.8. The tolerance is there because 0.8 differs slightly in binary32.
        EXPECT_NEAR(frame.value, release_on_gate_off ? 0.4375 : 0.5375, 1e-7);
        frame = run(engine, 0, 7);
        // The segment's own value, exactly (0.8 in the flavour's precision).
        EXPECT_EQ(frame.value, release_on_gate_off ? 0.0 : static_cast<double>(TypeParam(0.8)));
    }
}

TYPED_TEST(MsegFlavours, NewSettingsRetimeTheRunningSegment) {
    auto engine = make_engine<TypeParam>({{10, 1, 0}}, {});
    (void)run(engine, gate, 40);
    ASSERT_EQ(engine.length(), 80u);
    BasicMsegSettings<TypeParam> slower;
    slower.time_scale = 2;
    // Doubling the scale doubles the length from 80 to 160 and keeps the 40 elapsed frames.
    engine.set_settings(slower);
    EXPECT_EQ(engine.length(), 160u);
    EXPECT_EQ(engine.elapsed(), 40u);
    const double halfway = engine.value();
    MsegFrame frame = engine.handle_gate(gate);
    // The remaining 120 frames lead from the present value, 0.5, to the target, so the next step
    // is 0.5/120. Reading the old line at 40 of 160 would jump back to 0.25.
    EXPECT_NEAR(frame.value, halfway + (1.0 - halfway) / 120.0, 1e-6);
    frame = run(engine, gate, 119);
    EXPECT_EQ(frame.value, 1.0);
    EXPECT_TRUE(frame.finished);
    // Out-of-range re-timing is ignored.
    engine.prepare(5);
    // Had the rate of 5 been taken, 20 ms would come to a tenth of a frame. The unchanged length
    // shows that it was refused.
    EXPECT_EQ(engine.length(), 160u);
}

TYPED_TEST(MsegFlavours, StartValuesCompareAsNumbersOrAsBits) {
    // −0 equals 0 as a binary32 number; the binary64 flavour compares bits.
    constexpr bool by_bits = std::is_same_v<TypeParam, double>;
    BasicMsegSettings<TypeParam> zero;
    BasicMsegSettings<TypeParam> negative_zero;
    negative_zero.start_value = -TypeParam(0);
    EXPECT_EQ(negative_zero.matches(zero), !by_bits);
    auto engine = make_engine<TypeParam>({{1, 1, 0}}, zero);
    engine.set_settings(negative_zero);
    // Settings that match the present ones are not stored. The binary32 engine therefore keeps its
    // +0, while the binary64 engine sees a difference and takes the −0.
    EXPECT_EQ(std::signbit(engine.settings().start_value), by_bits);
}

TYPED_TEST(MsegFlavours, SettingsEqualBeforeOrAfterSanitizingChangeNothing) {
    using Settings = BasicMsegSettings<TypeParam>;
    Settings settings;
    settings.loop_end = 1;
    settings.loop_mode = MsegLoopMode::Always;
    settings.sustain_segment = 1; // disabled: its index does not count
    auto engine = make_engine<TypeParam>({{0, 1, 0}, {0, 0, 0}}, settings);
    ASSERT_TRUE(engine.handle_gate(gate).stalled);
    Settings other_index = settings;
    other_index.sustain_segment = 0;
    EXPECT_TRUE(other_index.matches(engine.settings()));
    engine.set_settings(other_index);
    // The stored index is still 1, which shows that settings differing only in a disabled index
    // are dropped and not copied.
    EXPECT_EQ(engine.settings().sustain_segment, 1);
    Settings raw = settings;
    raw.start_value = std::numeric_limits<TypeParam>::quiet_NaN(); // sanitizes to 0
    raw.loop_end = 200;                                            // sanitizes to 1
    // The raw fields differ from the stored ones, so the engine must also compare after
    // sanitizing. Otherwise this call would restart the stalled segment.
    engine.set_settings(raw);
    EXPECT_EQ(engine.state(), MsegState::Stalled);
    // A real change restarts the stalled segment.
    Settings changed = settings;
    changed.restart_from_start_value = true;
    engine.set_settings(changed);
    EXPECT_EQ(engine.state(), MsegState::Running);
    // The loop still has no length, so the restarted envelope stalls again in its next frame.
    EXPECT_TRUE(engine.handle_gate(gate).stalled);
}

TEST(WideMsegEngine, ATimeThatIsNotZeroTakesAFrame) {
    WideMsegSettings settings;
    settings.time_scale = 0.001;
    // The time is the smallest positive double, and multiplying it by 0.001 underflows to 0. The
    // length must still be one frame, because only a time of exactly 0 takes none. A float could
    // not hold this time, hence a test for the wide flavour alone.
    auto engine = make_engine<double>({{4.9e-324, 1, 0}}, settings);
    (void)engine.retrigger();
    EXPECT_EQ(engine.length(), 1u);
    auto zero = make_engine<double>({{0, 1, 0}}, settings);
    zero.retrigger();
    EXPECT_EQ(zero.length(), 0u);
}

TYPED_TEST(MsegFlavours, WithoutSegmentsARisingEdgeFinishes) {
    auto engine = make_engine<TypeParam>({}, {});
    // There is nothing to play, so the frame with the rising edge itself reports the end.
    EXPECT_TRUE(engine.handle_gate(gate).finished);
}

TYPED_TEST(MsegFlavours, ATwinTakesTheWholeRunningState) {
    const std::vector<BasicMsegSegment<TypeParam>> segments{{3, 1, 2}, {2, -1, -3}};
    auto source = make_engine<TypeParam>(segments, {});
    (void)run(source, gate, 30);
    // The twin starts with other segments and the other release rule, so the frames can agree only
    // if the copy brings the segments along with the position.
    auto twin = make_engine<TypeParam>({{1, 0, 0}, {1, 0, 0}}, {}, true);
    twin.copy_state_from(source);
    EXPECT_EQ(twin.value(), source.value());
    EXPECT_EQ(twin.elapsed(), source.elapsed());
    EXPECT_TRUE(twin.ramp() == source.ramp());
    // The source is 6 frames into its second segment of 16, so 40 frames also cover the finish and
    // the time after it. The remembered gate must be copied too, or the twin would see a rising
    // edge and restart.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(twin.handle_gate(gate), source.handle_gate(gate));
    }
    auto shorter = make_engine<TypeParam>({{1, 0, 0}}, {});
    // The death test runs its statement in a child process, so the engines here are left as they
    // were.
    EXPECT_DEATH(shorter.copy_state_from(source),
                 "multi-segment envelope twins have the same segment count");
}

TYPED_TEST(MsegFlavours, AFrameAllocatesNothing) {
    BasicMsegSettings<TypeParam> settings;
    settings.loop_end = 2;
    settings.loop_mode = MsegLoopMode::Always;
    // One pass of the loop takes 8 + 0 + 16 = 24 frames, so 250 frames cover many loop ends and
    // the zero-length segment before the gate falls.
    auto engine = make_engine<TypeParam>({{1, 1, 3}, {0, 0.5, 0}, {2, -1, -1}}, settings, true);
    auto twin = engine;
    double sum = 0.0;
    const auto counts = base_core::testing::real_time_counts_in([&] {
        for (int i = 0; i < 300; ++i) {
            sum += engine.handle_gate(i < 250 ? gate : 0).value;
        }
        (void)engine.handle_gate(reset);
        // Default settings differ from the looping ones, so this takes the path of a real change.
        // The copy that follows needs equal segment counts, which holds because the twin was
        // copied from this engine.
        engine.set_settings({});
        twin.copy_state_from(engine);
    });
    EXPECT_EQ(counts, base_core::testing::real_time_safe);
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
} // namespace envelope_mseg_test
