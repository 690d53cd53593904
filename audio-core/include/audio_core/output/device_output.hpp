// A running device output: a synthesis engine built for one ALSA stream,
// the stream owned by its own thread "audio-core output worker", and the
// handle the audio session keeps, inspects and finally stops.
//
// Starting waits at most 5 s for the worker's ready report (the time it
// reports as building the render side is not counted), then at most 5 s
// for the engine telemetry. The worker opens the device, chooses the
// configuration, builds the render side at the stream's rate, builds the
// stream (with a fixed buffer, then the device's default), starts it by its
// first writes and, with the probe flag, supervises the playback clock
// until it is stopped.
#pragma once

#include <audio_core/output/device_layer.hpp>
#include <audio_core/output/output_start_error.hpp>
#include <audio_core/output/output_telemetry.hpp>
#include <audio_core/output/render_side.hpp>

#include <audio_io_core/device/callback/supervision.hpp>
#include <audio_io_core/device/output_host.hpp>
#include <audio_io_core/device/stream_health.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace synth_core {
class SourceProgramController;
struct EngineDescription;
} // namespace synth_core

namespace synth_core::output {
struct EngineBuildOptions;
} // namespace synth_core::output

namespace audio_core {

inline constexpr std::string_view output_worker_name = "audio-core output worker";
// How long the starting thread waits for the ready report, and then again
// for the engine telemetry.
inline constexpr std::chrono::milliseconds output_start_timeout{5000};
// How long stopping waits for the worker to end before reporting it and
// leaving it to end alone (it holds only its own shares). Longer than the
// stream's 1 s drop inside it, shorter than the audio's 2 s shutdown
// around it.
inline constexpr std::chrono::milliseconds output_stop_timeout{1500};
// Buffer frames: 0 asks for the default; others are clamped to the range.
inline constexpr std::uint32_t default_output_buffer_frames = 512;
inline constexpr std::uint32_t min_output_buffer_frames = 16;
inline constexpr std::uint32_t max_output_buffer_frames = 16384;

// The device half of a request.
struct OutputDeviceRequest {
    std::optional<std::string> device_name;   // none: the system's default device
    std::optional<std::uint32_t> sample_rate; // none: the device's default rate
    std::uint32_t buffer_frames = 0;          // 0: 512
    // Watch the stream's playback clock and allow real-time promotion of
    // its callback thread.
    bool probe = false;

    friend bool operator==(const OutputDeviceRequest&, const OutputDeviceRequest&) = default;
};

// The buffer frames a stream is built with: 512 for 0, else `requested`
// clamped to 16 ..= 16384 and then, when the device reports a range whose
// larger end is not 0, into [max(smaller end, 1), larger end].
[[nodiscard]] std::uint32_t
choose_buffer_frames(std::uint32_t requested,
                     const std::optional<audio_io_core::device::BufferSizeRange>& device) noexcept;

// What the audio session holds of a running output.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    [[nodiscard]] virtual const OutputTelemetry& telemetry() const noexcept = 0;
    // The engine's source-program controller, when source programs are on.
    [[nodiscard]] virtual std::shared_ptr<synth_core::SourceProgramController>
    source_programs() const = 0;
    // The stream's health message, else the render side's failure, else
    // none.
    [[nodiscard]] virtual std::optional<std::string> health_error() const = 0;
    // Stops the stream, then releases the engine; later calls do nothing.
    virtual void stop() = 0;
};

// The shares of a running output worker that its handle keeps.
struct OutputWorkerHandle {
    std::shared_ptr<audio_io_core::callback::StopSignal> stop;
    // Sent when the worker's body has ended, for a bounded join.
    std::shared_ptr<audio_io_core::callback::StopSignal> ended;
    std::thread thread;
    OutputTelemetry telemetry;
    std::shared_ptr<audio_io_core::HealthRecord> health;
};

class DeviceOutput final : public AudioOutput {
public:
    DeviceOutput(OutputWorkerHandle worker, std::shared_ptr<RenderSide> render_side) noexcept;
    DeviceOutput(DeviceOutput&&) noexcept = default;
    DeviceOutput& operator=(DeviceOutput&&) = delete;
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;
    ~DeviceOutput() override;

    [[nodiscard]] const OutputTelemetry& telemetry() const noexcept override {
        return worker_.telemetry;
    }
    [[nodiscard]] std::shared_ptr<synth_core::SourceProgramController>
    source_programs() const override;
    [[nodiscard]] std::optional<std::string> health_error() const override;
    // Sends the stop message and joins the worker (which drops the stream),
    // waiting at most 1.5 s before reporting it and leaving it to end alone;
    // then stops the render side (its render-ahead worker), which a stream
    // left stuck in the device still holds a share of, and lets go of it.
    void stop() override;

private:
    OutputWorkerHandle worker_;
    std::shared_ptr<RenderSide> render_side_;
};

// Starts the worker with `build` and waits for the stream and the engine
// telemetry. Every refusal stops what was started; a worker that does not
// end within 1.5 s of its stop is reported and left to end alone.
[[nodiscard]] std::expected<DeviceOutput, OutputStartError>
start_output_stream(RenderSideBuilder build, const OutputDeviceRequest& device,
                    std::shared_ptr<DeviceLayer> layer);

// Checks and packs the engine for the output on the calling thread (its
// refusal as it is), then `start_output_stream` with the prepared output as
// the render side.
[[nodiscard]] std::expected<DeviceOutput, OutputStartError>
start_device_output(synth_core::EngineDescription description,
                    synth_core::output::EngineBuildOptions build, const OutputDeviceRequest& device,
                    std::shared_ptr<DeviceLayer> layer);

} // namespace audio_core
