// The session worker's loop: device listings on a thread of their own, the
// stop cell, one command at a time (waiting at most 20 ms for it), and the
// upkeep of the open output and of what it plays.
#include "infra/audio/session/worker.hpp"

#include "infra/audio/session/playback_progress.hpp"
#include "infra/audio/session/session_refusal.hpp"
#include "infra/audio/session/source_publication.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>
#include <lutmora_engine/infra/audio/session/planning/audition.hpp>
#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/output/build/engine_build_options.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

#include <chrono>
#include <string_view>
#include <utility>

namespace lutmora_engine {
namespace {

using DeviceList = std::expected<std::vector<audio_io_core::device::OutputDeviceInfo>, std::string>;

// Also the longest an idle worker goes before it looks at the stop cell, the device's health and
// the playback's progress again.
constexpr std::chrono::milliseconds command_wait{20};
// How long the session's end waits for a running device listing: inside
// the audio's 2 s shutdown, so that a listing that never returns is the
// thread named.
constexpr std::chrono::milliseconds discovery_join_deadline{1500};
constexpr std::string_view discovery_thread_name = "lutmora-device-discovery";

// A device output's engine: blocks of 1024 frames rendered 8 blocks ahead,
// source programs on every track, and replacement with room for 64 old
// tails (each publication holds six until the strings it replaced, silenced
// by its track reset, fall quiet).
synth_core::output::EngineBuildOptions session_build_options() {
    synth_core::output::EngineBuildOptions build;
    build.replacement = synth_core::ReplacementOptions{64, 0.0f};
    // These limits must match those of the programs published later, so both sides use one
    // constant.
    build.programs = published_program_limits;
    // 8 blocks of 1024 are 8192 frames, about 171 ms at 48000 Hz.
    build.render_ahead = synth_core::output::RenderAheadOptions{
        synth_core::output::RenderAheadMode::Engine, 1024, 8};
    return build;
}

// What the open output was opened for; an audition asking the same keeps it.
struct OutputKey {
    // The key holds what was asked for, not what the device settled on: if 44100 was requested and
    // 48000 negotiated, the same request still matches and the output stays open.
    std::optional<std::string> device;
    std::optional<std::uint32_t> sample_rate;
    std::uint32_t buffer_frames = 0;
    SoundSettings sound; // compared as floats: a NaN never equals
    audition::OpenStrings strings;

    friend bool operator==(const OutputKey&, const OutputKey&) = default;
};

OutputKey key_of(const AuditionRequest& request) {
    const OutputSettings& output = request.settings.output;
    return OutputKey{output.device, output.sample_rate, output.buffer_frames,
                     request.settings.sound, request.strings};
}

// The performance is kept after publication because its timeline, step starts and total frames are
// what upkeep measures the engine's position against.
struct ActivePlayback {
    PreparedPerformance performance;
    std::uint64_t request_id = 0;
    std::uint64_t program_id = 0;
    std::uint16_t tail_ms = 0;
};

// Members are destroyed in reverse order, so the thread goes before the receiver.
struct Discovery {
    base_core::ChannelReceiver<DeviceList> result;
    worker::WorkerThread thread;
};

// Owns the output and runs on one thread; other threads reach it through the command channel and
// the shared cells. `output_` and `key_` are set and cleared together, and `playback_` is dropped
// whenever the output is silenced or closed.
class SessionWorker {
public:
    explicit SessionWorker(SessionWorkerInputs inputs) : in_(std::move(inputs)) {}

    void run() {
        while (!in_.cells->shutdown.load()) {
            take_discovery_result();
            // Comes before the next command, so a pending stop is carried out before a newer
            // audition starts to play.
            act_on_stop_cell();
            auto received = in_.commands.receive_for(command_wait);
            // A closed channel ends the loop like the shutdown flag does, and both ways lead
            // through `finish`.
            if (std::holds_alternative<base_core::ChannelClosed>(received)) {
                break;
            }
            // On a timeout no command is held and only the upkeep runs. A StopCommand does nothing
            // itself: it ends the wait early, and the stop is read from its cell in the next
            // round.
            if (auto* command = std::get_if<AudioCommand>(&received)) {
                std::visit(base_core::Overloaded{
                               [&](AuditionRequest& request) { audition(std::move(request)); },
                               [&](RefreshDevices) { start_discovery(); },
                               [](StopCommand) {},
                           },
                           command->command);
            }
            upkeep();
        }
        finish();
    }

private:
    template <typename Change>
    bool update(Change&& change) {
        return in_.model->update(std::forward<Change>(change));
    }

