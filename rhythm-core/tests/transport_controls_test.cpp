// Stop and Finish: the stopping phase with its closing payloads, the ending
// of a loop anchored where the cycle stands, and controls that change
// nothing when repeated.
#include "timeline_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace transport_controls_test {

using namespace timeline_test;
using rhythm_core::WalkPhase;

// A loop of 10 frames whose prologue starts #1, whose cycle plays #3 and #5,
// with loop endings #21 (frame 2) and #27 (frame 7), one wrap payload #40
// and closing payloads #90 and #91.
Timeline ending_loop() {
    // The prologue and the cycle each last 10 frames, so cycle frame 5 is first heard at frame 15.
    // No label appears in two lists, so a heard list shows which one each payload came from.
    return make_timeline(10, {{0, 1}}, {{0, 3}, {5, 5}}, {{2, 21}, {7, 27}}, labels({40}),
                         labels({90, 91}), true);
}

// Plays the prologue and two frames into the first cycle.
Cursor cursor_in_first_cycle(const Timeline& loop, std::vector<Heard>& heard) {
    // Twelve frames are the 10 of the prologue plus 2, which leaves the cursor at cycle frame 2,
    // exactly where ending #21 lies; #5 at frame 15 is still unheard.
    Cursor cursor = make_cursor(loop);
    // Non-fatal checks, because GoogleTest's ASSERT macros return without a value and this helper
    // has to return the cursor.
    EXPECT_TRUE(play_block(cursor, loop, 12, heard));
    EXPECT_EQ(heard, (std::vector<Heard>{{0, 1}, {10, 3}}));
    return cursor;
}

TEST(TransportControls, StopEmitsTheClosingPayloadsAtOnceAndEnds) {
    const Timeline loop = ending_loop();
    std::vector<Heard> heard;
    Cursor cursor = cursor_in_first_cycle(loop, heard);

    ASSERT_TRUE(cursor.stop().has_value());
    // One block and one control give 2; StopAfterFinishClearsThePendingFinish expects 3 after the
    // same block and two controls.
    EXPECT_EQ(cursor.revision(), 2U);
    EXPECT_EQ(cursor.walk().phase, WalkPhase::Closing);
    // A block of no frames is enough: the closing payloads are due at frame 12, where Stop found
    // the cursor, so they come out without the clock moving on.
    ASSERT_TRUE(play_block(cursor, loop, 0, heard));
    EXPECT_EQ(heard, (std::vector<Heard>{{0, 1}, {10, 3}, {12, 90}, {12, 91}}));
    EXPECT_FALSE(cursor.running());
}

