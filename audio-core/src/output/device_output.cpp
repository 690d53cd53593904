// Starting a device output, and the handle the session keeps.
#include <audio_core/output/device_output.hpp>

#include "output/output_worker.hpp"

#include <audio_io_core/device/stream_health.hpp>

#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/output/build/engine_build_options.hpp>
#include <synth_core/synth/output/build/output_request.hpp>
#include <synth_core/synth/output/prepared_output.hpp>
#include <synth_core/synth/source_program/controller.hpp>

namespace audio_core {

namespace {

// Joins the worker's start-up handshake with the separate handoff of the render side, and takes
// both down in order. A device start packs the engine request into a builder, spawns the worker,
// waits until it is ready and then takes the render side from a one-slot channel. The resulting
// handle owns both halves: health is asked of the stream first, and stopping ends the worker
// before the render side.
constexpr std::string_view telemetry_missing_text =
    "output stream started but the engine telemetry handoff never arrived";

} // namespace

DeviceOutput::DeviceOutput(OutputWorkerHandle worker,
                           std::shared_ptr<RenderSide> render_side) noexcept
    : worker_(std::move(worker)), render_side_(std::move(render_side)) {}

DeviceOutput::~DeviceOutput() {
    // After an explicit stop, or in a moved-from handle, this finds no stop signal, no joinable
    // thread and no render side, so it does nothing.
    stop();
}

std::shared_ptr<synth_core::SourceProgramController> DeviceOutput::source_programs() const {
    return render_side_ ? render_side_->source_programs() : nullptr;
}

std::optional<std::string> DeviceOutput::health_error() const {
    if (worker_.health) {
        // A stream message takes precedence; without one the render side is asked for its own
        // failure.
        if (auto message = audio_io_core::stream_health_message(worker_.health->health())) {
            return std::string(*message);
        }
    }
    return render_side_ ? render_side_->error_text() : std::nullopt;
}

void DeviceOutput::stop() {
    // The worker goes first because its stream reads from the render side through the feed. If it
    // does not end within 1500 ms, its thread is detached and the steps below still run.
    output_worker::stop_worker(worker_);
    worker_.stop.reset();
    // A stream left stuck in the device still holds a share of the side.
    if (render_side_) {
        render_side_->stop();
    }
    // With the pointer cleared, source_programs returns null and health_error no longer asks the
    // side.
    render_side_.reset();
}

std::expected<DeviceOutput, OutputStartError>
start_output_stream(RenderSideBuilder build, const OutputDeviceRequest& device,
                    std::shared_ptr<DeviceLayer> layer) {
    // One slot lets the worker hand over the side while this thread is still waiting inside spawn.
    auto telemetry = base_core::make_channel<std::shared_ptr<RenderSide>>(1);
    auto worker = output_worker::spawn(output_worker::WorkerRequest{
        std::move(build), device, std::move(layer), TelemetrySender(std::move(telemetry.sender))});
    if (!worker) {
        return std::unexpected(std::move(worker.error()));
    }
    auto handed = telemetry.receiver.receive_for(output_start_timeout);
    auto* side = std::get_if<std::shared_ptr<RenderSide>>(&handed);
    // A timeout, a closed channel and a null side all count as a missing handoff. The worker has
    // already reported ready by then, so its running stream must be stopped before returning.
    if (side == nullptr || *side == nullptr) {
        output_worker::stop_worker(*worker);
        return std::unexpected(OutputStartError::stream_text(std::string(telemetry_missing_text)));
    }
    return DeviceOutput(std::move(*worker), std::move(*side));
}

std::expected<DeviceOutput, OutputStartError>
start_device_output(synth_core::EngineDescription description,
                    synth_core::output::EngineBuildOptions build, const OutputDeviceRequest& device,
                    std::shared_ptr<DeviceLayer> layer) {
    // An unset rate is passed as 0; the builder later receives the rate from the device's
    // configuration.
    auto request =
        synth_core::output::build_for_output(std::move(description), std::move(build),
                                             synth_core::output::DeviceHandle{device.device_name},
                                             std::nullopt, device.sample_rate.value_or(0));
    if (!request) {
        return std::unexpected(OutputStartError::engine(std::move(request.error())));
    }
    return start_output_stream(prepared_render_builder(std::move(*request)), device,
                               std::move(layer));
}

} // namespace audio_core
