// The frame cursor: its limits, and previews that are committed only against
// the cursor, timeline, revision and walk state they were made for.
#include "timeline_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace frame_cursor_test {

using namespace timeline_test;
using rhythm_core::CursorLimits;

// A finite performance of 100 frames: two commands at frame 10, one at 50,
// one at the very end.
Timeline four_commands() {
    // The labels 90 and 91 are closing payloads. No command uses those ids, so one of them in the
    // output could not be mistaken for a command.
    return make_timeline(100, {{10, 1}, {10, 2}, {50, 3}, {100, 4}}, {}, {}, {}, labels({90, 91}));
}

TEST(FrameCursor, LimitsMustLieInTheirRangesAndHoldTheOneBlockLists) {
    // 6 closing payloads, 12 endings and 8 wrap payloads: the endings and
    // the wrap payloads go out in one block, so the events limit is 20.
    std::vector<Command> endings;
    // Frames 0 to 11 ascend and lie within the loop's 50, so the timeline itself is accepted and
    // only the cursor limits are in question.
    for (int i = 0; i < 12; ++i) {
        endings.push_back(Command{static_cast<std::uint64_t>(i), i});
    }
    const Timeline loop = make_timeline(50, {}, {}, endings, labels({1, 2, 3, 4, 5, 6, 7, 8}),
                                        labels({1, 2, 3, 4, 5, 6}), true);
    struct Case {
        std::string name;
        CursorLimits limits;
        bool accepted;
    };
    // The limits are events, frames and loop transitions, in that order. An events limit of 16
    // would hold the 12 endings or the 8 wrap payloads alone, so its refusal shows that the two
    // are added. Accepting 20 shows that the 6 closing payloads are not added on top. The refused
    // rows each break one limit and keep the other two in range.
    const Case cases[] = {
        {"the smallest limits that hold the lists", {20, 1, 1}, true},
        {"the largest limits", {4096, 1'048'576, 1024}, true},
        {"events limit below the endings with the wrap payloads", {16, 1024, 64}, false},
        {"events limit one short", {19, 1024, 64}, false},
        {"no events", {0, 1024, 64}, false},
        {"too many events", {4097, 1024, 64}, false},
        {"no frames", {256, 0, 64}, false},
        {"too many frames", {256, 1'048'577, 64}, false},
        {"no loop transitions", {256, 1024, 0}, false},
        {"too many loop transitions", {256, 1024, 1025}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cursor = Cursor::create(loop, c.limits);
        if (c.accepted) {
            ASSERT_TRUE(cursor.has_value()) << cursor.error().message();
            EXPECT_EQ(cursor->revision(), 0U);
            EXPECT_EQ(cursor->walk(), rhythm_core::WalkState{});
        } else {
            ASSERT_FALSE(cursor.has_value());
            EXPECT_EQ(cursor.error().kind, rhythm_core::TimelinePreviewErrorKind::InvalidLimits);
        }
    }
}

TEST(FrameCursor, APreviewWritesTheBlockAndLeavesTheCursorAlone) {
    const Timeline timeline = four_commands();
    const Cursor cursor = make_cursor(timeline);
    std::vector<Emitted> buffer(8);

    // Sixty frames take in the commands at 10, 10 and 50 and leave the one at 100.
    const auto preview = cursor.preview_block(timeline, 60, buffer);
    ASSERT_TRUE(preview.has_value()) << preview.error().message();
    EXPECT_EQ(preview->commands, 3U);
    EXPECT_EQ(buffer[0], (Emitted{Label{1}, 10}));
    EXPECT_EQ(buffer[1], (Emitted{Label{2}, 10}));
    EXPECT_EQ(buffer[2], (Emitted{Label{3}, 50}));
    EXPECT_EQ(preview->before, rhythm_core::WalkState{});
    EXPECT_EQ(preview->after.segment_position, 60U);
    EXPECT_EQ(preview->after.absolute_position, 60U);
    // The index is the place of the next command to emit: 3 points at the command at frame 100.
    EXPECT_EQ(preview->after.segment_index, 3U);
    // The new state exists only in preview->after until a commit takes it over.
    EXPECT_EQ(cursor.walk(), rhythm_core::WalkState{});
    EXPECT_EQ(cursor.revision(), 0U);
}

TEST(FrameCursor, ACommitMovesTheCursorAndMakesEveryEarlierPreviewStale) {
    const Timeline timeline = four_commands();
    Cursor cursor = make_cursor(timeline);
    std::vector<Emitted> buffer(8);

    const auto preview = cursor.preview_block(timeline, 60, buffer);
    // This second preview starts from the same walk and revision as the first and overwrites the
    // buffer, which does not matter here because only the preview records are used afterwards.
    const auto also_made_before = cursor.preview_block(timeline, 20, buffer);
    ASSERT_TRUE(preview && also_made_before);
    const auto committed = cursor.commit_prefix(timeline, *preview, 60, 3);
    ASSERT_TRUE(committed.has_value()) << committed.error().message();
    EXPECT_EQ(committed->frames, 60U);
    EXPECT_EQ(committed->commands, 3U);
    // Committing the whole preview ends in exactly the state the preview foretold.
    EXPECT_EQ(committed->walk, preview->after);
    EXPECT_TRUE(committed->running);
    // Each successful commit raises the revision, here from 0 to 1. Both previews were made at
    // revision 0, so neither can be committed from now on.
    EXPECT_EQ(cursor.revision(), 1U);

    const auto twice = cursor.commit_prefix(timeline, *preview, 60, 3);
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().kind, rhythm_core::TimelinePreviewErrorKind::StalePreview);
    EXPECT_EQ(twice.error().message(), "cursor preview is stale or belongs to another cursor");
    // Twenty frames with two commands would be a valid prefix of this preview, so staleness is the
    // only ground for refusing it.
    const auto older = cursor.commit_prefix(timeline, *also_made_before, 20, 2);
    ASSERT_FALSE(older.has_value());
    EXPECT_EQ(older.error().kind, rhythm_core::TimelinePreviewErrorKind::StalePreview);
    EXPECT_EQ(cursor.walk(), preview->after);
    EXPECT_EQ(cursor.revision(), 1U);
}

