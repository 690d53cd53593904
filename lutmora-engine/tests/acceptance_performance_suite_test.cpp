// The string-performance suite: its own directory, its cases in order with
// their failure prefixes, its receipt, and a failing matrix row that stays
// in matrix.json. The whole suite runs for real in the runner's tests.
#include "service/acceptance/performance/plan.hpp"

#include "service/acceptance/performance/cases.hpp"

#include "json_members.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace acceptance_performance_suite_test {

using namespace acceptance_test;
using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;

// What the stand-in cases did, and which of them fails.
std::vector<std::string> calls;
std::string failing_case;

template <const char* Name>
Outcome<Value> stand_in(const std::string& directory) {
    // The call is recorded before the failure is decided, so a failing case appears in the list as
    // well.
    calls.emplace_back(Name);
    if (failing_case == Name) {
        return std::unexpected(std::string(Name) + " went wrong");
    }
    // The suite has to create its directory before it calls the first case, since the cases write
    // into it.
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    // The record names the case that made it. The receipt test uses this to see which result ended
    // up under which key.
    return Value::object(json_value::Object::from_members({{"case", Value::string(Name)}}));
}

// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char matrix[] = "matrix";
constexpr char ties[] = "ties";
constexpr char loops[] = "loops";
constexpr char current[] = "current";
constexpr char order[] = "order";

// The position in the braces decides which slot a function fills, so this order must follow the
// members of PerformanceCases. A swap would show up as a wrong call order or a wrong prefix.
const PerformanceCases stand_ins{stand_in<matrix>, stand_in<ties>, stand_in<loops>,
                                 stand_in<current>, stand_in<order>};

TEST(PerformanceSuite, AnExistingPerformanceDirectoryFailsBeforeAnyCase) {
    const test_support::TempDir dir;
    std::filesystem::create_directory(dir.path("performance"));
    // The marker file shows that the refused run neither empties nor replaces a directory that it
    // did not create.
    test_support::write_file(dir.path("performance/kept"), "kept");
    calls.clear();
    failing_case.clear();
    const auto receipt = run_performance_suite(dir.path(), stand_ins);
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error(), "File exists (os error 17)");
    // The directory is claimed before any work starts, so a clash costs no rendering time.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(test_support::entries_of(dir.path("performance")), std::vector<std::string>{"kept"});
}

TEST(PerformanceSuite, TheFirstFailingCaseEndsItBehindItsPrefix) {
    struct Case {
        const char* failing;
        const char* text;
        std::vector<std::string> calls;
    };
    // Each list ends with the failing case, which shows that nothing after it is started. The last
    // case passes its message on without a prefix, unlike the other four.
    const Case cases[] = {
        {matrix, "Performance matrix: matrix went wrong", {"matrix"}},
        {ties, "Performance finite deliveries: ties went wrong", {"matrix", "ties"}},
        {loops, "Performance loops: loops went wrong", {"matrix", "ties", "loops"}},
        {current,
         "Performance isolated/unison: current went wrong",
         {"matrix", "ties", "loops", "current"}},
        {order, "order went wrong", {"matrix", "ties", "loops", "current", "order"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        const test_support::TempDir dir;
        calls.clear();
        failing_case = c.failing;
        const auto receipt = run_performance_suite(dir.path(), stand_ins);
        ASSERT_FALSE(receipt);
        EXPECT_EQ(receipt.error(), c.text);
        EXPECT_EQ(calls, c.calls);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path("performance")));
    }
}

