// Device outputs started on a fake device layer: the buffer frames and
// channels chosen, the five-second budgets of the start (a silent worker,
// a long render-side build), a missing telemetry handoff, refusals passed
// on, the health of a running stream, and the callback path of a real
// prepared output that neither allocates nor locks.
#include <audio_core/output/device_output.hpp>
#include <audio_core/testing/fake_device_layer.hpp>

#include <audio_io_core/device/callback/supervision.hpp>
#include <audio_io_core/device/stream_build.hpp>

#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/output/build/engine_build_options.hpp>
#include <synth_core/synth/source_program/controller.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace audio_core {
namespace {
namespace output_device_output_test {

namespace device = audio_io_core::device;
using testing::FakeDeviceLayer;
using testing::FakeDeviceOptions;
using Clock = std::chrono::steady_clock;

// A render side of silence; `on_stop` runs when it is stopped.
class SilentSide final : public RenderSide {
public:
    // Without a hook, `stop` does nothing.
    explicit SilentSide(std::function<void()> on_stop = {}) : on_stop_(std::move(on_stop)) {}
    class Feed final : public audio_io_core::callback::RenderFeed {
    public:
        void
        set_pending_playback_estimate(std::optional<pcm_core::MonotonicInstant>) noexcept override {
        }
        void read_stereo(std::span<float> left, std::span<float> right) noexcept override {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
        }
    };
    std::unique_ptr<audio_io_core::callback::RenderFeed> make_feed() override {
        return std::make_unique<Feed>();
    }
    std::shared_ptr<synth_core::SourceProgramController> source_programs() const override {
        return nullptr;
    }
    std::optional<std::string> error_text() const override { return std::nullopt; }
    // Not guarded against repeats: a second stop runs the hook again, which lets a test count the
    // stops.
    void stop() override {
        if (on_stop_) {
            on_stop_();
        }
    }

private:
    std::function<void()> on_stop_;
};

// Builds a silent side after `delay`, sending it as the telemetry when
// `hand_off` is set.
RenderSideBuilder silent_builder(std::chrono::milliseconds delay = {}, bool hand_off = true,
                                 std::shared_ptr<std::atomic<int>> builds = nullptr,
                                 std::function<void()> on_stop = {}) {
    // Captures by value, because the builder runs on the worker thread after this function's
    // parameters are gone. The shared counter still refers to the caller's object.
    return [=](std::uint32_t, TelemetrySender& telemetry)
               -> std::expected<std::shared_ptr<RenderSide>, OutputStartError> {
        // Counted before the delay, so a build shows up as soon as it begins.
        if (builds) {
            builds->fetch_add(1);
        }
        std::this_thread::sleep_for(delay);
        auto side = std::make_shared<SilentSide>(on_stop);
        // Without the handoff the side is still returned as a success; just the telemetry is
        // missing.
        if (hand_off) {
            telemetry.send(side);
        }
        return side;
    };
}

// Polls every 2 ms. The condition is tested before the clock, so one that already holds succeeds
// even with a limit of 0, and one that comes true during the last sleep is still seen.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A request of 0 becomes 512, and the result is kept within 16 to 16384 when no range is known. A
// known range applies to the default as well: 0 with a range of 64 to 256 gives 256, not 512.
TEST(ChooseBufferFrames, DefaultsClampsAndFollowsTheDevice) {
    struct Case {
        std::uint32_t requested;
        std::optional<device::BufferSizeRange> range;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, std::nullopt, 512},
        {8, std::nullopt, 16},
        {100000, std::nullopt, 16384},
        {2048, device::BufferSizeRange{64, 1024}, 1024},
        {32, device::BufferSizeRange{64, 1024}, 64},
        {0, device::BufferSizeRange{64, 256}, 256},
        {300, device::BufferSizeRange{0, 0}, 300}, // both ends 0: unknown
        {8, device::BufferSizeRange{0, 1024}, 16}, // a smaller end of 0 counts as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(choose_buffer_frames(c.requested, c.range), c.expected);
    }
}

// Each case asks for 48000 Hz from a device fixed at 44100 Hz, so the telemetry must carry the
// negotiated rate and not the requested one. The last case asks for 512 frames, is refused, and
// must end with the fake's default of 256.
TEST(StartOutputStream, BuildsTheStreamTheDeviceAllows) {
    struct Case {
        std::string name;
        std::optional<device::BufferSizeRange> range;
        std::uint16_t device_channels;
        bool refuse_fixed;
        std::uint32_t requested;
        std::uint16_t channels;
        std::uint32_t frames;
    };
    const Case cases[] = {
        {"clamped into the device range", device::BufferSizeRange{64, 1024}, 2, false, 2048, 2,
         1024},
        {"no channels reported", std::nullopt, 0, false, 256, 1, 256},
        {"fixed buffer refused: the device's default", std::nullopt, 2, true, 512, 2, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceOptions options;
        // The range and the channel count come from the case; a count of 0 must reach the stream
        // request as 1.
        options.config = {c.range, 44100, c.device_channels, device::SampleFormat::F32};
        options.refuse_fixed_buffer = c.refuse_fixed;
        auto layer = std::make_shared<FakeDeviceLayer>(options);
        auto output =
            start_output_stream(silent_builder(), {std::nullopt, 48000, c.requested, false}, layer);
        ASSERT_TRUE(output.has_value()) << output.error().message();
        EXPECT_EQ(output->telemetry(), (OutputTelemetry{"fake", 44100, c.frames, c.channels}));
        // The first request is the one with the fixed size, so where that is refused the checks
        // below look at the failed attempt and not at the retry.
        const auto requests = layer->stream_requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().channels, c.channels);
        EXPECT_EQ(requests.front().sample_rate, 44100u);
        EXPECT_EQ(output->health_error(), std::nullopt);
        // A successful start doesn't mean that a callback has run yet, so the test waits for the
        // first one.
        EXPECT_TRUE(wait_until([&] { return layer->callbacks().callbacks.load() > 0; },
                               std::chrono::seconds(5)));
        // Stopped by hand, so that the count can be read while the layer and the output are both
        // still in scope. 0 proves that the stream's thread was joined.
        output->stop();
        EXPECT_EQ(layer->callbacks().running.load(), 0u);
    }
}

// The side is stopped once, after the stream: a stream left stuck in a
// device still holds a share of it, and its render-ahead worker must not
// run on for that share.
TEST(DeviceOutput, StopStopsTheRenderSideAfterTheStream) {
    auto layer = std::make_shared<FakeDeviceLayer>(FakeDeviceOptions{});
    // Declared before `output`, since the hook refers to both locals and may be called as long as
    // the output lives.
    int stops = 0;
    // Starts at 1, so the check for 0 below fails if the hook never runs.
    std::uint64_t running_at_stop = 1;
    auto output = start_output_stream(silent_builder({}, true, nullptr,
                                                     [&] {
                                                         ++stops;
                                                         running_at_stop =
                                                             layer->callbacks().running.load();
                                                     }),
                                      {std::nullopt, 48000, 256, false}, layer);
    ASSERT_TRUE(output.has_value()) << output.error().message();
    // Once a callback has run, `running` is 1; a 0 seen by the hook can then come only from the
    // stream having ended first.
    ASSERT_TRUE(wait_until([&] { return layer->callbacks().callbacks.load() > 0; },
                           std::chrono::seconds(5)));
    output->stop();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(running_at_stop, 0u);
}

// The worker is held inside the device open and can send no message, so the start's whole budget
// runs out. The test then releases it and checks that the late worker gives up without building a
// render side or a stream.
TEST(StartOutputStream, ASilentWorkerTimesOutAfterFiveSecondsAndEndsAlone) {
    // Shared with the hook, because the worker can outlive the start call that gave up on it.
    auto gate = std::make_shared<audio_io_core::callback::StopSignal>();
    FakeDeviceOptions options;
    // The wait ends after 30 s even if the gate is never released, so a failed assertion below
    // doesn't leave the worker blocked for good.
    options.on_open = [gate] {
        (void)gate->wait_for(std::chrono::seconds(30));
    };
    auto layer = std::make_shared<FakeDeviceLayer>(options);
    // The builder holds a share too, so the counter stays valid for a worker that runs on after
    // the failed start.
    auto builds = std::make_shared<std::atomic<int>>(0);

    const auto begin = Clock::now();
    auto output =
        start_output_stream(silent_builder({}, true, builds), {std::nullopt, {}, 0, true}, layer);
    const auto waited = Clock::now() - begin;
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().message(), "audio stream start timed out after 5000 ms");
    // Just a lower bound: after the time-out the start also waits for the worker to end, up to 1.5
    // s more, so the call takes longer than 5 s.
    EXPECT_GE(waited, std::chrono::milliseconds(5000));

