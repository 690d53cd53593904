// The Current incoming tie, the broken whole document it must refuse and
// the re-entrant unison: the record, and the files read back by sox and
// python3-mido.
#include "service/acceptance/performance/cases.hpp"

#include "export_readback.hpp"
#include "json_members.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace acceptance_current_unison_test {

using namespace acceptance_test;
using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;

// The renderer's refusal of the Tie that follows the choked first step.
constexpr const char* broken_tie_text =
    "Step 2 / string 6: A Choke breaks this string's earlier source. Release the tie explicitly "
    "before changing its source.";

TEST(CurrentIncomingTie, FreshRepeatsARefusedBrokenTieAndIndependentUnison) {
    const test_support::TempDir dir;
    // A link to nothing at the refused destination: it is looked up through
    // the link, so nothing is found there.
    std::filesystem::create_symlink("nowhere.wav", dir.path("invalid-whole-current.wav"));
    const auto record = run_current_incoming_tie(dir.path());
    ASSERT_TRUE(record) << record.error();

    std::vector<std::string> files = dir.entries();
    std::ranges::sort(files);
    std::vector<std::string> expected{"invalid-whole-current-input.json",
                                      "invalid-whole-current.wav"};
    for (const char* name : {"current-incoming-tie", "reentrant-unison-independent-choke"}) {
        for (const char* suffix : {".lutmora", ".wav", ".mid", ".trace.json"}) {
            expected.push_back(std::string(name) + suffix);
        }
    }
    std::ranges::sort(expected);
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("invalid-whole-current.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("nowhere.wav")));

    // Two beats, twice, each starting with its own pluck.
    EXPECT_EQ(compact(member(*record, "currentExpectedAttackFrames")), "[0,24000]");
    const Value& fresh = member(*record, "currentFresh");
    EXPECT_EQ(compact(member(fresh, "request")),
              R"({"currentBeats":2,"entry":"Fresh","repeats":2,"scope":"Current",)"
              R"("style":"Together"})");
    EXPECT_EQ(compact(member(fresh, "actualAudioCounts")),
              R"({"attacks":2,"chokes":0,"releases":2})");
    EXPECT_EQ(export_test::output_of("sox --i -s " + dir.path("current-incoming-tie.wav")),
              "96000\n");

    EXPECT_EQ(compact(member(*record, "invalidWholePhrase")),
              std::string(R"({"exportError":")") + broken_tie_text +
                  R"(","inputFile":"invalid-whole-current-input.json",)"
                  R"("noInvalidDestinationPublished":true,"prepareError":")" +
                  broken_tie_text + R"("})");
    // The input as it was refused: the first step choked, the draft still
    // tied into the second.
    const auto input = json_value::from_slice(
        test_support::read_file(dir.path("invalid-whole-current-input.json")));
    ASSERT_TRUE(input);
    const auto& steps = *member(*input, "steps").as_array();
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_EQ(compact(member(steps[0], "performance")),
              R"(["choke","repluck","repluck","repluck","repluck","repluck"])");
    EXPECT_EQ(compact(member(*input, "draft_performance")),
              R"(["tie","repluck","repluck","repluck","repluck","repluck"])");
    EXPECT_EQ(compact(member(*input, "cursor")), "1");

    EXPECT_EQ(member(*record, "isolatedSecondStringPcmEqualAfterFirstChoke"), Value::boolean(true));
    const Value& unison = member(*record, "reentrantUnison");
    EXPECT_EQ(compact(member(unison, "actualAudioCounts")),
              R"({"attacks":2,"chokes":1,"releases":2})");
    EXPECT_EQ(compact(member(member(unison, "sourceContext"), "baseOpenMidi")),
              "[64,40,55,55,59,64]");
    const auto trace = json_value::from_slice(
        test_support::read_file(dir.path("reentrant-unison-independent-choke.trace.json")));
    ASSERT_TRUE(trace);
    EXPECT_EQ(event_frames(*trace, "release", 0), std::vector<std::uint64_t>{24'000});
    EXPECT_EQ(event_frames(*trace, "choke", 0), std::vector<std::uint64_t>{24'000});
    EXPECT_EQ(event_frames(*trace, "release", 5), std::vector<std::uint64_t>{35'424});

    // One E4 per unison string; All Sound Off on the first string's channel
    // alone, at the tick of frame 24,000; the second released at 35,424.
    EXPECT_EQ(
        export_test::mido_channel_messages(dir.path("reentrant-unison-independent-choke.mid")),
        "1 0 program_change channel=0 program=24 time=0\n"
        "1 0 note_on channel=0 note=64 velocity=102 time=0\n"
        "1 65520 note_off channel=0 note=64 velocity=0 time=65520\n"
        "1 65520 control_change channel=0 control=120 value=0 time=0\n"
        "2 0 program_change channel=1 program=24 time=0\n"
        "3 0 program_change channel=2 program=24 time=0\n"
        "4 0 program_change channel=3 program=24 time=0\n"
        "5 0 program_change channel=4 program=24 time=0\n"
        "6 0 program_change channel=5 program=24 time=0\n"
        "6 0 note_on channel=5 note=64 velocity=93 time=0\n"
        "6 96708 note_off channel=5 note=64 velocity=0 time=96708\n");
}

TEST(CurrentIncomingTie, AnythingFoundAtTheRefusedDestinationFails) {
    const test_support::TempDir dir;
    test_support::write_file(dir.path("elsewhere.wav"), "kept");
    std::filesystem::create_symlink("elsewhere.wav", dir.path("invalid-whole-current.wav"));
    const auto record = run_current_incoming_tie(dir.path());
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), "Failed Current export published an invalid file");
    EXPECT_EQ(test_support::read_file(dir.path("elsewhere.wav")), "kept");
    // The unison case never ran.
    EXPECT_FALSE(std::filesystem::exists(dir.path("reentrant-unison-independent-choke.lutmora")));
    EXPECT_TRUE(std::filesystem::exists(dir.path("invalid-whole-current-input.json")));
}

} // namespace acceptance_current_unison_test
} // namespace
