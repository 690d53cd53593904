// The MPE note table: note-offs paired newest first, the prune of notes the
// instrument dropped on its own, the history's pending counts, the full
// table, the channel and zone releases and the fixed history shape.
#include "mpe_test_support.hpp"

#include <synth_core/synth/engine/mpe/routing/notes.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace mpe_notes_test {
namespace {

using namespace synth_core;
using synth_core::testing::MpeTracks;

// The logs are filtered by the raw byte of the event kind, so the enumerators are cast once here.
constexpr auto kind_off = static_cast<std::uint8_t>(TrackNoteKind::IdentifiedNoteOff);
constexpr auto kind_expression = static_cast<std::uint8_t>(TrackNoteKind::NoteExpression);

NoteOffMatch found(std::uint64_t id) {
    return NoteOffMatch{NoteOffMatch::Kind::Found, id};
}
// The cases compare whole NoteOffMatch values, so an outcome that names no note has to carry id 0.
const NoteOffMatch swallowed{NoteOffMatch::Kind::Swallowed, 0};
const NoteOffMatch not_found{NoteOffMatch::Kind::NotFound, 0};

// A table and two tracks; `start` inserts a note and makes track 0's
// instrument hold it.
struct Table {
    MpeTracks tracks{2};
    MpeNoteTable notes{MpeNoteTable::history_length};

    // A track from 2 up has no spy, so such a note goes into the table alone and no instrument
    // reports holding it. For the others the instrument is told first, because a later prune drops
    // entries whose instrument does not hold the id.
    bool start(std::uint64_t id, std::uint8_t channel, std::uint8_t pitch,
               NoteZone zone = NoteZone::Lower, std::uint8_t track = 0) {
        if (track < 2) {
            tracks.spy(track).identified_event(
                TrackNoteEvent::identified_note_on(id, pitch, 0.8f, ExpressionValues{}));
        }
        return notes.insert(NoteEntry{id, 0, track, channel, pitch, zone});
    }
};

TEST(MpeNoteTable, NoteOffsPairWithNoteOnsNewestFirstAcrossDroppedNotes) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> dropped; // the note the instrument forgets
        NoteOffMatch first;
        std::uint64_t history_after_first;
        NoteOffMatch second;
    };
    // Both notes share channel 2 and pitch 60. With id 1 dropped, its note-off is owed by id 2:
    // the first note-off ends id 2 and moves that 1 into the history, and the second uses it up.
    // With id 2 dropped there is no newer note, so the 1 goes straight into the history, which is
    // served before the sounding id 1.
    const Case cases[] = {
        {"nothing dropped", std::nullopt, found(2), 0, found(1)},
        {"the older dropped", 1, found(2), 1, swallowed},
        {"the newer dropped", 2, swallowed, 0, found(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        ASSERT_TRUE(t.start(1, 2, 60));
        ASSERT_TRUE(t.start(2, 2, 60));
        if (c.dropped) {
            t.tracks.spy(0).drop(*c.dropped);
        }
        // take_note_off is given no tracks and cannot see a drop by itself, so the prune has to
        // run between the drop and the first note-off.
        t.notes.prune(t.tracks.handle());
        EXPECT_EQ(t.notes.take_note_off(2, 60), c.first);
        EXPECT_EQ(t.notes.history(2, 60), c.history_after_first);
        EXPECT_EQ(t.notes.take_note_off(2, 60), c.second);
        EXPECT_EQ(t.notes.take_note_off(2, 60), not_found);
        EXPECT_EQ(t.notes.occupied_count(), 0u);
    }
}

// The insert moves the key's history into the new note's pending count: 3 becomes 0 in the history
// and 3 in the entry. The newest note is thus ended first, and older debts wait behind it.
TEST(MpeNoteTable, ANoteOnTakesTheOwedNoteOffsOfItsKey) {
    Table t;
    t.notes.set_history(2, 60, 3);
    ASSERT_TRUE(t.start(7, 2, 60));
    EXPECT_EQ(t.notes.history(2, 60), 0u);
    EXPECT_EQ(t.notes.entries()[0].pending, 3u);
    // Its own note-off ends it and hands the three owed ones back.
    EXPECT_EQ(t.notes.take_note_off(2, 60), found(7));
    EXPECT_EQ(t.notes.history(2, 60), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.notes.take_note_off(2, 60), swallowed);
    }
    EXPECT_EQ(t.notes.take_note_off(2, 60), not_found);
}