    // The same test as `stale` in the publication: a request stays current until the counter moves
    // on.
    [[nodiscard]] bool current(std::uint64_t request_id) const {
        return request_id == in_.cells->request_counter.load();
    }

    // Step 1: a listing whose thread has ended.
    void take_discovery_result() {
        // Waiting for the thread to have ended keeps the join below from holding up the loop.
        if (!discovery_ || !discovery_->thread.has_exited()) {
            return;
        }
        // This error stands unless the channel holds a list, as when the thread ended without
        // sending one.
        DeviceList result = std::unexpected(session_refusal_text(SessionRefusal::DiscoveryStopped));
        auto received = discovery_->result.try_receive();
        if (auto* sent = std::get_if<DeviceList>(&received)) {
            result = std::move(*sent);
        }
        discovery_->thread.join();
        discovery_.reset();
        update([&](AudioSessionModel& m) { m.discovery_finished(std::move(result)); });
    }

    // Step 2: stops and cancellations.
    void act_on_stop_cell() {
        // Reading and clearing in one step means that each stop acts once and one written just
        // afterwards is kept for the next round.
        const std::uint64_t stop = in_.cells->stop_cell.exchange(0);
        // 0 means no stop. Stop 5 ends playback of request 5 or older, but leaves request 6
        // playing.
        if (stop == 0 || (playback_ && playback_->request_id > stop)) {
            return;
        }
        if (output_) {
            if (auto silenced =
                    SourcePublication::silence_output(*output_, publications_, in_.cells->shutdown);
                !silenced) {
                update([&](AudioSessionModel& m) { m.set_error(std::move(silenced.error())); });
                // The engine may still be playing when the silence fails, so the whole output is
                // closed.
                forget_output();
                update([](AudioSessionModel& m) { m.output_closed(); });
            }
        }
        playback_.reset();
        if (!update([](AudioSessionModel& m) { m.playback_stopped(); })) {
            in_.model->request_repaint();
        }
    }

    // Step 4.
    void start_discovery() {
        // One listing at a time: a refresh asked for while one is held is dropped, and the running
        // listing's result serves both.
        if (discovery_) {
            return;
        }
        // One slot is enough, since the thread sends a single result.
        auto channel = base_core::make_channel<DeviceList>(1);
        auto sender =
            std::make_shared<base_core::ChannelSender<DeviceList>>(std::move(channel.sender));
        // The closure captures the sender and the devices but not the worker object, so a listing
        // left running by `finish` does not reach into a destroyed SessionWorker.
        auto thread = worker::WorkerThread::start(
            std::string(discovery_thread_name),
            [sender, devices = in_.devices] {
                auto listed = devices->list_output_devices();
                if (listed) {
                    (void)sender->try_send(std::move(*listed));
                } else {
                    (void)sender->try_send(std::unexpected(listed.error().message()));
                }
                sender->close();
            },
            {});
        if (!thread) {
            update([&](AudioSessionModel& m) { m.discovery_failed(std::move(thread.error())); });
            return;
        }
        discovery_.emplace(Discovery{std::move(channel.receiver), std::move(*thread)});
    }

