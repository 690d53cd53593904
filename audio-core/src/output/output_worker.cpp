// The output worker: opens the device, builds the render side and the
// stream, reports ready and supervises the stream until it is stopped.
#include "output/output_worker.hpp"

#include <audio_io_core/device/callback/callback_state.hpp>

#include <base_core/late_thread.hpp>
#include <base_core/overloaded.hpp>
#include <base_core/thread_name.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace audio_core {

namespace device = audio_io_core::device;
namespace callback = audio_io_core::callback;

// Runs a device output on its own thread and reports its start to the spawning one. The spawner
// blocks in receive_startup while the worker opens the device, builds the render side and the
// stream, and sends Building, Built and then Ready or a refusal. The stream belongs to the
// worker's body, so leaving run ends it. The stop signal, the ended signal and the health record
// are shared with the handle, through which stop_worker asks for the end and waits a bounded time
// for it.
std::uint32_t choose_buffer_frames(std::uint32_t requested,
                                   const std::optional<device::BufferSizeRange>& range) noexcept {
    std::uint32_t frames =
        requested == 0 ? default_output_buffer_frames
                       : std::clamp(requested, min_output_buffer_frames, max_output_buffer_frames);
    // For example, 0 gives 512 and 8 gives 16 above; a device range of 1024 to 4096 then raises
    // either to 1024.
    if (range && range->max_frames != 0) {
        const std::uint32_t low = std::max<std::uint32_t>(range->min_frames, 1);
        // std::clamp requires its lower bound not to exceed the upper one, so a reported range of
        // 256 to 128 is treated as 256 to 256.
        const std::uint32_t high = std::max(low, range->max_frames);
        frames = std::clamp(frames, low, high);
    }
    return frames;
}