    // Released, the worker finds nobody waiting and builds nothing.
    gate->send();
    // The fake counts an open after its hook returns, so 1 shows that the worker has got past the
    // gate.
    EXPECT_TRUE(wait_until([&] { return layer->opens() == 1; }, std::chrono::seconds(5)));
    // Nothing signals that a build did not happen, so the worker gets 50 ms in which a wrong one
    // would show up in the counter.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(builds->load(), 0);
    EXPECT_EQ(layer->callbacks().running.load(), 0u);
}

// The build takes 6 s, longer than the 5 s budget, so the start succeeds only if the time spent
// building is left out of it.
TEST(StartOutputStream, ALongRenderSideBuildIsNotCounted) {
    auto layer = std::make_shared<FakeDeviceLayer>();
    const auto begin = Clock::now();
    auto output = start_output_stream(silent_builder(std::chrono::milliseconds(6000)),
                                      {std::nullopt, {}, 256, false}, layer);
    ASSERT_TRUE(output.has_value()) << output.error().message();
    // Shows that the start really waited for the build and did not report success early.
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(6000));
    EXPECT_EQ(output->telemetry().buffer_frames, 256u);
}

// The builder succeeds but never sends its side. The start must then fail with its own message and
// leave no stream running.
TEST(StartOutputStream, NoTelemetryStopsTheWorker) {
    auto layer = std::make_shared<FakeDeviceLayer>();
    auto output =
        start_output_stream(silent_builder({}, false), {std::nullopt, {}, 256, false}, layer);
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().message(),
              "audio stream error: output stream started but the engine telemetry handoff never "
              "arrived");
    // Read straight after the failed start, without polling: the stream must already be gone when
    // the error is returned.
    EXPECT_EQ(layer->callbacks().running.load(), 0u);
}