// Id 1 takes the whole history of 2, so ids 2 and 3 start with nothing pending. When id 1
// vanishes, id 2 receives 2 + 1 = 3, and those return to the history once id 2 itself is ended.
TEST(MpeNoteTable, AVanishedNoteWithPendingNoteOffsPassesThemAllOn) {
    Table t;
    t.notes.set_history(2, 60, 2);
    ASSERT_TRUE(t.start(1, 2, 60)); // owes 2
    ASSERT_TRUE(t.start(2, 2, 60));
    ASSERT_TRUE(t.start(3, 2, 60));
    t.tracks.spy(0).drop(1);
    t.notes.prune(t.tracks.handle());
    // Its two owed note-offs and its own go to the next newer note, id 2.
    EXPECT_EQ(t.notes.entries()[1].pending, 3u);
    EXPECT_EQ(t.notes.entries()[2].pending, 0u);
    EXPECT_EQ(t.notes.take_note_off(2, 60), found(3));
    EXPECT_EQ(t.notes.take_note_off(2, 60), found(2));
    EXPECT_EQ(t.notes.history(2, 60), 3u);
}

TEST(MpeNoteTable, ANoteOnATrackBeyondTheEngineCountsAsVanished) {
    Table t;
    // Track 9 lies outside the two tracks, so the prune treats the note as gone. No newer note
    // holds pitch 64, and its own note-off becomes a history of 1.
    ASSERT_TRUE(t.start(1, 4, 64, NoteZone::Upper, 9));
    ASSERT_TRUE(t.start(2, 4, 65));
    t.notes.prune(t.tracks.handle());
    EXPECT_EQ(t.notes.occupied_count(), 1u);
    EXPECT_EQ(t.notes.history(4, 64), 1u);
    EXPECT_EQ(t.notes.history(4, 65), 0u);
}

// The value blocked is sticky: a swallowed note-off does not lower it and another owed one does
// not raise or wrap it.
TEST(MpeNoteTable, ABlockedKeySwallowsEveryNoteOffAndCountersSaturate) {
    Table t;
    t.notes.set_history(1, 40, MpeNoteTable::blocked);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.notes.take_note_off(1, 40), swallowed);
    }
    EXPECT_EQ(t.notes.history(1, 40), MpeNoteTable::blocked);
    t.notes.count_owed(1, 40);
    EXPECT_EQ(t.notes.history(1, 40), MpeNoteTable::blocked);

    // A vanished note owing one short of the maximum saturates its key.
    Table u;
    // The note takes blocked - 1 as pending, and its own note-off adds 1, which lands exactly on
    // blocked.
    u.notes.set_history(3, 50, MpeNoteTable::blocked - 1);
    ASSERT_TRUE(u.start(1, 3, 50));
    u.tracks.spy(0).drop(1);
    u.notes.prune(u.tracks.handle());
    EXPECT_EQ(u.notes.history(3, 50), MpeNoteTable::blocked);
}

TEST(MpeNoteTable, TheHundredAndTwentyNinthNoteIsRefused) {
    Table t;
    // Ids 1 to 128 get distinct pitches, with 128 wrapping to pitch 0, so no key is repeated while
    // the slots fill up.
    for (std::uint64_t id = 1; id <= MpeNoteTable::slot_count; ++id) {
        ASSERT_TRUE(
            t.start(id, static_cast<std::uint8_t>(id % 16), static_cast<std::uint8_t>(id % 128)));
    }
    // This is set after the fill because id 5 sits on channel 5, pitch 5, and its insert would
    // have taken the history over.
    t.notes.set_history(5, 5, 2);
    const auto before = t.notes.entries();
    // The entries are copied out so that the later comparison is against the state before the
    // refused insert, not against the table itself.
    const std::vector<NoteEntry> kept(before.begin(), before.end());
    // The insert bypasses `start`, which would have told the instrument about a note the table
    // does not take.
    EXPECT_FALSE(t.notes.insert(NoteEntry{999, 0, 0, 5, 5, NoteZone::Lower}));
    EXPECT_EQ(std::vector<NoteEntry>(t.notes.entries().begin(), t.notes.entries().end()), kept);
    EXPECT_EQ(t.notes.history(5, 5), 2u) << "a refused insert leaves its key's history";
}