namespace output_worker {
namespace {

constexpr std::string_view not_awaited_text = "output startup is no longer being awaited";
constexpr std::string_view exited_text = "output worker exited before the stream became ready";

struct WorkerContext {
    WorkerRequest request;
    base_core::ChannelSender<StartupMessage> startup;
    std::shared_ptr<callback::StopSignal> stop;
    std::shared_ptr<audio_io_core::HealthRecord> health;
};

struct OpenedStream {
    std::unique_ptr<PlaybackStream> stream;
    callback::SupervisionWatch watch;
    OutputTelemetry telemetry;
};

std::unexpected<OutputStartError> stream_refusal(std::string text) {
    return std::unexpected(OutputStartError::stream_text(std::move(text)));
}

// Tells the spawner; false when it no longer waits.
bool report_startup(WorkerContext& context, StartupMessage message) {
    // try_send does not wait, so a full channel would also read as nobody waiting. The four slots
    // made in spawn prevent that, since a start sends at most three messages: Building, Built and
    // one Ready or refusal.
    return context.startup.try_send(std::move(message)) == base_core::SendOutcome::Sent;
}

// Messages 9 and 10 around the build of the render side.
std::expected<std::shared_ptr<RenderSide>, OutputStartError>
prepare_render_side(WorkerContext& context, std::uint32_t sample_rate) {
    // Must go out before the build, since it makes receive_startup stop counting its 5 s while the
    // engine is built.
    if (!report_startup(context, Building{})) {
        return stream_refusal(std::string(not_awaited_text));
    }
    auto side = context.request.build(sample_rate, context.request.telemetry);
    // The handoff happens during the build or never: a missing one shows at
    // once on the other end.
    context.request.telemetry.close();
    // No Built is sent on a refusal; the spawner, still waiting without a limit, gets the error
    // from run as its next message.
    if (!side) {
        return std::unexpected(std::move(side.error()));
    }
    if (!report_startup(context, Built{})) {
        return stream_refusal(std::string(not_awaited_text));
    }
    return side;
}

std::expected<OpenedStream, OutputStartError> open_stream(WorkerContext& context) {
    DeviceLayer& layer = *context.request.layer;
    const OutputDeviceRequest& asked = context.request.device;
    // The device is opened and configured before the engine is built, because the builder needs
    // the configured sample rate.
    auto opened = layer.open_output_device(asked.device_name);
    if (!opened) {
        return std::unexpected(OutputStartError::stream(std::move(opened.error())));
    }
    auto config = layer.default_output_config(*opened, asked.sample_rate);
    if (!config) {
        return std::unexpected(OutputStartError::stream(std::move(config.error())));
    }
    const std::uint32_t frames = choose_buffer_frames(asked.buffer_frames, config->buffer_size);
    // A reported channel count of 0 becomes 1, and the callback state, the stream request and the
    // telemetry all use this same value.
    const std::uint16_t channels = std::max<std::uint16_t>(config->channels, 1);
    const std::uint32_t rate = config->sample_rate;

    auto side = prepare_render_side(context, rate);
    if (!side) {
        return std::unexpected(std::move(side.error()));
    }

    callback::SupervisedKind kind = callback::SupervisedKind::Off;
    // Without the probe flag the kind stays Off and the device layer is not asked for it.
    if (asked.probe) {
        kind = layer.probe_pcm_kind(opened->name) == device::PcmKind::DirectHardware
                   ? callback::SupervisedKind::DirectHardware
                   : callback::SupervisedKind::Other;
    }
    // The watch has two halves: one moves into the callback state, the other goes back to run for
    // supervision.
    callback::Watch watch = callback::new_watch(asked.probe, frames, rate, kind);
    // The slot is shared rather than moved into the first build, because a refused first attempt
    // is followed by a second one given the same slot.
    auto slot = std::make_shared<callback::TakeOnceSlot>(callback::CallbackState::create(
        (*side)->make_feed(), channels, frames, std::move(watch.callback)));

    std::uint32_t granted = frames;
    auto stream = layer.build_stream(*opened, device::StreamRequest{channels, rate, frames},
                                     config->format, slot, context.health);
    if (!stream) {
        // The empty buffer size asks for the device's default; rate, channels and format stay as
        // they were, so the render side already built still fits.
        auto fallback = layer.build_stream(*opened, device::StreamRequest{channels, rate, {}},
                                           config->format, slot, context.health);
        if (!fallback) {
            return stream_refusal(
                fmt::format("output stream failed with fixed buffer ({}); default buffer also "
                            "failed: {}",
                            stream.error(), fallback.error()));
        }
        stream = std::move(fallback);
        // Only this path reads the size back from the stream. A successful fixed build reports the
        // frames it asked for, such as 512.
        granted = (*stream)->buffer_frames();
    }
    // The stream thread's first writes start the device.
    if (auto started = (*stream)->start(); !started) {
        return stream_refusal(fmt::format("output stream failed to start: {}", started.error()));
    }
    return OpenedStream{std::move(*stream), std::move(watch.supervision),
                        OutputTelemetry{opened->name, rate, granted, channels}};
}

void run(WorkerContext& context) {
    auto opened = open_stream(context);
    if (!opened) {
        (void)report_startup(context, std::move(opened.error()));
        return;
    }
    // Sent only after the stream has started, with the telemetry that the spawner copies into the
    // handle.
    if (!report_startup(context, Ready{opened->telemetry})) {
        return; // nobody waits: the stream drops at once
    }
    context.startup.close();
    // The worker stays in this call while the stream plays; returning destroys the opened stream.
    callback::supervise(*context.stop, opened->watch, *context.health,
                        context.request.layer->promoter());
    // Dropping the stream stops it and closes the device.
}

// `output_worker::recv_startup`: the spawner's side of the start-up.
std::expected<OutputWorkerHandle, OutputStartError>
receive_startup(base_core::ChannelReceiver<StartupMessage>& startup, OutputWorkerHandle handle) {
    using Clock = std::chrono::steady_clock;
    // One budget covers all the timed waits together: if 2 s pass before Building arrives, 3 s
    // remain after Built.
    Clock::duration budget = output_start_timeout;
    bool untimed = false;
    while (true) {
        std::optional<StartupMessage> message;
        if (untimed) {
            // No deadline applies during the build; this wait ends with a message or with the
            // channel closing.
            auto received = startup.receive();
            if (auto* value = std::get_if<StartupMessage>(&received)) {
                message = std::move(*value);
            }
        } else {
            const Clock::time_point begin = Clock::now();
            auto received = startup.receive_until(begin + budget);
            // Floored at zero, so an overrun leaves a deadline of now for the next wait rather
            // than one in the past.
            budget = std::max(Clock::duration::zero(), budget - (Clock::now() - begin));
            if (std::holds_alternative<base_core::ChannelTimedOut>(received)) {
                // The worker sees the closed channel at its next report and
                // ends; it is joined as a stopped output's worker is.
                startup.close();
                stop_worker(handle);
                return std::unexpected(
                    OutputStartError::stream(audio_io_core::OutputStreamError::start_timeout(
                        static_cast<std::uint64_t>(output_start_timeout.count()))));
            }
            if (auto* value = std::get_if<StartupMessage>(&received)) {
                message = std::move(*value);
            }
        }
        if (!message) {
            // The channel closed without a verdict, as when the worker's body threw and the
            // thread's lambda swallowed the exception.
            handle.thread.join();
            return stream_refusal(std::string(exited_text));
        }
        if (auto* ready = std::get_if<Ready>(&*message)) {
            handle.telemetry = std::move(ready->telemetry);
            return handle;
        }
        if (auto* refused = std::get_if<OutputStartError>(&*message)) {
            // A refusal is the last thing run sends, so this join waits only for the thread to
            // wind down.
            handle.thread.join();
            return std::unexpected(std::move(*refused));
        }
        // Building suspends the clock and Built, the only other message that gets here, resumes it
        // with the budget left.
        untimed = std::holds_alternative<Building>(*message);
    }
}

} // namespace

std::expected<OutputWorkerHandle, OutputStartError> spawn(WorkerRequest request) {
    auto startup = base_core::make_channel<StartupMessage>(4);
    auto stop = std::make_shared<callback::StopSignal>();
    // Without the probe the playback clock is not watched, so the record starts as healthy instead
    // of waiting for a judgement.
    auto health = std::make_shared<audio_io_core::HealthRecord>(
        request.device.probe ? audio_io_core::StreamHealth::NotYetJudged
                             : audio_io_core::StreamHealth::Healthy);
    auto ended = std::make_shared<callback::StopSignal>();
    // Handle and thread each hold their own shares of the signals and the health record, so a
    // detached worker can outlive the handle.
    OutputWorkerHandle handle{stop, ended, {}, {}, health};
    try {
        handle.thread =
            std::thread([context = std::make_shared<WorkerContext>(WorkerContext{
                             std::move(request), std::move(startup.sender), stop, health}),
                         ended]() noexcept {
                base_core::set_current_thread_name(output_worker_name);
                // The lambda is noexcept, so an exception leaving it would terminate the process;
                // catching it here also lets the ended signal go out.
                try {
                    run(*context);
                } catch (...) { // NOLINT(bugprone-empty-catch): the worker has ended either way
                }
                // Sent after run has returned and its stream is gone, so a join that follows this
                // signal is short.
                ended->send();
            });
    } catch (const std::system_error& error) {
        // The handle's thread is still empty here, so there is nothing to stop or join.
        return stream_refusal(fmt::format("could not spawn output worker: {}", error.what()));
    }
    return receive_startup(startup.receiver, std::move(handle));
}

void stop_worker(OutputWorkerHandle& handle) {
    if (handle.stop) {
        handle.stop->send();
    }
    // A worker already joined or detached ends the call here, which makes a repeated stop
    // harmless.
    if (!handle.thread.joinable()) {
        return;
    }
    // std::thread::join has no time limit, so the ended signal is awaited first and the join
    // follows only once it has arrived.
    if (handle.ended && handle.ended->wait_for(output_stop_timeout)) {
        handle.thread.join();
        return;
    }
    // Stuck in the device layer: it holds only its own shares and ends
    // alone, or with the process.
    base_core::report_late_thread(output_worker_name, output_stop_timeout);
    // Destroying a std::thread that is still joinable terminates the process, so the handle must
    // let go of it here.
    handle.thread.detach();
}

} // namespace output_worker
} // namespace audio_core