    // Step 6.
    void audition(AuditionRequest request) {
        // Requests overtaken while they waited in the channel are skipped before they touch the
        // output.
        if (!current(request.request_id)) {
            return;
        }
        const OutputKey key = key_of(request);
        // Another device, rate, buffer, sound or tuning needs a new engine. The result of the
        // silence is dropped because the output closes either way.
        if (output_ && key_ != key) {
            (void)SourcePublication::silence_output(*output_, publications_, in_.cells->shutdown);
            forget_output();
            playback_.reset();
            update([](AudioSessionModel& m) { m.output_released(); });
        }
        if (!output_ && !open_output(request, key)) {
            return;
        }
        // `open_output` also returns true when the device failed to open, so the output is checked
        // here. An output opened for a request that has gone stale stays open for the next one
        // with the same key.
        if (!current(request.request_id) || !output_) {
            return;
        }
        // The rate the device really runs at; the performance is rendered at this rate, not at the
        // requested one.
        const std::uint32_t rate = output_->telemetry().sample_rate;
        // A request that requires 44100 on a device running at 48000 is refused here, and what
        // played before is silenced.
        if (request.required_sample_rate && *request.required_sample_rate != rate) {
            update([](AudioSessionModel& m) { m.rate_not_negotiated(); });
            silence_or_close();
            playback_.reset();
            return;
        }
        // Rendered afresh for every audition, even when the output is kept.
        auto performance = render_performance(request.document, request.options, request.style,
                                              rate, request.settings.sound);
        if (!performance) {
            update(
                [&](AudioSessionModel& m) { m.playback_failed(std::move(performance.error())); });
            silence_or_close();
            playback_.reset();
            return;
        }
        // Blocks the worker until the engine takes the program, the request goes stale, or an
        // error or the deadline ends the wait.
        auto published = SourcePublication::publish_performance(
            *output_, *performance, request.request_id, in_.cells->request_counter,
            in_.cells->shutdown, publications_);
        // After a timeout the engine could still take the submitted program later, so the output
        // is closed instead of being used again.
        if (!published) {
            update([&](AudioSessionModel& m) { m.playback_failed(std::move(published.error())); });
            playback_.reset();
            forget_output();
            update([](AudioSessionModel& m) { m.output_closed(); });
            return;
        }
        // No id means that the request went stale and the output has already been silenced; there
        // is no error to show.
        if (!*published) {
            playback_.reset();
            return;
        }
        // Taken out before the performance is moved into `playback_`.
        const bool progression = performance->progression;
        update([&](AudioSessionModel& m) { m.playback_started(progression); });
        playback_.emplace(ActivePlayback{std::move(*performance), request.request_id, **published,
                                         request.tail_ms});
    }

    // Step 6.3; false when the engine of the request cannot be described.
    bool open_output(const AuditionRequest& request, const OutputKey& key) {
        // Described without sequences: the engine opens with its voices only, and the notes arrive
        // later as a source program.
        auto description =
            audition::render_setup(request.document, std::nullopt, request.settings.sound);
        if (!description) {
            update([&](AudioSessionModel& m) { m.set_error(std::move(description.error())); });
            return false;
        }
        update([](AudioSessionModel& m) { m.opening_started(); });
        const OutputSettings& settings = request.settings.output;
        auto opened =
            in_.opener->open(std::move(*description),
                             audio_core::OutputDeviceRequest{settings.device, settings.sample_rate,
                                                             settings.buffer_frames, true},
                             session_build_options());
        if (opened) {
            const audio_core::OutputTelemetry telemetry = (*opened)->telemetry();
            update([&](AudioSessionModel& m) { m.output_opened(telemetry); });
            // Set together with the key, and only on success; after a failure both stay empty and
            // the next audition tries to open again.
            output_ = std::move(*opened);
            key_ = key;
        } else {
            update([&](AudioSessionModel& m) { m.open_failed(opened.error()); });
        }
        // Runs after success and failure alike, so every `opening_started` gets its end.
        update([](AudioSessionModel& m) { m.opening_finished(); });
        return true;
    }

