// The acceptance runner's own steps: the output directory it accepts, the
// report's one-MiB bound, the budgets around report.json and what a failure
// leaves behind. The whole run is checked end to end through the program.
#include <lutmora_engine/service/acceptance/runner/suite.hpp>

#include "service/acceptance/runner/steps.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace acceptance_runner_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using test_support::TempDir;

// Folds both results into one string, so a single comparison checks success or the exact refusal,
// and a mismatch prints the text.
std::string outcome(const Outcome<json_value::Value>& report) {
    return report ? "ok" : report.error();
}

TEST(AcceptanceRunner, RefusesAnythingButAnExistingEmptyDirectory) {
    const TempDir dir;
    test_support::write_file(dir.path("file"), "");
    // A dot file alone makes a directory non-empty, and so does an empty subdirectory: entries of
    // either kind count, not just visible files.
    std::filesystem::create_directory(dir.path("hidden"));
    test_support::write_file(dir.path("hidden/.x"), "");
    std::filesystem::create_directory(dir.path("subdirectory"));
    std::filesystem::create_directory(dir.path("subdirectory/empty"));
    // The link's target does not exist, so following it finds no directory, just as with a plain
    // missing name.
    std::filesystem::create_symlink("missing", dir.path("dangling"));
    const std::string cases[] = {"missing", "file", "hidden", "subdirectory", "dangling", ""};
    const auto before = test_support::entries_of(dir.path());
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        const std::string path = name.empty() ? std::string() : dir.path(name);
        EXPECT_EQ(outcome(run_acceptance_smoke(path)),
                  "Evidence output must be an existing empty directory");
    }
    // Nothing was written anywhere.
    EXPECT_EQ(test_support::entries_of(dir.path()), before);
    EXPECT_EQ(test_support::entries_of(dir.path("hidden")), std::vector<std::string>{".x"});
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("subdirectory/empty")));
}

TEST(AcceptanceRunner, ALinkToAnEmptyDirectoryCounts) {
    const TempDir dir;
    std::filesystem::create_directory(dir.path("out"));
    std::filesystem::create_directory_symlink("out", dir.path("link"));
    // A table with this one step ends right after the check, so the accepted case is tested
    // without running the whole suite.
    const SmokeStepRow only_the_check[] = {{"output directory", check_output_directory}};
    EXPECT_EQ(outcome(run_smoke_steps(dir.path("link"), only_the_check)), "ok");
}

TEST(AcceptanceRunner, AnUnlistableDirectoryGivesTheSystemsText) {
    // Permission bits do not hold root back, so the listing would succeed and the expected error
    // would not come.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root lists every directory";
    }
    const TempDir dir;
    std::filesystem::create_directory(dir.path("closed"));
    ::chmod(dir.path("closed").c_str(), 0);
    const SmokeStepRow only_the_check[] = {{"output directory", check_output_directory}};
    // Code 13 is EACCES. EXPECT rather than ASSERT lets a mismatch go on to the chmod below, which
    // opens the directory again.
    EXPECT_EQ(outcome(run_smoke_steps(dir.path("closed"), only_the_check)),
              "Permission denied (os error 13)");
    ::chmod(dir.path("closed").c_str(), 0700);
}

// The report's padding, so that its text reaches an exact size.
std::size_t padding_bytes = 0;
Outcome<void> pad_report(SmokeRun& run) {
    // The step receives only the run, so the length comes from padding_bytes, which a test sets
    // before it starts the steps. The letter p needs no JSON escape, so each one adds exactly one
    // byte to the text.
    run.report.insert("padding", json_value::Value::string(std::string(padding_bytes, 'p')));
    return {};
}

// A link appears after report.json was written.
Outcome<void> plant_link(SmokeRun& run) {
    // The relative target resolves beside the link, so it points at a real regular file and is
    // refused for being a link, not for being broken.
    std::filesystem::create_symlink("report.json", run.output_dir + "/late-link");
    return {};
}

