// The wrapped loops: the program they probe, and the sixteen finite passes
// and four loop probes with the files they leave, read back by sox and by
// the suite's own WAV decoder.
#include "service/acceptance/performance/cases.hpp"

#include "export_readback.hpp"
#include "json_members.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace acceptance_wrapped_loops_test {

using namespace acceptance_test;
using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;

// Checks a phrase on one string whose two notes are tied and whose end wraps to its start, so that
// it can sound on through repeated passes. The first test prepares programs from that phrase and
// compares lengths, flags and refusals. The second runs the whole loop suite once into an empty
// directory, then compares the returned record with the files left there: names, sample counts,
// trace events and the audio itself.
constexpr StringConnection T = StringConnection::Tie;

TEST(LoopProgram, OnePassOfTheWrappedPhraseOrItsRefusal) {
    const std::vector<StringConnection> tied{T, T};
    const auto fixture = one_string_fixture(tied, true);
    ASSERT_TRUE(fixture) << fixture.error();
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint8_t repeats;
        bool loop;
        std::uint64_t frames;
        bool unbounded;
        const char* refusal;
    };
    // At 48000 Hz one pass lasts 24000 frames, half a second, so three repeats give 72000 and a
    // doubled rate gives 48000. An endless program still reports the frames of a single pass. A
    // null refusal marks a row that must succeed; the zero frame counts in the refused rows are
    // never compared.
    const Case cases[] = {
        {"one endless pass", 48'000, 1, true, 24'000, true, nullptr},
        {"three finite passes", 48'000, 3, false, 72'000, false, nullptr},
        {"one pass at 96 kHz", 96'000, 1, false, 48'000, false, nullptr},
        {"a loop of two repeats", 48'000, 2, true, 0, false,
         "Performance options exceed their supported bounds"},
        {"a rate below 8 kHz", 7'999, 1, true, 0, false, "Unsupported sample rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = prepare_loop_program(*fixture, c.rate, c.repeats, c.loop);
        if (c.refusal != nullptr) {
            ASSERT_FALSE(program);
            EXPECT_EQ(program.error(), c.refusal);
            // A refused program holds no value, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(program) << program.error();
        EXPECT_EQ(program->total_frames, c.frames);
        EXPECT_EQ(program->unbounded_loop, c.unbounded);
        EXPECT_EQ(program->sample_rate, c.rate);
        EXPECT_EQ(program->sound, SoundSettings{});
    }
}

// Throws instead of asserting because GoogleTest's fatal assertions need a function that returns
// void. An uncaught exception still fails the calling test and names the trace.
Value trace_file(const test_support::TempDir& dir, const std::string& name) {
    auto trace = json_value::from_slice(test_support::read_file(dir.path(name + ".trace.json")));
    if (!trace) {
        throw std::runtime_error("unreadable trace of " + name);
    }
    return *trace;
}

TEST(WrappedLoops, SixteenPassesAndFourProbesLandOnTheirFrames) {
    const test_support::TempDir dir;
    const auto record = run_wrapped_loops(dir.path());
    ASSERT_TRUE(record) << record.error();

    // The full listing is compared, four files for the finite render and two for each of the four
    // probes, so a stray file fails the test as surely as a missing one.
    std::vector<std::string> expected_files;
    for (const char* suffix : {".lutmora", ".wav", ".mid", ".trace.json"}) {
        expected_files.push_back(std::string("wrapped-sixteen-passes") + suffix);
    }
    for (const char* probe : {"unbounded-probe", "timely-finish", "late-finish", "explicit-stop"}) {
        expected_files.push_back(std::string(probe) + ".wav");
        expected_files.push_back(std::string(probe) + ".trace.json");
    }
    // Directory order is not specified, so both lists are sorted before they are compared.
    std::ranges::sort(expected_files);
    std::vector<std::string> files = dir.entries();
    std::ranges::sort(files);
    EXPECT_EQ(files, expected_files);

    // Sixteen passes of two beats and the one-second tail, released once.
    EXPECT_EQ(export_test::output_of("sox --i -s " + dir.path("wrapped-sixteen-passes.wav")),
              "432000\n");
    // The 432000 frames above are 16 * 24000 + 48000. The release falls 576 frames, or 12 ms,
    // before the last pass ends: 384000 - 576 = 383424. A single attack at frame 0 means that no
    // later pass strikes the string again.
    const Value sixteen = trace_file(dir, "wrapped-sixteen-passes");
    EXPECT_EQ(event_frames(sixteen, "attack", 0), std::vector<std::uint64_t>{0});
    EXPECT_EQ(event_frames(sixteen, "release", 0), std::vector<std::uint64_t>{383'424});
    EXPECT_EQ(member(*record, "finiteContinuousGatePcmEqual"), Value::boolean(true));
    // With a single attack the sound can only die away, so the early level must exceed the late
    // one. A new strike at a pass boundary would work against that.
    EXPECT_GT(member(*record, "finiteEarlyRms").as_number()->as_f64(),
              member(*record, "finiteLateRms").as_number()->as_f64());
    EXPECT_GT(member(*record, "unboundedNaturalEarlyRms").as_number()->as_f64(),
              member(*record, "unboundedNaturalLateRms").as_number()->as_f64());
    EXPECT_EQ(compact(member(member(*record, "finiteSixteenPasses"), "actualAudioCounts")),
              R"({"attacks":1,"chokes":0,"releases":1})");

    // The JSON values are kept as compact text, so "null" is a real expected value and not an
    // absent one. The counts run in the order attacks, releases, chokes.
    struct Probe {
        const char* name;
        const char* control;
        const char* release;
        const char* counts;
        bool silent_at_end;
    };
    // Passes start every 24000 frames, so 48100 lies in the third one, whose release point is
    // 72000 - 576 = 71424. A Finish at 71425 has just missed that point and waits for 72000. The
    // Stop at 120037 comes 37 frames into the sixth pass and has no release to expect.
    const Probe expected[] = {
        {"unbounded-probe", "null", "null", "[1,0,0]", false},
        {"timely-finish", "48100", "71424", "[1,1,0]", true},
        {"late-finish", "71425", "72000", "[1,1,0]", true},
        {"explicit-stop", "120037", "null", "[1,0,6]", true},
    };
    const auto& probes = *member(*record, "probes").as_array();
    // The count is checked first because the loop uses the same index in the four-entry table.
    ASSERT_EQ(probes.size(), 4U);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const Probe& probe = expected[i];
        const Value& actual = probes[i];
        SCOPED_TRACE(probe.name);
        EXPECT_EQ(*member(actual, "name").as_string(), probe.name);
        EXPECT_EQ(compact(member(actual, "controlAtFrame")), probe.control);
        EXPECT_EQ(compact(member(actual, "expectedReleaseFrame")), probe.release);
        // Expected and actual counts are both held to the table, so the suite cannot pass by
        // recording a wrong expectation that happens to match a wrong render.
        EXPECT_EQ(compact(member(actual, "expectedCounts")), probe.counts);
        EXPECT_EQ(compact(member(actual, "actualCounts")), probe.counts);
        EXPECT_EQ(member(actual, "silentAtEnd"), Value::boolean(probe.silent_at_end));
        EXPECT_EQ(integer(actual, "periodFrames"), 24'000U);
        // The excerpt is 144000 frames long, which is six periods of 24000 and three seconds at
        // 48000 Hz.
        EXPECT_EQ(integer(actual, "observedBoundaries"), 6U);
        EXPECT_EQ(integer(actual, "boundedProbeFrames"), 144'000U);
        EXPECT_EQ(integer(actual, "completeRenderFrames"), 144'000U);
        EXPECT_EQ(member(actual, "boundedProbeDurationSeconds").as_number()->as_f64(), 3.0);
        EXPECT_EQ(member(actual, "programUnbounded"), Value::boolean(true));
        // Each probe has its own trace and audio but names the project file of the finite render,
        // which is why the listing above has no project per probe.
        EXPECT_EQ(compact(member(actual, "files")),
                  std::string(R"({"actualTrace":")") + probe.name +
                      R"(.trace.json","project":"wrapped-sixteen-passes.lutmora","wav":")" +
                      probe.name + R"(.wav"})");
        // The first probe gets no control and is cut off while still sounding, so its scope text
        // differs from the other three.
        EXPECT_EQ(*member(actual, "scope").as_string(),
                  i == 0 ? "Unclosed loop observation excerpt; no finite tail claim"
                         : "Bounded offline loop control and complete post-control observation");
        EXPECT_EQ(
            export_test::output_of("sox --i -s " + dir.path(std::string(probe.name) + ".wav")),
            "144000\n");
    }

    // A Finish before the pass's release point releases there; one frame
    // after it, at the end of the pass.
    EXPECT_EQ(event_frames(trace_file(dir, "timely-finish"), "release", 0),
              std::vector<std::uint64_t>{71'424});
    EXPECT_EQ(event_frames(trace_file(dir, "late-finish"), "release", 0),
              std::vector<std::uint64_t>{72'000});
    // The Stop chokes all six strings on its frame.
    const Value stop = trace_file(dir, "explicit-stop");
    // Strings that were never struck are choked too: the probe counts one attack but six chokes.
    for (std::uint64_t string = 0; string < 6; ++string) {
        SCOPED_TRACE(string);
        EXPECT_EQ(event_frames(stop, "choke", string), std::vector<std::uint64_t>{120'037});
    }
    // It keeps every sample before its frame and is exact silence from
    // 146 frames after it.
    const auto stopped = decode_wav_evidence(dir.path("explicit-stop.wav"));
    const auto endless = decode_wav_evidence(dir.path("unbounded-probe.wav"));
    // Both files are needed, since the endless probe serves as the reference for what the stopped
    // one would have played.
    ASSERT_TRUE(stopped && endless);
    // Samples are interleaved in stereo, so 120037 frames are twice as many values. The range ends
    // before the Stop's own frame, where the two renders may begin to differ.
    EXPECT_TRUE(
        std::equal(stopped->pcm.begin(), stopped->pcm.begin() + 2 * 120'037, endless->pcm.begin()));
    // The suffix "s" makes sox count samples instead of seconds. The start is 120037 + 146 =
    // 120183, and the rest of the file is measured.
    const std::string after = export_test::output_of(
        "sox " + dir.path("explicit-stop.wav") + " -n trim 120183s stat", true);
    EXPECT_EQ(export_test::stat_value(after, "Maximum amplitude"), 0.0);
    // Measures just the 146 frames from the Stop onward. Sound must remain there, so the Stop
    // fades the strings and does not cut them dead.
    const std::string before = export_test::output_of(
        "sox " + dir.path("explicit-stop.wav") + " -n trim 120037s 146s stat", true);
    EXPECT_GT(export_test::stat_value(before, "Maximum amplitude"), 0.0);
}

} // namespace acceptance_wrapped_loops_test
} // namespace
