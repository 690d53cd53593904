// The shared block walk: loops and their transitions, commands at block and
// segment boundaries, and the walk's own refusals.
#include "timeline_fixtures.hpp"

#include <rhythm_core/timeline/frame/cursor/emitter.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace emitter_test {

using namespace timeline_test;
using rhythm_core::EmitMode;
using rhythm_core::EmitRequest;
using rhythm_core::WalkPhase;
using rhythm_core::WalkState;

// Walks small hand-made timelines in blocks and checks both the commands that come out and the
// walk state left behind. The first two tests go through a cursor; the others call emit_block
// directly on a WalkState they own, which lets them start from states near the integer limits.
// emit_block moves that state in place, so consecutive calls in a test continue one another and
// their order matters. Offsets in the output count from the start of the block, not from the start
// of the timeline.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

TEST(BlockWalk, ALoopPlaysItsPrologueOnceAndThenRepeatsItsCycle) {
    const Timeline loop =
        make_timeline(10, {{0, 1}, {6, 2}}, {{0, 3}, {4, 4}}, {}, {}, labels({9}), true);
    Cursor cursor = make_cursor(loop);
    std::vector<Heard> heard;
    // Blocks of 8 frames do not line up with segments of 10, so the boundaries at frames 10, 20
    // and 30 fall inside blocks, at offsets 2, 4 and 6. Command 4 at frame 24 lies exactly at the
    // end of the third block; it goes out there and must not come again in the fourth.
    for (int block = 0; block < 4; ++block) {
        ASSERT_TRUE(play_block(cursor, loop, 8, heard));
    }
    EXPECT_EQ(heard,
              (std::vector<Heard>{{0, 1}, {6, 2}, {10, 3}, {14, 4}, {20, 3}, {24, 4}, {30, 3}}));
    // Entering the cycle from the prologue counts as a loop too: boundaries at 10, 20 and 30 give
    // 3, and 32 - 30 leaves 2 frames into the current cycle.
    EXPECT_EQ(cursor.walk().loop_count, 3U);
    EXPECT_EQ(cursor.walk().phase, WalkPhase::Cycle);
    EXPECT_EQ(cursor.walk().absolute_position, 32U);
    EXPECT_EQ(cursor.walk().segment_position, 2U);
}

TEST(BlockWalk, LoopTransitionsPerBlockAreBounded) {
    // With segments one frame long, every frame crosses a boundary, so the number of frames in a
    // block is also its number of transitions. That sets 64 against 65 directly on the cursor's
    // limit of 64, while 256 events leave ample room.
    const Timeline one_frame = make_timeline(1, {{0, 1}}, {{0, 2}}, {}, {}, {}, true);
    struct Case {
        std::uint32_t frames;
        bool accepted;
    };
    const Case cases[] = {{64, true}, {65, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const Cursor cursor = make_cursor(one_frame, {256, 16384, 64});
        std::vector<Emitted> buffer(256);
        const auto preview = cursor.preview_block(one_frame, c.frames, buffer);
        if (c.accepted) {
            ASSERT_TRUE(preview.has_value()) << preview.error().message();
            // The prologue's command and one cycle command per boundary,
            // the last at the block's end.
            EXPECT_EQ(preview->commands, 65U);
            EXPECT_EQ(buffer[64], (Emitted{Label{2}, 64}));
            // The boundary at the very end of the block is crossed within it, which makes 64
            // transitions for 64 frames.
            EXPECT_EQ(preview->after.loop_count, 64U);
        } else {
            ASSERT_FALSE(preview.has_value());
            EXPECT_EQ(preview.error().kind,
                      rhythm_core::TimelinePreviewErrorKind::TooManyTransitions);
            EXPECT_EQ(preview.error().message(),
                      "block exceeds bounded loop transitions; no state advanced");
        }
    }
}

TEST(BlockWalk, CommandsAtABlockEndGoOutWithThatBlockAtItsLength) {
    const Timeline timeline = make_timeline(20, {{5, 1}, {5, 2}, {12, 3}});
    WalkState walk;
    std::vector<Emitted> out(4);
    const auto first = rhythm_core::emit_block(
        timeline, walk, EmitRequest{5, EmitMode::Preview, 4, 1}, std::span<Emitted>(out));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, 2U);
    EXPECT_EQ(out[0], (Emitted{Label{1}, 5}));
    EXPECT_EQ(out[1], (Emitted{Label{2}, 5}));
    // The walk now stands at frame 5 with both commands there already out. Seven more frames reach
    // 12, so command 3 has offset 7, again the block's own length.
    const auto second = rhythm_core::emit_block(
        timeline, walk, EmitRequest{7, EmitMode::Preview, 4, 1}, std::span<Emitted>(out));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, 1U);
    EXPECT_EQ(out[0], (Emitted{Label{3}, 7}));
}

