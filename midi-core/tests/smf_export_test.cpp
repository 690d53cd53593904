// The SMF writer: whole files byte for byte, the event order at one tick,
// running status, gap fillers, the conductor's tempo and meter, and every
// refusal with its sentence.
#include <midi_core/files/write/smf_export.hpp>

#include "smf_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace smf_export_test {

using namespace midi_core::files;
using smf_test::concat;
using smf_test::hex;
using smf_test::hex_of;

// The bodies of a file's track chunks, read without the library.
std::vector<std::vector<std::uint8_t>> chunk_bodies(const std::vector<std::uint8_t>& file) {
    std::vector<std::vector<std::uint8_t>> bodies;
    // Track chunks begin at byte 14, after the header chunk's 8 bytes of tag and length and its 6
    // bytes of data. Each pass steps over one 8-byte chunk head and its body, so for the writer's
    // files bodies[0] is the conductor and bodies[1] the first track of the model.
    std::size_t at = 14;
    while (at + 8 <= file.size()) {
        // The length is stored high byte first. The upper bytes are widened before the shift,
        // since a byte would otherwise promote to int and a shift by 24 could reach the sign bit.
        // Bytes 00 00 00 14 give 20.
        const std::size_t length = std::size_t{file[at + 4]} << 24 |
                                   std::size_t{file[at + 5]} << 16 |
                                   std::size_t{file[at + 6]} << 8 | file[at + 7];
        bodies.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                            file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 8 + length;
    }
    // The walk has to stop exactly on the last byte, so stray bytes at the end fail too. An empty
    // vector from a refused export also fails here, because at is still 14 while the size is 0.
    EXPECT_EQ(at, file.size()) << "chunk lengths cover the file";
    return bodies;
}

// The header's three values are the end tick, the tempo in microseconds per quarter note and the
// ticks per quarter note. A refusal is recorded with its message and gives an empty vector instead
// of ending the test, so callers check the number of bodies before they index into them.
std::vector<std::uint8_t> exported(const SmfExportHeader& header,
                                   const std::vector<SmfTrack>& tracks,
                                   const std::vector<SmfControl>& controls = {},
                                   SmfConductor conductor = {},
                                   const std::vector<MeterPoint>& meters = {}) {
    auto bytes = export_smf(header, tracks, controls, std::move(conductor), meters);
    if (!bytes) {
        ADD_FAILURE() << bytes.error().message();
        return {};
    }
    return *bytes;
}

// The opening of the conductor's body: its name and the tempo 500,000.
const std::string conductor_opening = "00 FF 03 05 54 65 6D 70 6F 00 FF 51 03 07 A1 20";

