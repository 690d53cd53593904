// Reading files back: header refusals with their sentences, timing points
// from every track, notes per channel with retriggers, releases and open
// ends, names and programs, and the writer's own files.
#include <midi_core/files/parse/smf_import.hpp>
#include <midi_core/files/write/smf_encoder.hpp>
#include <midi_core/files/write/smf_export.hpp>

#include "smf_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace smf_import_test {

using namespace midi_core::files;
using midi_core::ChannelMessageKind;
using smf_test::bytes_of;
using smf_test::hex;

// Events are listed at absolute ticks here, while a track stores the delta from the event before.
struct At {
    std::uint64_t tick;
    SmfEvent event;
};

// Since previous runs through the whole list, the events must be given in tick order; a delta
// can't be negative. Events at one tick keep the order in which they are listed, and several tests
// below depend on that.
TrackEvents track_of(const std::vector<At>& events) {
    TrackEvents track;
    std::uint64_t previous = 0;
    for (const At& at : events) {
        push_at_tick(track, previous, at.tick, at.event);
    }
    return track;
}

std::vector<std::uint8_t> file_of(const std::vector<TrackEvents>& tracks,
                                  SmfFormat format = SmfFormat::Parallel, std::uint16_t ppq = 480) {
    auto bytes = encode_smf(format, MetricalDivision{ppq}, tracks);
    if (!bytes) {
        ADD_FAILURE() << bytes.error().message();
        return {};
    }
    return *bytes;
}

SmfEvent on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    return ChannelEvent{ChannelMessageKind::NoteOn, channel, key, velocity};
}
// The release velocity of 64 shows up in no expected note: an imported note keeps only the
// velocity of its strike.
SmfEvent off(std::uint8_t channel, std::uint8_t key) {
    return ChannelEvent{ChannelMessageKind::NoteOff, channel, key, 64};
}
SmfEvent program(std::uint8_t channel, std::uint8_t number) {
    return ChannelEvent{ChannelMessageKind::ProgramChange, channel, number, 0};
}
// The name goes in as raw bytes.
SmfEvent named(std::string_view name) {
    return MetaEvent{meta_track_name, bytes_of(name)};
}

SmfImport imported(const std::vector<std::uint8_t>& bytes) {
    auto result = import_smf(bytes);
    if (!result) {
        ADD_FAILURE() << result.error().message();
        return {};
    }
    return std::move(*result);
}

TEST(ImportSmf, RefusesWhatItCannotReadWithItsSentence) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    // A timecode division holds the negative frame rate in its first byte and the subframes in its
    // second: E7 28 is -25 and 40, E3 50 is -29 and 80. The file with both format 2 and timecode
    // must name the format, so that is checked first. In the cut track the body starts at byte 22,
    // after 14 header bytes and 8 of chunk head, and its only event lacks the velocity byte.
    const std::vector<Case> cases{
        {"format 2", hex("4D 54 68 64 00 00 00 06 00 02 00 00 01 E0"),
         "midi parse failed: SMF format 2 (sequential independent tracks) is not supported; "
         "re-export as format 0 or 1"},
        {"25 frames with 40 subframes", hex("4D 54 68 64 00 00 00 06 00 01 00 00 E7 28"),
         "midi parse failed: SMPTE timecode division (Fps25, 40 subframes) is not supported; only "
         "metrical ticks-per-beat files can be imported"},
        {"30 drop-frame with 80 subframes", hex("4D 54 68 64 00 00 00 06 00 00 00 00 E3 50"),
         "midi parse failed: SMPTE timecode division (Fps29, 80 subframes) is not supported; only "
         "metrical ticks-per-beat files can be imported"},
        {"division 0", hex("4D 54 68 64 00 00 00 06 00 01 00 00 00 00"),
         "midi parse failed: metrical division declares zero ticks per beat"},
        {"format 2 before timecode", hex("4D 54 68 64 00 00 00 06 00 02 00 00 E8 04"),
         "midi parse failed: SMF format 2 (sequential independent tracks) is not supported; "
         "re-export as format 0 or 1"},
        {"not a MIDI file", hex("52 49 46 46 24 00 00 00 57 41 56 45"),
         "midi parse failed: invalid SMF data: invalid midi: the bytes do not begin with an MThd "
         "header chunk at byte 0"},
        {"a cut track",
         hex("4D 54 68 64 00 00 00 06 00 01 00 01 01 E0 4D 54 72 6B 00 00 00 03 00 90 3C"),
         "midi parse failed: invalid SMF data: malformed midi: an event runs past the end of its "
         "track chunk at byte 22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = import_smf(c.bytes);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.message);
    }
}

