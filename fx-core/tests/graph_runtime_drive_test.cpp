// The saturation, the harmonic drive, the stereo tremolo, the auto-pan, the
// harmonic tremolo, the stereo phaser, the stereo chorus and the pattern
// delay inside a running graph: their storage and shapes,
// the latency they add and its alignment, their parameter hand-off, tempo,
// state hand-over and frames that never allocate.
#include <fx_core/graph/plan/history_storage.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <fx_core/delay/pattern_delay.hpp>
#include <fx_core/drive/harmonic_drive.hpp>
#include <fx_core/drive/saturation.hpp>
#include <fx_core/modulation/stereo_chorus.hpp>
#include <fx_core/modulation/stereo_motion.hpp>
#include <fx_core/spatial/phaser/stereo_phaser.hpp>
#include <fx_core/tremolo/harmonic_tremolo.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace graph_runtime_drive_test {
namespace {

using fx_core::EffectGraphDocument;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::StereoFrame;
using fx_core::StudioNode;
using fx_core::StudioSpec;
using fx_core::testing::graph_of;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using fx_core::testing::studio_at;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;

// Input 0, a saturation 1, a harmonic drive 2, a tremolo 3 and an auto-pan
// 4 in a chain.
EffectGraphDocument drive_chain() {
    // The nodes run strictly in series, so their latencies add up, and each id equals its index in
    // the runtime. The closing 12 is the document's schema version.
    return graph_of({node(1, EffectKind::of(T::Saturation), {{0, 1.0}}, {{K::DriveDb, 14.0}}),
                     node(2, EffectKind::of(T::HarmonicDrive), {{1, 1.0}}, {{K::Mix, 0.7}}),
                     node(3, EffectKind::of(T::StereoTremolo), {{2, 1.0}}, {{K::Depth, 0.8}}),
                     node(4, EffectKind::of(T::AutoPan), {{3, 1.0}}, {{K::Pan, 0.3}})},
                    12);
}

TEST(RuntimeDrive, TheKindsHoldNoHistoryAndOneBoxEach) {
    struct Case {
        const char* name;
        T kind;
        std::uint64_t box;
    };
    // The tremolo and the auto-pan expect the same size because both run on StereoMotion and
    // differ only in its mode.
    const Case cases[] = {
        {"a saturation", T::Saturation, sizeof(fx_core::Saturation)},
        {"a harmonic drive", T::HarmonicDrive, sizeof(fx_core::HarmonicDrive)},
        {"a stereo tremolo", T::StereoTremolo, sizeof(fx_core::StereoMotion)},
        {"an auto-pan", T::AutoPan, sizeof(fx_core::StereoMotion)},
        {"a harmonic tremolo", T::HarmonicTremolo, sizeof(fx_core::HarmonicTremolo)},
        {"a stereo phaser", T::StereoPhaser, sizeof(fx_core::StereoPhaser)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A lone node adds latency but nothing waits for it.
        EXPECT_EQ(fx_core::history_bytes(
                      graph_of({node(1, EffectKind::of(c.kind), {{0, 1.0}})}, 16), 48000.0F),
                  0U);
        const auto spec = StudioSpec::of(EffectKind::of(c.kind), 48000.0F);
        // Asserted before the spec is dereferenced on the next line.
        ASSERT_TRUE(spec.has_value());
        // The pair is bytes and allocations. Using sizeof lets the expectation follow the class as
        // it changes, while the count of 1 fails as soon as a processor's storage needs a second
        // allocation.
        EXPECT_EQ(StudioNode::state_storage(*spec), (dsp_core::StorageSize{c.box, 1}));
    }
}

TEST(RuntimeDrive, TheBuildAllocatesExactlyThePlanAndRecordsTheShapes) {
    const auto built = fx_core::testing::build_counted(drive_chain());
    ASSERT_TRUE(built.runtime.has_value());
    // The planned count comes from preparation and the other is measured during the build, so a
    // processor that allocates more or less than its storage figure says is caught here.
    EXPECT_EQ(built.allocations, built.planned);
    const auto& runtime = *built.runtime;
    // The two drive stages are 42 frames late each.
    EXPECT_EQ(runtime.latency(), 84U);
    struct Case {
        std::size_t index;
        T kind;
        fx_core::StudioStateShape shape;
    };
    // The tremolo and the auto-pan share the first number of the shape and are told apart by the
    // second, 0 or 1. The line lengths stay empty because none of these kinds keeps a history.
    const Case cases[] = {
        {1, T::Saturation, {18, 0, 48000.0F, {}, {}}},
        {2, T::HarmonicDrive, {19, 0, 48000.0F, {}, {}}},
        {3, T::StereoTremolo, {15, 0, 48000.0F, {}, {}}},
        {4, T::AutoPan, {15, 1, 48000.0F, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The caller names the kind it expects, and the node answers with a shape only if its
        // state can serve that kind.
        EXPECT_EQ(studio_at(runtime, c.index).state_shape(EffectKind::of(c.kind)), c.shape);
        EXPECT_TRUE(EffectGraphRuntime::node_state_shape_matches(runtime.nodes()[c.index]));
    }
    // The tremolo and the auto-pan share a processor but not a shape.
    EXPECT_TRUE(studio_at(runtime, 3).state_shape(EffectKind::of(T::AutoPan)).is_none());
    EXPECT_TRUE(studio_at(runtime, 4).state_shape(EffectKind::of(T::StereoTremolo)).is_none());
    EXPECT_EQ(studio_at(runtime, 3).stereo_motion().mode(), fx_core::MotionMode::Tremolo);
    EXPECT_EQ(studio_at(runtime, 4).stereo_motion().mode(), fx_core::MotionMode::AutoPan);
}

TEST(RuntimeDrive, AGainBesideASaturationIsDelayedToLineUp) {
    // A dry saturation (mix 0) returns its input 42 frames late; the gain's
    // connection into the mixer waits as long, so an impulse arrives once.
    auto runtime =
        runtime_of(graph_of({node(1, EffectKind::of(T::Saturation), {{0, 1.0}}, {{K::Mix, 0.0}}),
                             node(2, EffectKind::of(T::Gain), {{0, 1.0}}),
                             node(3, EffectKind::of(T::Mixer), {{1, 1.0}, {2, 1.0}})},
                            5));
    EXPECT_EQ(runtime.latency(), 42U);
    // Both paths bring 0.5 on the left and -0.25 on the right, so the mixer gives 1.0 and -0.5 on
    // frame 42 and zero elsewhere. Without the wait there would be a 0.5 on frame 0 and another on
    // frame 42. These values are exact in binary, hence the equality.
    for (int n = 0; n < 200; ++n) {
        const StereoFrame out = runtime.process_frame(n == 0 ? 0.5F : 0.0F, n == 0 ? -0.25F : 0.0F);
        ASSERT_EQ(out.left, n == 42 ? 1.0F : 0.0F) << n;
        ASSERT_EQ(out.right, n == 42 ? -0.5F : 0.0F) << n;
    }
    // The same with the drive wet: the two paths still meet on frame 42.
    auto wet = runtime_of(graph_of({node(1, EffectKind::of(T::Saturation), {{0, 1.0}},
                                         {{K::DriveDb, 0.0}, {K::LowCutHz, 0.0}}),
                                    node(2, EffectKind::of(T::Gain), {{0, 1.0}}),
                                    node(3, EffectKind::of(T::Mixer), {{1, 1.0}, {2, -1.0}})},
                                   5));
    float cancelled = 0.0F;
    float level = 0.0F;
    for (int n = 0; n < 4800; ++n) {
        // Kept at an amplitude of 0.01 so that the saturation stays close to linear; a louder tone
        // would leave distortion that the subtraction cannot remove.
        const float x = 0.01F * std::sin(0.01F * static_cast<float>(n));
        const StereoFrame out = wet.process_frame(x, x);
        // The first half is left out so that what happens at the start does not count towards the
        // peak.
        if (n > 2400) {
            cancelled = std::max(cancelled, std::fabs(out.left));
            level = std::max(level, std::fabs(x));
        }
    }
    // The mixer subtracts the gain's path, so only the mismatch remains. At 0.01 radians a frame,
    // paths 42 frames apart would be 0.42 radians out of step and leave about 0.42 of the level,
    // far above the 1 % allowed.
    EXPECT_LT(cancelled, 0.01F * level);
}

TEST(RuntimeDrive, ParametersStepIntoTheKindsAndTheTempoReachesTheMotion) {
    auto runtime = runtime_of(drive_chain());
    // References into the runtime's own processors, so the checks after each frame see their live
    // state.
    const auto& saturation = studio_at(runtime, 1).saturation();
    const auto& drive = studio_at(runtime, 2).harmonic_drive();
    const auto& tremolo = studio_at(runtime, 3).stereo_motion();
    // 14 dB is a factor of 10^(14/20), about 5.01. It is read before any frame has run, so the
    // build itself must have handed the document value over.
    EXPECT_EQ(saturation.drive_gain(), static_cast<float>(std::pow(10.0, 14.0 / 20.0)));
    (void)runtime.set_parameter_target(2, K::DriveMonitor, 3.0);
    (void)runtime.set_parameter_target(2, K::LowCrossoverHz, 5000.0);
    (void)runtime.set_parameter_target(3, K::CycleBeats, 2.0);
    (void)runtime.process_frame(0.0F, 0.0F);
    // The monitor has no smoothing; the crossover glides over 24 ms.
    EXPECT_EQ(drive.monitor_weights()[3].target(), 1.0);
    // 24 ms are 1152 frames at 48 kHz, so a single frame covers only about a thousandth of the
    // way. The split has moved past 180 but is still far from the 5000 asked for.
    EXPECT_GT(drive.split().low, 180.0);
    EXPECT_LT(drive.split().low, 300.0);
    // Two beats at the runtime's 120 BPM: 1 Hz.
    const double phase = tremolo.phase();
    (void)runtime.process_frame(0.0F, 0.0F);
    // Phase counts whole cycles, so one frame at 1 Hz adds 1/48000. The difference is taken over
    // the second frame, after the first has brought in the new cycle length, and so near to phase
    // 0 that no wrap falls between the readings.
    EXPECT_NEAR(tremolo.phase() - phase, 1.0 / 48000.0, 1e-15);
    // A tempo stored between frames counts from the next frame.
    runtime.set_tempo(60.0);
    const double before = tremolo.phase();
    (void)runtime.process_frame(0.0F, 0.0F);
    // At 60 BPM two beats last two seconds, so the advance per frame halves.
    EXPECT_NEAR(tremolo.phase() - before, 0.5 / 48000.0, 1e-15);
}

TEST(RuntimeDrive, TheHarmonicTremoloTakesItsDivisionAsBeatsAtTheRuntimesTempo) {
    // Division 1 ("1/4") at the runtime's 120 BPM: 2 Hz; a tempo stored
    // between frames counts from the next frame, held to 20 ..= 480 BPM.
    auto runtime = runtime_of(graph_of(
        {node(1, EffectKind::of(T::HarmonicTremolo), {{0, 1.0}}, {{K::TremoloDivision, 1.0}})},
        16));
    EXPECT_EQ(runtime.latency(), 0U);
    const auto& tremolo = studio_at(runtime, 1).harmonic_tremolo();
    EXPECT_EQ(studio_at(runtime, 1).state_shape(EffectKind::of(T::HarmonicTremolo)),
              (fx_core::StudioStateShape{23, 0, 48000.0F, {}, {}}));
    struct Case {
        double tempo;
        double hz;
    };
    // The two outer cases meet the limits: 600 BPM is held to 480, which is 8 beats a second, and
    // 5 is held to 20, a third of a beat a second. The phase is read around a single frame, so a
    // tempo that glided in would miss the tolerance.
    for (const Case c : {Case{120.0, 2.0}, Case{600.0, 8.0}, Case{5.0, 20.0 / 60.0}}) {
        SCOPED_TRACE(c.tempo);
        runtime.set_tempo(c.tempo);
        const double before = tremolo.phase();
        (void)runtime.process_frame(0.1F, 0.1F);
        EXPECT_NEAR(tremolo.phase() - before, c.hz / 48000.0, 1e-15);
    }
    // Back to free time: the rate in Hz.
    (void)runtime.set_parameter_target(1, K::TremoloDivision, 0.0);
    (void)runtime.process_frame(0.0F, 0.0F);
    // In free time the tempo passed in no longer matters. The frame before this is needed, because
    // a new target reaches the processor only when a frame runs.
    EXPECT_EQ(tremolo.rate_hz(120.0), 3.2);
    // The lambda is the control that run_counted applies to the runtime. Here it puts the tremolo
    // back on a division and moves a crossover.
    const auto run = fx_core::testing::run_counted(runtime, 0.5F, [](EffectGraphRuntime& r) {
        (void)r.set_parameter_target(1, K::TremoloDivision, 7.0);
        (void)r.set_parameter_target(1, K::LowCrossoverHz, 1200.0);
    });
    EXPECT_EQ(run.allocations, 0U);
}

TEST(RuntimeDrive, TheStereoPhaserFollowsTheRuntimesTempo) {
    auto runtime = runtime_of(graph_of(
        {node(1, EffectKind::of(T::StereoPhaser), {{0, 1.0}}, {{K::CycleBeats, 1.0}})}, 9));
    EXPECT_EQ(runtime.latency(), 0U);
    EXPECT_EQ(studio_at(runtime, 1).state_shape(EffectKind::of(T::StereoPhaser)),
              (fx_core::StudioStateShape{30, 0, 48000.0F, {}, {}}));
    const auto& phaser = studio_at(runtime, 1).stereo_phaser();
    struct Case {
        double tempo;
        double hz;
    };
    // One beat a cycle makes the rate the tempo over 60. 4000 BPM would give about 66.7 Hz, but
    // the rate is held at 40. The harmonic tremolo's 480 BPM ceiling does not apply here, as it
    // would have stopped at 8 Hz.
    for (const Case c : {Case{120.0, 2.0}, Case{60.0, 1.0}, Case{4000.0, 40.0}}) {
        SCOPED_TRACE(c.tempo);
        runtime.set_tempo(c.tempo);
        const double before = phaser.phase();
        (void)runtime.process_frame(0.1F, 0.1F);
        EXPECT_NEAR(phaser.phase() - before, c.hz / 48000.0, 1e-15);
    }
    const auto run = fx_core::testing::run_counted(runtime, 0.5F, [](EffectGraphRuntime& r) {
        (void)r.set_parameter_target(1, K::PhaserStages, 3.0);
        (void)r.set_parameter_target(1, K::LowCutHz, 300.0);
    });
    EXPECT_EQ(run.allocations, 0U);
    // An exact match, so the change to choice 3 has fully finished by the end of the run and all
    // the weight lies on the last entry.
    EXPECT_EQ(phaser.weights(), (fx_core::PhaserWeights{0.0, 0.0, 0.0, 1.0}));
}

TEST(RuntimeDrive, TheStereoChorusHoldsTwoLinesAndFollowsTheTempo) {
    // Two lines of ceil(78 x 48) + 3 frames.
    const auto document = graph_of({node(1, EffectKind::of(T::StereoChorus), {{0, 1.0}},
                                         {{K::CycleBeats, 1.0}, {K::Voices, 1.0}})},
                                   9);
    // 78 x 48 = 3744, plus 3 makes 3747 frames a line; two lines of 4-byte samples come to 29976
    // bytes.
    EXPECT_EQ(fx_core::history_bytes(document, 48000.0F), 2U * 3747U * 4U);
    auto built = fx_core::testing::build_counted(document);
    ASSERT_TRUE(built.runtime.has_value());
    EXPECT_EQ(built.allocations, built.planned);
    // Moved out before any reference into it is taken, so that the chorus reference below belongs
    // to the runtime that goes on running.
    EffectGraphRuntime runtime = std::move(*built.runtime);
    EXPECT_EQ(runtime.latency(), 0U);
    EXPECT_EQ(studio_at(runtime, 1).state_shape(EffectKind::of(T::StereoChorus)),
              (fx_core::StudioStateShape{17, 0, 48000.0F, {3747, 3747, 0, 0}, {}}));
    const auto& chorus = studio_at(runtime, 1).stereo_chorus();
    EXPECT_EQ(chorus.voices(), 1);
    // One beat a cycle: 2 Hz at the runtime's 120 BPM, 1 Hz from the frame
    // after the tempo halves (the rate glides there over 18 ms).
    (void)runtime.process_frame(0.1F, 0.1F);
    // Already exact after one frame: the first rate is taken over directly, and only later changes
    // glide.
    EXPECT_DOUBLE_EQ(chorus.increment(), 2.0 / 48000.0);
    runtime.set_tempo(60.0);
    // 9600 frames are 200 ms, about eleven times the 18 ms glide. That brings the rate within the
    // 1e-9 tolerance below, though not necessarily onto the exact value.
    for (int n = 0; n < 9600; ++n) {
        (void)runtime.process_frame(0.0F, 0.0F);
    }
    EXPECT_NEAR(chorus.increment(), 1.0 / 48000.0, 1e-9);
    const auto run = fx_core::testing::run_counted(runtime, 0.5F, [](EffectGraphRuntime& r) {
        (void)r.set_parameter_target(1, K::Voices, 4.0);
        (void)r.set_parameter_target(1, K::BaseDelayMs, 30.0);
    });
    EXPECT_EQ(run.allocations, 0U);
    EXPECT_EQ(chorus.voices(), 4);
    EXPECT_TRUE(runtime.is_silent());
}

TEST(RuntimeDrive, ThePatternDelaysTapsFollowTheRuntimesTempo) {
    // Tap C alone, "1/8", fully wet and plain: at 120 BPM an impulse comes
    // back 250 ms later; after the tempo halves, 500 ms later.
    const auto document = graph_of({node(1, EffectKind::of(T::PatternDelay), {{0, 1.0}},
                                         {{K::PatternDivision, 4.0},
                                          {K::Mix, 1.0},
                                          {K::Feedback, 0.0},
                                          {K::LowCutHz, 0.0},
                                          {K::DuckDb, 0.0},
                                          {K::GainDb, 0.0},
                                          {K::TapALevel, 0.0},
                                          {K::TapBLevel, 0.0},
                                          {K::TapCLevel, 1.0},
                                          {K::TapDLevel, 0.0}})},
                                   11);
    // 288003 is six seconds at 48 kHz, 288000 frames, plus the same 3 extra frames as the chorus
    // lines. Two such lines of 4-byte samples make 2304024 bytes.
    EXPECT_EQ(fx_core::history_bytes(document, 48000.0F), 2U * 288003U * 4U);
    auto runtime = runtime_of(document);
    EXPECT_EQ(runtime.latency(), 0U);
    EXPECT_EQ(studio_at(runtime, 1).state_shape(EffectKind::of(T::PatternDelay)),
              (fx_core::StudioStateShape{11, 0, 48000.0F, {288003, 288003, 0, 0}, {}}));
    // Sends one impulse on its own frame 0 and returns the first frame whose left side passes 0.5,
    // or -1 if none does within the given frames. It relies on the fully wet mix: a dry impulse
    // would be found at frame 0.
    const auto arrival = [&](int frames) {
        for (int n = 0; n < frames; ++n) {
            if (runtime.process_frame(n == 0 ? 1.0F : 0.0F, 0.0F).left > 0.5F) {
                return n;
            }
        }
        return -1;
    };
    // An eighth is half a beat, 0.25 s at 120 BPM, which is 12000 frames. The window of 13000
    // leaves room to notice a late echo.
    EXPECT_EQ(arrival(13000), 12000);
    // arrival() stops at the echo and leaves the impulse in the lines, so they are cleared before
    // the second measurement.
    runtime.reset();
    runtime.set_tempo(60.0);
    // The tap time fades to its new place over 24 ms first.
    for (int n = 0; n < 2000; ++n) {
        (void)runtime.process_frame(0.0F, 0.0F);
    }
    // Half a beat at 60 BPM is 0.5 s, or 24000 frames. The 2000 silent frames before it last about
    // 42 ms, longer than the 24 ms fade, so the impulse meets a tap that has already settled.
    EXPECT_EQ(arrival(25000), 24000);
    const auto run = fx_core::testing::run_counted(runtime, 0.5F, [](EffectGraphRuntime& r) {
        (void)r.set_parameter_target(1, K::PatternFeedbackTap, 5.0);
        (void)r.set_parameter_target(1, K::Feedback, 0.6);
    });
    EXPECT_EQ(run.allocations, 0U);
}

TEST(RuntimeDrive, TheKindsInheritTheirStatesAndResetToSilence) {
    auto old = runtime_of(drive_chain());
    for (int n = 0; n < 2000; ++n) {
        (void)old.process_frame(std::sin(0.03F * static_cast<float>(n)), 0.0F);
    }
    // A precondition for the checks further down: if the old drive were silent, finding sound in
    // the new one would prove nothing about the hand-over.
    ASSERT_FALSE(studio_at(old, 2).harmonic_drive().is_silent());
    // Read now because the hand-over works on both runtimes, so the old one cannot be relied on
    // for this value afterwards.
    const double phase = studio_at(old, 3).stereo_motion().phase();
    // A tremolo where the auto-pan was starts fresh; the others carry on.
    auto next = runtime_of(
        graph_of({node(1, EffectKind::of(T::Saturation), {{0, 1.0}}, {{K::DriveDb, 14.0}}),
                  node(2, EffectKind::of(T::HarmonicDrive), {{1, 1.0}}, {{K::Mix, 0.7}}),
                  node(3, EffectKind::of(T::StereoTremolo), {{2, 1.0}}, {{K::Depth, 0.8}}),
                  node(4, EffectKind::of(T::StereoTremolo), {{3, 1.0}})},
                 12));
    // The receiver comes first and the giver second. The call succeeds even though node 4 has
    // nothing to take over.
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(next, old));
    EXPECT_FALSE(studio_at(next, 1).saturation().is_silent());
    EXPECT_FALSE(studio_at(next, 2).harmonic_drive().is_silent());
    // Exact equality, since the running phase is carried over as it stands rather than worked out
    // anew.
    EXPECT_EQ(studio_at(next, 3).stereo_motion().phase(), phase);
    // Node 4 has the same id and the same processor class as before, but its mode differs, so it
    // keeps its own fresh phase.
    EXPECT_EQ(studio_at(next, 4).stereo_motion().phase(), 0.0);
    EXPECT_FALSE(next.is_silent());
    next.reset();
    EXPECT_TRUE(next.is_silent());
    // Reset reaches the modulation as well as the sound: the phase that was inherited goes back to
    // 0.
    EXPECT_EQ(studio_at(next, 3).stereo_motion().phase(), 0.0);
}

TEST(RuntimeDrive, FramesControlAndResetNeverAllocate) {
    auto runtime = runtime_of(drive_chain());
    // Targets move on all four nodes, so an allocation in the parameter hand-off of any of these
    // kinds would show in the count.
    const auto run = fx_core::testing::run_counted(runtime, 0.5F, [](EffectGraphRuntime& r) {
        (void)r.set_parameter_target(1, K::Bias, 0.4);
        (void)r.set_parameter_target(1, K::HighCutHz, 9000.0);
        (void)r.set_parameter_target(2, K::HighCrossoverHz, 1000.0);
        (void)r.set_parameter_target(2, K::MidDriveCurve, 2.0);
        (void)r.set_parameter_target(3, K::CycleBeats, 0.5);
        (void)r.set_parameter_target(4, K::WaveShape, 1.0);
    });
    EXPECT_EQ(run.allocations, 0U);
    EXPECT_TRUE(std::isfinite(run.sink));
    EXPECT_TRUE(runtime.is_silent());
}

} // namespace
} // namespace graph_runtime_drive_test
