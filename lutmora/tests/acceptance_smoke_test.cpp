// The headless acceptance run through the program itself: what it prints,
// what it leaves in the output directory (read back by sox for the audio),
// and the output directories it refuses without writing anything.
#include "program_run.hpp"

#include <lutmora_engine/infra/json/value.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {
namespace acceptance_smoke_test {

using namespace program_test;
using lutmora_engine::json_value::Value;
using test_support::TempDir;

namespace json = lutmora_engine::json;
namespace json_value = lutmora_engine::json_value;

// This is all a refused run may write to standard error, newline included. The tests compare for
// equality, so an extra line of diagnostics fails them just as a changed wording does.
constexpr std::string_view refusal =
    "Lutmora acceptance smoke: Evidence output must be an existing empty directory\n";

// What a shell command prints on its standard output.
std::string output_of(const std::string& command) {
    std::string out;
    // Standard error is dropped and the exit status is not looked at, so a command that cannot
    // run, such as a sox that is not installed, gives an empty string, and the caller's comparison
    // with the expected text fails.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[512];
    // fgets stops after a newline or after 511 characters, so a longer line arrives in pieces that
    // the append joins again. The newline is kept, which is why the expected texts end in one, as
    // "48000\n" does.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    ::pclose(pipe);
    return out;
}

// `object` must be a JSON object. The reference refers to the parsed document, so that document
// has to outlive it, as `report` does in the test below.
const Value& member(const Value& object, std::string_view name) {
    const Value* found = object.as_object()->find(name);
    if (found == nullptr) {
        // Throwing spares the callers a null check and lets the calls nest. GoogleTest by default
        // reports the exception as a failure of the running test, with the missing name in its
        // message.
        throw std::runtime_error("no member " + std::string(name));
    }
    return *found;
}

// The member has to be a number that reads as an unsigned integer. Measurements with a fraction
// are read through as_f64 instead.
std::uint64_t integer(const Value& object, std::string_view name) {
    return *member(object, name).as_number()->as_u64();
}

// A JSON string keeps its quotes in this form, so one comparison covers type and value: the
// expected text for the name strum is "\"strum\"", quotes included.
std::string compact(const Value& value) {
    return json_value::to_text(value, json::Layout::Compact);
}

// Names of one level only, in a set so that the order of listing does not matter. A subdirectory
// counts as one name, and hidden entries such as ".x" are included.
std::set<std::string> files_in(const std::string& directory) {
    const auto entries = test_support::entries_of(directory);
    return {entries.begin(), entries.end()};
}

// One run into a fresh directory serves all the checks: the printed line, the files, then the
// report's figures against what is on disk. The refused second run comes last because it needs the
// directory the first one filled.
TEST(AcceptanceSmoke, AnEmptyDirectoryEndsWithTheReportOnOneLine) {
    const TempDir dir;
    const ProgramRun run = run_program({"--acceptance-smoke", "--output-dir", dir.path()});
    // Asserted, since nothing below can be read after a failed run. The program's own error text
    // becomes the failure message.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A single newline that is also the last character means a single line. The ending is asserted
    // because the parse below cuts off exactly that one character.
    ASSERT_TRUE(run.out.ends_with("\n"));
    EXPECT_EQ(std::ranges::count(run.out, '\n'), 1);

    // The whole set is compared, so an unexpected file fails as surely as a missing one, and an
    // artifact added to the run has to be added here. What lies inside the three subdirectories is
    // covered by the budget count and the receipts further down.
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"progression.lutmora",
                                                           "extended-harmony.lutmora",
                                                           "strum.wav",
                                                           "strum.trace.json",
                                                           "arpeggio.wav",
                                                           "arpeggio.trace.json",
                                                           "extended-harmony.wav",
                                                           "extended-harmony.trace.json",
                                                           "guitar-pcm.json",
                                                           "physical-guitar-pcm.json",
                                                           "musical-constraints.json",
                                                           "open-d.lutmora",
                                                           "pinned-open-drone.lutmora",
                                                           "pinned-open-drone.wav",
                                                           "pinned-open-drone.trace.json",
                                                           "rootless-personal-shape.lutmora",
                                                           "rootless.wav",
                                                           "rootless.trace.json",
                                                           "custom-absolute-tuning.lutmora",
                                                           "custom-absolute-tuning.wav",
                                                           "custom-absolute-tuning.trace.json",
                                                           "phrase.json",
                                                           "phrase-before.lutmora",
                                                           "phrase-after.lutmora",
                                                           "phrase-after.wav",
                                                           "phrase-after.trace.json",
                                                           "composition",
                                                           "string-context",
                                                           "performance",
                                                           "report.json"}));

    // report.json is the same document, pretty and without a final newline.
    const std::string text = test_support::read_file(dir.path("report.json"));
    // The layout is pinned on the literal text here. The comparison with to_text below only shows
    // that the file agrees with the library's writer, whatever layout that writer has.
    ASSERT_TRUE(text.starts_with("{\n  \"artifactBudget\": {\n"));
    ASSERT_TRUE(text.ends_with("\n}"));
    const auto report = json_value::from_slice(text);
    ASSERT_TRUE(report);
    const auto printed = json_value::from_slice(run.out.substr(0, run.out.size() - 1));
    ASSERT_TRUE(printed);
    EXPECT_EQ(*printed, *report);
    // Printing the parsed file again must give both originals byte for byte, so a number spelled
    // differently in either of them would fail here even though the values compare equal.
    EXPECT_EQ(compact(*report) + "\n", run.out);
    EXPECT_EQ(json_value::to_text(*report, json::Layout::Pretty), text);

    // Exactly these members, in this order.
    std::vector<std::string> keys;
    for (const json_value::Member& m : *report->as_object()) {
        keys.push_back(m.name);
    }
    // The expected names are in alphabetical order. Comparing vectors rather than sets makes the
    // position of each name count as well as its presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"artifactBudget",
                                              "auditoryAcceptance",
                                              "basicCandidates",
                                              "candidatePipeline",
                                              "composition",
                                              "compositionFile",
                                              "defaultSearchMaxFret",
                                              "extendedCandidates",
                                              "extendedHarmonyPeak",
                                              "extendedHarmonyRender",
                                              "extendedHarmonyShapes",
                                              "guitarPcm",
                                              "guitarPcmFile",
                                              "harmonicTargetCount",
                                              "healthy",
                                              "musicalConstraints",
                                              "musicalConstraintsFile",
                                              "openDTuningAllOpen",
                                              "phrase",
                                              "phraseFile",
                                              "physicalGuitarPcm",
                                              "physicalGuitarPcmFile",
                                              "physicalStrings",
                                              "physicalStringsFile",
                                              "projectRoundtrip",
                                              "renders",
                                              "schema",
                                              "scope",
                                              "stringPerformance",
                                              "stringPerformanceFile",
                                              "version"}));

    EXPECT_EQ(compact(member(*report, "schema")), "\"lutmora.acceptance-smoke.v1\"");
    // This is a literal, so when the version in the report changes, this line has to change with
    // it.
    EXPECT_EQ(compact(member(*report, "version")), "\"0.2.2\"");
    EXPECT_EQ(integer(*report, "harmonicTargetCount"), 972U);
    EXPECT_EQ(integer(*report, "defaultSearchMaxFret"), 24U);
    EXPECT_EQ(member(*report, "healthy"), Value::boolean(true));
    EXPECT_EQ(member(*report, "projectRoundtrip"), Value::boolean(true));
    // False even in a healthy run: this flag must not simply follow `healthy`.
    EXPECT_EQ(member(*report, "auditoryAcceptance"), Value::boolean(false));
    EXPECT_EQ((report->as_object()->end() - 1)->name, "version");

    // The budget counted every file but the report itself, the suites'
    // subdirectories included.
    const Value& budget = member(*report, "artifactBudget");
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        // Directories are walked but not counted. The report is left out by its full path, so a
        // file of the same name inside a subdirectory would still count.
        if (entry.is_regular_file() && entry.path() != dir.path("report.json")) {
            ++files;
            bytes += entry.file_size();
        }
    }
    EXPECT_EQ(integer(budget, "filesBeforeFinalReport"), files);
    EXPECT_EQ(integer(budget, "bytesBeforeFinalReport"), bytes);
    // One file and 1 MiB (1024 × 1024 bytes) are held back, matching the single report.json that
    // the counts above leave out.
    EXPECT_EQ(integer(budget, "reservedFiles"), 1U);
    EXPECT_EQ(integer(budget, "reservedBytes"), 1'048'576U);

    // Each suite's receipt is the file it wrote, named beside it.
    struct Receipt {
        // Also the stem of a second key: "phrase" with "File" appended gives "phraseFile", which
        // holds the path.
        const char* member;
        // Relative to the output directory and spelled exactly as in the report, since it is used
        // both to open the file and as the expected value.
        const char* file;
    };
    for (const Receipt& receipt :
         {Receipt{"guitarPcm", "guitar-pcm.json"},
          Receipt{"physicalGuitarPcm", "physical-guitar-pcm.json"},
          Receipt{"musicalConstraints", "musical-constraints.json"},
          Receipt{"phrase", "phrase.json"}, Receipt{"composition", "composition/receipt.json"},
          Receipt{"physicalStrings", "string-context/receipt.json"},
          Receipt{"stringPerformance", "performance/receipt.json"}}) {
        SCOPED_TRACE(receipt.member);
        const auto written =
            json_value::from_slice(test_support::read_file(dir.path(receipt.file)));
        ASSERT_TRUE(written);
        // Parsed values are compared, so the layout of the receipt file plays no part.
        EXPECT_EQ(member(*report, receipt.member), *written);
        EXPECT_EQ(compact(member(*report, std::string(receipt.member) + "File")),
                  "\"" + std::string(receipt.file) + "\"");
    }
    EXPECT_EQ(integer(member(*report, "physicalGuitarPcm"), "caseCount"), 81U);
    EXPECT_EQ(integer(budget, "maxFiles"), 256U);
    // The run leaves about 42 MB: well inside the budget's 256 MiB, with
    // room for the budget's own check to mean something.
    EXPECT_LT(bytes, 268'435'456U / 4);

    // The older pooled guitar: 27 cases from 44.1 kHz on, two differently
    // seeded strings unlike, a repeated pick louder than the tail it cuts.
    const Value& guitar = member(*report, "guitarPcm");
    const auto& cases = *member(guitar, "pitchMeasurements").as_array();
    // Asserted before front() is called, which needs an array that is not empty.
    ASSERT_EQ(cases.size(), 27U);
    EXPECT_EQ(integer(cases.front(), "rate"), 44'100U);
    // The absolute value matters: a correlation near -1 would be the same wave turned upside down,
    // as alike as one near +1.
    EXPECT_LT(std::abs(member(guitar, "unisonExcitationCorrelation").as_number()->as_f64()), 0.9);
    EXPECT_GT(member(guitar, "repluckRmsRatio").as_number()->as_f64(), 1.0);
    // Exact equality is fine for this limit, because 5.0 has an exact binary representation.
    EXPECT_EQ(member(guitar, "maxAllowedPitchCents").as_number()->as_f64(), 5.0);

    // The string context: four deliveries of one beat and the tail, six
    // differences, and WAVs sox reads as 60,000 frames at 48 kHz.
    const Value& strings = member(*report, "physicalStrings");
    const auto& fixtures = *member(strings, "fixtures").as_array();
    ASSERT_EQ(fixtures.size(), 4U);
    for (const Value& fixture : fixtures) {
        const std::string name = *member(fixture, "name").as_string();
        SCOPED_TRACE(name);
        // At 48 kHz the 60,000 frames last 1.25 s: 12,000 frames or 0.25 s of music, then 48,000
        // frames or one second of tail.
        EXPECT_EQ(integer(fixture, "deliveryFrames"), 60'000U);
        EXPECT_EQ(integer(fixture, "musicalFrames"), 12'000U);
        const std::string wav = dir.path("string-context/" + name + ".wav");
        // sox reads the file with a WAV reader of its own, so this checks the header as another
        // program sees it and not only the figures the report gives.
        EXPECT_EQ(output_of("sox --i -s " + wav), "60000\n");
        EXPECT_EQ(output_of("sox --i -r " + wav), "48000\n");
    }
    // Six is the number of pairs among four deliveries: 4 × 3 / 2.
    EXPECT_EQ(member(strings, "sameMidiSegmentDifferences").as_array()->size(), 6U);
    EXPECT_EQ(member(*report, "openDTuningAllOpen"), Value::boolean(true));

    // Four candidate records per fixture; the extended shapes all realized.
    EXPECT_EQ(member(*report, "basicCandidates").as_array()->size(), 4U);
    EXPECT_EQ(member(*report, "extendedCandidates").as_array()->size(), 4U);
    const auto& shapes = *member(*report, "extendedHarmonyShapes").as_array();
    // Asserted because the loop indexes `extended`, which has four entries, by the size of
    // `shapes`.
    ASSERT_EQ(shapes.size(), 4U);
    const char* extended[] = {"\"Cmaj9\"", "\"G13\"", "\"Am11\"", "\"Fmaj9#11\""};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(compact(member(shapes[i], "chord")), extended[i]);
        EXPECT_EQ(member(shapes[i], "frets").as_array()->size(), 6U);
    }

    // Every render: its music and 500 ms; the WAV holds exactly those frames.
    const auto& renders = *member(*report, "renders").as_array();
    ASSERT_EQ(renders.size(), 2U);
    EXPECT_EQ(compact(member(renders[0], "name")), "\"strum\"");
    EXPECT_EQ(compact(member(renders[1], "name")), "\"arpeggio\"");
    const Value& extended_render = member(*report, "extendedHarmonyRender");
    // The peak stands twice in the report, on its own and inside the render, and the two must be
    // equal.
    EXPECT_EQ(member(*report, "extendedHarmonyPeak"), member(extended_render, "peak"));
    // The extended render is not part of the `renders` array, so it is joined to the other two
    // here. Pointers avoid copying the values.
    for (const Value* render : {&renders[0], &renders[1], &extended_render}) {
        // The name is also the stem of the render's WAV and trace files.
        const std::string name = *member(*render, "name").as_string();
        SCOPED_TRACE(name);
        const std::uint64_t frames = integer(*render, "frames");
        // 500 ms at 48 kHz is 24,000 frames.
        EXPECT_EQ(frames, integer(*render, "sequenceFrames") + 24'000);
        // A frame is two channels of 4-byte floats, 8 bytes, after 68 bytes of header: 100,000
        // frames would make 800,068 bytes. The exact size rules out both a cut-off file and
        // anything appended.
        EXPECT_EQ(std::filesystem::file_size(dir.path(name + ".wav")), 68 + 8 * frames);
        const auto trace =
            json_value::from_slice(test_support::read_file(dir.path(name + ".trace.json")));
        ASSERT_TRUE(trace);
        EXPECT_EQ(integer(*trace, "frames"), frames);
    }

    // sox reads strum.wav as the render describes it.
    const std::string strum = dir.path("strum.wav");
    EXPECT_EQ(output_of("sox --i -r " + strum), "48000\n");
    EXPECT_EQ(output_of("sox --i -c " + strum), "2\n");
    EXPECT_EQ(output_of("sox --i -b " + strum), "32\n");
    // The 32 bits checked above would fit integer samples too, so the encoding is asked for
    // separately.
    EXPECT_EQ(output_of("sox --i -e " + strum), "Floating Point PCM\n");
    // sox counts samples per channel, that is frames, so the two channels do not double the
    // figure.
    EXPECT_EQ(output_of("sox --i -s " + strum),
              std::to_string(integer(renders[0], "frames")) + "\n");

    // A second run into the filled directory is refused and changes nothing.
    const auto before = files_in(dir.path());
    const ProgramRun again = run_program({"--acceptance-smoke", "--output-dir", dir.path()});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, refusal);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(files_in(dir.path()), before);
    // The listing compares names only and would not notice a rewritten file, so the report's text
    // is compared with what the first run left.
    EXPECT_EQ(test_support::read_file(dir.path("report.json")), text);
}

// Three paths that are not an existing empty directory, each in its own way. All must end with the
// same message, status 1 and nothing on standard output.
TEST(AcceptanceSmoke, RefusesAMissingPathAFileAndAHiddenEntry) {
    const TempDir dir;
    test_support::write_file(dir.path("file"), "");
    std::filesystem::create_directory(dir.path("hidden"));
    // A plain listing would show this directory as empty, yet the dot file has to make it count as
    // filled.
    test_support::write_file(dir.path("hidden/.x"), "");
    // "missing" is the one name not created above.
    for (const std::string name : {"missing", "file", "hidden"}) {
        SCOPED_TRACE(name);
        const ProgramRun run = run_program({"--acceptance-smoke", "--output-dir", dir.path(name)});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, refusal);
        EXPECT_EQ(run.out, "");
    }
    // "missing" is absent from the set, so the refused run did not create the directory it was
    // given.
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"file", "hidden"}));
    EXPECT_EQ(files_in(dir.path("hidden")), std::set<std::string>{".x"});
    // Still empty, so the path that names a file was not written to either.
    EXPECT_EQ(test_support::read_file(dir.path("file")), "");
}

} // namespace acceptance_smoke_test
} // namespace
