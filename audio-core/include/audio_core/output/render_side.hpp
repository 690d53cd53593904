// The render side of a device output: what the device callback reads its
// audio from, the source programs published to it and its own failure. The
// output worker builds it once the stream's rate is known and hands it to
// the starting thread as the engine telemetry. The real one is the
// engine's prepared output; tests stand in sides of their own.
#pragma once

#include <audio_core/output/output_start_error.hpp>

#include <audio_io_core/device/callback/callback_state.hpp>

#include <base_core/bounded_channel.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace synth_core {
class SourceProgramController;
} // namespace synth_core

namespace synth_core::output {
class OutputRequest;
class PreparedOutput;
} // namespace synth_core::output

namespace audio_core {

class RenderSide {
public:
    virtual ~RenderSide() = default;
    // The device callback's feed. It holds a share of what it reads, so a
    // stream still running after its owner has let go never reads freed
    // memory.
    [[nodiscard]] virtual std::unique_ptr<audio_io_core::callback::RenderFeed> make_feed() = 0;
    // The publishing side of source programs, when they are enabled.
    [[nodiscard]] virtual std::shared_ptr<synth_core::SourceProgramController>
    source_programs() const = 0;
    // The side's own failure, none while healthy.
    [[nodiscard]] virtual std::optional<std::string> error_text() const = 0;
    // Stops what renders ahead of the device, once the stream has stopped or
    // been left stuck in the device: a feed still held then reads silence.
    virtual void stop() = 0;
};

// The sending end of the engine telemetry: the built render side, for the
// thread that starts the output. Nobody receiving it drops it.
class TelemetrySender {
public:
    explicit TelemetrySender(base_core::ChannelSender<std::shared_ptr<RenderSide>> sender) noexcept
        : sender_(std::move(sender)) {}
    void send(std::shared_ptr<RenderSide> side) { (void)sender_.try_send(std::move(side)); }
    void close() { sender_.close(); }

private:
    base_core::ChannelSender<std::shared_ptr<RenderSide>> sender_;
};

// Builds the render side at the stream's sample rate and sends it as the
// engine telemetry; runs on the output worker and may take long.
using RenderSideBuilder =
    std::function<std::expected<std::shared_ptr<RenderSide>, OutputStartError>(
        std::uint32_t sample_rate, TelemetrySender& telemetry)>;

// A started prepared output as a render side; `stop`, or else the last
// share to go, stops its render-ahead worker.
[[nodiscard]] std::shared_ptr<RenderSide>
prepared_render_side(std::shared_ptr<synth_core::output::PreparedOutput> output);

// The builder of a device output's engine: `request`'s engine at the
// stream's rate, started as a prepared output. The prepared output's
// refusals, and the engine build's, become "invalid input" with their text.
[[nodiscard]] RenderSideBuilder prepared_render_builder(synth_core::output::OutputRequest request);

} // namespace audio_core