TEST(BlockWalk, AZeroFrameBlockEmitsOnlyWhatIsDueNow) {
    const Timeline timeline = make_timeline(20, {{0, 1}, {3, 2}});
    WalkState walk;
    // No output span is passed, so the commands are only counted.
    const auto at_start =
        rhythm_core::emit_block(timeline, walk, EmitRequest{0, EmitMode::Preview, 4, 1});
    ASSERT_TRUE(at_start.has_value());
    EXPECT_EQ(*at_start, 1U);
    EXPECT_EQ(walk.segment_position, 0U);
    EXPECT_EQ(walk.absolute_position, 0U);
    // The position is still 0, so it is the walk's index into the commands, not its frame, that
    // keeps command 1 from going out twice.
    const auto again =
        rhythm_core::emit_block(timeline, walk, EmitRequest{0, EmitMode::Preview, 4, 1});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0U);
}

TEST(BlockWalk, TheWalksOwnRefusals) {
    const Timeline finite = make_timeline(20, {{3, 1}, {9, 2}});
    const Timeline loop = make_timeline(20, {{3, 1}}, {{3, 2}}, {}, {}, {}, true);
    struct Case {
        std::string name;
        const Timeline* timeline;
        WalkState walk;
        EmitRequest request;
        rhythm_core::TimelinePreviewErrorKind refusal;
    };
    WalkState near_the_end;
    // Four frames are left before the largest value, and the request asks for five.
    near_the_end.absolute_position = largest - 4;
    WalkState last_cycle;
    last_cycle.phase = WalkPhase::Cycle;
    last_cycle.loop_count = largest;
    // One frame before the boundary at 20, with the command at frame 3 marked as emitted. The
    // state is consistent in itself, so only the loop count stands in the way.
    last_cycle.segment_position = 19;
    last_cycle.segment_index = 1;
    WalkState past_a_command;
    past_a_command.segment_position = 5; // the command at frame 3 was never emitted
    // The first 10 frames of the finite timeline hold two commands, at 3 and 9. In Preview mode
    // the third request field is a ceiling, so 1 is too small. In Commit mode it is the number to
    // commit, and with both commands strictly inside the frames only 2 would fit; 1 and 3 are both
    // refused.
    const Case cases[] = {
        {"absolute position would overflow", &finite, near_the_end,
         EmitRequest{5, EmitMode::Preview, 4, 1},
         rhythm_core::TimelinePreviewErrorKind::RevisionExhausted},
        {"loop count would overflow", &loop, last_cycle, EmitRequest{2, EmitMode::Preview, 4, 1},
         rhythm_core::TimelinePreviewErrorKind::RevisionExhausted},
        {"a command behind the position", &finite, past_a_command,
         EmitRequest{10, EmitMode::Preview, 4, 1},
         rhythm_core::TimelinePreviewErrorKind::InvalidFrames},
        {"more commands than the event limit", &finite, WalkState{},
         EmitRequest{10, EmitMode::Preview, 1, 1},
         rhythm_core::TimelinePreviewErrorKind::OutputTooSmall},
        {"a commit of fewer commands than the frames hold", &finite, WalkState{},
         EmitRequest{10, EmitMode::Commit, 1, 1},
         rhythm_core::TimelinePreviewErrorKind::NotAPrefix},
        {"a commit of more commands than the frames hold", &finite, WalkState{},
         EmitRequest{10, EmitMode::Commit, 3, 1},
         rhythm_core::TimelinePreviewErrorKind::NotAPrefix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // emit_block changes the walk it is given, so each case works on a copy.
        WalkState walk = c.walk;
        const auto result = rhythm_core::emit_block(*c.timeline, walk, c.request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.refusal);
    }
}

TEST(BlockWalk, TheLastFrameCountBeforeOverflowIsWalked) {
    const Timeline finite = make_timeline(20, {});
    WalkState walk;
    // Here largest - 5 + 5 lands exactly on the largest value, which is still allowed. The segment
    // position starts at 0, so the five frames stay well inside the 20 of the timeline.
    walk.absolute_position = largest - 5;
    const auto result =
        rhythm_core::emit_block(finite, walk, EmitRequest{5, EmitMode::Preview, 4, 1});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(walk.absolute_position, largest);
}

} // namespace emitter_test
} // namespace