// One refusal comes from opening the device, the other from the builder. Both must reach the
// caller with their text intact behind the prefix of their kind.
TEST(StartOutputStream, RefusalsOfTheDeviceAndTheRenderSideArePassedOn) {
    struct Case {
        std::string name;
        std::optional<std::string> device;
        RenderSideBuilder build;
        std::string message;
    };
    const Case cases[] = {
        {"missing device", std::string("elsewhere"), silent_builder(),
         "audio device error: output device not found: elsewhere"},
        {"render side refused", std::nullopt,
         [](std::uint32_t,
            TelemetrySender&) -> std::expected<std::shared_ptr<RenderSide>, OutputStartError> {
             // Returned before any telemetry is sent, so this also checks that the builder's own
             // error is reported and not the missing handoff.
             return std::unexpected(OutputStartError::invalid_input("render-ahead source failed"));
         },
         "invalid input: render-ahead source failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = std::make_shared<FakeDeviceLayer>();
        auto output = start_output_stream(c.build, {c.device, {}, 256, false}, layer);
        ASSERT_FALSE(output.has_value());
        EXPECT_EQ(output.error().message(), c.message);
        // Both refusals come before a stream is asked for, so the layer must have recorded no
        // request.
        EXPECT_TRUE(layer->stream_requests().empty());
    }
}

// The fault is written straight into the health record that the layer was given for the stream, in
// place of a real backend. The output must pick it up from there while the stream runs on.
TEST(DeviceOutput, ReportsAStreamErrorOfTheBackend) {
    struct Case {
        device::StreamFaultKind fault;
        std::string message;
    };
    const Case cases[] = {
        {device::StreamFaultKind::BackendSpecific, "audio output backend reported a stream error"},
        {device::StreamFaultKind::DeviceNotAvailable, "audio output device is no longer available"},
    };
    for (const Case& c : cases) {
        // A new layer for each case, so `last_health()` belongs to this output and carries no
        // fault from the case before.
        auto layer = std::make_shared<FakeDeviceLayer>();
        auto output = start_output_stream(silent_builder(), {std::nullopt, {}, 256, true}, layer);
        ASSERT_TRUE(output.has_value()) << output.error().message();
        EXPECT_EQ(output->health_error(), std::nullopt) << "not yet judged counts as healthy";
        // The detail text "xrun" appears in neither expected message; the fault's kind alone
        // decides which one is reported.
        device::report_stream_fault(*layer->last_health(), device::StreamFault{c.fault, "xrun"});
        EXPECT_EQ(output->health_error(), c.message);
    }
}

// Runs a real engine with one guitar track, replacement, source programs and render-ahead, so the
// callback is measured along the path of a prepared output and not with the silent side.
TEST(StartDeviceOutput, APreparedOutputPlaysWithoutAllocatingOrLockingOnTheCallback) {
    synth_core::EngineDescription description;
    description.tracks.push_back(synth_core::TrackDescription{
        synth_core::InstrumentDescription::guitar_string(synth_core::GuitarConfig{}), {}, 0.65f});
    synth_core::output::EngineBuildOptions build;
    build.replacement = synth_core::ReplacementOptions{64, 0.0f};
    build.programs = synth_core::CallbackLimits{};
    build.render_ahead = synth_core::output::RenderAheadOptions{
        synth_core::output::RenderAheadMode::Engine, 1024, 8};
    FakeDeviceOptions options;
    // Faster than real time: 100 callbacks of 256 frames at 48000 Hz last about 533 ms at speed
    // 1.0 and about 356 ms at 1.5.
    options.speed = 1.5;
    auto layer = std::make_shared<FakeDeviceLayer>(options);
    auto output = start_device_output(std::move(description), std::move(build),
                                      {std::nullopt, {}, 256, true}, layer);
    ASSERT_TRUE(output.has_value()) << output.error().message();
    // The programs were asked for in the build options, so the controller must come through the
    // telemetry handoff.
    EXPECT_NE(output->source_programs(), nullptr);
    // Many callbacks and not just one, so that the counts cover steady playing as well as the
    // first call, which takes the state from its slot.
    ASSERT_TRUE(wait_until([&] { return layer->callbacks().callbacks.load() >= 100; },
                           std::chrono::seconds(20)));
    // Stopped before the counts are read, so no callback can still add to them. A single
    // allocation or lock in any callback fails the test.
    output->stop();
    EXPECT_EQ(layer->callbacks().allocations.load(), 0u);
    EXPECT_EQ(layer->callbacks().locks.load(), 0u);
}

// The build options are refused while the engine is being prepared. No device may be opened for a
// start that cannot succeed.
TEST(StartDeviceOutput, AnEngineRefusedBeforeAnyThreadStarts) {
    synth_core::EngineDescription description;
    synth_core::output::EngineBuildOptions build;
    build.programs = synth_core::CallbackLimits{}; // source programs without replacement
    auto layer = std::make_shared<FakeDeviceLayer>();
    auto output = start_device_output(std::move(description), std::move(build),
                                      {std::nullopt, {}, 256, false}, layer);
    ASSERT_FALSE(output.has_value());
    // Checks just the prefix, so the engine's own wording can change without breaking the test;
    // the full message is printed on failure.
    EXPECT_TRUE(output.error().message().starts_with("invalid input: "))
        << output.error().message();
    // The fake counts failed opens as well, so 0 means that the device was not even tried.
    EXPECT_EQ(layer->opens(), 0u);
}

} // namespace output_device_output_test
} // namespace
} // namespace audio_core