// Both chunk lengths can be checked by hand. The conductor has 16 opening bytes and a 4-byte end,
// 0x14 in all. The track has 5 bytes of name, two note events of 4 and an end of 4, 0x11 in all.
// The header counts two tracks because the conductor is one. The release at 24 has delta 18 in
// hex, and the end follows at delta 0 because the file ends on that tick.
TEST(ExportSmf, WritesTheWholeFileOfOneNoteByteForByte) {
    const auto file = exported({24, 500'000, 480}, {SmfTrack{"T", {{0, 24, 60, 100}}, {}, 0}});
    EXPECT_EQ(hex_of(file), hex_of(concat({
                                hex("4D 54 68 64 00 00 00 06 00 01 00 02 01 E0"),
                                hex("4D 54 72 6B 00 00 00 14"),
                                hex(conductor_opening),
                                hex("18 FF 2F 00"),
                                hex("4D 54 72 6B 00 00 00 11"),
                                hex("00 FF 03 01 54 00 90 3C 64 18 80 3C 00 00 FF 2F 00"),
                            })));
}

TEST(ExportSmf, IsAPureFunctionOfItsInput) {
    const std::vector<SmfTrack> tracks{SmfTrack{"A", {{0, 5, 60, 90}, {2, 9, 64, 80}}, 24, 1},
                                       SmfTrack{"B", {{1, 3, 40, 70}}, {}, 2}};
    const std::vector<SmfControl> controls{{1, 2, 120, 0}, {0, 4, 64, 127}};
    const SmfConductor conductor{{{0, 400'000}, {4, 600'000}}, Meter{3, 4}};
    // Two refusals would compare equal as empty vectors, but exported would already have recorded
    // a failure for each, so a pass still means two written files.
    EXPECT_EQ(exported({10, 500'000, 96}, tracks, controls, conductor),
              exported({10, 500'000, 96}, tracks, controls, conductor));
}

TEST(ExportSmf, OrdersNoteOffsControlsAndNoteOnsAtOneTick) {
    // A pitch released where it is struck again, with a choke between.
    const SmfTrack track{"S", {{0, 10, 64, 90}, {10, 20, 64, 80}}, 24, 2};
    // At tick 10 the bytes must run 82 (release), B2 (controller 120), 92 (strike). With the
    // strike first, the release of pitch 64 would end the new note, and the choke would silence
    // it. The program change C2 18 stands before the first note at tick 0 for the same kind of
    // reason: it has to be in force when the note sounds.
    const auto file = exported({24, 500'000, 480}, {track}, {{0, 10, 120, 0}});
    const auto bodies = chunk_bodies(file);
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(hex_of(bodies[1]),
              hex_of(concat({hex("00 FF 03 01 53"),
                             hex("00 C2 18 00 92 40 5A 0A 82 40 00 00 B2 78 00 00 92 40 50"),
                             hex("0A 82 40 00 04 FF 2F 00")})));
}

TEST(ExportSmf, RepeatsNoStatusWithinAChord) {
    const SmfTrack chord{"C", {{0, 10, 60, 100}, {0, 10, 64, 100}}, {}, 0};
    // The second strike is only 00 40 64, a delta and two data bytes, because status 90 still
    // holds. The releases are written as 80 and not as strikes of velocity 0, so the status is
    // sent once more at tick 10 and the second release leaves it out again.
    const auto bodies = chunk_bodies(exported({10, 500'000, 480}, {chord}));
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(hex_of(bodies[1]),
              hex_of(hex("00 FF 03 01 43 00 90 3C 64 00 40 64 0A 80 3C 00 00 40 00 00 FF 2F 00")));
}

TEST(ExportSmf, WritesOverlappingNotesOfOnePitchAsTheyCome) {
    const SmfTrack track{"O", {{0, 10, 60, 100}, {5, 15, 60, 90}}, {}, 0};
    // Neither note is cut or merged: strikes at 0 and 5, releases at 10 and 15, each 5 ticks after
    // the event before it. The releases carry only the pitch, so the bytes don't say which of the
    // two notes each one ends.
    const auto bodies = chunk_bodies(exported({15, 500'000, 480}, {track}));
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(hex_of(bodies[1]),
              hex_of(hex("00 FF 03 01 4F 00 90 3C 64 05 3C 5A 05 80 3C 00 05 3C 00 00 FF 2F 00")));
}

TEST(ExportSmf, BridgesLongGapsWithEmptyTextEvents) {
    // The end tick is 2^28, one more than the largest delta four variable-length bytes can hold,
    // FF FF FF 7F. A filler FF 01 00 takes that largest delta and the end event takes the
    // remaining 1. Both chunks need it, since each one closes at the file's end tick.
    const auto bodies =
        chunk_bodies(exported({268'435'456, 500'000, 480}, {SmfTrack{"E", {}, {}, 0}}));
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(hex_of(bodies[0]),
              hex_of(concat({hex(conductor_opening), hex("FF FF FF 7F FF 01 00 01 FF 2F 00")})));
    EXPECT_EQ(hex_of(bodies[1]), hex_of(hex("00 FF 03 01 45 FF FF FF 7F FF 01 00 01 FF 2F 00")));

    // The largest end tick takes sixteen fillers and the rest.
    const auto longest =
        chunk_bodies(exported({0xFFFF'FFFF, 500'000, 480}, {SmfTrack{"E", {}, {}, 0}}));
    ASSERT_EQ(longest.size(), 2U);
    // Sixteen fillers of 0x0FFFFFFF cover 2^32 - 16 ticks, which leaves 15, the 0F before the end
    // event.
    std::string fillers;
    for (int i = 0; i < 16; ++i) {
        fillers += " FF FF FF 7F FF 01 00";
    }
    EXPECT_EQ(hex_of(longest[1]), hex_of(hex("00 FF 03 01 45" + fillers + " 0F FF 2F 00")));
}

TEST(ExportSmf, AChannelEventAfterAFillerCarriesItsStatus) {
    // Two note-ons of one status with a filler between them.
    const SmfTrack track{
        "F", {{0, 0x2000'0000, 60, 100}, {0x1000'0001, 0x1000'0002, 62, 100}}, {}, 0};
    // A meta event cancels running status, so the strike at 0x10000001 must repeat 90 after the
    // filler, with the remaining delta of 2. The last release comes 0x0FFFFFFE ticks after the one
    // before it, which still fits one delta (FF FF FF 7E), so no filler comes between and 80 may
    // be left out.
    const auto bodies = chunk_bodies(exported({0x2000'0000, 500'000, 480}, {track}));
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(hex_of(bodies[1]), hex_of(concat({
                                     hex("00 FF 03 01 46 00 90 3C 64"),
                                     hex("FF FF FF 7F FF 01 00 02 90 3E 64"),
                                     hex("01 80 3E 00"),
                                     hex("FF FF FF 7E 3C 00"), // running status: no filler between
                                     hex("00 FF 2F 00"),
                                 })));
}

TEST(ExportSmf, ATrackWithoutEventsHoldsItsNameAndItsEnd) {
    // The end tick 300 is 2 * 128 + 44, hence the two-byte delta 82 2C. Without a program or a
    // note nothing is written for channel 5.
    const auto bodies = chunk_bodies(exported({300, 500'000, 480}, {SmfTrack{"N", {}, {}, 5}}));
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(hex_of(bodies[1]), hex_of(hex("00 FF 03 01 4E 82 2C FF 2F 00")));
}

TEST(ExportSmf, OpensTheConductorWithTheFirstTempoAndTheMeterItCanCarry) {
    struct Case {
        std::string name;
        SmfConductor conductor;
        std::string body; // after the name
    };
    // A denominator is written as its power of two: 8 becomes 03 and 128 becomes 07. A 6 has no
    // such power, so 3/6 leaves no event at all, and neither does a zero on either side. The last
    // delta counts from the last event to the end tick: 18 in hex from tick 0, or 0E after a tempo
    // at 10.
    const Case cases[] = {
        {"no tempo points: the header's", {}, "00 FF 51 03 07 A1 20 18 FF 2F 00"},
        {"a first point at 0 replaces it, not repeated",
         {{{0, 600'000}}, {}},
         "00 FF 51 03 09 27 C0 18 FF 2F 00"},
        {"later points at their ticks",
         {{{0, 600'000}, {10, 400'000}}, {}},
         "00 FF 51 03 09 27 C0 0A FF 51 03 06 1A 80 0E FF 2F 00"},
        {"6/8", {{}, Meter{6, 8}}, "00 FF 51 03 07 A1 20 00 FF 58 04 06 03 18 08 18 FF 2F 00"},
        {"7/128", {{}, Meter{7, 128}}, "00 FF 51 03 07 A1 20 00 FF 58 04 07 07 18 08 18 FF 2F 00"},
        {"3/6 is dropped", {{}, Meter{3, 6}}, "00 FF 51 03 07 A1 20 18 FF 2F 00"},
        {"0/4 is dropped", {{}, Meter{0, 4}}, "00 FF 51 03 07 A1 20 18 FF 2F 00"},
        {"a denominator of 0 is dropped", {{}, Meter{3, 0}}, "00 FF 51 03 07 A1 20 18 FF 2F 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bodies =
            chunk_bodies(exported({24, 500'000, 480}, {SmfTrack{"T", {}, {}, 0}}, {}, c.conductor));
        ASSERT_EQ(bodies.size(), 2U);
        EXPECT_EQ(hex_of(bodies[0]),
                  hex_of(concat({hex("00 FF 03 05 54 65 6D 70 6F"), hex(c.body)})));
    }
}

TEST(ExportSmf, PlacesMeterChangesAfterTempoChangesAtOneTick) {
    const SmfConductor conductor{{{0, 500'000}, {8, 250'000}}, {}};
    // The points are given out of tick order and must come out sorted, with the tempo at 8 ahead
    // of the 3/4 at 8. The dropped 6/6 must not disturb the deltas, so 2/2 still lies 4 ticks
    // after the 3/4.
    const std::vector<MeterPoint> meters{{8, 3, 4}, {4, 5, 8}, {8, 6, 6}, {12, 2, 2}};
    const auto bodies = chunk_bodies(
        exported({16, 500'000, 480}, {SmfTrack{"T", {}, {}, 0}}, {}, conductor, meters));
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(hex_of(bodies[0]), hex_of(concat({
                                     hex(conductor_opening),
                                     hex("04 FF 58 04 05 03 18 08"), // 5/8 at 4
                                     hex("04 FF 51 03 03 D0 90"),    // tempo at 8
                                     hex("00 FF 58 04 03 02 18 08"), // 3/4 at 8; 6/6 dropped
                                     hex("04 FF 58 04 02 01 18 08"), // 2/2 at 12
                                     hex("04 FF 2F 00"),
                                 })));
}

TEST(ExportSmf, RefusesAModelOutsideItsBoundsWithTheFirstReason) {
    const std::string size = "SMF export exceeds its supported size bounds";
    const std::string note = "invalid SMF export: invalid note pitch, velocity or tick interval";
    const std::string control =
        "invalid SMF export: invalid control track, tick, controller or value";
    const SmfTrack one{"T", {{0, 10, 60, 100}}, {}, 0};
    const SmfExportHeader header{24, 500'000, 480};
    struct Case {
        std::string name;
        SmfExportHeader header;
        std::vector<SmfTrack> tracks;
        std::vector<SmfControl> controls;
        SmfConductor conductor;
        std::vector<MeterPoint> meters;
        std::string message;
    };
    // Each of these tracks is valid alone, so only their number can cause the refusal.
    std::vector<SmfTrack> many(129, SmfTrack{"T", {}, {}, 0});
    // 87,382 notes are well within the limit for one track, but three times that is 262,146. The
    // bound of 262,144 therefore has to be checked on the sum over the tracks.
    std::vector<SmfTrack> crowded(
        3, SmfTrack{"T", std::vector<SmfNote>(87'382, {0, 1, 60, 100}), {}, 0});
    // Each case breaks one rule and keeps the rest valid, with one exception: the tempo of 2^24
    // comes with no tracks, which alone would be refused for size. Its expected sentence fixes the
    // order, tempo and PPQ before the size bounds. Ticks of 25 lie one past the header's end tick
    // of 24.
    const std::vector<Case> cases{
        {"ppq 0",
         {24, 500'000, 0},
         {one},
         {},
         {},
         {},
         "invalid SMF export: tempo or PPQ outside SMF bounds"},
        {"ppq −1",
         {24, 500'000, -1},
         {one},
         {},
         {},
         {},
         "invalid SMF export: tempo or PPQ outside SMF bounds"},
        {"tempo 0",
         {24, 0, 480},
         {one},
         {},
         {},
         {},
         "invalid SMF export: tempo or PPQ outside SMF bounds"},
        {"tempo 2^24",
         {24, 0x100'0000, 480},
         {},
         {},
         {},
         {},
         "invalid SMF export: tempo or PPQ outside SMF bounds"},
        {"no track", header, {}, {}, {}, {}, size},
        {"129 tracks", header, many, {}, {}, {}, size},
        {"end tick 2^32", {0x1'0000'0000, 500'000, 480}, {one}, {}, {}, {}, size},
        {"262,145 controls", header, {one}, std::vector<SmfControl>(262'145), {}, {}, size},
        {"a 1025-byte name",
         header,
         {SmfTrack{std::string(1025, 'n'), {}, {}, 0}},
         {},
         {},
         {},
         size},
        {"262,146 notes over three tracks", header, crowded, {}, {}, {}, size},
        {"channel 16",
         header,
         {SmfTrack{"T", {}, {}, 16}},
         {},
         {},
         {},
         "invalid SMF export: channel or program outside MIDI bounds"},
        {"program 128",
         header,
         {SmfTrack{"T", {}, 128, 0}},
         {},
         {},
         {},
         "invalid SMF export: channel or program outside MIDI bounds"},
        {"a note that starts at its end",
         header,
         {SmfTrack{"T", {{5, 5, 60, 100}}, {}, 0}},
         {},
         {},
         {},
         note},
        {"a note past the end",
         header,
         {SmfTrack{"T", {{5, 25, 60, 100}}, {}, 0}},
         {},
         {},
         {},
         note},
        {"pitch 128", header, {SmfTrack{"T", {{0, 5, 128, 100}}, {}, 0}}, {}, {}, {}, note},
        {"velocity 0", header, {SmfTrack{"T", {{0, 5, 60, 0}}, {}, 0}}, {}, {}, {}, note},
        {"velocity 128", header, {SmfTrack{"T", {{0, 5, 60, 128}}, {}, 0}}, {}, {}, {}, note},
        {"a control on the track past the last", header, {one}, {{1, 0, 120, 0}}, {}, {}, control},
        {"a control past the end", header, {one}, {{0, 25, 120, 0}}, {}, {}, control},
        {"controller 128", header, {one}, {{0, 0, 128, 0}}, {}, {}, control},
        {"value 128", header, {one}, {{0, 0, 120, 128}}, {}, {}, control},
        {"a tempo point of 0",
         header,
         {one},
         {},
         {{{0, 0}}, {}},
         {},
         "invalid SMF export: tempo outside 1..=0xffffff"},
        {"a tempo point past the end",
         header,
         {one},
         {},
         {{{0, 500'000}, {25, 400'000}}, {}},
         {},
         "invalid SMF export: a tempo change lies past the end of the file"},
        {"two tempo points at one tick",
         header,
         {one},
         {},
         {{{0, 500'000}, {0, 400'000}}, {}},
         {},
         "invalid SMF export: a tempo map is not in tick order"},
        {"a first tempo point at 5",
         header,
         {one},
         {},
         {{{5, 500'000}}, {}},
         {},
         "invalid SMF export: a tempo map opens at the first tick"},
        {"a meter change past the end",
         header,
         {one},
         {},
         {},
         {{25, 3, 4}},
         "invalid SMF export: a meter change lies past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The writer is called directly because exported would count the expected refusal as a
        // failure.
        const auto bytes = export_smf(c.header, c.tracks, c.controls, c.conductor, c.meters);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error().message(), c.message);
    }
}

TEST(ExportSmf, TakesTheLargestModelWithinItsBounds) {
    // 128 tracks, 262,144 notes, 262,144 controls, 1024-byte names.
    std::vector<SmfTrack> tracks(128, SmfTrack{std::string(1024, 'n'), {}, 24, 0});
    // 128 tracks of 2048 notes make exactly 262,144. The channels wrap at 16, since a higher one
    // would be refused.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        tracks[i].channel = static_cast<std::uint8_t>(i % 16);
        tracks[i].notes.assign(2048, SmfNote{0, 1, 60, 100});
    }
    const std::vector<SmfControl> controls(262'144, SmfControl{127, 1, 120, 0});
    const auto bytes = export_smf({0xFFFF'FFFF, 0xFF'FFFF, 32'767}, tracks, controls, {}, {});
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    // The track count is 00 81, 129, so the conductor comes on top of the 128 tracks the model may
    // hold. The division 7F FF is the largest PPQ that leaves the top bit clear, which would
    // otherwise mark timecode.
    EXPECT_EQ(hex_of(std::span(*bytes).first(14)), "4D 54 68 64 00 00 00 06 00 01 00 81 7F FF");
}

TEST(ExportSmf, DropsAMeterChangeItCannotCarryWhereverItLies) {
    // An unwritable signature past the end is dropped like any other.
    const auto bytes =
        export_smf({24, 500'000, 480}, std::vector<SmfTrack>{SmfTrack{"T", {}, {}, 0}}, {}, {},
                   std::vector<MeterPoint>{{99, 0, 4}, {99, 3, 5}});
    // A writable meter past the end is refused, as 3/4 at 25 is above, so a meter has to be tested
    // for being writable before its tick is compared with the end.
    EXPECT_TRUE(bytes.has_value());
}

TEST(SmfExportError, NamesTheEncodersFailure) {
    // The error is built by hand because export_smf stops at 128 tracks, long before a 16 bit
    // count overflows.
    EXPECT_EQ(SmfExportError::encoding(SmfEncodeError{SmfEncodeErrorKind::TrackCount}).message(),
              "SMF encoding failed: track count exceeds 16 bit range");
    EXPECT_EQ(SmfExportError::encoding(SmfEncodeError{SmfEncodeErrorKind::ChunkSize}).message(),
              "SMF encoding failed: midi chunk size exceeds 32 bit range");
}

TEST(PushAtTick, SplitsAGapIntoFillersAndTheRest) {
    struct Case {
        std::uint64_t from;
        std::uint64_t to;
        std::vector<std::uint32_t> deltas; // the fillers', then the event's
    };
    // A filler is used only when the gap is larger than 0x0FFFFFFF. A gap of exactly that size
    // needs none, and twice that size needs one, with the event itself taking the second full
    // delta. The case that starts at 7 shows that only the distance counts, not the ticks
    // themselves.
    const Case cases[] = {
        {0, 0, {0}},
        {5, 5, {0}},
        {0, 0x0FFF'FFFF, {0x0FFF'FFFF}},
        {0, 0x1000'0000, {0x0FFF'FFFF, 1}},
        {7, 0x1FFF'FFFE + 7, {0x0FFF'FFFF, 0x0FFF'FFFF}},
        {0, 0x1FFF'FFFF, {0x0FFF'FFFF, 0x0FFF'FFFF, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        TrackEvents events;
        std::uint64_t previous = c.from;
        // The call moves previous on to the event's tick, so a run of calls can share one variable
        // and each delta starts where the last event lay.
        push_at_tick(events, previous, c.to, EndOfTrackEvent{});
        EXPECT_EQ(previous, c.to);
        ASSERT_EQ(events.size(), c.deltas.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].delta, c.deltas[i]);
            const bool last = i + 1 == events.size();
            const SmfEvent expected =
                last ? SmfEvent{EndOfTrackEvent{}} : SmfEvent{MetaEvent{meta_text, {}}};
            EXPECT_EQ(events[i].event, expected);
        }
    }
}

} // namespace smf_export_test
} // namespace
