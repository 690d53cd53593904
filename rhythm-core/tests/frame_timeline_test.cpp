// Making frame timelines: the size, frame and identity checks in order, and
// the one identity counter timelines share with cursors.
#include "timeline_fixtures.hpp"

#include <rhythm_core/timeline/identity.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace frame_timeline_test {

using namespace timeline_test;

// Creates timelines from lists that sit on or just past a limit and checks which are accepted and
// with which kind the rest are refused. The table test hands its lists to Timeline::create; lists
// that a case leaves out stay empty. The later tests turn to the identity counter, which
// timelines, cursors and direct take_identity calls share. Tests that need the counter near its
// end swap a value in and restore the saved one before their first assertion, because a failed
// ASSERT leaves the test at once and would otherwise spoil the counter for later tests.
struct Lists {
    std::vector<Command> leading{};
    std::vector<Command> cycle{};
    std::vector<Command> ending{};
    std::vector<Label> wrap{};
    std::vector<Label> closing{};
};

TEST(FrameTimeline, CreationChecksSizeThenFramesInEachList) {
    struct Case {
        std::string name;
        std::uint64_t duration;
        Lists lists;
        bool looping;
        std::optional<rhythm_core::TimelinePreviewErrorKind> refusal;
    };
    // One entry below the limit: a wrap label brings the total to the limit exactly, and a closing
    // label as well takes it one past. All frames are 0, so the order and range checks have
    // nothing to object to.
    const std::vector<Command> too_many(rhythm_core::most_timeline_entries - 1, Command{0, 1});
    // The duration is an allowed frame for commands of a finite timeline and for endings, but not
    // for a loop's prologue or cycle. In a loop of 10 frames, frame 10 of one pass is already
    // frame 0 of the next.
    const Case cases[] = {
        {"zero duration", 0, {}, false, rhythm_core::TimelinePreviewErrorKind::InvalidSize},
        {"zero duration is checked before frames",
         0,
         {{{5, 1}, {3, 2}}},
         false,
         rhythm_core::TimelinePreviewErrorKind::InvalidSize},
        {"exactly the entry limit", 10, {too_many, {}, {}, {Label{1}}, {}}, false, std::nullopt},
        {"one entry past the limit",
         10,
         {too_many, {}, {}, {Label{1}}, {Label{2}}},
         false,
         rhythm_core::TimelinePreviewErrorKind::InvalidSize},
        {"empty finite timeline", 1, {}, false, std::nullopt},
        {"equal frames keep their order", 10, {{{0, 1}, {4, 2}, {4, 3}}}, false, std::nullopt},
        {"descending leading frames",
         10,
         {{{4, 1}, {3, 2}}},
         false,
         rhythm_core::TimelinePreviewErrorKind::InvalidFrames},
        {"leading frame past the duration",
         10,
         {{{11, 1}}},
         false,
         rhythm_core::TimelinePreviewErrorKind::InvalidFrames},
        {"command at the duration of a finite timeline", 10, {{{10, 1}}}, false, std::nullopt},
        {"command at the duration of a loop's prologue",
         10,
         {{{10, 1}}},
         true,
         rhythm_core::TimelinePreviewErrorKind::InvalidFrames},
        {"command at the duration of a loop's cycle",
         10,
         {{}, {{10, 1}}},
         true,
         rhythm_core::TimelinePreviewErrorKind::InvalidFrames},
        {"ending at the duration of a loop", 10, {{}, {}, {{10, 1}}}, true, std::nullopt},
        {"descending cycle frames",
         10,
         {{}, {{6, 1}, {2, 2}}},
         true,
         rhythm_core::TimelinePreviewErrorKind::InvalidFrames},
        {"descending ending frames",
         10,
         {{}, {}, {{6, 1}, {2, 2}}},
         true,
         rhythm_core::TimelinePreviewErrorKind::InvalidFrames},
        {"ending past the duration",
         10,
         {{}, {}, {{11, 1}}},
         true,
         rhythm_core::TimelinePreviewErrorKind::InvalidFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto timeline =
            Timeline::create(c.duration, c.lists.leading, c.lists.cycle, c.lists.ending,
                             c.lists.wrap, c.lists.closing, c.looping);
        // An empty refusal marks a case that must be accepted.
        if (c.refusal) {
            ASSERT_FALSE(timeline.has_value());
            EXPECT_EQ(timeline.error().kind, *c.refusal);
        } else {
            ASSERT_TRUE(timeline.has_value()) << timeline.error().message();
            EXPECT_EQ(timeline->duration(), c.duration);
            EXPECT_EQ(timeline->looping(), c.looping);
        }
    }
}

TEST(FrameTimeline, SingleKeepsOnlyTheLeadingCommandsAndClosingPayloads) {
    // The command at frame 8 equals the duration, which is allowed because single makes a finite
    // timeline.
    const auto timeline = Timeline::single(8, {{0, 1}, {8, 2}}, labels({7, 8}));
    ASSERT_TRUE(timeline.has_value());
    EXPECT_FALSE(timeline->looping());
    EXPECT_EQ(timeline->leading().size(), 2U);
    EXPECT_TRUE(timeline->cycle().empty());
    EXPECT_TRUE(timeline->ending().empty());
    EXPECT_TRUE(timeline->wrap().empty());
    EXPECT_EQ(std::vector<Label>(timeline->closing().begin(), timeline->closing().end()),
              labels({7, 8}));
}

TEST(FrameTimeline, TimelinesAndCursorsDrawFromOneCounter) {
    // The order of creation matters, as the three identities must follow one another. They are
    // compared with each other and not with fixed numbers, since earlier tests in the same process
    // may have drawn from the counter.
    const Timeline first = make_timeline(4, {});
    const Cursor cursor = make_cursor(first);
    const Timeline second = make_timeline(4, {});
    EXPECT_GE(first.identity(), 1U);
    EXPECT_EQ(cursor.identity(), first.identity() + 1);
    EXPECT_EQ(second.identity(), cursor.identity() + 1);
    EXPECT_EQ(cursor.timeline_identity(), first.identity());
}

TEST(FrameTimeline, AnExhaustedCounterRefusesAndNeverWraps) {
    // Made while identities can still be had, because the cursor below needs a valid timeline to
    // be refused for its own identity.
    const Timeline made_before = make_timeline(4, {});
    const std::uint64_t saved =
        rhythm_core::detail::exchange_identity_counter(std::numeric_limits<std::uint64_t>::max());

    const auto timeline = Timeline::single(4, {}, {});
    const auto cursor = Cursor::create(made_before, roomy_limits);
    const auto again = rhythm_core::take_identity();
    // This exchange restores the counter and also returns what it held after three refused
    // attempts. If that is still the largest value, none of them advanced it or wrapped it to 0.
    const std::uint64_t stayed = rhythm_core::detail::exchange_identity_counter(saved);

    ASSERT_FALSE(timeline.has_value());
    EXPECT_EQ(timeline.error().kind, rhythm_core::TimelinePreviewErrorKind::IdentityExhausted);
    ASSERT_FALSE(cursor.has_value());
    EXPECT_EQ(cursor.error().kind, rhythm_core::TimelinePreviewErrorKind::IdentityExhausted);
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(stayed, std::numeric_limits<std::uint64_t>::max());
}

TEST(FrameTimeline, TheLastIdentityBeforeTheLargestValueIsHandedOut) {
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    // The counter holds the next identity to give. The first call gets largest - 1 and moves the
    // counter to the largest value, which marks it as exhausted and is itself not handed out, so
    // the second call is refused.
    const std::uint64_t saved = rhythm_core::detail::exchange_identity_counter(largest - 1);
    const auto last = rhythm_core::take_identity();
    const auto refused = rhythm_core::take_identity();
    rhythm_core::detail::exchange_identity_counter(saved);

    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, largest - 1);
    EXPECT_FALSE(refused.has_value());
}

} // namespace frame_timeline_test
} // namespace
