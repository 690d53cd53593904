// Trace files: entry objects in key order with widened binary32 values, and
// the delivery form of the whole file.
#include "service/acceptance/performance/files.hpp"

#include "json_members.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {
namespace acceptance_trace_file_test {

using namespace acceptance_test;
using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;

TEST(TraceEntryValue, EveryActionInItsForm) {
    struct Case {
        AppliedTraceEntry entry;
        std::string expected;
    };
    // The decimals show a binary32 value widened to binary64: 0.8f prints as 0.800000011920929,
    // while -4.25f is exact and stays short. JSON has no NaN, so such a velocity becomes null
    // instead of making the entry fail.
    const Case cases[] = {
        {{12, 0, Attack{64, 0.0f, 0.8f}},
         R"({"action":{"detune_cents":0.0,"kind":"attack","pitch":64,"velocity":0.800000011920929},)"
         R"("frame":12,"string":0})"},
        {{7, 3, Attack{50, -4.25f, std::numeric_limits<float>::quiet_NaN()}},
         R"({"action":{"detune_cents":-4.25,"kind":"attack","pitch":50,"velocity":null},)"
         R"("frame":7,"string":3})"},
        {{576, 5, Release{64}},
         R"({"action":{"kind":"release","pitch":64},"frame":576,"string":5})"},
        {{900, 2, Choke{}}, R"({"action":{"kind":"choke"},"frame":900,"string":2})"},
        {{1, 255, Unexpected{}}, R"({"action":{"kind":"unexpected"},"frame":1,"string":255})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(compact(trace_entry_value(c.entry)), c.expected);
    }
    // As a file prints it.
    const json_value::Value entry = trace_entry_value({0, 0, Attack{64, 0.0f, 0.8f}});
    const auto* action = entry.as_object()->find("action");
    ASSERT_NE(action, nullptr);
    // Floating-point members keep a fraction even when whole (0.0), while the integer pitch prints
    // as a bare 64.
    EXPECT_EQ(json_value::to_text(*action, json::Layout::Pretty),
              "{\n  \"detune_cents\": 0.0,\n  \"kind\": \"attack\",\n  \"pitch\": 64,\n"
              "  \"velocity\": 0.800000011920929\n}");
}

TEST(WriteTraceFile, TheDeliveryFormBesideTheRender) {
    const test_support::TempDir dir;
    // 20 seconds at 48 kHz, nothing applied.
    const TracedRender silent{std::vector<float>(2 * 960'000, 0.0f), {}, 48'000, true};
    // The returned name is relative: the stem plus ".trace.json", without the directory.
    const auto name = write_trace_file(dir.path(), "unbounded-probe", silent);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "unbounded-probe.trace.json");
    // Compared byte for byte, so key order, two-space indent and the absence of a final newline
    // are all fixed. The frame count is half the interleaved sample count, and 960'000 / 48'000
    // gives the 20.0 seconds. Whether the render ended silent is not written.
    EXPECT_EQ(test_support::read_file(dir.path(*name)),
              "{\n"
              "  \"durationSeconds\": 20.0,\n"
              "  \"events\": [],\n"
              "  \"frames\": 960000,\n"
              "  \"origin\": \"SynthEngine::process_block_checked_observed via "
              "PerformanceRenderer\",\n"
              "  \"sampleRate\": 48000,\n"
              "  \"schema\": \"lutmora.applied-performance-trace.v1\"\n"
              "}");

    // Entries keep the order of application, also at one frame; a rate of
    // zero leaves no finite duration.
    const TracedRender two{
        {0.0f, 0.0f}, {{0, 1, Choke{}}, {0, 0, Choke{}}, {0, 0, Attack{40, 0.0f, 1.0f}}}, 0, false};
    ASSERT_TRUE(write_trace_file(dir.path(), "explicit-stop", two));
    const auto document =
        json_value::from_slice(test_support::read_file(dir.path("explicit-stop.trace.json")));
    ASSERT_TRUE(document);
    const auto& object = *document->as_object();
    // The key stays in the document with a null value; it is not left out.
    EXPECT_TRUE(object.find("durationSeconds")->is_null());
    // String 1 stands before string 0 at the same frame, so sorting by string would show here.
    EXPECT_EQ(compact(*object.find("events")),
              R"([{"action":{"kind":"choke"},"frame":0,"string":1},)"
              R"({"action":{"kind":"choke"},"frame":0,"string":0},)"
              R"({"action":{"detune_cents":0.0,"kind":"attack","pitch":40,"velocity":1.0},)"
              R"("frame":0,"string":0}])");

    // A missing directory is not created. The write fails with the system's own text, and 2 is the
    // Linux number for it.
    const auto refused = write_trace_file(dir.path("missing"), "x", two);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "No such file or directory (os error 2)");
}

} // namespace acceptance_trace_file_test
} // namespace