TEST(FrameCursor, AFiniteTimelineEndsAtItsDurationWithoutItsClosingPayloads) {
    const Timeline timeline = four_commands();
    Cursor cursor = make_cursor(timeline);
    std::vector<Heard> heard;
    ASSERT_TRUE(play_block(cursor, timeline, 100, heard));
    EXPECT_EQ(heard, (std::vector<Heard>{{10, 1}, {10, 2}, {50, 3}, {100, 4}}));
    EXPECT_FALSE(cursor.running());
    // A block past the end is still accepted but adds nothing. play_block appends to the same
    // list, so the size stays at 4.
    ASSERT_TRUE(play_block(cursor, timeline, 100, heard));
    EXPECT_EQ(heard.size(), 4U);
}

TEST(FrameCursor, RefusedPreviewsAndCommitsLeaveTheCursorUnchanged) {
    const Timeline timeline = four_commands();
    // The contents are the same but the identity is its own, so a refusal shows that timelines are
    // told apart by identity and not by what they hold.
    const Timeline other = four_commands();
    // The frame limit of 64 admits the 60-frame preview below and refuses the block of 65.
    Cursor cursor = make_cursor(timeline, CursorLimits{256, 64, 64});
    // The sibling has the same timeline, limits, revision and walk as the cursor, which leaves
    // only its identity to tell the two apart.
    Cursor sibling = make_cursor(timeline, CursorLimits{256, 64, 64});
    std::vector<Emitted> buffer(8);
    std::vector<Emitted> two(2);
    const auto made = cursor.preview_block(timeline, 60, buffer);
    ASSERT_TRUE(made.has_value());
    const rhythm_core::CursorPreview preview = *made;

    // An accepted result becomes an empty optional, so an attempt that should have been refused
    // shows up as a failed comparison instead of a read of a missing error.
    const auto refusal_of =
        [](const auto& result) -> std::optional<rhythm_core::TimelinePreviewErrorKind> {
        return result ? std::nullopt
                      : std::optional<rhythm_core::TimelinePreviewErrorKind>(result.error().kind);
    };
    struct Case {
        std::string name;
        std::function<std::optional<rhythm_core::TimelinePreviewErrorKind>()> attempt;
        rhythm_core::TimelinePreviewErrorKind refusal;
    };
    // The attempts run later, in the loop, and share one cursor and one preview of 60 frames and 3
    // commands through references. That works only because each attempt leaves the cursor as it
    // was. Among the prefix cases, 30 frames hold both commands at frame 10, so taking one would
    // split them, and 60 frames hold the command at 50, so 2 is one short.
    const Case cases[] = {
        {"preview against another timeline",
         [&] { return refusal_of(cursor.preview_block(other, 10, buffer)); },
         rhythm_core::TimelinePreviewErrorKind::ForeignTimeline},
        {"commit against another timeline",
         [&] { return refusal_of(cursor.commit_prefix(other, preview, 60, 3)); },
         rhythm_core::TimelinePreviewErrorKind::ForeignTimeline},
        {"block above the frame limit",
         [&] { return refusal_of(cursor.preview_block(timeline, 65, buffer)); },
         rhythm_core::TimelinePreviewErrorKind::InvalidLimits},
        {"preview made by another cursor of the same timeline",
         [&] { return refusal_of(sibling.commit_prefix(timeline, preview, 60, 3)); },
         rhythm_core::TimelinePreviewErrorKind::StalePreview},
        {"more commands than the buffer holds",
         [&] { return refusal_of(cursor.preview_block(timeline, 60, two)); },
         rhythm_core::TimelinePreviewErrorKind::OutputTooSmall},
        {"more frames than previewed",
         [&] { return refusal_of(cursor.commit_prefix(timeline, preview, 61, 3)); },
         rhythm_core::TimelinePreviewErrorKind::NotAPrefix},
        {"more commands than previewed",
         [&] { return refusal_of(cursor.commit_prefix(timeline, preview, 60, 4)); },
         rhythm_core::TimelinePreviewErrorKind::NotAPrefix},
        {"one of two commands at one frame",
         [&] { return refusal_of(cursor.commit_prefix(timeline, preview, 30, 1)); },
         rhythm_core::TimelinePreviewErrorKind::NotAPrefix},
        {"fewer commands than the committed frames hold",
         [&] { return refusal_of(cursor.commit_prefix(timeline, preview, 60, 2)); },
         rhythm_core::TimelinePreviewErrorKind::NotAPrefix},
        {"revision at its largest value",
         [&] {
             // The preview has to be made after the revision is set, or the commit would be
             // refused as stale before the revision's limit came into play.
             rhythm_core::detail::FrameCursorTestAccess::set_revision(
                 cursor, std::numeric_limits<std::uint64_t>::max());
             const auto fresh = cursor.preview_block(timeline, 60, buffer);
             const auto refusal = refusal_of(cursor.commit_prefix(timeline, *fresh, 60, 3));
             // Put back to 0 because the loop checks the revision after every attempt.
             rhythm_core::detail::FrameCursorTestAccess::set_revision(cursor, 0);
             return refusal;
         },
         rhythm_core::TimelinePreviewErrorKind::RevisionExhausted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After each refusal both the walk and the revision must still be those of a new cursor.
        EXPECT_EQ(c.attempt(), std::optional<rhythm_core::TimelinePreviewErrorKind>(c.refusal));
        EXPECT_EQ(cursor.walk(), rhythm_core::WalkState{});
        EXPECT_EQ(cursor.revision(), 0U);
    }
}

TEST(FrameCursor, APrefixMayStopWhereTheCommittedFramesEnd) {
    const Timeline timeline = four_commands();
    Cursor cursor = make_cursor(timeline);
    std::vector<Emitted> buffer(8);
    const auto preview = cursor.preview_block(timeline, 60, buffer);
    ASSERT_TRUE(preview.has_value());

    // The renderer got through 10 frames and none of the commands there:
    // the two commands at frame 10 lie at the end of the committed frames
    // and wait for the next block.
    const auto committed = cursor.commit_prefix(timeline, *preview, 10, 0);
    ASSERT_TRUE(committed.has_value()) << committed.error().message();
    // Position 10 with index 0 means that the frames have been played but both commands at frame
    // 10 are still due.
    EXPECT_EQ(committed->walk.segment_position, 10U);
    EXPECT_EQ(committed->walk.segment_index, 0U);

    std::vector<Heard> heard;
    // The next block runs from frame 10 to 60. The two waiting commands come at offset 0 and
    // command 3 at offset 40, which play_block turns back into frames 10 and 50.
    ASSERT_TRUE(play_block(cursor, timeline, 50, heard));
    EXPECT_EQ(heard, (std::vector<Heard>{{10, 1}, {10, 2}, {50, 3}}));
}

TEST(FrameCursor, TheEventLimitIsTheSmallerOfTheCursorsAndTheBuffers) {
    const Timeline timeline = four_commands();
    // The buffer has room for 8, so the cursor's limit of 2 is the one that counts. The table of
    // refusals above covers the reverse, a buffer of 2 under a limit of 256.
    const Cursor cursor = make_cursor(timeline, CursorLimits{2, 1024, 64});
    std::vector<Emitted> buffer(8);
    const auto two = cursor.preview_block(timeline, 20, buffer);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->commands, 2U);
    // Three commands against a limit of 2 refuse the whole preview; it is not cut down to the
    // first two.
    const auto three = cursor.preview_block(timeline, 60, buffer);
    ASSERT_FALSE(three.has_value());
    EXPECT_EQ(three.error().kind, rhythm_core::TimelinePreviewErrorKind::OutputTooSmall);
}

} // namespace frame_cursor_test
} // namespace
