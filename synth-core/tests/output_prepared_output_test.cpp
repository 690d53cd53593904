// The prepared output: the order of its refusals, the sizes it derives from
// the input capacity, the direct and render-ahead feeds, its failure text,
// and a render-ahead worker over six strings keeping up with a device that
// reads at real-time pace.
#include "engine_test_support.hpp"

#include <synth_core/synth/output/engine/renderer.hpp>
#include <synth_core/synth/output/prepared_output.hpp>
#include <synth_core/synth/source_program/controller.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace synth_core::testing {
namespace {
namespace output_prepared_output_test {

using output::ObservationOptions;
using output::OutputError;
using output::PreparedOutput;
using output::PrepareOptions;
using output::RenderAheadMode;
using output::RenderAheadOptions;

constexpr std::uint32_t rate = 48000;

// Six guitar strings, each plucking a note every half second.
SynthEngine six_strings() {
    // Forty notes at steps of 24000 frames last 20 seconds at this rate, well beyond the one
    // second that the paced reader plays.
    EngineDescription description;
    description.playback = PlaybackControl::play();
    constexpr std::uint8_t keys[] = {40, 45, 50, 55, 59, 64};
    for (const std::uint8_t key : keys) {
        std::vector<SceneNote> notes;
        for (std::uint64_t n = 0; n < 40; ++n) {
            notes.push_back(SceneNote{n * 24000, 20000, 0.0f, 0.8f, key});
        }
        description.tracks.push_back(TrackDescription{
            InstrumentDescription{InstrumentParameters::guitar_synth(GuitarConfig{}), 0},
            NoteSequence(std::move(notes)), 1.0f});
    }
    auto engine = SynthEngine::create(std::move(description), static_cast<float>(rate));
    EXPECT_TRUE(engine.has_value());
    return std::move(*engine);
}

// The pointers to the spy sources are collected because spy_engine asks for the vector, then
// dropped, as these tests look at the prepared output alone.
SynthEngine spies(std::size_t tracks, bool replacement) {
    std::vector<SpySource*> made;
    SynthEngine engine =
        spy_engine(tracks, {.level = 0.25f}, nullptr, made, description_of(tracks));
    // Replacement has to be enabled on the engine before it is handed to start(), which takes it
    // over.
    if (replacement) {
        EXPECT_TRUE(engine.enable_replacement(2, 0.0f).has_value());
    }
    return engine;
}

PrepareOptions programs() {
    PrepareOptions options;
    options.programs_enabled = true;
    return options;
}

// Takes the result by value, so an output that did start is destroyed on return and its text alone
// remains. The word started cannot be confused with any refusal expected here.
std::string refusal(std::expected<PreparedOutput, output::PrepareError> started) {
    return started ? std::string("started") : started.error().message();
}

TEST(PreparedOutput, InputCapacitySizesThePreviewRingAndItsRounds) {
    struct Case {
        std::uint64_t input;
        std::uint64_t slots;
        std::uint64_t rounds;
    };
    // The capacity goes up to a power of two, 100 to 128, with a ceiling of 16384, and zero
    // selects 1024. Rounds grow with the ring but stop at 4: two slots give 1, 128 give 2, and
    // both 1024 and 16384 give 4.
    for (const Case c :
         {Case{0, 1024, 4}, Case{100, 128, 2}, Case{100000, 16384, 4}, Case{1, 2, 1}}) {
        SCOPED_TRACE(c.input);
        auto started = PreparedOutput::start(spies(1, false), rate, c.input, {});
        ASSERT_TRUE(started.has_value());
        EXPECT_EQ(started->preview_capacity(), c.slots);
        EXPECT_EQ(started->preview_rounds(), c.rounds);
        // The scheduler must report the same size as the preview ring.
        EXPECT_EQ(started->scheduler()->capacity, c.slots);
    }
}

TEST(PreparedOutput, RefusesRenderAheadSettingsBeforeStartingAnything) {
    const std::string settings_text =
        "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks";
    struct Case {
        RenderAheadOptions ahead;
        std::string text;
    };
    // The rows sit just outside the limits, 0 and 4097 frames, 1 and 17 blocks. The voice worker
    // row has valid sizes, so that the mode is what gets refused.
    const std::vector<Case> cases{
        {{RenderAheadMode::Engine, 0, 8}, settings_text},
        {{RenderAheadMode::Engine, 4097, 8}, settings_text},
        {{RenderAheadMode::Engine, 256, 1}, settings_text},
        {{RenderAheadMode::Engine, 256, 17}, settings_text},
        {{RenderAheadMode::VoiceWorkers, 256, 8},
         "render-ahead voice workers require offline-parallel"},
        // The size check comes first, whatever the mode.
        {{RenderAheadMode::VoiceWorkers, 0, 8}, settings_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PrepareOptions options;
        options.render_ahead = c.ahead;
        EXPECT_EQ(refusal(PreparedOutput::start(spies(1, false), rate, 0, std::move(options))),
                  c.text);
    }
}

TEST(PreparedOutput, TheFrameClockAndRecorderRefusalsWaitForTheRest) {
    PrepareOptions both;
    both.clock = output::ClockOptions{}; // zero bounds are refused
    // Zero packets break the observation policy. The clock is invalid as well, but the observation
    // sentence is expected, so the clock's refusal is held back until observation has been
    // checked.
    both.observation = ObservationOptions{true, 0, 1000};
    EXPECT_EQ(refusal(PreparedOutput::start(spies(1, false), rate, 0, std::move(both))),
              output::ObservationError{output::ObservationErrorKind::InvalidPolicy}.message());

    PrepareOptions clock_and_recorder;
    clock_and_recorder.clock = output::ClockOptions{};
    // A capacity of 20000 exceeds the limit of 16384, so two held-back refusals compete here and
    // the clock's comes first.
    clock_and_recorder.recording = {true, 20000};
    // The expected text is taken from validating default bounds, so it follows any rewording of
    // the clock's own message.
    const std::string clock_text =
        std::string(pcm_core::FrameClockBounds{}.validate().error().message());
    EXPECT_EQ(
        refusal(PreparedOutput::start(spies(1, false), rate, 0, std::move(clock_and_recorder))),
        clock_text);

    // A deferred refusal still stops a worker already started.
    PrepareOptions ahead_and_recorder;
    ahead_and_recorder.render_ahead = RenderAheadOptions{RenderAheadMode::Engine, 64, 2};
    ahead_and_recorder.recording = {true, 20000};
    EXPECT_EQ(
        refusal(PreparedOutput::start(spies(1, false), rate, 0, std::move(ahead_and_recorder))),
        "recording capacity exceeds16384 commands");
}

TEST(PreparedOutput, TheDirectFeedRendersOnTheDeviceThreadWithoutAllocating) {
    // Programs are enabled and the engine allows replacement. No render-ahead is set, so
    // read_stereo renders inside the call itself.
    auto started = PreparedOutput::start(spies(2, true), rate, 0, programs());
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(started->feed().renders_ahead());
    ASSERT_NE(started->telemetry().programs, nullptr);
    ASSERT_NE(started->telemetry().engine, nullptr);
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    // The buffers are allocated before the measured call, so that nothing but the read is counted.
    // error_text() stays outside as well, because it builds a string.
    const auto counts =
        base_core::testing::real_time_counts_in([&] { started->feed().read_stereo(left, right); });
    EXPECT_EQ(counts, base_core::testing::real_time_safe);
    EXPECT_EQ(started->error_text(), std::nullopt);
    EXPECT_EQ(started->telemetry().engine->blocks(), 1u);
}

TEST(PreparedOutput, ErrorTextNamesTheFirstFailureThatApplies) {
    auto started = PreparedOutput::start(spies(1, true), rate, 0, programs());
    ASSERT_TRUE(started.has_value());
    // Telemetry hands out the status as const, and the test casts that away to set codes directly
    // rather than provoke each failure. Such a write is defined only while the object itself is
    // not const.
    auto& status = const_cast<SourceProgramStatus&>(started->telemetry().programs->status());
    const std::vector<std::pair<std::uint8_t, std::optional<std::string>>> cases{
        {0, std::nullopt},
        {1, "source program event block exceeds the shared callback budget"},
        {2, "source program cursor rejected its applied prefix"},
        {3, "legacy input attempted to mutate a track reserved by source programs"},
        {4, "source program event/cursor admission failed"},
    };
    for (const auto& [code, text] : cases) {
        // The value is read anew by each error_text() call, so one output can go through all the
        // codes, and 0 means no failure.
        SCOPED_TRACE(code);
        status.status.store(code);
        EXPECT_EQ(started->error_text(), text);
    }
    // Puts the status back to no failure before the output is destroyed.
    status.status.store(0);
}

TEST(PreparedOutput, OutputErrorSentences) {
    const std::vector<std::pair<AudioError, std::string>> cases{
        {{AudioError::DecodeError{"bad"}}, "decode failed: bad"},
        {{AudioError::EncodeError{"full"}}, "encode failed: full"},
        {{AudioError::UnsupportedSampleRate{7999}}, "unsupported sample rate: 7999"},
        {{AudioError::InvalidInput{"odd"}}, "invalid input: odd"},
        {{AudioError::AllocationFailed{"scene", 12}},
         "audio allocation failed for scene (12 bytes requested)"},
        {{AudioError::BackendUnavailable{"none"}}, "backend unavailable: none"},
    };
    // OutputError adds no words of its own: the text depends on the wrapped audio error, including
    // its numbers. The allocation row checks that both the name and the byte count arrive.
    for (const auto& [cause, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(OutputError{cause}.message(), text);
    }
    EXPECT_EQ(OutputError::invalid_input("x").message(), "invalid input: x");
}

// Whether the producer keeps ahead of the device is a question of speed, which
// the audition callback benchmark answers (its underrun count); here a reader
// at the device's pace must get sound without allocating or locking.
TEST(PreparedOutput, RenderAheadOverSixStringsFeedsAReaderAtTheDevicesPace) {
    PrepareOptions options;
    // Eight blocks of 1024 frames are 8192 frames, about 170 milliseconds of sound in hand at
    // 48000 Hz.
    options.render_ahead = RenderAheadOptions{RenderAheadMode::Engine, 1024, 8};
    const auto asked = std::chrono::steady_clock::now();
    auto started = PreparedOutput::start(six_strings(), rate, 0, std::move(options));
    ASSERT_TRUE(started.has_value()) << started.error().message();
    // start() waits for the initial audio, as the produced frame count below confirms, so this
    // bound catches a worker that never gets going without judging its speed.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    ASSERT_TRUE(started->feed().renders_ahead());
    const auto& shared = *started->render_ahead();
    EXPECT_GE(shared.produced_frames(), 1024u * 8u) << "the initial audio is there";

    // One second of 64-frame callbacks at the device's pace.
    std::vector<float> left(64), right(64);
    // Integer division gives 1333 microseconds where the exact period is 1333.33, so the reader
    // runs very slightly faster than a real device.
    const auto period = std::chrono::microseconds(64 * 1000000 / rate);
    auto next = std::chrono::steady_clock::now();
    double energy = 0.0;
    base_core::testing::RealTimeCounts worst{};
    // 48000 / 64 makes 750 callbacks.
    for (int callback = 0; callback < static_cast<int>(rate / 64); ++callback) {
        // Sleeping until an absolute time keeps a late wake-up from shifting all later callbacks,
        // as repeated relative sleeps would.
        std::this_thread::sleep_until(next);
        next += period;
        const auto counts = base_core::testing::real_time_counts_in(
            [&] { started->feed().read_stereo(left, right); });
        // Keeps the worst count over the whole run, so a single callback that allocates or locks
        // fails the check after the loop.
        worst.allocations = std::max(worst.allocations, counts.allocations);
        worst.locks = std::max(worst.locks, counts.locks);
        for (const float sample : left) {
            // Squaring stops positive and negative samples from cancelling, so a sum above zero
            // proves that some sample was not silent.
            energy += double{sample} * sample;
        }
    }
    EXPECT_EQ(worst, base_core::testing::real_time_safe);
    EXPECT_GT(energy, 0.0) << "the strings sound";
    EXPECT_EQ(started->error_text(), std::nullopt);
    // The worker is still in its running state after the second of reading, neither failed nor
    // finished.
    EXPECT_EQ(shared.state(), pcm_core::render_ahead::RenderAheadState::InitialAudioReady);
}

TEST(PreparedOutput, ReplacementSnapshotsNeedThePerformanceRecorder) {
    // The rows change one thing at a time from a working setup: the recorder, the snapshot count,
    // or a last field of 16385, one above the limit. The refusals reuse the recording sentences.
    const struct Case {
        const char* name;
        bool recording;
        output::ReplacementRecordingOptions snapshots;
        std::string expected;
    } cases[] = {
        {"beside the recorder", true, {true, 16, 4096, 0}, "started"},
        {"without a recorder",
         false,
         {true, 16, 4096, 0},
         "take metadata, frame order or execution order is invalid"},
        {"no snapshots",
         true,
         {true, 0, 4096, 0},
         "replacement snapshot capacity or byte budget is exhausted"},
        {"a channel past 16384",
         true,
         {true, 16, 4096, 16385},
         "recording capacity exceeds16384 commands"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareOptions options;
        options.recording.enabled = c.recording;
        options.replacement_recording = c.snapshots;
        auto started = PreparedOutput::start(spies(1, false), rate, 0, std::move(options));
        const std::string outcome = started ? "started" : started.error().message();
        EXPECT_EQ(outcome, c.expected);
        // Both handles are checked on success alone, because a refused start has no output to ask.
        if (started) {
            EXPECT_NE(started->replacement_snapshots(), nullptr);
            EXPECT_NE(started->recording(), nullptr);
        }
    }
}

TEST(PreparedOutput, ARenderAheadBlockAllocatesAndLocksNothing) {
    output::RendererOptions options;
    // A recorder is attached so that the measured blocks include its work.
    options.recorder = std::move(*output::PerformanceRecorder::create(rate, 0, 0));
    output::RendererParts parts = output::OutputRenderer::create(six_strings(), std::move(options));
    auto channel = pcm_core::render_ahead::new_channel({1024, 8});
    // The source is called directly on this thread instead of through a worker, which puts the
    // whole rendering inside the measured call. The channel's 1024 frames match the buffers.
    output::SynthRenderSource source(std::move(parts.renderer), channel.shared,
                                     RenderAheadMode::Engine);
    std::vector<float> left(1024), right(1024);
    pcm_core::render_ahead::RenderedBlock block{};
    // Several rounds also cover blocks after the first, where work put off until later would show.
    for (int round = 0; round < 4; ++round) {
        const auto counts = base_core::testing::real_time_counts_in(
            [&] { block = source.render_stereo_block(left, right); });
        EXPECT_EQ(counts, base_core::testing::real_time_safe);
        EXPECT_EQ(block.completed, 1024u);
        EXPECT_FALSE(block.failed);
    }
}

TEST(PreparedOutput, ACaptureTapSeesWhatTheDevicePlays) {
    // Both feeds must deliver the same samples to the tap as to the reader, whether they are
    // rendered in the call or taken from the worker's ring.
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "render-ahead" : "direct");
        PrepareOptions options;
        options.capture = output::CaptureOptions{rate};
        if (ahead) {
            options.render_ahead = RenderAheadOptions{RenderAheadMode::Engine, 256, 4};
        }
        auto started = PreparedOutput::start(six_strings(), rate, 0, std::move(options));
        ASSERT_TRUE(started.has_value()) << started.error().message();
        ASSERT_TRUE(started->capture().has_value());
        std::vector<float> left(256), right(256);
        const auto counts = base_core::testing::real_time_counts_in(
            [&] { started->feed().read_stereo(left, right); });
        EXPECT_EQ(counts, base_core::testing::real_time_safe);
        // The read is measured with the tap active, and the block is popped afterwards, outside
        // the measurement.
        auto block = started->capture()->pop();
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->sample_rate, rate);
        EXPECT_TRUE(std::equal(left.begin(), left.end(), block->left.begin()));
        EXPECT_TRUE(std::equal(right.begin(), right.end(), block->right.begin()));
    }

    // 7999 lies one below the lowest accepted rate. The comparison covers the whole error, so the
    // cause has to match along with the text.
    PrepareOptions too_slow;
    too_slow.capture = output::CaptureOptions{7999};
    auto refused = PreparedOutput::start(spies(1, false), rate, 0, std::move(too_slow));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              (output::PrepareError{"output scope requires an 8..=384 kHz sample rate",
                                    output::CaptureRefusal::SampleRate}));
}

TEST(PreparedOutput, DroppingStopsTheWorkerAndFinishesItsState) {
    // Declared outside the block so that the shared state outlives the output and can still be
    // read after it is destroyed.
    std::shared_ptr<pcm_core::render_ahead::RenderAheadShared> shared;
    {
        PrepareOptions options;
        options.render_ahead = RenderAheadOptions{RenderAheadMode::Engine, 64, 2};
        auto started = PreparedOutput::start(spies(1, false), rate, 0, std::move(options));
        ASSERT_TRUE(started.has_value());
        shared = started->render_ahead();
    }
    // No wait comes before this check, so the destructor must have brought the worker to its end
    // before it returns.
    EXPECT_EQ(shared->state(), pcm_core::render_ahead::RenderAheadState::Finished);
}

} // namespace output_prepared_output_test
} // namespace
} // namespace synth_core::testing