// The order matters. The padding and the budget figures are part of the report, so both go in
// before its text is made; the last step looks at the directory again once report.json is there.
const SmokeStepRow report_steps[] = {
    {"output directory", check_output_directory},
    {"report", assemble_report},
    {"padding", pad_report},
    {"budget before the report", reserve_report_budget},
    {"report text", serialize_report},
    {"report file", write_report},
    {"budget after the report", confirm_final_budget},
};

TEST(AcceptanceRunner, TheReportIsAtMostOneMiB) {
    // The size of the report with an empty padding member.
    padding_bytes = 0;
    std::size_t bare = 0;
    {
        const TempDir dir;
        const auto report = run_smoke_steps(dir.path(), report_steps);
        ASSERT_TRUE(report) << report.error();
        bare = test_support::read_file(dir.path("report.json")).size();
    }
    for (const std::size_t size : {std::size_t{1'048'576}, std::size_t{1'048'577}}) {
        SCOPED_TRACE(size);
        const TempDir dir;
        // If the bare text had 700 bytes, the padding would be 1'047'876 for the allowed size and
        // 1'047'877 for the size one byte over.
        padding_bytes = size - bare;
        const auto report = run_smoke_steps(dir.path(), report_steps);
        if (size == 1'048'576) {
            ASSERT_TRUE(report) << report.error();
            const std::string text = test_support::read_file(dir.path("report.json"));
            EXPECT_EQ(text.size(), size);
            EXPECT_EQ(text.back(), '}');
            EXPECT_EQ(json_value::from_slice(text), *report);
        } else {
            EXPECT_EQ(outcome(report),
                      "Acceptance final report exceeds its reserved one-MiB bound");
            // The size is checked before the write, so an oversized report leaves not even a
            // partial file.
            EXPECT_TRUE(dir.entries().empty());
        }
    }
}

TEST(AcceptanceRunner, TheReportCarriesTheBudgetBeforeItAndItsConstants) {
    const TempDir dir;
    // The tests share padding_bytes, and it may still hold the last size of another one, so it is
    // reset here.
    padding_bytes = 0;
    const auto report = run_smoke_steps(dir.path(), report_steps);
    ASSERT_TRUE(report) << report.error();
    const auto& object = *report->as_object();
    // Both ends of the object are pinned, here and at the close: artifactBudget first and version
    // last, as their names sort, even though padding is inserted by a step after assemble_report.
    EXPECT_EQ(object.begin()->name, "artifactBudget");
    EXPECT_EQ(json_value::to_text(*object.find("artifactBudget"), json::Layout::Compact),
              R"({"bytesBeforeFinalReport":0,"filesBeforeFinalReport":0,"maxBytes":268435456,)"
              R"("maxFiles":256,"reservedBytes":1048576,"reservedFiles":1})");
    // The texts are compact JSON, so a string value carries its own quotes, and the arrows are
    // expected as plain characters, not as escapes.
    const std::pair<std::string_view, std::string_view> constants[] = {
        {"auditoryAcceptance", "false"},
        {"candidatePipeline", "\"search::generate_candidates \u2192 Model::choose_candidate \u2192 "
                              "Document::validate\""},
        {"defaultSearchMaxFret", "24"},
        {"harmonicTargetCount", "972"},
        {"healthy", "true"},
        {"projectRoundtrip", "true"},
        {"schema", "\"lutmora.acceptance-smoke.v1\""},
        {"version", "\"0.2.2\""},
    };
    for (const auto& [name, text] : constants) {
        SCOPED_TRACE(name);
        ASSERT_NE(object.find(name), nullptr);
        EXPECT_EQ(json_value::to_text(*object.find(name), json::Layout::Compact), text);
    }
    EXPECT_EQ((object.end() - 1)->name, "version");
}

