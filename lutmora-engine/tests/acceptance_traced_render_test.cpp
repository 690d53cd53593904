// The acceptance render: its bounds, the blocks it cuts around a control,
// Stop and Finish at exact frames, the applied trace it records (and its
// 4096-entry bound), and samples equal to the product's own render.
#include "service/acceptance/performance/render.hpp"

#include "performance_fixtures.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace acceptance_traced_render_test {

using namespace performance_test;
using namespace lutmora_engine::acceptance;
using synth_core::BlockObservation;
using synth_core::EngineCommand;
using synth_core::EventPayload;
using synth_core::TimedEvent;
using synth_core::TrackNoteEvent;

// Folds success and failure into one string, so a table of cases can hold a single expected text
// for both.
std::string outcome(const Outcome<TracedRender>& render) {
    return render ? "ok" : render.error();
}

// Wraps a note event the way the engine reports an applied command. `offset` counts frames from
// the start of the block, not of the render.
TimedEvent note_event(std::uint32_t track, const TrackNoteEvent& event, std::uint32_t offset) {
    return TimedEvent{EventPayload(EngineCommand{EngineCommand::NoteEvent{event, track}}), offset};
}

// Selects by the index of the alternative held in `action` and keeps the trace's order, so results
// can be compared by position.
std::vector<AppliedTraceEntry> entries_of_kind(const TracedRender& render, std::size_t kind) {
    std::vector<AppliedTraceEntry> found;
    std::ranges::copy_if(
        render.trace, std::back_inserter(found),
        [&](const AppliedTraceEntry& entry) { return entry.action.index() == kind; });
    return found;
}

// These indexes repeat the order of the alternatives in the action variant. Reordering it without
// changing them still compiles, but the filters would pick other actions and `std::get<Attack>` on
// their results would throw.
constexpr std::size_t attack_kind = 0;
constexpr std::size_t release_kind = 1;
constexpr std::size_t choke_kind = 2;

