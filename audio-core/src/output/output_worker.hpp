// The thread that owns a device output's stream: its start-up messages to
// the thread that spawned it, the spawn and the wait for the ready report.
#pragma once

#include <audio_core/output/device_output.hpp>

#include <base_core/bounded_channel.hpp>

#include <variant>

namespace audio_core {

namespace output_worker {

// The start-up messages, worker to spawner: a refusal, ready with the
// negotiated stream, the device is configured and the render side is being
// built, the render side is built.
struct Ready {
    OutputTelemetry telemetry;
};
struct Building {};
struct Built {};
using StartupMessage = std::variant<OutputStartError, Ready, Building, Built>;

// What the worker is given.
struct WorkerRequest {
    RenderSideBuilder build;
    OutputDeviceRequest device;
    std::shared_ptr<DeviceLayer> layer;
    TelemetrySender telemetry;
};

// Starts "audio-core output worker" and waits for its ready report (at most
// 5 s of timed waiting; after "building" the wait has no limit, after
// "built" the rest of the budget resumes). A refusal joins the worker; a
// time-out stops it as `stop_worker` does.
[[nodiscard]] std::expected<OutputWorkerHandle, OutputStartError> spawn(WorkerRequest request);

// Sends the stop message and joins the worker, waiting at most 1.5 s; past
// that the worker is reported on standard error and left to end alone.
void stop_worker(OutputWorkerHandle& handle);

} // namespace output_worker
} // namespace audio_core
