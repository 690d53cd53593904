// Following a playback: which step of a progression sounds at a program
// position, when a finite performance and its tail have been heard, and
// what ends a loop or a superseded playback.
#include "infra/audio/session/playback_progress.hpp"

#include "performance_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace audio_session_progress_test {

using namespace performance_test;

constexpr std::uint64_t accepted = 7;

// The program in force is the accepted one and its flags let it run; the ending cases below each
// depart from this view in one respect.
ProgramView at(std::uint64_t position) {
    return ProgramView{accepted, true, false, position, false};
}

TEST(PlaybackProgress, FourStepsAtOneHundredTwentyWithAHalfSecondTail) {
    // Four 4-beat steps at 120 BPM and 48 kHz: 384000 frames, then 24000
    // of tail.
    const PreparedPerformance performance =
        prepared(progression(4, 4, 120), request(PerformanceMode::Progression));
    ASSERT_EQ(performance.total_frames, 384'000U);
    struct Case {
        std::uint64_t position;
        PlaybackProgress progress;
    };
    // A boundary belongs to the later step: 95999 is still step 0 and 96000 is step 1. During the
    // tail, 384000 to 407999, the last step stays current, and the playback ends exactly at 384000
    // + 24000 = 408000.
    const Case cases[] = {
        {0, {true, 0}},       {95'999, {true, 0}},    {96'000, {true, 1}},
        {192'000, {true, 2}}, {288'000, {true, 3}},   {384'000, {true, 3}},
        {407'999, {true, 3}}, {408'000, {false, {}}}, {500'000, {false, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(playback_progress(performance, 500, accepted, true, at(c.position)), c.progress);
    }
}

TEST(PlaybackProgress, EndsWhenSupersededHaltedOrReplaced) {
    const PreparedPerformance performance =
        prepared(progression(2, 4, 120), request(PerformanceMode::Progression));
    struct Case {
        std::string name;
        bool current;
        ProgramView program;
    };
    // All three sit at position 0, where the playback would otherwise be heard, so the one changed
    // value is what ends it.
    const Case cases[] = {
        {"a newer request", false, at(0)},
        {"another program in force", true, {accepted + 1, true, false, 0, false}},
        {"its cursor failed", true, {accepted, true, true, 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(playback_progress(performance, 500, accepted, c.current, c.program),
                  PlaybackProgress{});
    }
}

TEST(PlaybackProgress, ALoopWrapsToTheFirstStepAndRunsUntilStopped) {
    const PreparedPerformance performance =
        prepared(progression(2, 4, 120), request(PerformanceMode::Progression, true));
    ASSERT_TRUE(performance.frame_timeline.looping());
    const std::uint64_t cycle = performance.frame_timeline.duration();
    // Two steps of four beats at 24000 frames a beat: 2 × 4 × 24000 = 192000.
    EXPECT_EQ(cycle, 192'000U);
    EXPECT_EQ(playback_progress(performance, 500, accepted, true, at(96'000)),
              (PlaybackProgress{true, 1}));
    // Position 1920005 is 5 frames into the eleventh round, hence step 0. A finite performance of
    // this length would have ended at 192000 + 24000 = 216000.
    EXPECT_EQ(playback_progress(performance, 500, accepted, true, at(10 * cycle + 5)),
              (PlaybackProgress{true, 0}));
    // With no end of its own, a loop stops only through the program's state: here the second field
    // is false, and in the next check the last one is true.
    EXPECT_EQ(
        playback_progress(performance, 500, accepted, true, {accepted, false, false, 0, false}),
        PlaybackProgress{});
    EXPECT_EQ(playback_progress(performance, 500, accepted, true, {accepted, true, false, 0, true}),
              PlaybackProgress{});
}

TEST(PlaybackProgress, AShapeHasNoStepAndASilentOneNoTail) {
    const PreparedPerformance draft =
        prepared(progression(1, 4, 120), request(PerformanceMode::ShapeAudition));
    // A single shape counts as heard but has no step to report, so the step is empty and not 0.
    EXPECT_EQ(playback_progress(draft, 500, accepted, true, at(0)),
              (PlaybackProgress{true, std::nullopt}));

    Document silent = progression(1, 4, 120);
    silent.steps[0].shape = shape("", rest);
    const PreparedPerformance rests = prepared(silent, request(PerformanceMode::Progression));
    // With nothing sounding there is nothing to ring out, so the 500 ms tail is left out. The end
    // comes at 4 × 24000 = 96000 frames instead of 120000.
    EXPECT_EQ(playback_progress(rests, 500, accepted, true, at(rests.total_frames)),
              PlaybackProgress{});
    // The rests themselves still take their full time: one frame before the end the playback is
    // not over.
    EXPECT_TRUE(playback_progress(rests, 500, accepted, true, at(rests.total_frames - 1)).heard);
}

} // namespace audio_session_progress_test
} // namespace