TEST(RenderWithTrace, FramesAndBlocksWithinTheirBounds) {
    // 8 kHz keeps the 20-second render short.
    const PreparedPerformance performance = prepared(
        progression(2, 1, 240), request(PerformanceMode::Progression), PlayingStyle::Strum, 8'000);
    constexpr std::uint64_t longest = 20 * 8'000;
    struct Case {
        std::uint64_t frames;
        std::uint32_t block;
        std::string expected;
    };
    // The accepted ranges are 1 to 160'000 frames (20 seconds at 8 kHz) and blocks of 1 to 1024.
    // The rows test both ends of each range and the first value outside it.
    const Case cases[] = {
        {0, 512, "Performance render exceeds bounded duration/block size"},
        {longest + 1, 512, "Performance render exceeds bounded duration/block size"},
        {1000, 0, "Performance render exceeds bounded duration/block size"},
        {1000, 1025, "Performance render exceeds bounded duration/block size"},
        {longest, 1024, "ok"},
        {1, 1, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, block " + std::to_string(c.block));
        const auto render = render_with_trace(performance, c.frames, c.block, std::nullopt);
        EXPECT_EQ(outcome(render), c.expected);
        if (render) {
            // Stereo samples are interleaved, so there are two per frame.
            EXPECT_EQ(render->pcm.size(), 2 * c.frames);
            EXPECT_EQ(render->sample_rate, 8'000U);
        }
    }
    // A control must lie inside the render. Frames run from 0 to 999 here, so a control at 1000 is
    // already outside.
    const PerformanceControl at_end{1000, ControlAction::Stop, false};
    EXPECT_EQ(outcome(render_with_trace(performance, 1000, 512, at_end)),
              "Performance control is outside its observed render");
}

TEST(RenderWithTrace, TheSamplesAreTheSharedRenderersWhateverTheBlock) {
    const PreparedPerformance& performance = short_progression();
    // The extra 24'000 frames are half a second at 48 kHz for the last notes to die away, which
    // the `silent_at_end` check relies on.
    const std::uint64_t frames = performance.total_frames + 24'000;
    const Planes reference = render_in_blocks(performance, frames, 1024);
    // Block 127 puts its boundaries at frames where 512 and 1024 have none, so notes fall at other
    // offsets within their blocks. The samples must still match the reference exactly, not within
    // a tolerance.
    for (const std::uint32_t block : {1024U, 512U, 127U}) {
        SCOPED_TRACE(block);
        const auto render = render_with_trace(performance, frames, block, std::nullopt);
        ASSERT_TRUE(render) << render.error();
        ASSERT_EQ(render->pcm.size(), 2 * frames);
        // One flag ends the comparison at the first difference, so a mismatch reports a single
        // failure instead of one per sample.
        bool equal = true;
        for (std::uint64_t i = 0; i < frames && equal; ++i) {
            equal = render->pcm[2 * i] == reference.left[i] &&
                    render->pcm[2 * i + 1] == reference.right[i];
        }
        EXPECT_TRUE(equal);
        EXPECT_TRUE(render->silent_at_end);
    }
}

TEST(RenderWithTrace, TheTraceHoldsEveryAppliedAttackAndRelease) {
    const PreparedPerformance& performance = short_progression();
    const auto render =
        render_with_trace(performance, performance.total_frames + 24'000, 512, std::nullopt);
    ASSERT_TRUE(render) << render.error();
    // E major sounds six strings, A minor five; each note is released once.
    const auto attacks = entries_of_kind(*render, attack_kind);
    const auto releases = entries_of_kind(*render, release_kind);
    EXPECT_EQ(attacks.size(), 11U);
    EXPECT_EQ(releases.size(), 11U);
    EXPECT_TRUE(entries_of_kind(*render, choke_kind).empty());
    std::vector<std::uint64_t> expected_attack_frames;
    for (std::size_t s = 0; s < string_count; ++s) {
        for (const sequencer_core::StringEvent& note : performance.compiled.events[s]) {
            expected_attack_frames.push_back(note.start);
            // Searches all attacks instead of comparing by position, because the trace is ordered
            // by time while the compiled events are grouped by string. Pitch, velocity and detune
            // must be exactly equal, so nothing may be rounded between the compiled note and the
            // trace.
            const bool found = std::ranges::any_of(attacks, [&](const AppliedTraceEntry& entry) {
                const auto& attack = std::get<Attack>(entry.action);
                return entry.frame == note.start && entry.string == s &&
                       attack.pitch == note.pitch && attack.velocity == note.velocity &&
                       attack.detune_cents == note.detune_cents;
            });
            EXPECT_TRUE(found) << "string " << s << " at " << note.start;
        }
    }
    // The trace keeps the order of application.
    EXPECT_TRUE(std::ranges::is_sorted(render->trace, {}, &AppliedTraceEntry::frame));
}

TEST(RenderWithTrace, TogetherStrikesTheOuterStringsAtTheirVelocities) {
    // Unlike a strum, this style puts all six attacks at frame 0 with no detune, so the position
    // in the trace identifies the string.
    const PreparedPerformance performance = prepared(
        progression(1, 1, 240), request(PerformanceMode::Progression), PlayingStyle::Together);
    const auto render = render_with_trace(performance, performance.total_frames, 512, std::nullopt);
    ASSERT_TRUE(render) << render.error();
    const auto attacks = entries_of_kind(*render, attack_kind);
    ASSERT_EQ(attacks.size(), 6U);
    for (const AppliedTraceEntry& entry : attacks) {
        EXPECT_EQ(entry.frame, 0U);
        EXPECT_EQ(std::get<Attack>(entry.action).detune_cents, 0.0f);
    }
    // 40 and 64 are the MIDI pitches of the outer strings of E major, low E and high E. The first
    // string is struck at 0.8 and the last at 0.73.
    EXPECT_EQ((AppliedTraceEntry{0, 0, Attack{40, 0.0f, 0.8f}}), attacks.front());
    EXPECT_EQ((AppliedTraceEntry{0, 5, Attack{64, 0.0f, 0.73f}}), attacks.back());
}

TEST(NextBlockFrames, BlocksEndExactlyAtTheControlFrame) {
    // Block 127, a control at 1000 in a render of 1300 frames.
    std::vector<std::uint64_t> blocks;
    std::uint64_t rendered = 0;
    bool applied = false;
    while (rendered < 1300) {
        // The control stops being pending once the render reaches it. From then on no control
        // frame is passed, and the blocks return to full length.
        applied = applied || rendered == 1000;
        const std::uint64_t n =
            next_block_frames(rendered, 1300, 127, applied ? std::nullopt : std::optional(1000ULL));
        blocks.push_back(n);
        rendered += n;
    }
    // Seven blocks of 127 reach frame 889, so the eighth is cut to 111 to end at 1000. The
    // remaining 300 frames are 127 + 127 + 46, the last cut by the end of the render.
    const std::vector<std::uint64_t> expected{127, 127, 127, 127, 127, 127, 127, 111, 127, 127, 46};
    EXPECT_EQ(blocks, expected);
    // A control at the next block's start leaves the block whole; one
    // already behind it cuts nothing.
    EXPECT_EQ(next_block_frames(0, 1300, 127, 0), 127U);
    EXPECT_EQ(next_block_frames(500, 1300, 127, 400), 127U);
    // Without a control only the render's end limits the block: 1300 - 1290 = 10.
    EXPECT_EQ(next_block_frames(1290, 1300, 1024, std::nullopt), 10U);
}

TEST(RenderWithTrace, AStopChokesEveryStringAtItsFrameAndThenSilence) {
    const PreparedPerformance& performance = short_progression();
    const std::uint64_t frames = 4'000;
    std::vector<TracedRender> renders;
    // Both values of the control's last field must give the same render for a stop, samples and
    // trace alike. The two results are kept and compared after the loop.
    for (const bool immediately : {false, true}) {
        SCOPED_TRACE(immediately);
        const auto render = render_with_trace(
            performance, frames, 127, PerformanceControl{1000, ControlAction::Stop, immediately});
        ASSERT_TRUE(render) << render.error();
        const auto chokes = entries_of_kind(*render, choke_kind);
        // One choke for each string, in string order, all at the control's own frame even though
        // 1000 is not a multiple of the block size.
        ASSERT_EQ(chokes.size(), 6U);
        for (std::size_t s = 0; s < chokes.size(); ++s) {
            EXPECT_EQ(chokes[s].frame, 1000U);
            EXPECT_EQ(chokes[s].string, s);
        }
        EXPECT_TRUE(std::ranges::none_of(
            render->trace, [](const AppliedTraceEntry& entry) { return entry.frame > 1000; }));
        // Exact silence from ⌈3 × 48000 ÷ 1000⌉ + 2 = 146 frames after the stop.
        EXPECT_TRUE(std::all_of(render->pcm.begin() + 2 * (1000 + 146), render->pcm.end(),
                                [](float sample) { return sample == 0.0f; }));
        // The left sample just before the stop still sounds. Without this check, a render that was
        // silent from the start would also pass the silence test above.
        EXPECT_NE(render->pcm[2 * 999], 0.0f);
        renders.push_back(*render);
    }
    ASSERT_EQ(renders.size(), 2U);
    EXPECT_EQ(renders[0], renders[1]);

    // A stop before the first block: nothing is ever struck.
    const auto at_start = render_with_trace(performance, frames, 512,
                                            PerformanceControl{0, ControlAction::Stop, true});
    ASSERT_TRUE(at_start) << at_start.error();
    // The stop at frame 0 takes effect ahead of the attacks due at that same frame, so none of
    // them reaches the trace.
    EXPECT_TRUE(entries_of_kind(*at_start, attack_kind).empty());
    EXPECT_TRUE(std::ranges::all_of(at_start->pcm, [](float sample) { return sample == 0.0f; }));
}

TEST(RenderWithTrace, AFinishEndsALoopWithThePassInProgress) {
    // Two one-beat steps at 240 BPM: a 24000-frame pass, looped.
    const PreparedPerformance loop =
        prepared(progression(2, 1, 240), request(PerformanceMode::Progression, true),
                 PlayingStyle::Together);
    ASSERT_TRUE(loop.unbounded_loop);
    // Four passes of 24'000 frames, enough for new passes to be due after the one the finish falls
    // into.
    constexpr std::uint64_t frames = 96'000;
    const auto endless = render_with_trace(loop, frames, 1024, std::nullopt);
    ASSERT_TRUE(endless) << endless.error();
    // Counts the attacks at or after a frame, so a strike exactly on a pass boundary belongs to
    // the pass that starts there.
    const auto attacks_from = [](const TracedRender& render, std::uint64_t frame) {
        return std::ranges::count_if(render.trace, [&](const AppliedTraceEntry& entry) {
            return entry.frame >= frame && std::holds_alternative<Attack>(entry.action);
        });
    };
    // Shows that the loop would go on striking after 48'000. Otherwise the zero expected after the
    // finish would prove nothing.
    EXPECT_GT(attacks_from(*endless, 48'000), 0);

    // Frame 30'000 lies in the second pass, which runs from 24'000 to 48'000. That pass still
    // plays to its end, and the third never begins.
    const auto finished = render_with_trace(
        loop, frames, 1024, PerformanceControl{30'000, ControlAction::Finish, true});
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(attacks_from(*finished, 48'000), 0);
    EXPECT_GT(attacks_from(*finished, 24'000), 0);
    // Every sounding string is let go by the end of the pass.
    const auto releases = entries_of_kind(*finished, release_kind);
    EXPECT_FALSE(releases.empty());
    // A release exactly at 48'000 is allowed, as that frame is the end of the pass.
    EXPECT_TRUE(std::ranges::all_of(
        releases, [](const AppliedTraceEntry& entry) { return entry.frame <= 48'000; }));

    // On a finite progression a finish changes nothing.
    const PreparedPerformance& finite = short_progression();
    const auto plain = render_with_trace(finite, 30'000, 512, std::nullopt);
    const auto with_finish = render_with_trace(
        finite, 30'000, 512, PerformanceControl{5'000, ControlAction::Finish, true});
    ASSERT_TRUE(plain && with_finish);
    // The comparison covers the samples and the trace, so the finish may not leave an entry of its
    // own either.
    EXPECT_EQ(*plain, *with_finish);
}

TEST(AppliedTrace, ClassifiesEachCommandAtItsBlockFrame) {
    AppliedTrace trace;
    // Offsets recorded from here on are added to this start: 1024 + 7 gives 1031 and 1024 + 9
    // gives 1033.
    trace.begin_block(1024);
    trace.record_command(
        BlockObservation{note_event(2, TrackNoteEvent::note_on(52, 3.5f, 0.8f), 7)});
    trace.record_command(BlockObservation{note_event(2, TrackNoteEvent::note_off(52), 9)});
    trace.record_command(BlockObservation{note_event(5, TrackNoteEvent::silence_all(), 9)});
    trace.record_command(BlockObservation{note_event(4, TrackNoteEvent::release_all(), 10)});
    trace.record_command(BlockObservation{
        TimedEvent{EventPayload(EngineCommand{EngineCommand::MasterGain{0.5f}}), 11}});
    // Silencing all notes of a track counts as a choke, but releasing them all is unexpected and
    // keeps its string, 4. The gain change belongs to no track and is recorded with string 255.
    const std::vector<AppliedTraceEntry> expected{
        {1031, 2, Attack{52, 3.5f, 0.8f}}, {1033, 2, Release{52}},    {1033, 5, Choke{}},
        {1034, 4, Unexpected{}},           {1035, 255, Unexpected{}},
    };
    EXPECT_EQ(trace.entries(), expected);
    EXPECT_FALSE(trace.overflowed());
}

TEST(AppliedTrace, HoldsAtMost4096EntriesAndNeverAllocates) {
    AppliedTrace trace;
    const BlockObservation attack{note_event(0, TrackNoteEvent::note_on(40, 0.0f, 0.5f), 0)};
    // The trace and the observation are built before counting starts, so only the recording is
    // measured. Filling every slot shows that the storage does not grow along the way.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (std::size_t i = 0; i < most_trace_entries; ++i) {
            trace.record_command(attack);
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(trace.entries().size(), 4096U);
    // A full trace has not overflowed yet. The flag means that an entry was lost, not that the
    // last slot was used.
    EXPECT_FALSE(trace.overflowed());

    // The engine's own start-of-block updates are no commands, even when full.
    trace.record_command(BlockObservation{synth_core::ReplacementEntry{1, 2}});
    trace.record_command(BlockObservation{synth_core::HandoffRecord{}});
    EXPECT_FALSE(trace.overflowed());

    // The 4097th command is dropped and raises the flag, while the 4096 entries already held stay
    // in place.
    trace.record_command(attack);
    EXPECT_TRUE(trace.overflowed());
    EXPECT_EQ(trace.entries().size(), 4096U);
}

} // namespace acceptance_traced_render_test
} // namespace
