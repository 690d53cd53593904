// The whole road to a device on real ALSA, without a sound card: the audio
// controller and its session worker, the source program, the render-ahead
// worker and the device callback, playing into the clocked test PCM that
// keeps what it is given; the null PCM, which has no playback clock;
// auditions replaced ten times a second; and a shutdown while the device
// never returns from a write.
#include "audio_session_fixture.hpp"
#include "performance_fixtures.hpp"

#include <audio_io_core/device/pcm_stream.hpp>
#include <audio_io_core/testing/alsa_test_config.hpp>
#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/output/build/engine_build_options.hpp>

#include <base_core/late_thread.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace audio_device_chain_test {

using namespace session_test;
using performance_test::progression;

constexpr std::uint32_t rate = 48'000;

AuditionSettings on_device(const char* device) {
    AuditionSettings settings;
    settings.output.device = device;
    settings.output.buffer_frames = 256;
    return settings;
}

// The interleaved stereo floats the capturing PCM was given, as planes.
performance_test::Planes captured() {
    std::ifstream file(audio_io_core::testing::capture_file_path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    const std::size_t frames = bytes.size() / (2 * sizeof(float));
    std::vector<float> samples(frames * 2);
    std::copy_n(bytes.data(), frames * 2 * sizeof(float), reinterpret_cast<char*>(samples.data()));
    performance_test::Planes planes{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        planes.left[i] = samples[2 * i];
        planes.right[i] = samples[2 * i + 1];
    }
    return planes;
}

std::optional<std::size_t> first_sound(const std::vector<float>& samples) {
    const auto found = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0; });
    if (found == samples.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - samples.begin());
}

// Polls `holds` every millisecond until it holds or a minute has passed.
template <typename Condition>
bool eventually(Condition holds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct RealSession {
    RealSession() { controller.set_repaint_callback(probe.callback()); }

    template <typename Condition>
    [[nodiscard]] bool wait_until(Condition holds) {
        return probe.wait_until([&] { return holds(controller.snapshot()); });
    }

    test_support::RepaintProbe probe;
    AudioController controller = AudioController::start();
};

TEST(AudioDeviceChain, TheClockedPcmHearsTheOfflineRenderSampleForSample) {
    const Document document = progression(2, 1, 240);
    RealSession s;
    ASSERT_TRUE(s.controller.apply_settings(on_device("clocked_capture")));
    const auto auditioned = s.controller.audition(document, true, PlayingStyle::Strum, false);
    ASSERT_TRUE(auditioned) << auditioned.error();
    ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) { return m.playing; }));
    ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) { return !m.playing; }));
    const AudioSessionModel model = s.controller.snapshot();
    EXPECT_EQ(model.last_error, std::nullopt);
    EXPECT_EQ(model.output_description, "clocked_capture · 48000 Hz · 256 frames");

    const PreparedPerformance performance = performance_test::prepared(
        document, performance_test::request(PerformanceMode::Progression), PlayingStyle::Strum,
        rate);
    const std::uint64_t heard = performance.total_frames + rate * progression_tail_ms / 1000;
    const performance_test::Planes offline =
        performance_test::render_in_blocks(performance, heard, 1024);
    const auto offline_start = first_sound(offline.left);
    ASSERT_TRUE(offline_start.has_value());
    // What the render-ahead queue still holds reaches the device: the
    // device goes on taking (silence) after it, until the shutdown.
    performance_test::Planes device;
    EXPECT_TRUE(eventually([&] {
        device = captured();
        const auto start = first_sound(device.left);
        return start && *start >= *offline_start &&
               device.left.size() >= *start - *offline_start + heard;
    }));
    s.controller.shutdown_and_join();
    device = captured();

    // The program starts at the frame it was installed at, delayed by the
    // engine's alignment latency; everything before it is silence.
    const auto device_start = first_sound(device.left);
    ASSERT_TRUE(device_start.has_value()) << device.left.size() << " frames captured, all silent";
    ASSERT_GE(*device_start, *offline_start);
    const std::size_t shift = *device_start - *offline_start;
    ASSERT_GE(device.left.size(), shift + heard) << "the device heard less than the performance";
    const auto heard_part = [&](const std::vector<float>& plane) {
        return std::vector<float>(plane.begin() + static_cast<std::ptrdiff_t>(shift),
                                  plane.begin() + static_cast<std::ptrdiff_t>(shift + heard));
    };
    EXPECT_TRUE(heard_part(device.left) == offline.left);
    EXPECT_TRUE(heard_part(device.right) == offline.right);
    EXPECT_TRUE(std::all_of(device.right.begin(),
                            device.right.begin() + static_cast<std::ptrdiff_t>(shift),
                            [](float sample) { return sample == 0; }));
}

