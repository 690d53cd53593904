// The one-string tie, re-pluck and choke cases: the fixture they share, and
// the four deliveries with what their published files prove, read back by
// sox and python3-mido as well as by the suite.
#include "service/acceptance/performance/cases.hpp"

#include "export_readback.hpp"
#include "json_members.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace acceptance_tie_cases_test {

using namespace acceptance_test;
using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;

constexpr StringConnection R = StringConnection::Repluck;
constexpr StringConnection T = StringConnection::Tie;
constexpr StringConnection C = StringConnection::Choke;

// Each entry of `lowest` becomes one step, in order. The steps share one shape and differ only in
// how the first string connects to the step before.
TEST(OneStringFixture, OpenLowStringStepsOfOneBeat) {
    const std::vector<StringConnection> lowest{R, T, C};
    const auto fixture = one_string_fixture(lowest, false);
    ASSERT_TRUE(fixture) << fixture.error();
    EXPECT_EQ(fixture->bpm, 240U);
    ASSERT_EQ(fixture->steps.size(), 3U);
    // Only the first string sounds, open; the other five are muted, so whatever a case counts or
    // renders comes from a single string.
    const Frets open_low{StringFret::open(), StringFret::mute(), StringFret::mute(),
                         StringFret::mute(), StringFret::mute(), StringFret::mute()};
    for (std::size_t i = 0; i < lowest.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = fixture->steps[i];
        EXPECT_EQ(step.shape, (Shape{std::nullopt, open_low, std::nullopt}));
        EXPECT_EQ(step.beats, 1U);
        EXPECT_EQ(step.intent, VoicingIntent{});
        // The given connection goes to the first string alone. The muted strings stay on re-pluck.
        EXPECT_EQ(step.performance, (Performance{lowest[i], R, R, R, R, R}));
    }
    EXPECT_EQ(fixture->draft, (Shape{std::nullopt, open_low, std::nullopt}));
    // The draft takes the shape of the steps but not their connections, which remain at the
    // default.
    EXPECT_EQ(fixture->draft_performance, Performance{});
    EXPECT_EQ(fixture->wrap_ties, (std::array<bool, 6>{}));
}