TEST(AcceptanceRunner, AFailingBudgetBeforeTheReportLeavesEverythingAndNoReport) {
    const TempDir dir;
    // These files use up maxFiles exactly, so the one reserved for the report would be the 257th.
    // They are empty, so the byte limit plays no part.
    for (int i = 0; i < 256; ++i) {
        test_support::write_file(dir.path("artifact-" + std::to_string(i)), "");
    }
    // The output check is for a fresh directory; start after it.
    const SmokeStepRow steps[] = {{"report", assemble_report},
                                  {"budget before the report", reserve_report_budget},
                                  {"report text", serialize_report},
                                  {"report file", write_report}};
    EXPECT_EQ(outcome(run_smoke_steps(dir.path(), steps)),
              "Acceptance artifact budget cannot contain its final report");
    EXPECT_EQ(dir.entries().size(), 256U);
    EXPECT_FALSE(std::filesystem::exists(dir.path("report.json")));
}

TEST(AcceptanceRunner, AFailingFinalBudgetLeavesTheReport) {
    const TempDir dir;
    const SmokeStepRow steps[] = {
        {"report", assemble_report},       {"budget before the report", reserve_report_budget},
        {"report text", serialize_report}, {"report file", write_report},
        {"a link appears", plant_link},    {"budget after the report", confirm_final_budget}};
    EXPECT_EQ(outcome(run_smoke_steps(dir.path(), steps)),
              "Acceptance artifacts must be regular files; symlinks refused");
    // The failure is returned but nothing is rolled back: the report written two steps earlier
    // stays on disk.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path("report.json")));
}

TEST(AcceptanceRunner, StringPerformanceLivesInItsOwnNewDirectory) {
    const std::array steps{SmokeStepRow{"string performance", check_string_performance}};
    TempDir dir;
    const auto report = run_smoke_steps(dir.path(), steps);
    ASSERT_TRUE(report) << report.error();
    std::vector<std::string> files = test_support::entries_of(dir.path("performance"));
    // A directory listing comes in no fixed order, so both lists are sorted before they are
    // compared.
    std::ranges::sort(files);
    // Four fixed names, seven cases with four files each and four probes with two make 4 + 28 + 8
    // = 40 files. One too many or too few fails the comparison, so a new output has to be added
    // here.
    std::vector<std::string> expected{"invalid-whole-current-input.json", "matrix.json",
                                      "midi-controller-order.mid", "receipt.json"};
    for (const char* name :
         {"single-tie", "explicit-repluck", "explicit-choke", "controls-only-choke",
          "current-incoming-tie", "reentrant-unison-independent-choke", "wrapped-sixteen-passes"}) {
        for (const char* suffix : {".lutmora", ".wav", ".mid", ".trace.json"}) {
            expected.push_back(std::string(name) + suffix);
        }
    }
    for (const char* probe : {"unbounded-probe", "timely-finish", "late-finish", "explicit-stop"}) {
        for (const char* suffix : {".wav", ".trace.json"}) {
            expected.push_back(std::string(probe) + suffix);
        }
    }
    std::ranges::sort(expected);
    // The refused Current export left nothing behind.
    EXPECT_EQ(files, expected);
    const auto* embedded = report->as_object()->find("stringPerformance");
    ASSERT_NE(embedded, nullptr);
    // The report embeds the same value that the receipt file holds, so the two must agree byte for
    // byte in the pretty layout.
    EXPECT_EQ(json_value::to_text(*embedded, json::Layout::Pretty),
              test_support::read_file(dir.path("performance/receipt.json")));
    std::vector<std::string> members;
    for (const json_value::Member& m : *embedded->as_object()) {
        members.push_back(m.name);
    }
    EXPECT_EQ(members, (std::vector<std::string>{
                           "currentAndUnison", "deviceOpened", "filesRoot", "finiteDeliveries",
                           "liveStream", "loopProbes", "matrix", "midiControlOrder", "nativeUi",
                           "schema", "scope", "subjectiveListening", "wavFormatChange"}));
    const auto* file = report->as_object()->find("stringPerformanceFile");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(*file, json_value::Value::string("performance/receipt.json"));

    // A second run into the same directory meets the existing "performance".
    EXPECT_EQ(outcome(run_smoke_steps(dir.path(), steps)), "File exists (os error 17)");
}

} // namespace acceptance_runner_test
} // namespace
