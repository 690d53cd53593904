// The composition delivery suite run once into a fresh directory: the files
// it leaves, the receipt it writes and returns, a second run refused on the
// same directory, and the printed-chart text check.
#include "service/acceptance/composition/delivery.hpp"

#include "json_members.hpp"
#include "service/acceptance/composition/artifacts.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace acceptance_composition_delivery_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using acceptance_test::integer;
using acceptance_test::member;
using json_value::Value;
using test_support::TempDir;

// Turns an outcome into one text, "ok" for a value and the error otherwise, so a single comparison
// shows both whether a call failed and why. The suite runs once, its outcome is held in static
// members, and the tests only read that outcome and the directory it filled.
template <typename T>
std::string failure(const Outcome<T>& outcome) {
    return outcome ? std::string("ok") : outcome.error();
}

// The order matters, because the receipt is compared with it index by index. Three playing styles
// in two formats give six files for each scope, and the two chart files and the two rest files
// bring the total to sixteen.
const std::vector<std::string> export_files{"current-together.mid",
                                            "current-together.wav",
                                            "current-strum.mid",
                                            "current-strum.wav",
                                            "current-arpeggio.mid",
                                            "current-arpeggio.wav",
                                            "progression-together.mid",
                                            "progression-together.wav",
                                            "progression-strum.mid",
                                            "progression-strum.wav",
                                            "progression-arpeggio.mid",
                                            "progression-arpeggio.wav",
                                            "practice.svg",
                                            "practice.html",
                                            "silent-rest.mid",
                                            "silent-rest.wav"};

// The whole suite is costly, so every test reads the one run.
class CompositionDelivery : public testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite. The outcome is stored even
    // when it is an error, so that the tests can report its text.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        receipt_ = std::make_unique<Outcome<Value>>(deliver_composition(dir_->path()));
    }
    static void TearDownTestSuite() {
        receipt_.reset();
        dir_.reset();
    }

    // Throws the delivery's error when the run failed, so a test that reads the receipt fails with
    // the cause and does not dereference an empty outcome.
    static const Value& receipt() {
        if (!*receipt_) {
            throw std::runtime_error(receipt_->error());
        }
        return **receipt_;
    }
    static std::string composition_path(const std::string& name) {
        return dir_->path("composition/" + name);
    }

    // These are static because GoogleTest makes a new fixture object for every test, and ordinary
    // members would not last from one test to the next.
    static inline std::unique_ptr<TempDir> dir_;
    static inline std::unique_ptr<Outcome<Value>> receipt_;
};

TEST_F(CompositionDelivery, LeavesEveryArtifactAndTheReceiptItReturns) {
    ASSERT_TRUE(*receipt_) << receipt_->error();
    std::vector<std::string> expected{"context-before.lutmora", "context-insert.lutmora",
                                      "context-replace.lutmora", "receipt.json"};
    // The transform names come without an extension, unlike the export names, so it is added here.
    for (const std::string_view name : transform_files) {
        expected.push_back(std::string(name) + ".lutmora");
    }
    expected.insert(expected.end(), export_files.begin(), export_files.end());
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(composition_path(""))) {
        found.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no fixed order, so both lists are sorted before
    // they are compared. Equality then also rules out extra files, such as leftovers of the run.
    std::ranges::sort(expected);
    std::ranges::sort(found);
    EXPECT_EQ(found, expected);

    // The file has to be the returned value in the pretty layout, byte for byte, so a change of
    // layout or of line ends fails here too.
    EXPECT_EQ(test_support::read_file(composition_path("receipt.json")),
              json_value::to_text(receipt(), json::Layout::Pretty));
    std::vector<std::string> keys;
    for (const auto& entry : *receipt().as_object()) {
        keys.push_back(entry.name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"context", "exports", "schema", "scope", "source",
                                              "sourcePhysicalState", "transforms"}));
    EXPECT_EQ(*member(receipt(), "schema").as_string(), composition_schema);
}

TEST_F(CompositionDelivery, ListsSixteenExportsInOrderWithTheirDurations) {
    const auto& files = *member(member(receipt(), "exports"), "files").as_array();
    ASSERT_EQ(files.size(), export_files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(export_files[i]);
        EXPECT_EQ(*member(files[i], "file").as_string(), export_files[i]);
        if (!export_files[i].ends_with(".wav")) {
            continue;
        }
        // Two repeats at 180 BPM plus one second of release; the rest plays
        // three beats once and has no release.
        const std::uint64_t frames = export_files[i].starts_with("current")       ? 112'000
                                     : export_files[i].starts_with("progression") ? 176'000
                                                                                  : 48'000;
        // At 48,000 frames a second and 180 BPM a beat is 16,000 frames. The current shape plays 2
        // × 2 beats, 64,000 frames, and the release adds 48,000 to make 112,000. The progression
        // plays 2 × 4 beats, 128,000 frames, and reaches 176,000. The reader's count and the
        // renderer's must both agree.
        EXPECT_EQ(integer(member(files[i], "verification"), "frames"), frames);
        EXPECT_EQ(integer(member(files[i], "metadata"), "rendered_frames"), frames);
    }
}

TEST_F(CompositionDelivery, ASecondRunIntoTheSameDirectoryIsRefused) {
    // The first run must have succeeded, since otherwise the refusal below would say nothing about
    // a directory that is already filled.
    ASSERT_TRUE(*receipt_) << receipt_->error();
    EXPECT_EQ(failure(deliver_composition(dir_->path())),
              std::string(composition_directory_failed_text) + "File exists (os error 17)");
}

TEST(CompositionDeliveryDirectory, NeedsAnExistingOutputDirectory) {
    TempDir dir;
    test_support::write_file(dir.path("file"), "x");
    // A missing path and a plain file get the same refusal, so the suite does not create the
    // output directory itself.
    for (const std::string& path : {dir.path("absent"), dir.path("file")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failure(deliver_composition(path)), composition_needs_directory_text);
    }
}

TEST_F(CompositionDelivery, APrintedChartMayHoldNoScriptAtAll) {
    const std::string chart = test_support::read_file(composition_path("practice.html"));
    // The untouched chart has to pass first, so that each failure below comes from the text that
    // was altered.
    ASSERT_EQ(failure(check_printed_text(chart)), "ok");
    // Replaces every occurrence, because one left behind could still satisfy the check. The
    // position moves past the inserted text, so a replacement is not searched again.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = chart;
        std::size_t at = 0;
        while ((at = text.find(from, at)) != std::string::npos) {
            text.replace(at, from.size(), to);
            at += to.size();
        }
        return text;
    };
    // The check looks at plain text, so a script tag counts even inside an HTML comment. A missing
    // step shares its message with the script case, while the other missing texts are named in
    // theirs.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"script in a comment", chart + "<!-- <script> -->",
         std::string(printed_step_or_script_text)},
        {"no fourth step", replaced("data-step=\"4\"", "data-step=\"9\""),
         std::string(printed_step_or_script_text)},
        {"no melody target", replaced("Melody target: G4", "Melody target: A4"),
         std::string(printed_lacks_text) + "Melody target: G4"},
        {"no sounding E3", replaced("data-midi=\"52\"", "data-midi=\"53\""),
         std::string(printed_lacks_text) + "data-midi=\"52\""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(failure(check_printed_text(test.text)), test.expected);
    }
}

} // namespace acceptance_composition_delivery_test
} // namespace
