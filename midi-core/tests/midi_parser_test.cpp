// The byte-level reader: every fault with its sentence and position, what
// it skips and tolerates, events read back as the encoder wrote them, and
// no read outside the slice.
#include <midi_core/files/parse/midi_parser.hpp>
#include <midi_core/files/write/smf_encoder.hpp>

#include "smf_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace midi_parser_test {

using namespace midi_core::files;
using midi_core::ChannelMessageKind;
using smf_test::bytes_of;
using smf_test::concat;
using smf_test::hex;

// Fourteen bytes: the tag, a length of 6, format 1, one track, and a division of 0x01E0, which is
// 480 ticks to a quarter. The trailing space lets further hex pairs be appended.
const std::string header_one_track = "4D 54 68 64 00 00 00 06 00 01 00 01 01 E0 ";
const std::string track_tag = "4D 54 72 6B ";

// A format-1 file of one track chunk holding `body`.
std::vector<std::uint8_t> one_track(const std::string& body) {
    const auto bytes = hex(body);
    // The length is taken from the body, so a file built here has a chunk that fits its bytes, and
    // faults inside it are faults of events. Cases about a wrong chunk length spell out the whole
    // file instead.
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // The length goes out high byte first. With 14 header bytes and 8 of tag and length, the body
    // begins at byte 22, the base for the positions expected below.
    return concat({hex(header_one_track + track_tag),
                   {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                    static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)},
                   bytes});
}

