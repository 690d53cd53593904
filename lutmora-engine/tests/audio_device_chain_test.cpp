// The whole road to a device on real ALSA, without a sound card: the audio
// controller and its session worker, the source program, the render-ahead
// worker and the device callback, playing into the clocked test PCM that
// keeps what it is given; the null PCM, which has no playback clock; and
// auditions replaced ten times a second.
#include "audio_session_fixture.hpp"
#include "performance_fixtures.hpp"

#include <audio_io_core/testing/alsa_test_config.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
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
    // What the render-ahead queue still holds reaches the device.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    s.controller.shutdown_and_join();

    const PreparedPerformance performance = performance_test::prepared(
        document, performance_test::request(PerformanceMode::Progression), PlayingStyle::Strum,
        rate);
    const std::uint64_t heard = performance.total_frames + rate * progression_tail_ms / 1000;
    const performance_test::Planes offline =
        performance_test::render_in_blocks(performance, heard, 1024);
    const performance_test::Planes device = captured();

    // The program starts at the frame it was installed at, delayed by the
    // engine's alignment latency; everything before it is silence.
    const auto offline_start = first_sound(offline.left);
    const auto device_start = first_sound(device.left);
    ASSERT_TRUE(offline_start.has_value());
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

TEST(AudioDeviceChain, TwoHundredReauditionsNeverRunOutOfOldTailSlots) {
    const Document document = progression(4, 4, 120);
    RealSession s;
    ASSERT_TRUE(s.controller.apply_settings(on_device("clocked_test")));
    for (int i = 0; i < 200; ++i) {
        const auto auditioned = s.controller.audition(document, true, PlayingStyle::Strum, false);
        ASSERT_TRUE(auditioned) << i << ": " << auditioned.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const AudioSessionModel model = s.controller.snapshot();
        ASSERT_EQ(model.last_error, std::nullopt) << i;
    }
    ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) { return m.playing; }));
    EXPECT_EQ(s.controller.snapshot().last_error, std::nullopt);
}

} // namespace audio_device_chain_test
} // namespace
