// One performance case delivered through the product's exports and held
// against its own render: the project's schema, the receipt, and the
// refusals of a case whose files or counts are not what it expects.
#include "service/acceptance/performance/cases.hpp"
#include "service/acceptance/performance/delivery.hpp"

#include "json_members.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {
namespace acceptance_performance_delivery_test {

using namespace acceptance_test;
using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;

// The first step plucks and the second holds the same note on, so two beats give one attack and
// one release. That is the {1, 1, 0} expected below.
constexpr std::array tied{StringConnection::Repluck, StringConnection::Tie};

// Only the style is set here. The remaining defaults show up in the receipt of the tied delivery:
// scope Progression, one repeat, 4 current beats and 48 kHz.
ExportOptions together() {
    ExportOptions options;
    options.style = PlayingStyle::Together;
    return options;
}

// A helper that returns a value cannot use ASSERT, which needs a void function, so a failed
// fixture is reported through EXPECT. Each call builds a new document, and tests share none.
Document tied_fixture() {
    auto fixture = one_string_fixture(tied, false);
    EXPECT_TRUE(fixture) << fixture.error();
    return *fixture;
}

TEST(SavedSchema, OnlyTheIntegerThreeCounts) {
    struct Case {
        const char* text;
        const char* failure; // empty: accepted
    };
    // The near misses each break one condition: a string instead of a number, another integer, a
    // fraction, another key, and an array where an object is needed. The extra "steps" key in the
    // accepted text shows that other members are allowed.
    const Case cases[] = {
        {R"({"schema": 3, "steps": []})", ""},
        {R"({"schema": "3"})", "Performance project was not saved as schema3"},
        {R"({"schema": 2})", "Performance project was not saved as schema3"},
        {R"({"schema": 3.5})", "Performance project was not saved as schema3"},
        {R"({"version": 3})", "Performance project was not saved as schema3"},
        {R"([3])", "Performance project was not saved as schema3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto checked = check_saved_schema(c.text);
        // Success is turned into an empty string, so one comparison covers both the accepted and
        // the refused rows.
        EXPECT_EQ(checked ? std::string() : checked.error(), c.failure);
    }
    // Text that is no JSON gives the parser's own sentence.
    const auto broken = check_saved_schema("{\"schema\": ");
    ASSERT_FALSE(broken);
    // Broken text must stay distinguishable from a readable project with the wrong schema, so the
    // schema sentence must not be used for it. The parser's exact wording is left open.
    EXPECT_NE(broken.error(), "Performance project was not saved as schema3");
}

TEST(PerformanceRoundtrip, SavesReopensAndNamesTheFile) {
    const test_support::TempDir dir;
    const auto saved = check_performance_roundtrip(dir.path(), "case", tied_fixture());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, "case.lutmora");
    // The saved project is the only entry, so reopening it leaves no second copy or helper file
    // behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"case.lutmora"});
    // A directory that is not there gives the save's sentence.
    EXPECT_FALSE(check_performance_roundtrip(dir.path("missing"), "case", tied_fixture()));
}

TEST(DeliverPerformance, ATiedGateDeliveredAsItRenders) {
    const test_support::TempDir dir;
    // The expected counts are given as attacks, releases, chokes. The receipt prints its keys in
    // alphabetical order, with chokes in the middle, so the two orders must not be mixed up when a
    // case is added.
    const auto delivered =
        deliver_performance(dir.path(), "tied", tied_fixture(), together(), {1, 1, 0});
    ASSERT_TRUE(delivered) << delivered.error();
    std::vector<std::string> files = dir.entries();
    std::ranges::sort(files);
    EXPECT_EQ(files, (std::vector<std::string>{"tied.lutmora", "tied.mid", "tied.trace.json",
                                               "tied.wav"}));
    // Two beats at 240 BPM and the one-second tail.
    EXPECT_EQ(delivered->wav.frames(), 72'000U);
    // The samples are compared for exact equality with no tolerance. The delivered WAV has to hold
    // the very values that the traced render produced.
    EXPECT_EQ(delivered->render.pcm, delivered->wav.pcm);
    EXPECT_EQ(delivered->midi.ppq, 32'760U);
    // A minute has 60,000,000 microseconds, and divided by 240 beats that gives 250,000 per
    // quarter note.
    EXPECT_EQ(delivered->midi.tempo_us_per_quarter, 250'000U);

    const auto& receipt = delivered->receipt;
    EXPECT_EQ(compact(member(receipt, "actualAudioCounts")),
              R"({"attacks":1,"chokes":0,"releases":1})");
    // Both members are compared as whole values, so a count missing from one side fails as well as
    // a different number.
    EXPECT_EQ(member(receipt, "expectedCounts"), member(receipt, "actualAudioCounts"));
    EXPECT_EQ(compact(member(receipt, "files")),
              R"({"actualTrace":"tied.trace.json","midi":"tied.mid","project":"tied.lutmora",)"
              R"("wav":"tied.wav"})");
    EXPECT_EQ(compact(member(receipt, "request")),
              R"({"currentBeats":4,"entry":"Strict","repeats":1,"scope":"Progression",)"
              R"("style":"Together"})");
    // Two beats at 240 BPM last 0.5 s, which is 24,000 frames at 48 kHz. The render adds the tail
    // of 48,000 frames and reaches 72,000. The durations below repeat this in seconds: MIDI covers
    // the 0.5 s of music and the WAV all 1.5 s.
    EXPECT_EQ(integer(receipt, "musicFrames"), 24'000U);
    EXPECT_EQ(integer(receipt, "renderedFrames"), 72'000U);
    EXPECT_EQ(integer(receipt, "sampleRate"), 48'000U);
    EXPECT_EQ(integer(receipt, "projectSchema"), 3U);
    EXPECT_EQ(compact(member(receipt, "musicDurationSeconds")), "0.5");
    EXPECT_EQ(compact(member(receipt, "midiDurationSeconds")), "0.5");
    EXPECT_EQ(compact(member(receipt, "wavDurationSeconds")), "1.5");
    EXPECT_EQ(compact(member(member(receipt, "sourceContext"), "toneBits")),
              "[1060655596,1050253722,1083179008,1059481190,1043878380,1121714176,1065353216,0]");
    EXPECT_EQ(compact(member(member(receipt, "sourceContext"), "baseOpenMidi")),
              "[40,45,50,55,59,64]");
    EXPECT_EQ(integer(member(receipt, "wavMetadata"), "rendered_frames"), 72'000U);
    EXPECT_EQ(*member(member(receipt, "midiMetadata"), "format").as_string(), "Midi");
    // The level is held between bounds and not to an exact figure: above 1e-6 it is not silence,
    // and below 0.98 it stays short of full scale.
    const double peak = member(receipt, "peak").as_number()->as_f64();
    EXPECT_GT(peak, 1e-6);
    EXPECT_LT(peak, 0.98);
    EXPECT_GT(member(receipt, "rms").as_number()->as_f64(), 0.0);
    for (const char* flag : {"actualAudioToMidiEventsAndOrderVerified", "completeReleaseSilent",
                             "wavMatchesSharedRendererExactly"}) {
        EXPECT_EQ(member(receipt, flag), Value::boolean(true)) << flag;
    }
}

TEST(DeliverPerformance, TheCurrentScopeEntersFresh) {
    const test_support::TempDir dir;
    ExportOptions options = together();
    // The entry is never set in the options. Choosing this scope is what turns "Strict" in the
    // request into "Fresh".
    options.scope = ExportScope::Current;
    options.current_beats = 1;
    options.repeats = 2;
    // The fixture ties its second step, yet two attacks and two releases are expected. Each of the
    // two one-beat repeats starts and ends a note of its own.
    const auto delivered =
        deliver_performance(dir.path(), "draft", tied_fixture(), options, {2, 2, 0});
    ASSERT_TRUE(delivered) << delivered.error();
    EXPECT_EQ(compact(member(delivered->receipt, "request")),
              R"({"currentBeats":1,"entry":"Fresh","repeats":2,"scope":"Current",)"
              R"("style":"Together"})");
}

// The file lists document the order of work. The project is saved first, then the MIDI and WAV are
// exported, and the trace is written last, so the point of failure decides what is left. Nothing
// is removed after a refusal.
TEST(DeliverPerformance, RefusalsKeepWhatWasWritten) {
    struct Case {
        const char* name;
        std::size_t steps; // of one replucked beat each
        std::uint16_t bpm;
        std::uint32_t sample_rate;
        ExpectedCounts expected;
        const char* failure;
        std::vector<std::string> files;
    };
    // In the first row two replucked beats really give {2, 2, 0}, and asking for {1, 1, 0} fails
    // only after all four files exist. In the last row ten beats at 30 BPM take 20 s and the tail
    // makes 21 s, so the exports succeed but no trace is written.
    const Case cases[] = {
        {"the trace shows another count",
         2,
         240,
         48'000,
         {1, 1, 0},
         "Actual applied command counts differ from the independent finite case expectation",
         {"case.lutmora", "case.mid", "case.trace.json", "case.wav"}},
        {"options the exports refuse",
         2,
         240,
         1'000,
         {2, 2, 0},
         "Export options exceed their supported bounds",
         {"case.lutmora"}},
        // Ten beats at 30 BPM and the one-second tail: past 20 s.
        {"a render past its bound",
         10,
         30,
         48'000,
         {10, 10, 0},
         "Performance render exceeds bounded duration/block size",
         {"case.lutmora", "case.mid", "case.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempDir dir;
        // The fixture has to succeed for every row, so the refusal under test comes from the
        // delivery. The tempo is changed afterwards on the finished document.
        auto document = one_string_fixture(std::vector(c.steps, StringConnection::Repluck), false);
        ASSERT_TRUE(document) << document.error();
        document->bpm = c.bpm;
        ExportOptions options = together();
        options.sample_rate = c.sample_rate;
        const auto delivered =
            deliver_performance(dir.path(), "case", *document, options, c.expected);
        ASSERT_FALSE(delivered);
        EXPECT_EQ(delivered.error(), c.failure);
        std::vector<std::string> files = dir.entries();
        // The expected lists are in alphabetical order, so the directory entries are sorted before
        // they are compared.
        std::ranges::sort(files);
        EXPECT_EQ(files, c.files);
    }
}

TEST(DeliverPerformance, ANameIsDeliveredOnce) {
    const test_support::TempDir dir;
    ASSERT_TRUE(deliver_performance(dir.path(), "once", tied_fixture(), together(), {1, 1, 0}));
    // The bytes are kept before the second attempt, because the mere presence of the file
    // afterwards could not show whether it had been rewritten.
    const std::string midi = test_support::read_file(dir.path("once.mid"));
    const auto again =
        deliver_performance(dir.path(), "once", tied_fixture(), together(), {1, 1, 0});
    ASSERT_FALSE(again);
    // Error 17 is the system's code for a file that already exists. A second delivery under the
    // same name is therefore an error and never an overwrite, even with identical content.
    EXPECT_EQ(again.error(), "failed to persist temporary file: File exists (os error 17)");
    // The export that would replace the WAV is refused; the MIDI is not
    // written again.
    EXPECT_EQ(test_support::read_file(dir.path("once.mid")), midi);
    // Project, MIDI, WAV and trace make four. A temporary file left by the refused export would be
    // a fifth.
    EXPECT_EQ(dir.entries().size(), 4U);
}

} // namespace acceptance_performance_delivery_test
} // namespace
