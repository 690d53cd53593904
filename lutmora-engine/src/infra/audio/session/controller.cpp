// The audio controller's start, its model and settings copies, and its
// shutdown.
#include <lutmora_engine/infra/audio/session/controller.hpp>

#include "infra/audio/session/commands.hpp"
#include "infra/audio/session/worker.hpp"

#include <base_core/invariant.hpp>

#include <utility>

namespace lutmora_engine {

// Starts the audio session worker, hands out copies of its model and settings, and shuts it down.
// Controller and worker share the model and the atomic cells, and commands reach the worker
// through a bounded channel. Shutdown sets its flag, cancels playback and closes the channel
// before the thread is joined; both ways of joining begin it themselves, so no earlier call is
// needed.
AudioController::AudioController(base_core::ChannelSender<AudioCommand> commands,
                                 std::shared_ptr<SharedSessionModel> model,
                                 std::shared_ptr<AudioSessionCells> cells)
    : commands_(std::move(commands)), model_(std::move(model)), cells_(std::move(cells)),
      settings_(std::make_unique<SettingsCell>()) {}

AudioController::AudioController(AudioController&&) noexcept = default;

// A moved-from controller has null cells and no worker to stop, so it skips the shutdown.
AudioController::~AudioController() {
    if (cells_) {
        shutdown_and_join();
    }
}

AudioController AudioController::start(AudioSessionPlatform platform) {
    auto channel = base_core::make_channel<AudioCommand>(audio_command_capacity);
    auto model = std::make_shared<SharedSessionModel>(std::make_shared<worker::RepaintHolder>());
    auto cells = std::make_shared<AudioSessionCells>();
    cells->request_counter.store(platform.request_counter);
    std::shared_ptr<audio_core::DeviceLayer> devices =
        platform.devices ? std::move(platform.devices) : audio_core::alsa_device_layer();
    // The default opener is built from the device layer, so this has to come before the layer is
    // moved into the worker's inputs.
    std::shared_ptr<OutputOpener> opener =
        platform.opener ? std::move(platform.opener) : device_output_opener(devices);

    AudioController controller(std::move(channel.sender), model, cells);
    // The body runs once; its inputs travel in a shared box because a
    // thread body must be copyable.
    auto inputs = std::make_shared<SessionWorkerInputs>(SessionWorkerInputs{
        std::move(channel.receiver), model, cells, std::move(devices), std::move(opener)});
    auto thread = worker::WorkerThread::start(
        std::string(audio_worker_name), [inputs] { run_audio_session_worker(std::move(*inputs)); },
        [cells, model] {
            // The flag is stored before the repaint is requested, so a redraw caused by it can
            // already see that the worker has ended.
            cells->worker_exited.store(true);
            model->request_repaint();
        });
    LUTMORA_INVARIANT(thread.has_value(), "the audio session worker thread starts");
    controller.worker_.emplace(std::move(*thread));
    return controller;
}

void AudioController::set_repaint_callback(worker::RepaintCallback callback) {
    model_->repaint()->replace(std::move(callback));
    model_->request_repaint();
}

AuditionSettings AudioController::settings() const {
    const std::lock_guard lock(settings_->mutex);
    return settings_->settings;
}

AudioSessionModel AudioController::snapshot() const {
    return model_->snapshot();
}

bool AudioController::begin_shutdown() {
    // The exchange lets only the first caller through. The flag is set before playback is stopped,
    // so the worker woken by that stop finds it set.
    if (cells_->shutdown.exchange(true)) {
        return false;
    }
    join_deadline_.start();
    stop_playback();
    // No command follows; a worker waiting for one sees the channel close.
    commands_.close();
    return true;
}

bool AudioController::poll_worker_exit() {
    (void)begin_shutdown();
    return join_deadline_.join_if_ended(worker_);
}

void AudioController::shutdown_and_join() {
    (void)begin_shutdown();
    // Runs again harmlessly for begin_shutdown when the destructor follows an explicit call, as
    // the shutdown flag is then already set.
    join_deadline_.join(worker_);
}

} // namespace lutmora_engine