    // Step 7.
    void upkeep() {
        // Checked even when nothing plays, so a device that fails while idle is noticed too.
        if (output_) {
            if (auto failure = output_->health_error()) {
                update([&](AudioSessionModel& m) { m.device_failed(std::move(*failure)); });
                (void)SourcePublication::silence_output(*output_, publications_,
                                                        in_.cells->shutdown);
                forget_output();
                playback_.reset();
                return;
            }
        }
        if (!playback_ || !output_) {
            return;
        }
        const std::shared_ptr<synth_core::SourceProgramController> controller =
            output_->source_programs();
        LUTMORA_INVARIANT(controller != nullptr,
                          "an output playing a performance has its source programs");
        // A reference into the controller, valid because the shared pointer above is held to the
        // end of the method.
        const synth_core::SourceProgramStatus& status = controller->status();
        const ProgramView program{status.program_id.load(), status.running.load() != 0,
                                  status.health() != synth_core::ProgramHealth::Fine,
                                  status.position.load(), controller->stopped()};
        const PlaybackProgress progress =
            playback_progress(playback_->performance, playback_->tail_ms, playback_->program_id,
                              current(playback_->request_id), program);
        if (progress.heard) {
            update([&](AudioSessionModel& m) { m.set_progress(true, progress.step); });
            return;
        }
        // Reached once per playback, as `playback_` is dropped below. It covers a finished tail, a
        // newer request, a halted cursor and another program in force.
        update([](AudioSessionModel& m) { m.set_progress(false, std::nullopt); });
        silence_or_close();
        playback_.reset();
    }

    // Step 8.
    void finish() {
        // The silence waits at most 200 ms when the shutdown flag is set, but up to 2 s when the
        // loop ended on a closed channel.
        if (output_) {
            (void)SourcePublication::silence_output(*output_, publications_, in_.cells->shutdown);
            forget_output();
        }
        if (discovery_) {
            // A listing that never returns is left to end alone.
            if (discovery_->thread.join_within(discovery_join_deadline)) {
                (void)discovery_->result.try_receive();
            }
            discovery_.reset();
        }
        // The last report to the model, made after the output has been closed and the listing let
        // go.
        update([](AudioSessionModel& m) { m.worker_stopped(); });
        playback_.reset();
    }

    // Silences the output; when that fails, the output is closed.
    void silence_or_close() {
        // Leaves `playback_` alone: each caller resets it afterwards.
        if (!output_) {
            return;
        }
        if (auto silenced =
                SourcePublication::silence_output(*output_, publications_, in_.cells->shutdown);
            !silenced) {
            update([&](AudioSessionModel& m) { m.output_failed(std::move(silenced.error())); });
            forget_output();
        }
    }

    // Stops the output before destroying it and does nothing to an empty one. Clearing the key
    // keeps a later request from matching an output that is gone. Callers reset `playback_`
    // themselves.
    void forget_output() {
        if (output_) {
            output_->stop();
            output_.reset();
        }
        key_.reset();
    }

    // Declared first and so destroyed last, after the output and the discovery.
    SessionWorkerInputs in_;
    std::optional<Discovery> discovery_;
    std::unique_ptr<audio_core::AudioOutput> output_;
    std::optional<OutputKey> key_;
    std::optional<ActivePlayback> playback_;
    // Runs on across outputs and is not reset when one closes, so an id is not used twice within a
    // session.
    std::uint64_t publications_ = 0;
};

// Joins the worker, which knows only the OutputOpener and AudioOutput interfaces, to the real
// device layer.
class DeviceOutputOpener final : public OutputOpener {
public:
    explicit DeviceOutputOpener(std::shared_ptr<audio_core::DeviceLayer> layer) noexcept
        : layer_(std::move(layer)) {}

    // `open_device_output`: the started output in an allocation of its own.
    std::expected<std::unique_ptr<audio_core::AudioOutput>, std::string>
    open(synth_core::EngineDescription description, const audio_core::OutputDeviceRequest& device,
         synth_core::output::EngineBuildOptions build) override {
        // The opener keeps its own hold on the layer, so it can open further outputs after a
        // change of key.
        auto started = audio_core::start_device_output(std::move(description), std::move(build),
                                                       device, layer_);
        if (!started) {
            return std::unexpected(started.error().message());
        }
        return std::make_unique<audio_core::DeviceOutput>(std::move(*started));
    }

private:
    std::shared_ptr<audio_core::DeviceLayer> layer_;
};

} // namespace

// Runs the whole session on the calling thread and returns once `finish` is done; the worker
// object and its inputs are destroyed at the end of the statement.
void run_audio_session_worker(SessionWorkerInputs inputs) {
    SessionWorker(std::move(inputs)).run();
}

std::shared_ptr<OutputOpener> device_output_opener(std::shared_ptr<audio_core::DeviceLayer> layer) {
    return std::make_shared<DeviceOutputOpener>(std::move(layer));
}

} // namespace lutmora_engine