TEST(TransportControls, FinishPlaysTheEndingsFromTheAnchorAndThenTheWrapPayloads) {
    struct Case {
        std::string name;
        // Added to the 10 prologue frames to get the block length, and expected back unchanged as
        // the ending anchor.
        std::uint64_t frames_into_cycle; // where the cycle stands when Finish comes
        // Only what is heard from Finish on. An ending on the anchor itself still counts as ahead:
        // with anchor 2, #21 sounds at 12. With anchor 8, #5 is missing because it was already
        // heard at 15.
        std::vector<Heard> after_finish;
    };
    const Case cases[] = {
        // Both endings lie ahead: each at its own frame.
        {"before every ending", 2, {{12, 21}, {15, 5}, {17, 27}, {20, 40}}},
        // The ending at frame 2 has passed: it goes out with the batch at
        // the cycle's end, before the wrap payload.
        {"between the endings", 4, {{15, 5}, {17, 27}, {20, 21}, {20, 40}}},
        {"after both endings", 8, {{20, 21}, {20, 27}, {20, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Timeline loop = ending_loop();
        Cursor cursor = make_cursor(loop);
        std::vector<Heard> heard;
        ASSERT_TRUE(play_block(cursor, loop, 10 + c.frames_into_cycle, heard));
        ASSERT_TRUE(cursor.finish().has_value());
        EXPECT_TRUE(cursor.walk().ending);
        EXPECT_EQ(cursor.walk().ending_anchor, c.frames_into_cycle);
        // Marks where the payloads after Finish begin, so the prologue and the part of the cycle
        // already played stay out of the comparison.
        const std::size_t before = heard.size();
        // Thirty frames reach well past the cycle's end at 20. A loop still running would play #3
        // again there, so its absence shows that the cycle was the last.
        ASSERT_TRUE(play_block(cursor, loop, 30, heard));
        EXPECT_EQ(
            std::vector<Heard>(heard.begin() + static_cast<std::ptrdiff_t>(before), heard.end()),
            c.after_finish);
        EXPECT_FALSE(cursor.running());
    }
}

TEST(TransportControls, FinishInThePrologueEndsAfterIt) {
    const Timeline loop = ending_loop();
    Cursor cursor = make_cursor(loop);
    std::vector<Heard> heard;
    // One frame is enough to hear #1 and leaves the cursor at frame 1, ahead of both endings.
    ASSERT_TRUE(play_block(cursor, loop, 1, heard));
    ASSERT_TRUE(cursor.finish().has_value());
    ASSERT_TRUE(play_block(cursor, loop, 40, heard));
    // The ending frames count from the start of the prologue here, giving 2 and 7. The wrap
    // payload follows at 10, and #3 is absent because the cycle is never entered.
    EXPECT_EQ(heard, (std::vector<Heard>{{0, 1}, {2, 21}, {7, 27}, {10, 40}}));
}

TEST(TransportControls, FinishOnAFiniteTimelinePlaysOnToItsEnd) {
    const Timeline finite = make_timeline(10, {{0, 1}, {8, 2}}, {}, {}, {}, labels({90}));
    Cursor cursor = make_cursor(finite);
    std::vector<Heard> heard;
    ASSERT_TRUE(play_block(cursor, finite, 4, heard));
    ASSERT_TRUE(cursor.finish().has_value());
    ASSERT_TRUE(play_block(cursor, finite, 20, heard));
    // Finish at frame 4 does not drop #2 at frame 8, and the closing payload #90 stays unheard,
    // unlike after Stop.
    EXPECT_EQ(heard, (std::vector<Heard>{{0, 1}, {8, 2}}));
    EXPECT_FALSE(cursor.running());
}

TEST(TransportControls, ASecondControlChangesNothing) {
    const Timeline loop = ending_loop();
    std::vector<Heard> heard;
    struct Case {
        std::string name;
        bool stop_first;
        bool stop_second;
        WalkPhase phase;
        bool ending;
    };
    const Case cases[] = {
        {"Stop twice", true, true, WalkPhase::Closing, false},
        {"Finish twice", false, false, WalkPhase::Cycle, true},
        {"Finish while stopping", true, false, WalkPhase::Closing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper compares the whole list with the payloads of a fresh run, so leftovers from
        // the previous case would fail it.
        heard.clear();
        Cursor cursor = cursor_in_first_cycle(loop, heard);
        ASSERT_TRUE((c.stop_first ? cursor.stop() : cursor.finish()).has_value());
        // Taken between the two controls: the second must report success and yet leave both the
        // walk and the revision as the first set them.
        const rhythm_core::WalkState walk = cursor.walk();
        const std::uint64_t revision = cursor.revision();
        ASSERT_TRUE((c.stop_second ? cursor.stop() : cursor.finish()).has_value());
        EXPECT_EQ(cursor.walk(), walk);
        EXPECT_EQ(cursor.revision(), revision);
        EXPECT_EQ(cursor.walk().phase, c.phase);
        EXPECT_EQ(cursor.walk().ending, c.ending);
    }
}

TEST(TransportControls, StopAfterFinishClearsThePendingFinish) {
    const Timeline loop = ending_loop();
    std::vector<Heard> heard;
    Cursor cursor = cursor_in_first_cycle(loop, heard);
    ASSERT_TRUE(cursor.finish().has_value());
    ASSERT_TRUE(cursor.stop().has_value());
    EXPECT_EQ(cursor.revision(), 3U);
    EXPECT_FALSE(cursor.walk().ending);
    ASSERT_TRUE(play_block(cursor, loop, 30, heard));
    // Finish had made #21 due at frame 12 as well; only the closing payloads sound there, so Stop
    // replaces the pending ending instead of adding to it.
    EXPECT_EQ(heard, (std::vector<Heard>{{0, 1}, {10, 3}, {12, 90}, {12, 91}}));
}

TEST(TransportControls, ControlsOnADoneCursorChangeNothing) {
    const Timeline finite = make_timeline(10, {{0, 1}});
    Cursor cursor = make_cursor(finite);
    std::vector<Heard> heard;
    ASSERT_TRUE(play_block(cursor, finite, 10, heard));
    // A block that reaches the timeline's last frame exactly already finishes the cursor; no
    // further block is needed.
    ASSERT_FALSE(cursor.running());
    const std::uint64_t revision = cursor.revision();
    ASSERT_TRUE(cursor.stop().has_value());
    ASSERT_TRUE(cursor.finish().has_value());
    EXPECT_EQ(cursor.revision(), revision);
    EXPECT_EQ(cursor.walk().phase, WalkPhase::Done);
}

TEST(TransportControls, AControlMakesEarlierPreviewsStale) {
    const Timeline loop = ending_loop();
    Cursor cursor = make_cursor(loop);
    std::vector<Emitted> buffer(16);
    const auto preview = cursor.preview_block(loop, 4, buffer);
    ASSERT_TRUE(preview.has_value());
    // Finish comes between preview and commit, so the preview describes a walk that no longer
    // holds and must be refused, although no frame has been played.
    ASSERT_TRUE(cursor.finish().has_value());
    const auto committed = cursor.commit_prefix(loop, *preview, 4, preview->commands);
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().kind, rhythm_core::TimelinePreviewErrorKind::StalePreview);
}

TEST(TransportControls, AnExhaustedRevisionRefusesBothControlsAndChangesNothing) {
    const Timeline loop = ending_loop();
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "Stop" : "Finish");
        Cursor cursor = make_cursor(loop);
        // Sets the counter directly, since no test could play its way up to the largest 64-bit
        // value.
        rhythm_core::detail::FrameCursorTestAccess::set_revision(
            cursor, std::numeric_limits<std::uint64_t>::max());
        const auto result = stop ? cursor.stop() : cursor.finish();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "frame cursor clock or revision is exhausted");
        // Nothing was played before the control, so an untouched walk equals a default one; a
        // half-applied Stop or Finish would show here.
        EXPECT_EQ(cursor.walk(), rhythm_core::WalkState{});
        EXPECT_EQ(cursor.revision(), std::numeric_limits<std::uint64_t>::max());
    }
}

} // namespace transport_controls_test
} // namespace
