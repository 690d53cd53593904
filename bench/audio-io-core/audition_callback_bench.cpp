// The six-string audition heard through our device layer: the engine
// renders ahead on "audio-render-ahead" (blocks of 1024 frames, 8 ahead),
// and the stream thread of a null PCM calls the device callback for every
// 64-frame buffer, each write paced to real time (the null device itself
// has no clock). Measured: the data handler's time per call, as p50, p99,
// p99.9 and max in microseconds, against the goal of p99.9 under 10 % of the
// period (133 us at 48 kHz).
#include "../synth-core/six_strings.hpp"

#include <audio_core/output/prepared_output_feed.hpp>
#include <audio_core/output/render_side.hpp>

#include <audio_io_core/device/alsa_host.hpp>
#include <audio_io_core/device/callback/fill_buffer.hpp>
#include <audio_io_core/device/devices.hpp>
#include <audio_io_core/device/pcm_stream.hpp>

#include <synth_core/synth/output/prepared_output.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {
namespace audition_callback_bench {

using namespace audio_io_core;
using synth_bench::open_notes;

// Times each call of the audio data handler on the stream thread while the main thread keeps the
// strings sounding. One prepared output is shared: the main thread pushes notes into it, and the
// feed inside the handler draws samples from it. The stream callback stores each duration and then
// publishes the count, which the main thread polls. Once enough calls are recorded, the stream is
// released and only then are the results sorted and reported.
constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t buffer_frames = 64;
// The leading 1e6 makes this floating-point arithmetic: 1e6 * 64 / 48000 is about 1333.3, where an
// integer quotient would lose the fraction.
constexpr double period_us = 1e6 * buffer_frames / rate;
constexpr double goal_us = 0.1 * period_us;
// Re-strum every two seconds so that all six strings keep sounding.
constexpr auto strum_interval = std::chrono::seconds(2);

void strum(synth_core::output::PreparedOutput& output) {
    using namespace synth_core;
    std::vector<EventPayload> notes;
    for (std::uint32_t i = 0; i < open_notes.size(); ++i) {
        notes.push_back(EventPayload(EngineCommand{
            EngineCommand::NoteEvent{TrackNoteEvent::note_on(open_notes[i], 0.0f, 0.85f), i}}));
    }
    output.preview().push(notes);
}

double percentile(const std::vector<double>& sorted, double fraction) {
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

void AuditionCallbackOnNullPcm(benchmark::State& state) {
    const auto seconds = static_cast<std::size_t>(state.range(0));
    // Multiplying before dividing keeps the count exact: 5 * 48000 / 64 = 3750.
    const std::size_t callbacks = seconds * rate / buffer_frames;
    for (auto _ : state) {
        synth_core::output::PrepareOptions options;
        options.render_ahead = synth_core::output::RenderAheadOptions{
            synth_core::output::RenderAheadMode::Engine, 1024, 8};
        auto started = synth_core::output::PreparedOutput::start(synth_bench::six_strings(), rate,
                                                                 0, std::move(options));
        if (!started) {
            state.SkipWithError(started.error().message().c_str());
            return;
        }
        // Shared ownership, because the feed is given the output too while this function still
        // strums it and reads its underrun count at the end.
        const auto output =
            std::make_shared<synth_core::output::PreparedOutput>(std::move(*started));
        device::AlsaHost host;
        const auto null_device = device::open_output_device(host, std::string("null"));
        if (!null_device) {
            state.SkipWithError(null_device.error().message().c_str());
            return;
        }
        auto watch =
            callback::new_watch(true, buffer_frames, rate, callback::SupervisedKind::Other);
        auto handler = std::make_shared<callback::DataHandler<float>>(
            std::make_shared<callback::TakeOnceSlot>(callback::CallbackState::create(
                std::make_unique<audio_core::PreparedOutputFeed>(output), 2, buffer_frames,
                std::move(watch.callback))),
            rate);

        // Sized in full here so that the callback stores a result without allocating. This and the
        // other locals captured by reference are declared before the stream, so they are destroyed
        // after it, on the early returns too.
        std::vector<double> durations(callbacks);
        std::atomic<std::size_t> done{0};
        float peak = 0.0f; // of what the device got: proof that the strings sound
        // Integer division drops a third of a nanosecond: the period is 1333333 ns, about 1.25 us
        // short over 3750 calls.
        const auto period = std::chrono::nanoseconds(1'000'000'000ll * buffer_frames / rate);
        auto next = std::chrono::steady_clock::now();
        auto stream = device::PcmStream::open(
            *null_device, device::StreamRequest{2, rate, buffer_frames}, device::SampleFormat::F32,
            [&](std::span<std::byte> bytes, const device::CallbackTime& time) {
                const std::span<float> samples(reinterpret_cast<float*>(bytes.data()),
                                               bytes.size() / sizeof(float));
                const auto begin = std::chrono::steady_clock::now();
                (*handler)(samples, time.callback, time.playback);
                // The clock stops before the peak scan and the sleep, so neither counts towards
                // the handler's time.
                const auto end = std::chrono::steady_clock::now();
                // Relaxed is enough, as only this callback writes the counter.
                const std::size_t index = done.load(std::memory_order_relaxed);
                // The stream may go on calling after the last wanted result; those calls still
                // play but are not recorded, which keeps the index in range.
                if (index < durations.size()) {
                    durations[index] =
                        std::chrono::duration<double, std::micro>(end - begin).count();
                    // The release pairs with the acquire load in the waiting loop, so a thread
                    // that sees the new count also sees the duration stored before it.
                    done.store(index + 1, std::memory_order_release);
                }
                for (const float sample : samples) {
                    peak = std::max(peak, std::abs(sample));
                }
                // The deadline advances from the previous deadline and not from now, so a late
                // call shortens the next sleep instead of shifting the whole schedule.
                next += period;
                std::this_thread::sleep_until(next);
            },
            [](const device::StreamFault&) {});
        if (!stream) {
            state.SkipWithError(stream.error().c_str());
            return;
        }
        strum(*output);
        auto last_strum = std::chrono::steady_clock::now();
        // Restarted just before play, because a deadline left behind by the setup would make
        // sleep_until return at once and the first calls run in a burst. After play the callback
        // changes this variable without a lock.
        next = std::chrono::steady_clock::now();
        if (!(*stream)->play()) {
            state.SkipWithError("no stream thread");
            return;
        }
        while (done.load(std::memory_order_acquire) < callbacks) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() - last_strum >= strum_interval) {
                strum(*output);
                last_strum = std::chrono::steady_clock::now();
            }
        }
        // Must come before the sort and the read of peak: the callback updates peak, a plain
        // float, even once the count is reached.
        stream->reset();

        std::sort(durations.begin(), durations.end());
        state.counters["p50_us"] = percentile(durations, 0.50);
        state.counters["p99_us"] = percentile(durations, 0.99);
        state.counters["p99.9_us"] = percentile(durations, 0.999);
        state.counters["max_us"] = durations.back();
        state.counters["goal_us"] = goal_us;
        state.counters["callbacks"] = static_cast<double>(callbacks);
        state.counters["peak"] = peak;
        state.counters["underrun_frames"] =
            static_cast<double>(output->render_ahead()->underrun_frames());
    }
}
// A single iteration is already a five-second run, and each further one would overwrite the
// counters.
BENCHMARK(AuditionCallbackOnNullPcm)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace audition_callback_bench
} // namespace
