// The MIDI export: tempo and ticks, the string tracks' names, notes and
// chokes, its refusals, and the file read back by midi-core's import,
// python3-mido and fluidsynth.
#include <lutmora_engine/service/export/export_scope.hpp>
#include <lutmora_engine/service/export/midi/midi_export.hpp>

#include "export_readback.hpp"
#include "performance_fixtures.hpp"
#include "service/export/midi/midi_model.hpp"

#include <midi_core/files/parse/midi_parser.hpp>
#include <midi_core/files/parse/smf_import.hpp>

#include <sequencer_core/string_performance/entry/compile.hpp>

#include <base_core/file/system_error.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace export_midi_test {

using namespace performance_test;
using export_test::NewFile;
using export_test::output_of;
using export_test::stat_value;
using test_support::TempDir;
namespace files = midi_core::files;

// Frames per second of the compiled performance, as these tests read it. One quarter at 120 BPM
// lasts half a second, so it is 192,000 frames. Dividing a frame count by this rate gives seconds.
constexpr std::uint32_t midi_rate = 384'000;

// Takes the document through the same scope check as an export. A refusal is thrown, because a
// function that returns a value cannot use ASSERT; googletest reports the exception as a failure
// of the running test.
ExportInput midi_input(const Document& document) {
    ExportOptions options;
    options.format = ExportFormat::Midi;
    auto input = check_export_scope(document, options);
    if (!input) {
        throw std::runtime_error(input.error());
    }
    return std::move(*input);
}

// Two steps of E major at 120 BPM, two beats each; the second chokes the
// lowest string.
Document choked_progression() {
    // Two beats at 120 BPM are one second, so the second step starts at frame 384,000, which is
    // tick 65,520, and the music ends at tick 131,040.
    Document document = progression(2, 2, 120);
    document.steps[1] = Step{shape("E", e_major), 2, {}, {}};
    document.steps[1].performance[0] = StringConnection::Choke;
    return document;
}

// Writes the export through the file's descriptor and reads the bytes back from disk. A refusal is
// recorded as a failure and gives an empty vector, so a caller still has to check sizes before
// indexing. The file stays in the directory under the given name, where the tests with outside
// readers pick it up.
std::vector<std::uint8_t> exported(const ExportInput& input, const TempDir& dir,
                                   const std::string& name = "export.mid") {
    NewFile file(dir.path(name));
    const auto written = midi::export_midi(input, file.descriptor());
    if (!written) {
        ADD_FAILURE() << written.error();
        return {};
    }
    const std::string bytes = file.bytes();
    return {bytes.begin(), bytes.end()};
}

// An exported file and its events, which borrow from its bytes.
struct ExportedFile {
    // The events in the second member point into these bytes. Copying the struct would leave the
    // copy's events pointing at the original's buffer; moving it keeps the buffer and the events
    // valid.
    std::vector<std::uint8_t> bytes;
    files::ParsedSmf smf;
};

ExportedFile parsed_export(const ExportInput& input, const TempDir& dir) {
    // The bytes go into their final place before they are parsed, so that the events borrow from
    // the vector that is returned with them. Parsing a local vector and copying it afterwards
    // would leave the events dangling.
    ExportedFile file{exported(input, dir), {}};
    auto smf = files::parse_midi(file.bytes);
    if (!smf) {
        ADD_FAILURE() << smf.error().message();
        return file;
    }
    file.smf = std::move(*smf);
    return file;
}

// A track's events at their absolute ticks.
struct Timed {
    std::uint64_t tick;
    files::SmfEvent event;
};
// Sums the deltas, since an SMF event stores only its distance from the one before it: deltas 0, 0
// and 32,760 become ticks 0, 0 and 32,760. Copied events may still borrow from the file's bytes,
// so the result must not outlive the parsed file.
std::vector<Timed> timed(const files::TrackEvents& events) {
    std::vector<Timed> out;
    std::uint64_t tick = 0;
    for (const files::TrackEvent& event : events) {
        tick += event.delta;
        out.push_back({tick, event.event});
    }
    return out;
}