TEST(MpeNoteTable, ChannelExpressionReachesOnlyThatChannelsNotesOnTheirTracks) {
    Table t;
    ASSERT_TRUE(t.start(1, 3, 60));
    ASSERT_TRUE(t.start(2, 4, 60));
    // The same channel with another zone and track: the channel alone selects the note, and the
    // entry's track decides where the expression goes.
    ASSERT_TRUE(t.start(3, 3, 62, NoteZone::Upper, 1));
    t.tracks.clear_logs();
    const ExpressionValues values{1.5f, 0.25f, 0.0f, 0.5f};
    t.notes.send_channel_expression(3, values, t.tracks.handle());
    const auto on_zero = t.tracks.spy(0).events_of(kind_expression);
    const auto on_one = t.tracks.spy(1).events_of(kind_expression);
    ASSERT_EQ(on_zero.size(), 1u);
    ASSERT_EQ(on_one.size(), 1u);
    EXPECT_EQ(on_zero[0].id, 1u);
    EXPECT_EQ(on_one[0].id, 3u);
    EXPECT_EQ(on_one[0].values, values);
    EXPECT_EQ(t.notes.occupied_count(), 3u);
}

TEST(MpeNoteTable, ReleasingAChannelClearsItsHistoryReleasingAZoneKeepsIt) {
    Table t;
    ASSERT_TRUE(t.start(1, 3, 60));
    ASSERT_TRUE(t.start(2, 3, 61, NoteZone::Upper, 1));
    ASSERT_TRUE(t.start(3, 4, 60));
    // Pitch 70 has no sounding note, so these counts can change only through the channel-wide or
    // zone-wide clearing itself.
    t.notes.set_history(3, 70, 2);
    t.notes.set_history(4, 70, 2);
    t.tracks.clear_logs();
    // Notes 1 and 2 lie in different zones and on different tracks, yet both end, because the
    // release matches the channel only.
    t.notes.release_channel(3, t.tracks.handle());
    EXPECT_EQ(t.tracks.spy(0).ids_of(kind_off), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(t.tracks.spy(1).ids_of(kind_off), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(t.notes.history(3, 70), 0u);
    EXPECT_EQ(t.notes.history(4, 70), 2u);
    EXPECT_EQ(t.notes.occupied_count(), 1u);

    ASSERT_TRUE(t.start(4, 9, 60, NoteZone::Upper, 1));
    t.tracks.clear_logs();
    // Only id 3 is still in the lower zone. Id 4 is in the upper zone and stays, and the 2 owed on
    // channel 4 survive although that channel's note was released.
    t.notes.release_zone(NoteZone::Lower, t.tracks.handle());
    EXPECT_EQ(t.tracks.spy(0).ids_of(kind_off), (std::vector<std::uint64_t>{3}));
    EXPECT_TRUE(t.tracks.spy(1).events().empty());
    EXPECT_EQ(t.notes.history(4, 70), 2u);
    EXPECT_EQ(t.notes.occupied_count(), 1u);
}

TEST(MpeNoteTableDeathTest, AHistoryOfAnotherLengthIsAProgramFault) {
    // 2047 is one short of 16 channels times 128 pitches, so the constructor has to stop the
    // program with this message.
    EXPECT_DEATH(MpeNoteTable{2047}, "MIDI channel/pitch history has a fixed shape");
}

} // namespace
} // namespace mpe_notes_test