TEST(ImportSmf, ClosesARetriggeredKeyWhereItIsStruckAgain) {
    const auto result = imported(file_of({track_of({{0, on(0, 60, 100)},
                                                    {240, on(0, 60, 90)},
                                                    {480, off(0, 60)},
                                                    {480, EndOfTrackEvent{}}})}));
    ASSERT_EQ(result.tracks.size(), 1U);
    // The values are start and length in seconds, then key and velocity. The strike at 240 ends
    // the first note at 0.25 s, and the single release at 480 ends only the second.
    EXPECT_EQ(result.tracks[0].notes,
              (std::vector<SmfImportNote>{{0.0, 0.25, 60, 100}, {0.25, 0.25, 60, 90}}));
}

TEST(ImportSmf, ResolvesReleasesOfEveryKind) {
    // A note-on of velocity 0 releases; a release of a silent key is
    // ignored; a note released where it starts lasts no time; a note left
    // open ends at the track's last tick.
    const auto result = imported(file_of({track_of({
        {0, on(0, 60, 100)},
        {0, off(0, 61)},
        {120, on(0, 60, 0)},
        {240, on(0, 62, 80)},
        {240, off(0, 62)},
        {480, on(0, 64, 70)},
        {960, EndOfTrackEvent{}},
    })}));
    ASSERT_EQ(result.tracks.size(), 1U);
    // The velocity 0 strike at 120 ends key 60 after 0.125 s. Key 64 is never released, so it runs
    // from 480 to the end event at 960, another 0.5 s. The stray release of 61 adds no note.
    EXPECT_EQ(result.tracks[0].notes,
              (std::vector<SmfImportNote>{
                  {0.0, 0.125, 60, 100}, {0.25, 0.0, 62, 80}, {0.5, 0.5, 64, 70}}));
}

TEST(ImportSmf, GivesEachSoundingChannelOfATrackItsOwnEntry) {
    // Format 0: percussion sounds first, then channel 0; a channel that only
    // changes program has no entry.
    const auto result = imported(file_of({track_of({{0, named("Band")},
                                                    {0, named("Second name")},
                                                    {0, program(0, 24)},
                                                    {0, program(3, 30)},
                                                    {0, on(9, 36, 120)},
                                                    {0, on(0, 64, 90)},
                                                    {0, on(0, 40, 90)},
                                                    {0, program(0, 25)},
                                                    {480, off(9, 36)},
                                                    {960, off(0, 64)},
                                                    {960, off(0, 40)}})},
                                         SmfFormat::SingleTrack));
    // Entries follow the order in which channels first sound, not their numbers, so channel 9
    // comes before channel 0. Channel 3 has a program but no note and gets nothing.
    ASSERT_EQ(result.tracks.size(), 2U);
    const SmfImportTrack& drums = result.tracks[0];
    // Both entries share the track's first name; the later one is ignored.
    EXPECT_EQ(drums.name, std::optional<std::string>("Band"));
    EXPECT_EQ(drums.channel, std::optional<std::uint8_t>(9));
    EXPECT_EQ(drums.program, std::nullopt);
    EXPECT_TRUE(drums.percussion);
    EXPECT_EQ(drums.notes, (std::vector<SmfImportNote>{{0.0, 0.5, 36, 120}}));
    const SmfImportTrack& guitar = result.tracks[1];
    EXPECT_EQ(guitar.name, std::optional<std::string>("Band"));
    EXPECT_EQ(guitar.channel, std::optional<std::uint8_t>(0));
    // The first program of the channel is kept, so the change to 25 does not replace 24.
    EXPECT_EQ(guitar.program, std::optional<std::uint8_t>(24));
    EXPECT_FALSE(guitar.percussion);
    // Sorted by start, then key.
    EXPECT_EQ(guitar.notes, (std::vector<SmfImportNote>{{0.0, 1.0, 40, 90}, {0.0, 1.0, 64, 90}}));
}

