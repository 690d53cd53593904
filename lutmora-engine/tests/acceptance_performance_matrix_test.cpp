// The performance matrix: its frame values at each rate, the level every
// render of a row must keep, and the nine rows it computes and keeps in
// matrix.json.
#include "service/acceptance/performance/cases.hpp"

#include "json_members.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace acceptance_performance_matrix_test {

using namespace acceptance_test;
using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;

TEST(PerformanceMatrix, FrameValuesInWholeFrames) {
    struct Case {
        std::uint32_t rate;
        MatrixFrames frames;
    };
    // The lead at 44.1 kHz is 529 frames, not 529.2.
    const Case cases[] = {
        {44'100, {11'025, 529, 21'521, 66'150, 22'050, 22'185, 2'205}},
        {48'000, {12'000, 576, 23'424, 72'000, 24'000, 24'146, 2'400}},
        {96'000, {24'000, 1'152, 46'848, 144'000, 48'000, 48'290, 4'800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(matrix_frames(c.rate), c.frames);
    }
}

// The verdict covers the whole set of renders. Two good ones are always present, and the third
// alone decides, so a check that looked only at the first would fail this test.
TEST(PerformanceMatrix, EveryRenderOfARowAudibleAndUnclipped) {
    const auto render = [](std::vector<float> pcm) {
        return TracedRender{std::move(pcm), {}, 48'000, true};
    };
    // The loudest sample is negative, so the peak has to be taken from the absolute value.
    const TracedRender fine = render({0.0f, -0.5f});
    struct Case {
        const char* name;
        TracedRender third;
        bool accepted;
    };
    // Both limits are exclusive. As floats, 1e-6f lies slightly under 1e-6 and 0.98f slightly over
    // 0.98, so the two boundary rows are refused even if the comparison is made in double. The
    // last row needs care: a maximum found by comparing would skip the NaN and report a healthy
    // 0.5.
    const Case cases[] = {
        {"all three sound", render({0.97f, 0.0f}), true},
        {"just above 1e-6", render({0.0f, -1.01e-6f}), true},
        {"peak at 1e-6", render({1e-6f, 0.0f}), false},
        {"peak at 0.98", render({0.0f, -0.98f}), false},
        {"silent", render({0.0f, 0.0f}), false},
        {"empty", render({}), false},
        {"not a number", render({0.5f, std::numeric_limits<float>::quiet_NaN()}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TracedRender> renders{fine, fine, c.third};
        EXPECT_EQ(renders_audible_unclipped(renders), c.accepted);
    }
}

TEST(PerformanceMatrix, NineRowsOfTheThreeLawsKeptInTheirFile) {
    const test_support::TempDir dir;
    const auto summary = build_matrix(dir.path());
    ASSERT_TRUE(summary) << summary.error();
    // Three rates times three block sizes give 9 rows, and the tie, repluck and choke cases in
    // each row give 27 renders.
    EXPECT_EQ(compact(*summary), R"({"actualAudioAndCommandObservations":true,)"
                                 R"("blockFrames":[1,127,1024],"caseRenders":27,)"
                                 R"("file":"matrix.json","rows":9,)"
                                 R"("sampleRates":[44100,48000,96000]})");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"matrix.json"});

    const auto matrix = json_value::from_slice(test_support::read_file(dir.path("matrix.json")));
    ASSERT_TRUE(matrix);
    EXPECT_EQ(compact(member(*matrix, "schema")), "\"lutmora.string-performance-matrix.v1\"");
    const auto& rows = *member(*matrix, "rows").as_array();
    // This has to be fatal, because the loop uses the row index to look into the table of three
    // rates, and a tenth row would read past its end.
    ASSERT_EQ(rows.size(), 9U);
    struct Rate {
        std::uint64_t rate;
        std::uint64_t frames;
        std::uint64_t off;
        std::uint64_t choke;
        std::uint64_t silence;
    };
    // These are the same figures as in the frame value test, limited to those that a row reports.
    const Rate rates[] = {{44'100, 66'150, 21'521, 22'050, 22'185},
                          {48'000, 72'000, 23'424, 24'000, 24'146},
                          {96'000, 144'000, 46'848, 48'000, 48'290}};
    // Neither 127 nor 1,024 divides any of the three lengths, so a render cut into such blocks
    // ends with a short one. The block size must not change any expected value.
    const std::uint64_t blocks[] = {1, 127, 1'024};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows run through all block sizes before the rate changes. Row 5, for instance, has 5 / 3
        // = 1 and 5 % 3 = 2, so it is 48 kHz with blocks of 1,024.
        const Rate& rate = rates[i / 3];
        const Value& row = rows[i];
        SCOPED_TRACE(compact(member(row, "sampleRate")) + " Hz, block " +
                     compact(member(row, "blockFrames")));
        EXPECT_EQ(integer(row, "sampleRate"), rate.rate);
        EXPECT_EQ(integer(row, "blockFrames"), blocks[i % 3]);
        EXPECT_EQ(member(row, "passed"), Value::boolean(true));
        EXPECT_EQ(integer(row, "framesPerCase"), rate.frames);
        EXPECT_EQ(member(row, "durationSecondsPerCase").as_number()->as_f64(), 1.5);

        const Value& tie = member(row, "tie");
        // A tied note must match the continuous reference sample for sample, so the difference is
        // exactly zero and no tolerance is allowed.
        EXPECT_EQ(member(tie, "continuousReferenceDifferenceRms").as_number()->as_f64(), 0.0);
        EXPECT_EQ(integer(tie, "expectedOffFrame"), rate.off);
        EXPECT_EQ(compact(member(tie, "expectedCounts")), "[1,1,0]");
        EXPECT_EQ(compact(member(tie, "actualCounts")), "[1,1,0]");

        const Value& repluck = member(row, "repluck");
        EXPECT_EQ(member(repluck, "prefixBeforeOriginalReleaseEqual"), Value::boolean(true));
        // A repluck has to behave the other way round: identical before the original release, then
        // measurably different, since a second attack that left the sound unchanged would prove
        // nothing.
        EXPECT_GT(member(repluck, "newExcitationDifferenceRms").as_number()->as_f64(), 1e-5);
        EXPECT_EQ(compact(member(repluck, "actualCounts")), "[2,2,0]");

        const Value& choke = member(row, "choke");
        EXPECT_EQ(member(choke, "continuousPrefixEqual"), Value::boolean(true));
        EXPECT_EQ(integer(choke, "expectedChokeFrame"), rate.choke);
        EXPECT_EQ(integer(choke, "silenceFromFrame"), rate.silence);
        // From the silence frame on, every sample has to be exactly zero. A faint remainder of the
        // string is not accepted.
        EXPECT_EQ(member(choke, "postThreeMsPeak").as_number()->as_f64(), 0.0);
        EXPECT_EQ(compact(member(choke, "actualCounts")), "[1,1,1]");
        // One pluck, then note off and choke together at the choke step.
        const std::string at = std::to_string(rate.choke);
        // The text is compared as a whole, so the order of the two commands on the choke frame
        // counts: release first, then choke. The long velocity is the float 0.8 written out with
        // the digits of a double.
        EXPECT_EQ(compact(member(choke, "actualTrace")),
                  R"([{"action":{"detune_cents":0.0,"kind":"attack","pitch":40,)"
                  R"("velocity":0.800000011920929},"frame":0,"string":0},)"
                  R"({"action":{"kind":"release","pitch":40},"frame":)" +
                      at + R"(,"string":0},{"action":{"kind":"choke"},"frame":)" + at +
                      R"(,"string":0}])");
    }
}

} // namespace acceptance_performance_matrix_test
} // namespace