TEST(PerformanceSuite, TheReceiptHoldsTheFiveRecordsAndIsWrittenLast) {
    const test_support::TempDir dir;
    calls.clear();
    failing_case.clear();
    const auto receipt = run_performance_suite(dir.path(), stand_ins);
    ASSERT_TRUE(receipt) << receipt.error();
    EXPECT_EQ(calls, (std::vector<std::string>{"matrix", "ties", "loops", "current", "order"}));
    // The returned value and the file must agree to the byte, in the pretty layout. A change to
    // either the layout or the content has to reach both.
    EXPECT_EQ(json_value::to_text(*receipt, json::Layout::Pretty),
              test_support::read_file(dir.path("performance/receipt.json")));
    EXPECT_EQ(test_support::entries_of(dir.path()), std::vector<std::string>{"performance"});

    std::vector<std::string> keys;
    for (const json_value::Member& m : *receipt->as_object()) {
        keys.push_back(m.name);
    }
    // The keys are compared in sequence, so this fixes their alphabetical order as well as the
    // full set. A new member in the receipt has to be added here.
    EXPECT_EQ(keys, (std::vector<std::string>{"currentAndUnison", "deviceOpened", "filesRoot",
                                              "finiteDeliveries", "liveStream", "loopProbes",
                                              "matrix", "midiControlOrder", "nativeUi", "schema",
                                              "scope", "subjectiveListening", "wavFormatChange"}));
    // The scope is the one key left out of this table. It is a longer sentence and is checked
    // below by its phrases, so its wording can change as long as those claims remain.
    const std::pair<const char*, const char*> members[] = {
        {"currentAndUnison", R"({"case":"current"})"},
        {"deviceOpened", "false"},
        {"filesRoot", R"("performance/")"},
        {"finiteDeliveries", R"({"case":"ties"})"},
        {"liveStream", "false"},
        {"loopProbes", R"({"case":"loops"})"},
        {"matrix", R"({"case":"matrix"})"},
        {"midiControlOrder", R"({"case":"order"})"},
        {"nativeUi", "false"},
        {"schema", R"("lutmora.string-performance.v1")"},
        {"subjectiveListening", "false"},
        {"wavFormatChange",
         R"("Legacy root preview evidence used PCM16 with silence trimming. Root previews now )"
         R"(use stereo float32 and complete prepared duration plus explicit release window; )"
         R"(historical WAV hashes are not reused.")"},
    };
    for (const auto& [name, text] : members) {
        SCOPED_TRACE(name);
        EXPECT_EQ(compact(member(*receipt, name)), text);
    }
    const std::string scope = *member(*receipt, "scope").as_string();
    for (const char* claim : {"offline GuitarString PCM", "applied-command traces", "schema-3",
                              "WAV and SMF delivery", "no device"}) {
        EXPECT_NE(scope.find(claim), std::string::npos) << claim;
    }
}

// The matrix as it runs, but with a choked string at 48 kHz in blocks of
// 127 that still sounds at its very end.
Outcome<TracedRender> ringing_choke(const PreparedPerformance& program, std::uint64_t frames,
                                    std::uint32_t block,
                                    std::optional<PerformanceControl> control) {
    auto render = render_with_trace(program, frames, block, control);
    // The rate and block pick one row, and the step count picks the choke program within it. The
    // tie in the same row keeps its exact zero, which the test below confirms.
    if (render && program.sample_rate == 48'000 && block == 127 && program.step_count == 3) {
        // The last sample lies far beyond the frame where silence must begin. A value of 0.25 is
        // well inside the accepted level range, so it breaks the silence after the choke and not
        // the loudness limits.
        render->pcm.back() = 0.25f;
    }
    return render;
}

// A slot takes a function of the directory alone, so this wrapper supplies the altered renderer as
// the second argument of build_matrix.
Outcome<Value> matrix_with_a_ringing_choke(const std::string& directory) {
    return build_matrix(directory, ringing_choke);
}

TEST(PerformanceSuite, AFailingMatrixRowStaysInMatrixJson) {
    const test_support::TempDir dir;
    calls.clear();
    failing_case.clear();
    PerformanceCases cases = stand_ins;
    cases.matrix = matrix_with_a_ringing_choke;
    const auto receipt = run_performance_suite(dir.path(), cases);
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error(), "Performance matrix: Actual PCM/trace law failed at 48000Hz, "
                               "block 127; retained matrix.json contains its numeric row");
    EXPECT_TRUE(calls.empty());
    // The failing run still leaves its numbers for inspection, but no receipt that could pass for
    // a finished suite.
    EXPECT_EQ(test_support::entries_of(dir.path("performance")),
              std::vector<std::string>{"matrix.json"});

    const auto kept =
        json_value::from_slice(test_support::read_file(dir.path("performance/matrix.json")));
    ASSERT_TRUE(kept);
    const auto& rows = *member(*kept, "rows").as_array();
    // Three rows at 44.1 kHz and one at 48 kHz with blocks of 1 come before the failing row, so it
    // has index 4. The matrix stops there, and the four rows after it are never added.
    ASSERT_EQ(rows.size(), 5U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(member(rows[i], "passed"), Value::boolean(i < 4));
    }
    const Value& failed = rows[4];
    EXPECT_EQ(integer(failed, "sampleRate"), 48'000U);
    EXPECT_EQ(integer(failed, "blockFrames"), 127U);
    // The peak after the choke is exactly the sample that was planted, so the row records the
    // measured value as well as the verdict.
    EXPECT_EQ(member(member(failed, "choke"), "postThreeMsPeak").as_number()->as_f64(), 0.25);
    EXPECT_EQ(
        member(member(failed, "tie"), "continuousReferenceDifferenceRms").as_number()->as_f64(),
        0.0);
}

} // namespace acceptance_performance_suite_test
} // namespace