TEST(ParseMidi, RefusesEveryFaultWithItsSentenceAndPosition) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    // The position depends on the fault. An event that overruns its chunk or has a wrong fixed
    // length is reported where its delta starts: 22 for the first event, 26 after a four-byte one.
    // A bad status or data byte is reported at that byte, so the velocity 80 in 00 90 3C 80 is at
    // 25. An overlong quantity is reported at its first byte, and a chunk past the end at its tag,
    // byte 14.
    const std::vector<Case> cases{
        {"no bytes",
         {},
         "invalid midi: the bytes do not begin with an MThd header chunk at byte 0"},
        {"another tag", hex("52 49 46 46 00 00 00 06 00 01 00 01 01 E0"),
         "invalid midi: the bytes do not begin with an MThd header chunk at byte 0"},
        {"three bytes of a tag", hex("4D 54 68"),
         "invalid midi: the bytes do not begin with an MThd header chunk at byte 0"},
        {"a cut header length", hex("4D 54 68 64 00 00"),
         "malformed midi: the bytes end inside the header chunk at byte 4"},
        {"a header of 5 bytes", hex("4D 54 68 64 00 00 00 05 00 01 00 01 01"),
         "invalid midi: the header chunk is shorter than 6 bytes at byte 4"},
        {"a cut header", hex("4D 54 68 64 00 00 00 06 00 01 00"),
         "malformed midi: the bytes end inside the header chunk at byte 8"},
        {"format 3", hex("4D 54 68 64 00 00 00 06 00 03 00 01 01 E0"),
         "invalid midi: the header names a file format other than 0, 1 and 2 at byte 8"},
        {"26 frames a second", hex("4D 54 68 64 00 00 00 06 00 01 00 00 E6 28"),
         "invalid midi: the timecode division names an unknown frame rate at byte 12"},
        {"no track chunk", hex(header_one_track),
         "malformed midi: the bytes end before every declared track chunk at byte 14"},
        {"a cut chunk header", hex(header_one_track + "4D 54 72"),
         "malformed midi: a chunk runs past the end of the bytes at byte 14"},
        {"a chunk longer than the bytes",
         hex(header_one_track + track_tag + "00 00 00 10 00 FF 2F 00"),
         "malformed midi: a chunk runs past the end of the bytes at byte 14"},
        {"a cut note-on", one_track("00 90 3C"),
         "malformed midi: an event runs past the end of its track chunk at byte 22"},
        {"a delta without its event", one_track("00"),
         "malformed midi: an event runs past the end of its track chunk at byte 22"},
        {"a delta cut after its first byte", one_track("81"),
         "malformed midi: an event runs past the end of its track chunk at byte 22"},
        {"a cut delta", one_track("00 90 3C 64 81"),
         "malformed midi: an event runs past the end of its track chunk at byte 26"},
        {"a meta payload past the chunk", one_track("00 FF 03 05 54"),
         "malformed midi: an event runs past the end of its track chunk at byte 22"},
        {"a cut meta type", one_track("00 FF"),
         "malformed midi: an event runs past the end of its track chunk at byte 22"},
        {"a system exclusive payload past the chunk", one_track("00 F0 03 7E"),
         "malformed midi: an event runs past the end of its track chunk at byte 22"},
        {"a five-byte delta", one_track("81 80 80 80 00 FF 2F 00"),
         "malformed midi: a variable-length quantity runs over 4 bytes at byte 22"},
        {"a five-byte meta length", one_track("00 FF 01 81 80 80 80 00"),
         "malformed midi: a variable-length quantity runs over 4 bytes at byte 25"},
        {"a data byte first", one_track("00 3C 64"),
         "invalid midi: a data byte stands where a status byte is needed at byte 23"},
        {"a clock message", one_track("00 F8"),
         "invalid midi: a system common or real-time status stands in a track at byte 23"},
        {"a song position", one_track("00 90 3C 64 00 F2 00 00"),
         "invalid midi: a system common or real-time status stands in a track at byte 27"},
        {"a velocity of 128", one_track("00 90 3C 80"),
         "invalid midi: a channel message data byte has its top bit set at byte 25"},
        {"a two-byte tempo", one_track("00 FF 51 02 07 A1"),
         "invalid midi: a tempo, time-signature or end-of-track event has the wrong length at byte "
         "22"},
        {"a three-byte time signature", one_track("00 FF 58 03 04 02 18"),
         "invalid midi: a tempo, time-signature or end-of-track event has the wrong length at byte "
         "22"},
        {"an end of track with a byte", one_track("00 FF 2F 01 00"),
         "invalid midi: a tempo, time-signature or end-of-track event has the wrong length at byte "
         "22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_midi(c.bytes);
        // Without an error there is no message to compare, so this assertion leaves the test, and
        // the cases after it do not run.
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

TEST(ParseMidi, ReadsTheHeaderAndEveryEventOfATrack) {
    // The group 0A 40 00 has no status byte: after a delta of 10 it reuses 92 and reads key 64
    // with velocity 0. Pitch bend sends its low seven bits first, so E2 00 40 gives 0 and then 64.
    // The tempo bytes 07 A1 20 are 500,000.
    const auto bytes = one_track("00 FF 03 01 54 00 C2 18 00 92 40 5A 0A 40 00 00 B2 78 00 "
                                 "05 E2 00 40 00 D2 10 00 A2 40 11 "
                                 "00 FF 58 04 06 03 18 08 00 FF 51 03 07 A1 20 "
                                 "00 FF 7F 02 01 02 00 F0 02 7E 7F 00 F7 01 F7 "
                                 "18 FF 2F 00");
    const auto parsed = parse_midi(bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->format, SmfFormat::Parallel);
    EXPECT_EQ(parsed->division, Division{MetricalDivision{480}});
    // These payloads are named vectors because the expected events borrow their bytes; a temporary
    // would be gone before the comparison.
    const auto sequencer = hex("01 02");
    const auto sysex = hex("7E 7F");
    const auto escape = hex("F7");
    // Events stay as they were written. A note-on with velocity 0 is not turned into a note-off,
    // the time signature keeps its denominator as the power 3 (an eighth), and kinds with one data
    // byte have 0 in the second.
    const TrackEvents expected{
        {0, MetaEvent{meta_track_name, bytes_of("T")}},
        {0, ChannelEvent{ChannelMessageKind::ProgramChange, 2, 24, 0}},
        {0, ChannelEvent{ChannelMessageKind::NoteOn, 2, 64, 90}},
        {10, ChannelEvent{ChannelMessageKind::NoteOn, 2, 64, 0}}, // running status
        {0, ChannelEvent{ChannelMessageKind::Controller, 2, 120, 0}},
        {5, ChannelEvent{ChannelMessageKind::PitchBend, 2, 0, 64}},
        {0, ChannelEvent{ChannelMessageKind::ChannelPressure, 2, 16, 0}},
        {0, ChannelEvent{ChannelMessageKind::KeyPressure, 2, 64, 17}},
        {0, TimeSignatureEvent{6, 3, 24, 8}},
        {0, TempoEvent{500'000}},
        {0, MetaEvent{0x7F, sequencer}},
        {0, SysExEvent{false, sysex}},
        {0, SysExEvent{true, escape}},
        {24, EndOfTrackEvent{}},
    };
    // The count is asserted before tracks[0] is touched, since indexing an empty vector is
    // undefined.
    ASSERT_EQ(parsed->tracks.size(), 1U);
    EXPECT_EQ(parsed->tracks[0], expected);
}

TEST(ParseMidi, ReadsTimecodeDivisionsAsDeclared) {
    // The division's first byte is the negated frame rate: E7 is 231, and 256 - 231 is 25. The
    // second, 28, is 40 subframes. A header that declares no tracks is complete by itself.
    const auto parsed = parse_midi(hex("4D 54 68 64 00 00 00 06 00 02 00 00 E7 28"));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->format, SmfFormat::Sequential);
    // The inner parentheses keep the comma from splitting the macro's arguments, as braces do not
    // protect it.
    EXPECT_EQ(parsed->division, Division{(TimecodeDivision{TimecodeFps::Fps25, 40})});
    EXPECT_TRUE(parsed->tracks.empty());
}

TEST(ParseMidi, SkipsWhatTheFormatLetsAReaderSkip) {
    // A header of 8 bytes, a chunk of another kind before the track, a track
    // without its end, and bytes after the declared tracks.
    const auto bytes = hex("4D 54 68 64 00 00 00 08 00 00 00 01 00 60 AA BB "
                           "58 59 5A 5A 00 00 00 02 01 02 " +
                           track_tag +
                           "00 00 00 04 00 90 3C 64 "
                           "4D 54 72 6B FF FF FF FF");
    // The header declares one track, and the chunk of another kind does not count towards it. The
    // final MTrk claims a length of FF FF FF FF, which would run past the end if it were read, so
    // success shows that reading stops once the declared track is found.
    const auto parsed = parse_midi(bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->format, SmfFormat::SingleTrack);
    EXPECT_EQ(parsed->division, Division{MetricalDivision{96}});
    ASSERT_EQ(parsed->tracks.size(), 1U);
    EXPECT_EQ(parsed->tracks[0],
              (TrackEvents{{0, ChannelEvent{ChannelMessageKind::NoteOn, 0, 60, 100}}}));
}

TEST(ParseMidi, StopsATrackAtItsEnd) {
    // After the end of track come a whole note-on and then 00 3C, a note cut before its velocity.
    // Parsing on would refuse the file, so success proves that the rest of the chunk is left
    // unread.
    const auto parsed = parse_midi(one_track("00 FF 2F 00 00 90 3C 64 00 3C"));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    ASSERT_EQ(parsed->tracks.size(), 1U);
    EXPECT_EQ(parsed->tracks[0], (TrackEvents{{0, EndOfTrackEvent{}}}));
}

TEST(ParseMidi, KeepsRunningStatusAcrossMetaAndSystemExclusiveEvents) {
    // The status 91 is given once. 3E 64 after the empty text and 40 64 after the empty system
    // exclusive have to reuse it, giving keys 62 and 64. The encoder is stricter and writes the
    // status again after such events, so its own output does not exercise this.
    const auto parsed = parse_midi(one_track("00 91 3C 64 00 FF 01 00 00 3E 64 00 F0 00 00 40 64"));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    ASSERT_EQ(parsed->tracks.size(), 1U);
    const auto& events = parsed->tracks[0];
    // Two interrupting events and three notes make five, which puts the reused-status notes at
    // indexes 2 and 4.
    ASSERT_EQ(events.size(), 5U);
    EXPECT_EQ(events[2].event, SmfEvent{(ChannelEvent{ChannelMessageKind::NoteOn, 1, 62, 100})});
    EXPECT_EQ(events[4].event, SmfEvent{(ChannelEvent{ChannelMessageKind::NoteOn, 1, 64, 100})});
}

TEST(ParseMidi, ReadsBackWhatTheEncoderWrote) {
    // The name holds a two-byte UTF-8 character, so bytes above 7F must pass through the payload
    // unchanged.
    const auto name = bytes_of("String 6 \xC2\xB7 open E2");
    const auto data = hex("43 12 00");
    // The values sit at the edges of their encodings: 0x0FFFFFFF is the largest delta, 0x3FFF the
    // last that takes two bytes and 0x4000 the first that takes three. The tempo fills its 24
    // bits. The third track is empty and must come back empty, so neither side may add an end of
    // track.
    const std::vector<TrackEvents> tracks{
        {{0, MetaEvent{meta_track_name, name}},
         {0, TempoEvent{0xFF'FFFF}},
         {0, TimeSignatureEvent{3, 2, 24, 8}},
         {0x0FFF'FFFF, MetaEvent{meta_text, {}}},
         {1, EndOfTrackEvent{}}},
        {{0, ChannelEvent{ChannelMessageKind::ProgramChange, 15, 127, 0}},
         {0, ChannelEvent{ChannelMessageKind::NoteOn, 15, 127, 127}},
         {0x3FFF, ChannelEvent{ChannelMessageKind::NoteOn, 15, 127, 0}},
         {0x4000, ChannelEvent{ChannelMessageKind::PitchBend, 15, 0x7F, 0x7F}},
         {0, SysExEvent{false, data}},
         {0, ChannelEvent{ChannelMessageKind::PitchBend, 15, 0x00, 0x40}},
         {7, EndOfTrackEvent{}}},
        {},
    };
    // 32,760 is 0x7FF8, which fits the 15 bits of a metrical division and sets nearly all of them.
    const auto file = encode_smf(SmfFormat::Parallel, MetricalDivision{32'760}, tracks);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    const auto parsed = parse_midi(*file);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    // The parsed payloads and the originals lie at different addresses, so this equality rests on
    // their contents.
    EXPECT_EQ(*parsed, (ParsedSmf{SmfFormat::Parallel, MetricalDivision{32'760}, tracks}));
}

TEST(ParseMidi, NeverReadsPastTheSliceItIsGiven) {
    // Whole, the bytes are a file; every shorter slice of them is refused,
    // though the bytes that would complete it lie in memory right after.
    const auto whole = one_track("00 FF 03 01 54 00 90 3C 64 18 80 3C 00 00 FF 2F 00");
    // The whole file has to parse, or the refusals below would prove nothing about the cuts.
    ASSERT_TRUE(parse_midi(whole).has_value());
    // The file has 22 bytes before its body and 17 in it, so the slices run from 0 to 38 bytes.
    // The chunk declares 17, so even a cut between two events leaves it too short.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        const auto parsed = parse_midi(std::span(whole).first(size));
        ASSERT_FALSE(parsed.has_value());
        // The position may equal the size: a slice of 14 bytes is a whole header, and the missing
        // track is reported at byte 14, just past its end.
        EXPECT_LE(parsed.error().offset, size);
    }
}

} // namespace midi_parser_test
} // namespace
