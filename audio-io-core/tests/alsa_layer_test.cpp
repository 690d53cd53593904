// Our layer over real libasound without a sound card: the test
// configuration's PCMs listed and probed, a tone written through a stream
// into a file PCM and read back sample for sample, the null device judged
// clockless and the clocked test PCM clocked (and playing on after a writer
// stayed away longer than its buffer lasts), a data handler that neither
// allocates nor locks on the stream thread, and a stream whose device stops
// taking samples left behind when it is dropped.
#include <audio_io_core/testing/alsa_test_config.hpp>

#include <audio_io_core/device/alsa_host.hpp>
#include <audio_io_core/device/callback/fill_buffer.hpp>
#include <audio_io_core/device/callback/supervision.hpp>
#include <audio_io_core/device/devices.hpp>
#include <audio_io_core/device/pcm_stream.hpp>
#include <audio_io_core/device/stream_build.hpp>

#include <base_core/late_thread.hpp>
#include <base_core/testing/allocation_counter.hpp>
#include <base_core/testing/lock_counter.hpp>

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace audio_io_core::device {
namespace {
namespace alsa_layer_test {

using callback::CallbackState;
using callback::RenderFeed;
using callback::TakeOnceSlot;
using pcm_core::MonotonicInstant;

// Frame n of the tone: an exact function of n, so a reader can recompute it.
float tone_left(std::uint64_t n) {
    return 0.5f * std::sin(0.0625f * static_cast<float>(n % 4096));
}
float tone_right(std::uint64_t n) {
    return -0.25f * tone_left(n);
}

class ToneFeed final : public RenderFeed {
public:
    void set_pending_playback_estimate(std::optional<MonotonicInstant>) noexcept override {}
    void read_stereo(std::span<float> left, std::span<float> right) noexcept override {
        std::uint64_t n = frames.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < left.size(); ++i, ++n) {
            left[i] = tone_left(n);
            right[i] = tone_right(n);
        }
        frames.store(n, std::memory_order_release);
    }
    std::atomic<std::uint64_t> frames{0};
};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(AlsaHost, ListsTheConfiguredPcmsWithTheDefaultFirst) {
    AlsaHost host;
    const auto list = list_output_devices(host);
    ASSERT_TRUE(list.has_value()) << list.error().message();
    ASSERT_FALSE(list->empty());
    EXPECT_EQ(list->front(), (OutputDeviceInfo{"default", true}));
    const auto names_of = [&] {
        std::vector<std::string> names;
        for (const OutputDeviceInfo& info : *list) {
            names.push_back(info.name);
        }
        return names;
    }();
    for (const char* name : {"null", "tone_file", "clocked_test"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(std::find(names_of.begin(), names_of.end(), name), names_of.end());
    }
    EXPECT_TRUE(std::is_sorted(names_of.begin() + 1, names_of.end()));
}

TEST(AlsaHost, OpensOnlyListedNames) {
    AlsaHost host;
    EXPECT_TRUE(open_output_device(host, std::string("tone_file")).has_value());
    // A name the file plugin would run as a command is no listed device.
    const auto piped = open_output_device(host, std::string("file:'|touch /tmp/x',raw"));
    ASSERT_FALSE(piped.has_value());
    EXPECT_TRUE(piped.error().message().starts_with(
        "audio device error: output device not found: file:'|touch /tmp/x',raw; available"));
}

TEST(AlsaHost, DefaultConfigurationOfTheNullDevice) {
    AlsaHost host;
    const auto config = default_output_config(host, OutputDevice{"null"}, std::nullopt);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->sample_rate, 48000u);
    EXPECT_EQ(config->channels, 2);
    EXPECT_EQ(config->format, SampleFormat::F32);
    const auto at_rate = default_output_config(host, OutputDevice{"null"}, 96000);
    ASSERT_TRUE(at_rate.has_value());
    EXPECT_EQ(at_rate->sample_rate, 96000u);
    EXPECT_EQ(at_rate->channels, 2);
    EXPECT_EQ(at_rate->format, SampleFormat::F32);
}

TEST(ProbePcmKind, DirectHardwareOnly) {
    struct Case {
        std::string name;
        PcmKind kind;
    };
    const Case cases[] = {
        {"plughw:0", PcmKind::DirectHardware},
        {"hw:0", PcmKind::DirectHardware},
        {"plug_over_hw", PcmKind::DirectHardware},
        {"plug_over_null", PcmKind::Other},
        {"null", PcmKind::Other},
        {"default", PcmKind::Other},
        {"tone_file", PcmKind::Other},
        {"no_such_pcm", PcmKind::Other},
        {std::string("hw\0:0", 5), PcmKind::Other},
        {"", PcmKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe_pcm_kind(c.name), c.kind);
    }
}

struct Running {
    std::shared_ptr<HealthRecord> health = std::make_shared<HealthRecord>();
    ToneFeed* feed = nullptr;
    callback::Watch watch;
    std::unique_ptr<PcmStream> stream;
};

Running start_tone(const std::string& name, std::uint32_t buffer_frames, bool probe) {
    Running running;
    AlsaHost host;
    const auto device = open_output_device(host, name);
    EXPECT_TRUE(device.has_value());
    if (!device) {
        return running;
    }
    const StreamRequest request{2, 48000, buffer_frames};
    const PcmKind kind = probe_pcm_kind(name);
    running.watch = callback::new_watch(probe, buffer_frames, 48000,
                                        kind == PcmKind::DirectHardware
                                            ? callback::SupervisedKind::DirectHardware
                                            : callback::SupervisedKind::Other);
    auto feed = std::make_unique<ToneFeed>();
    running.feed = feed.get();
    auto slot = std::make_shared<TakeOnceSlot>(CallbackState::create(
        std::move(feed), request.channels, buffer_frames, std::move(running.watch.callback)));
    auto stream = build_for_format(*device, request, SampleFormat::F32, slot, running.health);
    EXPECT_TRUE(stream.has_value()) << stream.error();
    if (!stream) {
        return running;
    }
    running.stream = std::move(*stream);
    EXPECT_TRUE(running.stream->play().has_value());
    return running;
}

TEST(PcmStream, ToneThroughAFilePcmReadsBackSampleExact) {
    constexpr std::uint64_t wanted_frames = 48000;
    {
        Running running = start_tone("tone_file", 256, false);
        ASSERT_NE(running.stream, nullptr);
        ASSERT_TRUE(wait_until([&] { return running.feed->frames.load() >= wanted_frames + 4096; },
                               std::chrono::seconds(20)));
        EXPECT_EQ(running.health->health(), 4);
    }
    std::ifstream in(testing::tone_file_path(), std::ios::binary);
    std::vector<float> samples;
    float value = 0;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) {
        samples.push_back(value);
    }
    ASSERT_GE(samples.size(), 2 * wanted_frames);
    for (std::uint64_t n = 0; n < samples.size() / 2; ++n) {
        ASSERT_EQ(samples[2 * n], tone_left(n)) << "frame " << n;
        ASSERT_EQ(samples[2 * n + 1], tone_right(n)) << "frame " << n;
    }
}

// Supervises `running` until the verdict is in, then stops.
void supervise_until_judged(Running& running) {
    callback::StopSignal stop;
    callback::RealtimeKitPromoter promoter;
    std::thread worker(
        [&] { callback::supervise(stop, running.watch.supervision, *running.health, promoter); });
    const bool judged =
        wait_until([&] { return running.health->health() != 4; }, std::chrono::minutes(1));
    callback::signal_stop(stop, worker);
    EXPECT_TRUE(judged) << "the playback clock was not judged within a minute";
}

TEST(PlaybackClock, NullDeviceIsClockless) {
    Running running = start_tone("default", 256, true);
    ASSERT_NE(running.stream, nullptr);
    supervise_until_judged(running);
    EXPECT_EQ(running.health->health(), 3);
    EXPECT_EQ(stream_health_message(running.health->health()),
              "audio output device is consuming samples without a playback clock");
    EXPECT_FALSE(running.health->status().has_value());
}

TEST(PlaybackClock, ClockedTestPcmIsClocked) {
    Running running = start_tone("clocked_test", 512, true);
    ASSERT_NE(running.stream, nullptr);
    supervise_until_judged(running);
    EXPECT_EQ(running.health->health(), 0);
    // Not direct hardware: never promoted, so no real-time message.
    EXPECT_FALSE(running.health->status().has_value());
    // It plays at its rate: half a second of audio takes at least half a
    // second, less what the stream holds ahead of the device (its periods
    // and the one the callback fills); a device without a clock takes it at
    // once. A loaded machine only makes it take longer.
    constexpr std::uint64_t half_second = 24000;
    constexpr std::uint64_t buffered = (stream_periods + 1) * 512;
    const auto begin = std::chrono::steady_clock::now();
    const std::uint64_t before = running.feed->frames.load();
    ASSERT_TRUE(wait_until([&] { return running.feed->frames.load() >= before + half_second; },
                           std::chrono::minutes(1)))
        << "the stream took less than half a second of audio within a minute";
    const std::uint64_t played = running.feed->frames.load() - before;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LE(static_cast<double>(played), 48000.0 * elapsed + static_cast<double>(buffered))
        << played << " frames in " << elapsed << " s";
}

// A writer that fills the clocked test PCM's buffer and then stays away for
// longer than the buffer lasts (as a starved stream thread does) finds the
// buffer played, and the device takes what it writes next: its position
// goes on with the clock, not back to where a whole buffer earlier left it.
TEST(PlaybackClock, TheClockedTestPcmPlaysOnAfterAWriterAwayLongerThanItsBuffer) {
    snd_pcm_t* opened = nullptr;
    ASSERT_EQ(snd_pcm_open(&opened, "clocked_test", SND_PCM_STREAM_PLAYBACK, 0), 0);
    const std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)> pcm(opened, snd_pcm_close);
    ASSERT_EQ(snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                                 48000, 0, 40000),
              0);
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    ASSERT_EQ(snd_pcm_get_params(pcm.get(), &buffer, &period), 0);
    const std::vector<float> silence(2 * buffer, 0.0f);
    // A full buffer starts the device.
    ASSERT_EQ(snd_pcm_writei(pcm.get(), silence.data(), buffer),
              static_cast<snd_pcm_sframes_t>(buffer));
    // The writer's absence is what this test is about, not a wait.
    std::this_thread::sleep_for(std::chrono::microseconds(3 * buffer * 1000000 / 48000));
    snd_pcm_sframes_t avail = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            avail = snd_pcm_avail_update(pcm.get());
            return avail >= static_cast<snd_pcm_sframes_t>(period);
        },
        std::chrono::minutes(1)))
        << "the device took nothing of a full buffer within a minute (avail " << avail << ")";
    EXPECT_EQ(snd_pcm_writei(pcm.get(), silence.data(), period),
              static_cast<snd_pcm_sframes_t>(period));
}