// Gives the first track-name event's text. A track without one gives an empty string, which then
// shows up as a plain mismatch in the comparison.
std::string name_of(const files::TrackEvents& events) {
    for (const files::TrackEvent& event : events) {
        if (const auto* meta = std::get_if<files::MetaEvent>(&event.event);
            meta != nullptr && meta->type == files::meta_track_name) {
            return {meta->data.begin(), meta->data.end()};
        }
    }
    return {};
}

// The value is 60,000,000 divided by the beats per minute. 110 gives 545,454.5 and goes up to
// 545,455; 70 gives 857,142.9 and goes up to 857,143; the other cases divide evenly.
TEST(MidiTempo, IsMicrosecondsPerQuarterRoundedToTheNearest) {
    struct Case {
        std::uint16_t bpm;
        std::uint32_t tempo;
    };
    const Case cases[] = {{120, 500'000}, {96, 625'000},  {30, 2'000'000},
                          {240, 250'000}, {110, 545'455}, {70, 857'143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        EXPECT_EQ(midi::tempo_of_bpm(c.bpm), c.tempo);
    }
}

// Ticks are frames × 1,000,000 × 32,760 / (rate × tempo). For 800 frames at 384,000 and tempo
// 500,000 this is 800 × 32,760 / 192,000 = 136.5, the tie that must go up. In the last case the
// factor is 4,095,000, so the low 64 bits of the count are 2^64 − 4,095,000.
TEST(MidiTicks, RoundFramesHalfUpAt32760TicksAQuarter) {
    struct Case {
        std::string name;
        std::uint64_t frames;
        std::uint32_t rate;
        std::uint32_t tempo;
        std::uint64_t ticks;
    };
    const Case cases[] = {
        {"no frames", 0, midi_rate, 500'000, 0},
        {"a quarter at 120 BPM", 192'000, midi_rate, 500'000, 32'760},
        {"a quarter at 48 kHz", 24'000, 48'000, 500'000, 32'760},
        {"136.5 ticks round up", 800, midi_rate, 500'000, 137},
        {"136.33 ticks round down", 799, midi_rate, 500'000, 136},
        {"less than half a tick", 2, midi_rate, 500'000, 0},
        // The product passes 2^64 on the way.
        {"ten hours at 120 BPM", 36'000ULL * midi_rate, midi_rate, 500'000, 2'358'720'000},
        {"the widest operands", ~0ULL, midi_rate, 0xFF'FFFF, 93'802'091'335'680'333},
        {"a count past 2^64 ticks keeps its low 64 bits", ~0ULL, 8'000, 1,
         18'446'744'073'705'456'616ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(midi::frames_to_ticks(c.frames, c.rate, c.tempo), c.ticks);
    }
}

// The index runs from the lowest string, so the printed number is 6 minus the index. The octave is
// pitch / 12 − 1: pitch 71 is 5 − 1 = 4 with remainder 11, which is B4. The pitch passed in
// already includes any capo, and black keys are spelled as sharps.
TEST(MidiTrackNames, NameTheStringAndItsSoundingOpenPitch) {
    struct Case {
        std::size_t string;
        std::uint8_t pitch;
        std::string name;
    };
    const Case cases[] = {
        {0, 40, "String 6 \u00B7 open E2 \u00B7 MIDI 40"},
        {0, 42, "String 6 \u00B7 open F#2 \u00B7 MIDI 42"},
        {5, 64, "String 1 \u00B7 open E4 \u00B7 MIDI 64"},
        {2, 24, "String 4 \u00B7 open C1 \u00B7 MIDI 24"},
        {3, 71, "String 3 \u00B7 open B4 \u00B7 MIDI 71"},
        {1, 96, "String 5 \u00B7 open C7 \u00B7 MIDI 96"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(midi::string_track_name(c.string, c.pitch), c.name);
    }
}

TEST(ExportMidi, WritesTheProjectTempoAtTheFilesDivision) {
    // One quarter at 120 BPM: 192,000 frames are 32,760 ticks.
    Document document = progression(1, 1, 120);
    const ExportInput input = midi_input(document);
    ASSERT_EQ(input.musical_frames, 192'000U);
    TempDir dir;
    const ExportedFile exported_file = parsed_export(input, dir);
    const auto& bytes = exported_file.bytes;
    // The SMF header chunk is 14 bytes long: a four-byte tag, a four-byte length and six bytes of
    // data. Its last two bytes are the division, high byte first, and 0x7FF8 is 32,760.
    ASSERT_GE(bytes.size(), 14U);
    EXPECT_EQ(bytes[12], 0x7F);
    EXPECT_EQ(bytes[13], 0xF8);
    const auto& file = exported_file.smf;
    EXPECT_EQ(file.format, files::SmfFormat::Parallel);
    // One conductor track and six string tracks. The check is fatal because the lines below index
    // into the list.
    ASSERT_EQ(file.tracks.size(), 7U);
    // Name, tempo and end of track, in that order. The tempo has delta 0, so it holds from the
    // first tick, and the end of track carries the whole length of the music as its delta.
    ASSERT_EQ(file.tracks[0].size(), 3U);
    EXPECT_EQ(name_of(file.tracks[0]), "Tempo");
    EXPECT_EQ(file.tracks[0][1], (files::TrackEvent{0, files::TempoEvent{500'000}}));
    EXPECT_EQ(file.tracks[0][2], (files::TrackEvent{32'760, files::EndOfTrackEvent{}}));
}

// A capo of 2 raises every open string by two semitones, so E2 at 40 must be named F#2 at 42, and
// B3 at 59 becomes C#4 at 61. The string numbers do not change.
TEST(ExportMidi, NamesTheTracksAfterTheSoundingOpenPitches) {
    struct Case {
        std::uint8_t capo;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0,
         {"Tempo", "String 6 \u00B7 open E2 \u00B7 MIDI 40",
          "String 5 \u00B7 open A2 \u00B7 MIDI 45", "String 4 \u00B7 open D3 \u00B7 MIDI 50",
          "String 3 \u00B7 open G3 \u00B7 MIDI 55", "String 2 \u00B7 open B3 \u00B7 MIDI 59",
          "String 1 \u00B7 open E4 \u00B7 MIDI 64"}},
        {2,
         {"Tempo", "String 6 \u00B7 open F#2 \u00B7 MIDI 42",
          "String 5 \u00B7 open B2 \u00B7 MIDI 47", "String 4 \u00B7 open E3 \u00B7 MIDI 52",
          "String 3 \u00B7 open A3 \u00B7 MIDI 57", "String 2 \u00B7 open C#4 \u00B7 MIDI 61",
          "String 1 \u00B7 open F#4 \u00B7 MIDI 66"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.capo});
        // A rest: the names hang on the instrument alone.
        Document document = progression(0, 1, 120);
        document.draft = shape("", rest);
        document.steps = {Step{shape("", rest), 1, {}, {}}};
        document.capo = c.capo;
        TempDir dir;
        const ExportedFile exported_file = parsed_export(midi_input(document), dir);
        const auto& file = exported_file.smf;
        std::vector<std::string> names;
        for (const auto& track : file.tracks) {
            names.push_back(name_of(track));
        }
        EXPECT_EQ(names, c.names);
    }
}

// Follows one choke from the compiled performance into the file: its frame is turned into a tick,
// the parsed events must hold exactly one controller at that tick, and the raw bytes must spell it
// out.
TEST(ExportMidi, SilencesAChokedStringWithAllSoundOffOnItsChannel) {
    const ExportInput input = midi_input(choked_progression());
    ASSERT_EQ(input.performance.compiled.chokes.size(), 1U);
    const std::uint64_t choke_tick =
        midi::frames_to_ticks(input.performance.compiled.chokes[0].frame, midi_rate, 500'000);
    // The choke falls on the start of the second step, two quarters in: 2 × 32,760 ticks.
    EXPECT_EQ(choke_tick, 65'520U);
    TempDir dir;
    const ExportedFile exported_file = parsed_export(input, dir);
    const auto& bytes = exported_file.bytes;
    const auto& file = exported_file.smf;
    ASSERT_EQ(file.tracks.size(), 7U);
    std::vector<Timed> controls;
    // Walks through all seven tracks, not only the choked string's, so that a controller written
    // to a wrong track is caught too.
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        for (const Timed& event : timed(file.tracks[t])) {
            const auto* channel = std::get_if<files::ChannelEvent>(&event.event);
            if (channel != nullptr && channel->kind == midi_core::ChannelMessageKind::Controller) {
                EXPECT_EQ(t, 1U) << "the lowest string's track";
                controls.push_back(event);
            }
        }
    }
    ASSERT_EQ(controls.size(), 1U);
    EXPECT_EQ(controls[0].tick, choke_tick);
    // Channel 0 is the lowest string's, and controller 120 with value 0 is All Sound Off in the
    // MIDI standard, which cuts the sound instead of letting the release ring.
    EXPECT_EQ(controls[0].event, files::SmfEvent{(files::ChannelEvent{
                                     midi_core::ChannelMessageKind::Controller, 0, 120, 0})});
    // The choke follows a note-off of the string at the same tick, so its
    // status byte is written: B0 78 00.
    const std::vector<std::uint8_t> choke{0xB0, 0x78, 0x00};
    // SMF running status lets a writer leave out a status byte equal to the previous one. A
    // note-off has a different status, so all three bytes have to appear side by side.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), choke.begin(), choke.end()), bytes.end());
}

// Frame 1,000 is tick 170.6 and frame 1,002 is tick 170.97, so both round to 171. A note with
// equal start and end would have no length, so the end is moved to 172.
TEST(ExportMidi, KeepsANoteShorterThanHalfATickOneTickLong) {
    ExportInput input = midi_input(progression(1, 1, 120));
    auto& lowest = input.performance.compiled.events[0];
    ASSERT_FALSE(lowest.empty());
    // Leaves the string a single note, so that the ticks collected below are just its note-on and
    // note-off.
    lowest = {lowest.front()};
    lowest[0].start = 1'000;
    lowest[0].end = 1'002; // a third of a tick
    TempDir dir;
    const ExportedFile exported_file = parsed_export(input, dir);
    const auto& file = exported_file.smf;
    ASSERT_EQ(file.tracks.size(), 7U);
    std::vector<std::uint64_t> note_ticks;
    for (const Timed& event : timed(file.tracks[1])) {
        // A program change is a channel event as well, so it is left out here; otherwise its tick
        // would join the two note ticks.
        if (std::holds_alternative<files::ChannelEvent>(event.event) &&
            std::get<files::ChannelEvent>(event.event).kind !=
                midi_core::ChannelMessageKind::ProgramChange) {
            note_ticks.push_back(event.tick);
        }
    }
    EXPECT_EQ(note_ticks, (std::vector<std::uint64_t>{171, 172}));
}

// Four beats and two beats of rest make six quarters, 196,560 ticks. Silent tracks must not be
// dropped or cut short: each of the seven, the conductor included, ends at the full length.
TEST(ExportMidi, WritesSixSilentStringTracksForAProgressionWithoutNotes) {
    Document document = progression(0, 4, 120);
    document.steps = {Step{shape("", rest), 4, {}, {}}, Step{shape("", rest), 2, {}, {}}};
    const ExportInput input = midi_input(document);
    ASSERT_TRUE(input.all_rest);
    TempDir dir;
    const ExportedFile exported_file = parsed_export(input, dir);
    const auto& file = exported_file.smf;
    ASSERT_EQ(file.tracks.size(), 7U);
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        SCOPED_TRACE(t);
        const auto events = timed(file.tracks[t]);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().tick, 6U * 32'760U);
        EXPECT_EQ(events.back().event, files::SmfEvent{files::EndOfTrackEvent{}});
        std::size_t notes = 0;
        for (const Timed& event : events) {
            const auto* channel = std::get_if<files::ChannelEvent>(&event.event);
            // Each channel event other than a program change adds one, so a stray controller would
            // be counted here as well as a note.
            notes +=
                channel != nullptr && channel->kind != midi_core::ChannelMessageKind::ProgramChange;
        }
        EXPECT_EQ(notes, 0U);
    }
}

// The refusals come from three depths: the projection of compiled notes to MIDI, the SMF writer
// and the operating system. In each case the caller must receive that layer's own wording, with
// nothing reworded on the way up.
TEST(ExportMidi, RefusesWithTheFailingLayersSentence) {
    TempDir dir;
    {
        ExportInput input = midi_input(progression(1, 1, 120));
        // The compiled note is altered after the scope check has passed, so the refusal has to
        // come from the export itself.
        input.performance.compiled.events[3][0].detune_cents = 0.5f;
        NewFile file(dir.path("detuned.mid"));
        const auto written = midi::export_midi(input, file.descriptor());
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), "MIDI detune needs an explicit bend-aware projection");
        // The refusal comes before the first byte is written, so no partial file is left.
        EXPECT_TRUE(file.bytes().empty());
    }
    {
        // A note past the end of the music is the writer's to refuse.
        ExportInput input = midi_input(progression(1, 1, 120));
        // The overrun is large enough to survive rounding: the end lands on tick 32,931, while the
        // music ends on tick 32,760.
        input.performance.compiled.events[3][0].end = input.musical_frames + 1'000;
        NewFile file(dir.path("long.mid"));
        const auto written = midi::export_midi(input, file.descriptor());
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(),
                  "invalid SMF export: invalid note pitch, velocity or tick interval");
    }
    {
        const ExportInput input = midi_input(progression(1, 1, 120));
        test_support::write_file(dir.path("read-only.mid"), "");
        // The file is created first because this open only reads. Writing to a read-only
        // descriptor fails with EBADF, whose system text is the expected error.
        NewFile file(dir.path("read-only.mid"), O_RDONLY);
        const auto written = midi::export_midi(input, file.descriptor());
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), base_core::system_error_text(EBADF));
    }
}

// Compares the imported file with the compiled notes in seconds, so the whole chain of frames,
// ticks, tempo and import is covered without repeating the tick formula.
TEST(ExportMidi, ReadsBackAsTheCompiledNotesInSeconds) {
    const ExportInput input = midi_input(choked_progression());
    TempDir dir;
    const auto imported = files::import_smf(exported(input, dir));
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    const auto projected = sequencer_core::midi_notes(input.performance.compiled.events);
    ASSERT_TRUE(projected.has_value());

    // The conductor, then one entry per sounding string, lowest first.
    ASSERT_FALSE(imported->tracks.empty());
    EXPECT_EQ(imported->tracks[0].name, std::optional<std::string>("Tempo"));
    EXPECT_FALSE(imported->tracks[0].channel.has_value());
    std::size_t entry = 1;
    // Rounding to a tick moves a time by at most half a tick. A quarter is 0.5 seconds and 32,760
    // ticks, so half a tick is about 7.6 microseconds.
    const double half_tick = 0.5 * 500'000.0 / (32'760.0 * 1e6);
    for (std::size_t s = 0; s < string_count; ++s) {
        SCOPED_TRACE(s);
        const auto& expected = (*projected)[s];
        // The import has entries for sounding strings only. A silent string would have none, and
        // the strings after it would be compared with the wrong entry.
        ASSERT_FALSE(expected.empty()) << "every string of E major sounds";
        ASSERT_LT(entry, imported->tracks.size());
        const files::SmfImportTrack& track = imported->tracks[entry++];
        EXPECT_EQ(track.channel, std::optional<std::uint8_t>(static_cast<std::uint8_t>(s)));
        EXPECT_EQ(track.program, std::optional<std::uint8_t>(24));
        ASSERT_EQ(track.notes.size(), expected.size());
        for (std::size_t n = 0; n < expected.size(); ++n) {
            const double start = static_cast<double>(expected[n].start) / midi_rate;
            const double end = static_cast<double>(expected[n].end) / midi_rate;
            EXPECT_NEAR(track.notes[n].start, start, half_tick);
            // The import gives a start and a duration, so the end is their sum; it is allowed a
            // full tick of error, about 15.3 microseconds.
            EXPECT_NEAR(track.notes[n].start + track.notes[n].duration, end, 2 * half_tick);
            EXPECT_EQ(track.notes[n].key, expected[n].pitch);
            EXPECT_EQ(track.notes[n].velocity, expected[n].velocity);
        }
    }
    // Six strings have been consumed by now, so this catches an extra track after the last one.
    EXPECT_EQ(entry, imported->tracks.size());
    EXPECT_EQ(imported->grid.bpm, 120.0);
    ASSERT_FALSE(imported->grid.bars.empty());
    EXPECT_EQ(imported->grid.bars.front().start, 0.0);
    // The two steps make four quarters of half a second each, which fill one bar of 2.0 seconds.
    EXPECT_EQ(imported->grid.bars.front().end, 2.0);
}

// What python3-mido reads in a file: one line per fact.
const std::string mido_reader = R"(import sys
import mido
sys.stdout.reconfigure(encoding='utf-8')
midi = mido.MidiFile(sys.argv[1], charset='utf-8')
print('type', midi.type)
print('ticks_per_beat', midi.ticks_per_beat)
print('tracks', len(midi.tracks))
for track in midi.tracks:
    tick = 0
    ons = offs = 0
    for message in track:
        tick += message.time
        if message.type == 'track_name':
            print('name', message.name)
        elif message.type == 'set_tempo':
            print('set_tempo', message.tempo, 'at', tick)
        elif message.type == 'program_change':
            print('program', message.program, 'channel', message.channel)
        elif message.type == 'control_change':
            print('control', message.control, message.value, 'channel', message.channel, 'at', tick)
        elif message.type == 'note_on' and message.velocity > 0:
            ons += 1
        elif message.type in ('note_off', 'note_on'):
            offs += 1
        elif message.type == 'end_of_track':
            print('end', tick, 'notes', ons, offs)
)";

// Builds the exact text the reader script has to print and compares it as a whole, so an extra,
// absent or reordered fact fails the test.
TEST(ExportMidi, ReadsBackInPythonMido) {
    const ExportInput input = midi_input(choked_progression());
    TempDir dir;
    const auto bytes = exported(input, dir, "choked.mid");
    test_support::write_file(dir.path("read.py"), mido_reader);

    std::ostringstream expected;
    expected << "type 1\nticks_per_beat 32760\ntracks 7\nname Tempo\nset_tempo 500000 at 0\n"
             << "end 131040 notes 0 0\n";
    const OpenPitches open = input.document.sounding_open_pitches();
    for (std::size_t s = 0; s < string_count; ++s) {
        // The expected count comes from the compiled events. It is printed twice because the
        // script counts note-ons and note-offs separately, and each note needs both.
        const std::size_t notes = input.performance.compiled.events[s].size();
        expected << "name " << midi::string_track_name(s, open[s]) << "\n"
                 << "program 24 channel " << s << "\n";
        // The script prints facts in event order, so the choke belongs after the program line and
        // before the end line, and only on the lowest string's track.
        if (s == 0) {
            expected << "control 120 0 channel 0 at 65520\n";
        }
        expected << "end 131040 notes " << notes << " " << notes << "\n";
    }
    EXPECT_EQ(
        output_of("/usr/bin/python3 " + dir.path("read.py") + " " + dir.path("choked.mid"), true),
        expected.str());
    // The lowest string is choked instead of struck again; the others ring.
    EXPECT_EQ(input.performance.compiled.events[0].size(), 1U);
    EXPECT_EQ(input.performance.compiled.events[1].size(), 2U);
}

TEST(ExportMidi, RendersThroughFluidsynthToSound) {
    // Four steps at 120 BPM, eight seconds of music.
    Document document = progression(4, 4, 120);
    const ExportInput input = midi_input(document);
    TempDir dir;
    // The returned bytes are not needed, only the file on disk. A refused export is still reported
    // from inside the helper.
    exported(input, dir, "song.mid");
    const std::string wav = dir.path("song.wav");
    output_of("fluidsynth -ni -F " + wav + " -r 48000 /usr/share/sounds/sf2/FluidR3_GM.sf2 " +
              dir.path("song.mid"));
    // The leading zero turns empty output into 0, which fails the comparison below instead of
    // making stod throw. It does not change a real duration: "08.5" still reads as 8.5.
    const double seconds = std::stod("0" + output_of("sox --i -D " + wav));
    // A lower bound only, since the last notes may ring on after the eight seconds of music.
    EXPECT_GE(seconds, 8.0);
    const std::string stat = output_of("sox " + wav + " -n stat", true);
    // The minimum is a negative number, so it is negated; the larger of the two is the peak,
    // whichever side it lies on.
    const double peak =
        std::max(stat_value(stat, "Maximum amplitude"), -stat_value(stat, "Minimum amplitude"));
    EXPECT_GT(peak, 0.05);
    // A single click could reach the peak above, but the RMS needs sound over much of the length.
    // The run of spaces in the label matches sox's own column layout.
    EXPECT_GT(stat_value(stat, "RMS     amplitude"), 0.005);
}

} // namespace export_midi_test
} // namespace