TEST(ImportSmf, KeepsATrackWithoutNotesAsOneEntry) {
    const auto bad_name = hex("53 74 72 FF 69 6E 67");
    // The strike on channel 2 has velocity 0 and so counts as a release. The track has no notes,
    // and its entry gets neither the channel nor the program 24. The second track has no events of
    // its own.
    const auto result = imported(file_of({track_of({{0, MetaEvent{meta_track_name, bad_name}},
                                                    {0, program(2, 24)},
                                                    {0, on(2, 60, 0)},
                                                    {10, EndOfTrackEvent{}}}),
                                          {}}));
    ASSERT_EQ(result.tracks.size(), 2U);
    // The byte FF can't occur in UTF-8, so it is replaced by EF BF BD, the replacement character,
    // and the rest of the name is kept.
    EXPECT_EQ(result.tracks[0], (SmfImportTrack{{}, "Str\xEF\xBF\xBDing", {}, {}, false}));
    EXPECT_EQ(result.tracks[1], (SmfImportTrack{}));
    // With no note in the file there is no length to lay bars over.
    EXPECT_TRUE(result.grid.bars.empty());
}

TEST(ImportSmf, TimesNotesThroughTheTempoChangesOfEveryTrack) {
    // The conductor slows down at 960; another track's tempo at the same
    // tick comes later in file order and wins; a tempo of 0 is ignored.
    const auto result = imported(file_of({
        track_of({{0, TempoEvent{500'000}}, {960, TempoEvent{1'000'000}}, {1920, TempoEvent{0}}}),
        track_of({{0, on(1, 50, 100)}, {960, TempoEvent{250'000}}, {1920, off(1, 50)}}),
    }));
    ASSERT_EQ(result.tracks.size(), 2U);
    // The first 960 ticks are two beats of 0.5 s. The next two beats take 0.25 s each because the
    // second track's tempo wins, which makes 1.5 s; the conductor's own tempo would have given 3.0
    // s.
    EXPECT_EQ(result.tracks[1].notes, (std::vector<SmfImportNote>{{0.0, 1.5, 50, 100}}));
    // The grid reports the opening tempo, whatever comes later.
    EXPECT_EQ(result.grid.bpm, 120.0);
}

TEST(ImportSmf, LaysTheBarGridOverTheMeterChanges) {
    const auto result = imported(file_of({
        track_of({{0, TimeSignatureEvent{4, 2, 24, 8}}, {960, TimeSignatureEvent{3, 2, 24, 8}}}),
        track_of({{0, on(0, 60, 100)}, {2880, off(0, 60)}}),
    }));
    // A full 4/4 bar would last 2.0 s, but the meter change at 960 cuts the first one off at 1.0
    // s. The 3/4 bars last 1.5 s each. The note ends at 3.0 s, inside the third bar, which is
    // still laid out whole to 4.0 s. The closing 4 and 4 are the opening meter.
    EXPECT_EQ(result.grid, (BeatGrid{{{1, 0.0, 1.0}, {2, 1.0, 2.5}, {3, 2.5, 4.0}}, 120.0, 4, 4}));
}

TEST(ReadSmfMeta, NormalisesTimeSignaturesAFileCannotMean) {
    const auto meta = read_smf_meta(file_of({track_of({
        {0, TimeSignatureEvent{0, 3, 24, 8}},   // numerator 0: 4/4
        {480, TimeSignatureEvent{5, 9, 24, 8}}, // exponent 9: a denominator of 128
        {960, TimeSignatureEvent{0, 0, 0, 0}},
    })}));
    ASSERT_TRUE(meta.has_value()) << meta.error().message();
    // A numerator of 0 discards the whole signature, so the first one becomes 4/4 and not 4/8. Too
    // large an exponent costs only the denominator, which stops at 128 instead of 512, and the 5
    // is kept.
    EXPECT_EQ(meta->tempo_map.meter,
              (std::vector<MeterSegment>{{0, 4, 4}, {480, 5, 128}, {960, 4, 4}}));
    EXPECT_EQ(meta->tempo_map.ppq, 480U);
}

TEST(ExtractTrackNotes, KeepsEachChannelsFirstProgramAndTheOpenNotesInSlotOrder) {
    const TrackEvents events = track_of({
        {0, program(5, 24)},
        {0, program(5, 25)},
        {10, on(5, 70, 60)},
        {20, on(5, 69, 61)},
        {20, on(4, 10, 62)},
        {30, ChannelEvent{ChannelMessageKind::Controller, 5, 120, 0}},
        {40, ChannelEvent{ChannelMessageKind::PitchBend, 5, 0, 64}},
        {50, MetaEvent{meta_text, {}}},
    });
    // The text event at 50 is the track's last tick and ends all three open notes; controller 120
    // at 30 does not close them. Channel 5 sounded first and leads, with its notes in order of
    // their starts, 70 at tick 10 before 69 at tick 20.
    EXPECT_EQ(extract_track_notes(events),
              (std::vector<TickTrack>{
                  {{{10, 50, 70, 60}, {20, 50, 69, 61}}, {}, 5, 24, false},
                  {{{20, 50, 10, 62}}, {}, 4, {}, false},
              }));
}

TEST(ImportSmf, ReadsTheWritersFileBackAsItsTicks) {
    const std::vector<SmfTrack> tracks{
        SmfTrack{"String 6", {{0, 480, 40, 100}, {480, 1440, 43, 90}}, 24, 0},
        SmfTrack{"String 5", {}, 24, 1},
        SmfTrack{"String 4", {{240, 960, 50, 127}}, {}, 2},
    };
    const std::vector<SmfControl> controls{{0, 480, 120, 0}};
    const auto bytes = export_smf({1920, 500'000, 480}, tracks, controls, {}, {});
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    const auto result = imported(*bytes);
    // Three tracks go in and four come back, because the conductor is read as a track of its own
    // without notes.
    ASSERT_EQ(result.tracks.size(), 4U);
    EXPECT_EQ(result.tracks[0], (SmfImportTrack{{}, "Tempo", {}, {}, false}));
    EXPECT_EQ(
        result.tracks[1],
        (SmfImportTrack{{{0.0, 0.5, 40, 100}, {0.5, 1.0, 43, 90}}, "String 6", 0, 24, false}));
    // The writer stored program 24 for this string, but without a note the reader drops both
    // program and channel, so a silent track does not come back complete.
    EXPECT_EQ(result.tracks[2], (SmfImportTrack{{}, "String 5", {}, {}, false}));
    EXPECT_EQ(result.tracks[3],
              (SmfImportTrack{{{0.25, 0.75, 50, 127}}, "String 4", 2, {}, false}));
    EXPECT_EQ(result.grid.bpm, 120.0);
    // No meter was written, so the bar is a default 4/4 of 2.0 s. The last note ends at tick 1440,
    // 1.5 s, and one bar covers it.
    EXPECT_EQ(result.grid.bars, (std::vector<GridBar>{{1, 0.0, 2.0}}));
}

} // namespace smf_import_test
} // namespace