TEST(PcmStream, DataHandlerNeitherAllocatesNorLocksOnTheStreamThread) {
    AlsaHost host;
    const auto device = open_output_device(host, std::string("default"));
    ASSERT_TRUE(device.has_value());
    auto watch = callback::new_watch(true, 64, 48000, callback::SupervisedKind::Other);
    CallbackState state =
        CallbackState::create(std::make_unique<ToneFeed>(), 2, 64, std::move(watch.callback));
    auto capture = pcm_core::WaveformCapture::create(48000);
    ASSERT_TRUE(capture.has_value());
    state.capture = std::move(capture->writer);
    state.capture_rate = 48000;
    auto handler = std::make_shared<callback::DataHandler<float>>(
        std::make_shared<TakeOnceSlot>(std::move(state)), 48000);

    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> locks{0};
    auto stream = PcmStream::open(
        *device, StreamRequest{2, 48000, 1000}, SampleFormat::F32,
        [&](std::span<std::byte> bytes, const CallbackTime& time) {
            const std::span<float> samples(reinterpret_cast<float*>(bytes.data()),
                                           bytes.size() / sizeof(float));
            base_core::testing::arm_allocation_counter();
            base_core::testing::arm_lock_counter();
            (*handler)(samples, time.callback, time.playback);
            locks += base_core::testing::disarm_lock_counter();
            allocations += base_core::testing::disarm_allocation_counter();
            calls.fetch_add(1);
        },
        [](const StreamFault&) {});
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE((*stream)->play().has_value());
    ASSERT_TRUE(wait_until([&] { return calls.load() >= 200; }, std::chrono::seconds(10)));
    stream->reset();
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_EQ(locks.load(), 0u);
}

