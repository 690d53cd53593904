// The MPE receiver and its router over two tracks of logging instruments:
// note ids, the expression law on member and manager channels, note-offs
// paired newest first, refused and blocked note-ons, the controllers, the
// registered parameters (bend ranges and the zone layout), all notes off,
// controller 121, the full table's recovery, the reset and the summary;
// and that routing allocates nothing.
#include "mpe_test_support.hpp"

#include <synth_core/synth/engine/mpe/receiver/controls.hpp>
#include <synth_core/synth/engine/mpe/receiver/routing.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mpe_receiver_test {
namespace {

using namespace synth_core;
using namespace synth_core::testing::mpe_words;
using midi_core::ChannelMessageKind;
using synth_core::testing::MpeEvent;
using synth_core::testing::MpeSpy;
using synth_core::testing::MpeTracks;

constexpr auto kind_on = static_cast<std::uint8_t>(TrackNoteKind::IdentifiedNoteOn);
constexpr auto kind_off = static_cast<std::uint8_t>(TrackNoteKind::IdentifiedNoteOff);
constexpr auto kind_expression = static_cast<std::uint8_t>(TrackNoteKind::NoteExpression);
constexpr auto kind_sustain = static_cast<std::uint8_t>(TrackNoteKind::Sustain);
constexpr auto kind_silence = static_cast<std::uint8_t>(TrackNoteKind::SilenceAll);
// Global expression is logged under a kind of the spy's own, beside the TrackNoteKind values, so
// one log keeps its order relative to the note events.
constexpr auto kind_global = MpeEvent::global_kind;

// A lower zone of 5 members (channels 1–5, managed on 0) on track 0 and an
// upper zone of 3 (channels 12–14, managed on 15) on track 1, input 0.
constexpr MpeInputConfig two_zones{5, 3, 0, 0, 1};

// Couples a receiver with the two spied tracks. The receiver is handed the tracks on each call, so
// a test can change a spy between two words and the next word meets the new behaviour.
struct Input {
    explicit Input(MpeInputConfig config = two_zones)
        : receiver(MpeNoteTable::history_length, config) {}

    void send(std::uint32_t word) { MpeRouter::route_midi(receiver, word, tracks.handle()); }
    // A registered parameter takes several words, and they go out in order: the data entry acts on
    // whatever parameter was selected before it.
    void send(const std::array<std::uint32_t, 3>& words) {
        for (const std::uint32_t word : words) {
            send(word);
        }
    }
    MpeSpy& lower() { return tracks.spy(0); }
    MpeSpy& upper() { return tracks.spy(1); }