TEST(AudioDeviceChain, TheNullPcmIsClosedForHavingNoPlaybackClock) {
    RealSession s; // the test configuration's default device is the null PCM
    ASSERT_TRUE(s.controller.audition(progression(4, 4, 120), true, PlayingStyle::Strum, false));
    ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) {
        return m.last_error ==
               std::optional<std::string>(
                   "audio output device is consuming samples without a playback clock");
    }));
    const AudioSessionModel model = s.controller.snapshot();
    EXPECT_FALSE(model.output_open);
    EXPECT_FALSE(model.playing);
}

// Opens outputs on the ALSA road and keeps the newest one's source-program
// controller, so that a test can see each publication taken.
class WatchedOpener final : public OutputOpener {
public:
    std::expected<std::unique_ptr<audio_core::AudioOutput>, std::string>
    open(synth_core::EngineDescription description, const audio_core::OutputDeviceRequest& device,
         synth_core::output::EngineBuildOptions build) override {
        auto opened = road_->open(std::move(description), device, std::move(build));
        if (opened) {
            const std::lock_guard lock(mutex_);
            programs_ = (*opened)->source_programs();
        }
        return opened;
    }
    [[nodiscard]] std::shared_ptr<synth_core::SourceProgramController> programs() const {
        const std::lock_guard lock(mutex_);
        return programs_;
    }

private:
    std::shared_ptr<OutputOpener> road_ = device_output_opener(audio_core::alsa_device_layer());
    mutable std::mutex mutex_;
    std::shared_ptr<synth_core::SourceProgramController> programs_;
};

// What the session and the newest output's programs show, for a wait that
// ended without what it waited for.
std::string seen(const AudioController& controller, const WatchedOpener& opener) {
    const AudioSessionModel model = controller.snapshot();
    std::string text = "output " + std::string(model.output_open ? "open" : "closed") +
                       (model.opening_output ? ", opening" : "") +
                       (model.playing ? ", playing" : ", not playing");
    if (const auto programs = opener.programs()) {
        const synth_core::SourceProgramStatus& status = programs->status();
        text += ", program " + std::to_string(status.program_id.load()) + " at frame " +
                std::to_string(status.position.load()) +
                (status.running.load() != 0 ? ", running" : ", not running") + ", health " +
                std::to_string(static_cast<int>(status.health()));
    } else {
        text += ", no output opened";
    }
    return text;
}

// Each audition replaces the last one a tenth of a second into it, in the
// device's time: the engine has taken it and played 4,800 frames of it, so
// the old strings still sound in their tail slots. A slower machine only
// takes longer.
TEST(AudioDeviceChain, TwoHundredReauditionsNeverRunOutOfOldTailSlots) {
    const Document document = progression(4, 4, 120);
    auto opener = std::make_shared<WatchedOpener>();
    test_support::RepaintProbe probe;
    AudioController controller = AudioController::start(AudioSessionPlatform{{}, opener, 0});
    controller.set_repaint_callback(probe.callback());
    ASSERT_TRUE(controller.apply_settings(on_device("clocked_test")));
    std::uint64_t last_program = 0;
    for (int i = 0; i < 200; ++i) {
        const auto auditioned = controller.audition(document, true, PlayingStyle::Strum, false);
        ASSERT_TRUE(auditioned) << i << ": " << auditioned.error();
        ASSERT_TRUE(eventually([&] {
            const auto programs = opener->programs();
            return controller.snapshot().last_error.has_value() ||
                   (programs && programs->status().program_id.load() > last_program &&
                    programs->status().position.load() >= rate / 10);
        })) << i
            << ": the re-audition was never taken and heard: " << seen(controller, *opener);
        const AudioSessionModel model = controller.snapshot();
        ASSERT_EQ(model.last_error, std::nullopt) << i;
        last_program = opener->programs()->status().program_id.load();
    }
    EXPECT_TRUE(controller.snapshot().playing);
}

// The names the OS holds of this process's threads.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// The device takes a second of the audition and then never returns from a
// write. The shutdown names the stream thread and leaves it; everything
// above it (the output worker, the render-ahead worker, the session
// worker) ends and is joined within the audio's 2 s.
TEST(AudioDeviceChain, AShutdownLeavesOnlyAStreamStuckInItsWrite) {
    RealSession s;
    ASSERT_TRUE(s.controller.apply_settings(on_device("clocked_stall")));
    ASSERT_TRUE(s.controller.audition(progression(4, 4, 120), true, PlayingStyle::Strum, false));
    ASSERT_TRUE(audio_io_core::testing::wait_for_stalled_stream())
        << "the stream never reached its stall";
    ::testing::internal::CaptureStderr();
    s.controller.shutdown_and_join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              base_core::late_thread_text(audio_io_core::device::stream_thread_name,
                                          audio_io_core::device::stream_stop_deadline) +
                  "\n");
    const std::vector<std::string> running = thread_names();
    for (const char* ended : {"lutmora-audio", "audio-core outp", "audio-render-ah"}) {
        EXPECT_EQ(std::count(running.begin(), running.end(), ended), 0) << ended;
    }
    EXPECT_EQ(std::count(running.begin(), running.end(), "audio-io-stream"), 1);
}

} // namespace audio_device_chain_test
} // namespace