// The device takes a second of audio and then never returns from a write:
// dropping the stream waits its deadline, names the stuck thread and leaves
// it (with its own shares of the PCM and the handlers) to end with the
// process.
TEST(PcmStream, ADropLeavesAThreadStuckInItsWriteAndNamesIt) {
    Running running = start_tone("clocked_stall", 512, false);
    ASSERT_NE(running.stream, nullptr);
    ASSERT_TRUE(testing::wait_for_stalled_stream()) << "the stream never reached its stall";
    ::testing::internal::CaptureStderr();
    running.stream.reset();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported,
              base_core::late_thread_text(stream_thread_name, stream_stop_deadline) + "\n");
    EXPECT_GE(base_core::late_thread_count(), 1u);
}

TEST(PcmStream, RefusalsAreTexts) {
    struct Case {
        std::string device;
        StreamRequest request;
        SampleFormat format;
        std::string starts_with;
    };
    const Case cases[] = {
        {"null", {2, 48000, 256}, SampleFormat::I64, "sample format i64 has no ALSA form"},
        {"clocked_test", {2, 4000, 256}, SampleFormat::F32, "4000 Hz is not supported"},
        {"clocked_test", {12, 48000, 256}, SampleFormat::F32, "12 channels are not supported"},
        {"clocked_test", {2, 48000, 256}, SampleFormat::U8, "the sample format is not supported"},
        {"null", {0, 48000, 256}, SampleFormat::F32, "a stream needs at least one channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.starts_with);
        auto stream = PcmStream::open(
            OutputDevice{c.device}, c.request, c.format,
            [](std::span<std::byte>, const CallbackTime&) {}, [](const StreamFault&) {});
        ASSERT_FALSE(stream.has_value());
        EXPECT_TRUE(stream.error().starts_with(c.starts_with)) << stream.error();
    }
}

TEST(StreamFault, ErrorHandlerSetsTheHealthByte) {
    struct Case {
        StreamFaultKind kind;
        std::uint8_t health;
    };
    const Case cases[] = {{StreamFaultKind::DeviceNotAvailable, 1},
                          {StreamFaultKind::BackendSpecific, 2}};
    for (const Case& c : cases) {
        HealthRecord health;
        report_stream_fault(health, StreamFault{c.kind, "gone"});
        EXPECT_EQ(health.health(), c.health);
    }
}

} // namespace alsa_layer_test
} // namespace
} // namespace audio_io_core::device