    MpeTracks tracks{2};
    MpeReceiver receiver;
};

TEST(MpeReceiver, StartsWithItsConfiguredZonesAndNothingSounding) {
    const Input in;
    const MpeZoneSummary summary = in.receiver.zone_summary();
    // The braces after the two member counts are the member bend ranges, 48 for each zone, and the
    // manager ranges, 2 for each, with the lower zone first.
    EXPECT_EQ(summary, (MpeZoneSummary{0, 0, 5, 3, {48, 48}, {2, 2}, 0, false}));
    EXPECT_EQ(in.receiver.next_note_id(), 1u);
    for (std::uint8_t c = 0; c < 16; ++c) {
        SCOPED_TRACE(int{c});
        // A selection of 127, 127 is MIDI's null parameter, so a data entry before any selection
        // has no effect.
        EXPECT_EQ(in.receiver.selection(c), (ParameterSelection{1, 127, 127}));
        // Timbre rests at 64 on the member channels, 1 to 5 and 12 to 14, and at 0 on the managers
        // and the channels of no zone. Bend rests at its centre, 8192.
        const bool member = (c >= 1 && c <= 5) || (c >= 12 && c <= 14);
        const auto timbre = static_cast<std::uint8_t>(member ? 64 : 0);
        EXPECT_EQ(in.receiver.channel(c), (ChannelExpression{8192, 0, 0, timbre}));
    }
}

TEST(MpeReceiver, ChannelsFallIntoZonesTheLowerWinning) {
    struct Case {
        std::uint8_t channel, lower, upper;
        ChannelPlace place;
    };
    // A lower zone of n covers channels 1 to n and an upper one 15 - n to 14, each with its
    // manager beside it. With 10 and 8 both claim channel 9 (1 to 10, and 7 to 14) and the lower
    // wins. A zone of 15 also takes the other zone's manager channel as a member, and an empty
    // zone has no manager, so channel 0 of 0/3 belongs nowhere.
    const Case cases[] = {
        {0, 5, 3, {NoteZone::Lower, true}},
        {5, 5, 3, {NoteZone::Lower, false}},
        {6, 5, 3, {}},
        {12, 5, 3, {NoteZone::Upper, false}},
        {15, 5, 3, {NoteZone::Upper, true}},
        {0, 0, 3, {}},
        {9, 10, 8, {NoteZone::Lower, false}},
        {15, 15, 0, {NoteZone::Lower, false}},
        {0, 0, 15, {NoteZone::Upper, false}},
        {15, 15, 15, {NoteZone::Lower, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int{c.channel} << " of " << int{c.lower} << "/" << int{c.upper});
        EXPECT_EQ(ChannelPlace::of(c.channel, c.lower, c.upper), c.place);
    }
}

// The low bits come from one counter shared by both zones, so the note on the upper track gets 3.
// For input 15 the top byte is 0x8F.
TEST(MpeReceiver, NoteIdsCarryTheInputInTheirTopByte) {
    for (const std::uint8_t input : {std::uint8_t{0}, std::uint8_t{15}}) {
        SCOPED_TRACE(int{input});
        Input in(MpeInputConfig{5, 3, input, 0, 1});
        in.send(note_on_word(1, 60));
        in.send(note_on_word(2, 61));
        in.send(note_on_word(13, 62));
        std::vector<std::uint64_t> ids = in.lower().ids_of(kind_on);
        const std::vector<std::uint64_t> upper = in.upper().ids_of(kind_on);
        // The upper track's id is appended last, which matches the sending order because channel
        // 13 was played last.
        ids.insert(ids.end(), upper.begin(), upper.end());
        ASSERT_EQ(ids.size(), 3u);
        // The value is widened to 64 bits before the shift, since shifting a 32-bit value by 56
        // would be undefined. The exclusive or equals a sum here because an input of at most 15
        // leaves the top bit alone.
        const std::uint64_t top = std::uint64_t{0x80U ^ input} << 56;
        EXPECT_EQ(ids, (std::vector<std::uint64_t>{top | 1, top | 2, top | 3}));
        for (const std::uint64_t id : ids) {
            EXPECT_EQ(id >> 56, 0x80U + input);
        }
    }
    Input first;
    first.send(note_on_word(1, 60));
    EXPECT_EQ(first.lower().ids_of(kind_on), (std::vector<std::uint64_t>{0x8000000000000001}));
}

TEST(MpeReceiver, BendFollowsTheMemberAndManagerRanges) {
    struct Case {
        std::uint16_t bend;
        float member, manager;
    };
    // The two halves are scaled separately so that both ends are exact: below the centre (4096 -
    // 8192) / 8192 * 48 = -24, while 16383, only 8191 above the centre, still gives the full 48.
    // One step below the centre is -2 / 8192 = -2^-12 semitones for the manager.
    const Case cases[] = {
        {0, -48.0f, -2.0f},
        {8192, 0.0f, 0.0f},
        {16383, 48.0f, 2.0f},
        {4096, -24.0f, -1.0f},
        {8191, static_cast<float>(-1.0 / 8192.0 * 48.0), -0x1p-12f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bend);
        Input in;
        in.send(note_on_word(3, 60));
        in.send(bend_word(3, c.bend));
        in.send(bend_word(0, c.bend));
        const auto moved = in.lower().events_of(kind_expression);
        // One event and not two: the manager's bend goes out as global expression and is not
        // repeated to the note.
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(moved[0].values.pitch, c.member);
        const auto global = in.lower().events_of(kind_global);
        ASSERT_EQ(global.size(), 1u);
        EXPECT_EQ(global[0].values.pitch, c.manager);
        // The value is also kept on the track, not just sent to the instrument.
        ASSERT_TRUE(in.tracks.track(0).global_expression.has_value());
        EXPECT_EQ(in.tracks.track(0).global_expression->pitch, c.manager);
    }
}

// Channel 4 is moved before its note, so the note-on itself must carry the values. Timbre 0
// differs from the resting 64, which shows that the stored value was used. The manager's pressure
// does not enter its own note's values, as it acts through the track's global expression.
TEST(MpeReceiver, ANoteStartsWithItsChannelsExpressionAndAManagerNoteWithZeros) {
    Input in;
    in.send(bend_word(4, 16383));
    in.send(pressure_word(4, 127));
    in.send(controller_word(4, 74, 0));
    in.send(pressure_word(0, 127));
    in.send(note_on_word(4, 60, 127));
    in.send(note_on_word(0, 61, 127));
    const auto started = in.lower().events_of(kind_on);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].values, (ExpressionValues{48.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(started[0].velocity, 1.0f);
    EXPECT_EQ(started[0].key, 60);
    EXPECT_EQ(started[1].values, ExpressionValues{});
}

// Two note-ons on one key are two notes with their own ids, and each note-off ends one of them.
// The third note-off finds neither a note nor a debt and is counted as unmatched.
TEST(MpeReceiver, RepeatedNotesOfAKeyEndNewestFirst) {
    Input in;
    in.send(note_on_word(3, 60));
    in.send(note_on_word(3, 60));
    in.send(note_off_word(3, 60));
    const auto ids = in.lower().ids_of(kind_on);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(in.lower().ids_of(kind_off), (std::vector<std::uint64_t>{ids[1]}));
    EXPECT_EQ(in.receiver.zone_summary().active_notes, 1);
    // A note-on at velocity 0 is the second note-off.
    in.send(note_on_word(3, 60, 0));
    EXPECT_EQ(in.lower().ids_of(kind_off), (std::vector<std::uint64_t>{ids[1], ids[0]}));
    in.send(note_off_word(3, 60));
    EXPECT_EQ(in.receiver.unmatched_note_offs(), 1u);
}

// The sender does not know of the refusal and will still send a note-off, so the key is left owing
// one. That debt is spent once: the second note-off is unmatched.
TEST(MpeReceiver, ARefusedNoteOnSwallowsItsNoteOffWithoutCountingItUnmatched) {
    Input in;
    in.lower().refuse_starts = true;
    in.send(note_on_word(2, 64));
    // The spy accepts again before the note-off arrives, so the missing note-off event comes from
    // the swallowing and not from the refusal.
    in.lower().refuse_starts = false;
    EXPECT_EQ(in.receiver.suppressed_note_ons(), 1u);
    EXPECT_EQ(in.receiver.next_note_id(), 2u) << "the refused note's id is spent";
    in.send(note_off_word(2, 64));
    EXPECT_EQ(in.receiver.unmatched_note_offs(), 0u);
    EXPECT_TRUE(in.lower().events_of(kind_off).empty());
    in.send(note_off_word(2, 64));
    EXPECT_EQ(in.receiver.unmatched_note_offs(), 1u);
}

TEST(MpeReceiver, ANoteTheInstrumentDroppedOwesItsNoteOffToTheNextNewer) {
    Input in;
    in.send(note_on_word(3, 60));
    in.send(note_on_word(3, 60));
    const auto ids = in.lower().ids_of(kind_on);
    in.lower().drop(ids[0]);
    in.send(note_on_word(3, 61)); // the purge runs on a routed note-on
    // Three note-ons less the dropped one. Pitch 61 is another key, so the purge covers the whole
    // table and not only the key being played.
    EXPECT_EQ(in.receiver.zone_summary().active_notes, 2);
    in.send(note_off_word(3, 60));
    // The debt of the dropped note sits behind the newer one, so the first note-off still ends
    // ids[1] and only then is the debt handed to the key's history.
    EXPECT_EQ(in.lower().ids_of(kind_off), (std::vector<std::uint64_t>{ids[1]}));
    in.send(note_off_word(3, 60)); // the dropped note's
    EXPECT_EQ(in.lower().ids_of(kind_off), (std::vector<std::uint64_t>{ids[1]}));
    EXPECT_EQ(in.receiver.unmatched_note_offs(), 0u);
    in.send(note_off_word(3, 60));
    EXPECT_EQ(in.receiver.unmatched_note_offs(), 1u);
}

// Modulation, sustain and the controller reset are zone-wide and obeyed on the manager only. On a
// member they leave both the log and the channel's stored modulation untouched. Controller 74 on a
// member moves the notes of that channel without any global event.
TEST(MpeReceiver, MemberChannelsIgnoreZoneControllersAndTimbreStaysOnItsChannel) {
    Input in;
    in.send(note_on_word(1, 60));
    in.send(note_on_word(2, 62));
    in.tracks.clear_logs();
    in.send(controller_word(1, 1, 100));
    in.send(controller_word(1, 64, 127));
    in.send(controller_word(1, 121, 0));
    EXPECT_TRUE(in.lower().events().empty());
    EXPECT_EQ(in.receiver.channel(1).modulation, 0);

    in.send(controller_word(2, 74, 127));
    const auto moved = in.lower().events_of(kind_expression);
    ASSERT_EQ(moved.size(), 1u);
    // The second note played took the second slot, so entry 1 is the note on channel 2.
    EXPECT_EQ(moved[0].id, in.receiver.notes().entries()[1].id);
    EXPECT_EQ(moved[0].values.timbre, 1.0f);
    EXPECT_TRUE(in.lower().events_of(kind_global).empty());
}

TEST(MpeReceiver, ManagerControllersReachTheZonesTrack) {
    Input in;
    in.send(controller_word(15, 1, 127));
    // 64 is the lowest value that presses the pedal and 63 the highest that lifts it. Both sides
    // of the threshold are sent.
    in.send(controller_word(15, 64, 64));
    in.send(controller_word(15, 64, 63));
    in.send(controller_word(15, 74, 127));
    const auto global = in.upper().events_of(kind_global);
    // Two pushes for four messages, since sustain has its own event. Each push carries the
    // manager's full state, so the second still has modulation 1 beside the new timbre.
    ASSERT_EQ(global.size(), 2u);
    EXPECT_EQ(global[0].values, (ExpressionValues{0.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(global[1].values, (ExpressionValues{0.0f, 0.0f, 1.0f, 1.0f}));
    const auto pedal = in.upper().events_of(kind_sustain);
    ASSERT_EQ(pedal.size(), 2u);
    EXPECT_TRUE(pedal[0].on);
    EXPECT_FALSE(pedal[1].on);
    EXPECT_TRUE(in.lower().events().empty());

    // Refused global expression is not stored on the track.
    in.upper().refuse_global = true;
    in.send(controller_word(15, 1, 0));
    // The modulation of 0 was refused, so the track keeps the last values its instrument accepted.
    EXPECT_EQ(in.tracks.track(1).global_expression, (ExpressionValues{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST(MpeReceiver, IgnoredMessagesChangeNothing) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
    };
    // The words are copied into a vector so that cases of different lengths fit one table.
    const auto rpn = [](std::uint8_t channel, std::uint8_t number, std::uint8_t value) {
        const auto w = registered_words(channel, number, value);
        return std::vector<std::uint32_t>(w.begin(), w.end());
    };
    // 15 members are the most a zone can have, so 16 is dropped, and the zone layout is taken from
    // a manager channel, not from member 5. Controller 99 starts a non-registered parameter and so
    // cancels the selection made just before it; the data entry of 12 must then not become a bend
    // range.
    const Case cases[] = {
        {"RPN 0 = 97", rpn(1, 0, 97)},
        {"RPN 6 = 16", rpn(0, 6, 16)},
        {"RPN 6 on channel 5", rpn(5, 6, 3)},
        {"data entry after controller 99",
         {controller_word(0, 101, 0), controller_word(0, 100, 0), controller_word(0, 99, 0),
          controller_word(0, 6, 12)}},
        {"data entry with the null parameter", {controller_word(0, 6, 12)}},
        {"data entry fine",
         {controller_word(0, 101, 0), controller_word(0, 100, 0), controller_word(0, 38, 5)}},
        {"a channel of no zone",
         {note_on_word(8, 60), bend_word(8, 0), controller_word(8, 123, 0)}},
        {"key pressure and program change",
         {midi_core::PackedChannelMessage::pack(ChannelMessageKind::KeyPressure, 1, 60, 9).word,
          midi_core::PackedChannelMessage::pack(ChannelMessageKind::ProgramChange, 1, 4).word}},
        {"invalid words", {0x0000'1001U, 0x8040'0101U, 0x0000'0007U, 0x4000'0006U}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input in;
        for (const std::uint32_t word : c.words) {
            in.send(word);
        }
        // A fresh receiver is the reference. Together with the next note id it shows that not even
        // a counter moved.
        EXPECT_EQ(in.receiver.zone_summary(), Input{}.receiver.zone_summary());
        EXPECT_TRUE(in.lower().events().empty());
        EXPECT_TRUE(in.upper().events().empty());
        EXPECT_EQ(in.receiver.next_note_id(), 1u);
    }
}

// The range is held per zone and role, not per channel, and a change takes effect on bends already
// held, without a new bend message.
TEST(MpeReceiver, PitchBendSensitivitySetsOneRangePerZoneRole) {
    Input in;
    in.send(note_on_word(1, 60));
    in.send(note_on_word(2, 62));
    in.send(bend_word(1, 16383));
    in.send(bend_word(0, 16383));
    in.tracks.clear_logs();

    in.send(registered_words(2, 0, 12)); // from any member: the zone's member range
    EXPECT_EQ(in.receiver.bend_range(NoteZone::Lower, false), 12);
    const auto moved = in.lower().events_of(kind_expression);
    // Both notes are sent their values again, although the message came from channel 2. Channel 1
    // is fully bent and goes from 48 to 12; channel 2 is centred and stays at 0.
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].values.pitch, 12.0f);
    EXPECT_EQ(moved[1].values.pitch, 0.0f);
    EXPECT_TRUE(in.lower().events_of(kind_global).empty());

    in.tracks.clear_logs();
    in.send(registered_words(0, 0, 7));
    EXPECT_EQ(in.receiver.bend_range(NoteZone::Lower, true), 7);
    const auto global = in.lower().events_of(kind_global);
    ASSERT_EQ(global.size(), 1u);
    // The manager's held bend is rescaled in the same way, from 2 to 7, and reaches the track as
    // global expression.
    EXPECT_EQ(global[0].values.pitch, 7.0f);
    EXPECT_EQ(in.receiver.zone_summary().manager_ranges, (std::array<std::uint8_t, 2>{7, 2}));
    EXPECT_EQ(in.receiver.zone_summary().member_ranges, (std::array<std::uint8_t, 2>{12, 48}));
}

// Growing the lower zone to 15 leaves no room above it: channel 15 turns from the upper zone's
// manager into a lower member. Both tracks are silenced and given fresh global expression, because
// channels that change zone would otherwise leave notes and values behind on the old track.
TEST(MpeReceiver, AFullLowerZoneTakesOverTheUpperZonesChannels) {
    Input in;
    in.send(note_on_word(13, 60));
    in.send(controller_word(13, 74, 10));
    // The upper manager range is moved off its default so that its return to 2 is visible below.
    in.send(registered_words(15, 0, 5));
    in.tracks.clear_logs();

    in.send(registered_words(0, 6, 15));
    EXPECT_EQ(in.receiver.lower_members(), 15);
    EXPECT_EQ(in.receiver.upper_members(), 0);
    EXPECT_EQ(in.upper().events_of(kind_silence).size(), 1u);
    const auto zeros = in.upper().events_of(kind_global);
    ASSERT_EQ(zeros.size(), 1u);
    EXPECT_EQ(zeros[0].values, ExpressionValues{});
    EXPECT_EQ(in.tracks.track(1).global_expression, ExpressionValues{});
    EXPECT_EQ(in.lower().events_of(kind_silence).size(), 1u);
    EXPECT_EQ(in.lower().events_of(kind_global).size(), 1u);
    EXPECT_EQ(in.receiver.place_of(15), (ChannelPlace{NoteZone::Lower, false}));
    // Channel 15 had the manager's resting timbre of 0 and now has a member's 64.
    EXPECT_EQ(in.receiver.channel(15).timbre, 64);
    EXPECT_EQ(in.receiver.channel(13).timbre, 64) << "channel 13 changed zone";
    EXPECT_EQ(in.receiver.bend_range(NoteZone::Upper, true), 2);
    EXPECT_EQ(in.receiver.zone_summary().active_notes, 0);
    // The upper zone's note went without a note-off; its key is clear.
    in.send(note_off_word(13, 60));
    EXPECT_EQ(in.receiver.unmatched_note_offs(), 1u);
}

TEST(MpeReceiver, ZoneConfigurationOverlapsAndRepeats) {
    struct Case {
        const char* name;
        std::uint8_t channel, members;
        std::uint8_t lower, upper;
        bool lower_silenced, upper_silenced;
    };
    // Two zones share 14 member channels once both managers are set aside, and the zone configured
    // last gets its way: 12 below leaves 14 - 12 = 2 above, and 10 above leaves 4 below. Repeating
    // the present count is not a no-op, since it still silences the zone and resets its ranges.
    // Removing the upper zone does not touch the lower one.
    const Case cases[] = {
        {"the lower count repeated", 0, 5, 5, 3, true, false},
        {"a lower zone of 12 shrinks the upper", 0, 12, 12, 2, true, true},
        {"an upper zone of 10 shrinks the lower", 15, 10, 4, 10, true, true},
        {"no upper zone", 15, 0, 5, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input in;
        in.send(note_on_word(1, 60));
        // A range of 24 serves as a mark: it falls back to 48 when the lower zone is reconfigured
        // and survives otherwise.
        in.send(registered_words(1, 0, 24));
        in.tracks.clear_logs();
        in.send(registered_words(c.channel, 6, c.members));
        EXPECT_EQ(in.receiver.lower_members(), c.lower);
        EXPECT_EQ(in.receiver.upper_members(), c.upper);
        EXPECT_EQ(in.lower().events_of(kind_silence).size(), c.lower_silenced ? 1u : 0u);
        EXPECT_EQ(in.upper().events_of(kind_silence).size(), c.upper_silenced ? 1u : 0u);
        EXPECT_EQ(in.receiver.bend_range(NoteZone::Lower, false), c.lower_silenced ? 48 : 24);
        EXPECT_EQ(in.receiver.zone_summary().active_notes, c.lower_silenced ? 0 : 1);
    }
}

TEST(MpeReceiver, AllNotesOffByZoneOnAManagerAndByChannelOnAMember) {
    Input in;
    in.send(note_on_word(1, 60));
    in.send(note_on_word(2, 60));
    in.send(note_on_word(13, 60));
    // The refused starts leave a debt without a sounding note on each channel, so the clearing of
    // the history can be told apart from the release of notes.
    in.lower().refuse_starts = true;
    in.send(note_on_word(1, 70)); // owes a note-off on channel 1
    in.send(note_on_word(2, 70)); // and on channel 2
    in.lower().refuse_starts = false;
    const auto ids = in.lower().ids_of(kind_on);

    // On a member the release and the clearing stop at channel 2; channel 1 keeps both its note
    // and its debt.
    in.send(controller_word(2, 123, 0));
    EXPECT_EQ(in.lower().ids_of(kind_off), (std::vector<std::uint64_t>{ids[1]}));
    EXPECT_EQ(in.receiver.notes().history(2, 70), 0u);
    EXPECT_EQ(in.receiver.notes().history(1, 70), 1u);

    in.send(controller_word(0, 123, 0));
    EXPECT_EQ(in.lower().ids_of(kind_off), (std::vector<std::uint64_t>{ids[1], ids[0]}));
    // The zone release of the note table keeps the history, so the manager's message needs the
    // channels' debts cleared as well. Without that a later note-off on this key would be
    // swallowed.
    EXPECT_EQ(in.receiver.notes().history(1, 70), 0u);
    EXPECT_TRUE(in.upper().events_of(kind_off).empty());
    EXPECT_EQ(in.receiver.zone_summary().active_notes, 1);
}

// Sustain is lifted first, then each member channel goes back to rest, and the manager's global
// push closes the sequence.
TEST(MpeReceiver, ResetAllControllersOnAManagerRenewsTheZonesChannels) {
    Input in;
    in.send(note_on_word(13, 60));
    in.send(bend_word(13, 0));
    in.send(controller_word(15, 1, 90));
    // Half a selection is left on channel 14, which the reset has to bring back to the null
    // parameter.
    in.send(controller_word(14, 101, 3));
    in.send(registered_words(12, 0, 10));
    in.tracks.clear_logs();

    in.send(controller_word(15, 121, 0));
    const auto events = in.upper().events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, kind_sustain);
    EXPECT_FALSE(events[0].on);
    // Members 12, 13, 14 then the manager: one note moved, one global push.
    const auto moved = in.upper().events_of(kind_expression);
    // Three member channels are renewed, but only channel 13 has a note, hence a single event. Its
    // timbre is the resting 64, sent as 64 / 127.
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].values, (ExpressionValues{0.0f, 0.0f, 0.0f, 64.0f / 127.0f}));
    const auto global = in.upper().events_of(kind_global);
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global[0].values, ExpressionValues{});
    EXPECT_EQ(events.back().kind, kind_global);
    EXPECT_EQ(in.receiver.selection(14), ParameterSelection{});
    EXPECT_EQ(in.receiver.channel(13), (ChannelExpression{8192, 0, 0, 64}));
    EXPECT_EQ(in.receiver.bend_range(NoteZone::Upper, false), 10) << "bend ranges stay";
    EXPECT_TRUE(in.lower().events().empty());
}

// A full table is handled by starting over: both tracks are silenced, the configured zones of 5
// and 3 return and no note stays active. The note that caused it is not played, and its note-off
// is owed.
TEST(MpeReceiver, TheHundredAndTwentyNinthNoteRestoresTheConfiguredLayout) {
    Input in;
    in.send(registered_words(0, 6, 3)); // a changed layout, restored below
    in.send(note_off_word(1, 1));       // one unmatched
    in.tracks.clear_logs();
    for (int n = 0; n < 128; ++n) {
        // The channels run over 1 to 3, the members left after the shrink, and the pitches 0 to
        // 127 each occur once.
        in.send(note_on_word(static_cast<std::uint8_t>(1 + n % 3), static_cast<std::uint8_t>(n)));
    }
    ASSERT_EQ(in.receiver.zone_summary().active_notes, 128);
    EXPECT_TRUE(in.lower().events_of(kind_silence).empty());

    // This key is already sounding, as n = 100 gave channel 1 + 100 % 3 = 2. After the recovery it
    // owes one note-off, for the refused note, and none for the silenced one, so the second
    // note-off below is unmatched.
    in.send(note_on_word(2, 100));
    EXPECT_EQ(in.lower().events_of(kind_silence).size(), 1u);
    EXPECT_EQ(in.upper().events_of(kind_silence).size(), 1u);
    const MpeZoneSummary summary = in.receiver.zone_summary();
    EXPECT_EQ(summary, (MpeZoneSummary{1, 0, 5, 3, {48, 48}, {2, 2}, 0, false}));
    // The 128 notes used ids 1 to 128 and the refused one spent 129.
    EXPECT_EQ(in.receiver.next_note_id(), 130u);
    in.send(note_off_word(2, 100));
    // The stray note-off from the start is no longer in the count, because the recovery began it
    // again at zero.
    EXPECT_EQ(in.receiver.unmatched_note_offs(), 0u);
    EXPECT_TRUE(in.lower().events_of(kind_off).empty());
    in.send(note_off_word(2, 100));
    EXPECT_EQ(in.receiver.unmatched_note_offs(), 1u);
}

// Each part of the state is disturbed first: the layout, a sounding note, a refused one with its
// debt, and an unmatched note-off. The reset then restores the summary of a new receiver.
TEST(MpeReceiver, ResetSilencesBothTracksAndKeepsTheNoteCounter) {
    Input in;
    in.send(registered_words(15, 6, 1));
    in.send(note_on_word(1, 60));
    in.lower().refuse_starts = true;
    in.send(note_on_word(1, 61));
    in.send(note_off_word(4, 1));
    in.tracks.clear_logs();

    in.receiver.reset(in.tracks.handle());
    for (MpeSpy* spy : {&in.lower(), &in.upper()}) {
        const auto events = spy->events();
        // Silence comes before the zeroed global expression, and nothing else is sent: the
        // sounding note gets no note-off of its own.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, kind_silence);
        EXPECT_EQ(events[1].kind, kind_global);
        EXPECT_EQ(events[1].values, ExpressionValues{});
    }
    EXPECT_EQ(in.receiver.zone_summary(), (MpeZoneSummary{0, 0, 5, 3, {48, 48}, {2, 2}, 0, false}));
    // Two starts, one of them refused, spent ids 1 and 2. The counter goes on from there, so an id
    // from before the reset is not given out again.
    EXPECT_EQ(in.receiver.next_note_id(), 3u);
    EXPECT_EQ(in.receiver.notes().history(1, 61), 0u);
}

// Track 7 does not exist in a table of two. The upper zone still parses its messages, but its note
// is suppressed and its controller and reset events reach no instrument, while the lower track
// gets its usual two reset events.
TEST(MpeReceiver, ATrackOutsideTheTableGetsNothing) {
    Input in(MpeInputConfig{5, 3, 0, 0, 7});
    in.send(note_on_word(13, 60));
    EXPECT_EQ(in.receiver.suppressed_note_ons(), 1u) << "a missing track admits no note";
    in.send(controller_word(15, 1, 64));
    in.receiver.reset(in.tracks.handle());
    EXPECT_TRUE(in.upper().events().empty());
    EXPECT_EQ(in.lower().events().size(), 2u);
}

TEST(MpeReceiver, RoutingAllocatesNothing) {
    // The input is built outside the counted section, since setting up the receiver and the tracks
    // may allocate. The spies' logging runs inside it and has to stay free of allocation too.
    Input in;
    const auto allocations = base_core::testing::allocations_in([&] {
        // 130 note-ons exceed the 128 slots, so the recovery from a full table is measured along
        // with ordinary routing. The largest bend, 129 * 100 = 12900, stays within 14 bits.
        for (int n = 0; n < 130; ++n) {
            const auto channel = static_cast<std::uint8_t>(1 + n % 5);
            in.send(note_on_word(channel, static_cast<std::uint8_t>(n % 128)));
            in.send(bend_word(channel, static_cast<std::uint16_t>(n * 100)));
        }
        in.send(registered_words(0, 0, 12));
        in.send(registered_words(0, 6, 15));
        in.send(controller_word(0, 121, 0));
        in.send(controller_word(0, 123, 0));
        in.receiver.reset(in.tracks.handle());
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace
} // namespace mpe_receiver_test