TEST(OneStringFixture, TheDocumentCheckDecides) {
    struct Case {
        const char* name;
        std::vector<StringConnection> lowest;
        bool wrap;
        bool valid;
    };
    // A tie needs something to continue. With wrap on, the first step of {T, T} continues the last
    // one; with wrap off, the first step of {T, R} has no predecessor. The reverse is refused as
    // well: a wrap tie over {R, R} leads into a first step that plucks anew.
    const Case cases[] = {
        {"wrapped tie", {T, T}, true, true},
        {"a tie with nothing before it", {T, R}, false, false},
        {"a wrap tie the first step does not take", {R, R}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fixture = one_string_fixture(c.lowest, c.wrap);
        EXPECT_EQ(fixture.has_value(), c.valid) << (fixture ? "" : fixture.error());
        if (fixture) {
            EXPECT_EQ(fixture->wrap_ties[0], c.wrap);
        }
    }
}

// Runs all four cases once into a temporary directory, then checks the returned record and the
// files separately. It needs `sox` on the path and mido installed for /usr/bin/python3.
TEST(TieCases, FourDeliveriesAndWhatTheirFilesProve) {
    const test_support::TempDir dir;
    const auto record = run_tie_cases(dir.path());
    ASSERT_TRUE(record) << record.error();

    const char* names[] = {"single-tie", "explicit-repluck", "explicit-choke",
                           "controls-only-choke"};
    // Matched by index with `names` and with the record's cases. The tie turns two steps into one
    // attack where the re-pluck has two, and the last case has a choke with no attack at all.
    const char* counts[] = {
        R"({"attacks":1,"chokes":0,"releases":1})", R"({"attacks":2,"chokes":0,"releases":2})",
        R"({"attacks":1,"chokes":1,"releases":1})", R"({"attacks":0,"chokes":1,"releases":0})"};
    const auto& cases = *member(*record, "cases").as_array();
    ASSERT_EQ(cases.size(), 4U);
    std::vector<std::string> expected_files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(*member(cases[i], "name").as_string(), names[i]);
        // The counts taken from the audio and those the case expects are both compared with the
        // same literal, so the two cannot drift together unnoticed.
        EXPECT_EQ(compact(member(cases[i], "actualAudioCounts")), counts[i]);
        EXPECT_EQ(compact(member(cases[i], "expectedCounts")), counts[i]);
        for (const char* suffix : {".lutmora", ".wav", ".mid", ".trace.json"}) {
            expected_files.push_back(std::string(names[i]) + suffix);
        }
    }
    std::ranges::sort(expected_files);
    std::vector<std::string> files = dir.entries();
    std::ranges::sort(files);
    // The whole directory is compared, 4 cases times 4 suffixes, so a leftover temporary file
    // would fail too. This has to run before read.py is written into the same directory below.
    EXPECT_EQ(files, expected_files);

    // These are MIDI status bytes on channel 0: 128 is note-off and 176 is control change. At the
    // shared tick the note-off comes first.
    EXPECT_EQ(compact(member(*record, "authoredChokeSameTickStatusOrder")), "[128,176]");
    EXPECT_GT(member(*record, "publishedRepluckTransientDifferenceRms").as_number()->as_f64(),
              1e-5);
    EXPECT_EQ(member(*record, "singleContinuousGatePcmEqual"), Value::boolean(true));
    // No attack, so no sound at all.
    EXPECT_EQ(member(cases[3], "peak").as_number()->as_f64(), 0.0);

    // Two one-beat steps at 240 BPM and the one-second tail.
    EXPECT_EQ(export_test::output_of("sox --i -s " + dir.path("single-tie.wav")), "72000\n");
    // `stat` prints its report on standard error rather than standard output.
    const std::string silent =
        export_test::output_of("sox " + dir.path("controls-only-choke.wav") + " -n stat", true);
    EXPECT_EQ(export_test::stat_value(silent, "Maximum amplitude"), 0.0);

    // MIDI messages store the time since the previous message, so the script sums them within each
    // track to print absolute ticks. Only control changes are listed.
    test_support::write_file(dir.path("read.py"), R"(import sys
import mido
midi = mido.MidiFile(sys.argv[1])
print(len(midi.tracks), midi.ticks_per_beat)
for number, track in enumerate(midi.tracks):
    tick = 0
    for message in track:
        tick += message.time
        if message.type == 'control_change':
            print(number, tick, message.channel, message.control, message.value)
)");
    // The first line is seven tracks at 32760 ticks per beat. The second is the file's single
    // control change: track 1, tick 65520 (two beats), channel 0, controller 120 (All Sound Off),
    // value 0.
    EXPECT_EQ(export_test::output_of("/usr/bin/python3 " + dir.path("read.py") + " " +
                                     dir.path("explicit-choke.mid")),
              "7 32760\n"
              "1 65520 0 120 0\n");
}

TEST(TieCases, ACaseThatCannotPublishEndsTheRun) {
    const test_support::TempDir dir;
    // The first case's WAV is already there, and exports never replace.
    test_support::write_file(dir.path("single-tie.wav"), "kept");
    const auto record = run_tie_cases(dir.path());
    ASSERT_FALSE(record);
    // The text carries the system's own message, so it depends on Linux error numbering, where 17
    // is "File exists".
    EXPECT_EQ(record.error(), "failed to persist temporary file: File exists (os error 17)");
    EXPECT_EQ(test_support::read_file(dir.path("single-tie.wav")), "kept");
    std::vector<std::string> files = dir.entries();
    std::ranges::sort(files);
    // The case's .lutmora file is written before its WAV and stays after the failure. Its MIDI and
    // trace files never appear, nor does any file of the three later cases.
    EXPECT_EQ(files, (std::vector<std::string>{"single-tie.lutmora", "single-tie.wav"}));
}

} // namespace acceptance_tie_cases_test
} // namespace
