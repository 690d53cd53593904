// The engine's prepared output as the render side of a device output.
#include <audio_core/output/prepared_output_feed.hpp>
#include <audio_core/output/render_side.hpp>
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/output/build/output_request.hpp>
#include <synth_core/synth/output/prepared_output.hpp>
#include <synth_core/synth/source_program/controller.hpp>

namespace audio_core {
namespace {

namespace output = synth_core::output;

// Forwards the render-side calls to one prepared output held by shared pointer; feeds are made
// from that same pointer, so what they play is what `stop` and `error_text` act on.
class PreparedRenderSide final : public RenderSide {
public:
    explicit PreparedRenderSide(std::shared_ptr<output::PreparedOutput> prepared) noexcept
        : prepared_(std::move(prepared)) {}
    std::unique_ptr<audio_io_core::callback::RenderFeed> make_feed() override {
        return std::make_unique<PreparedOutputFeed>(prepared_);
    }
    // Read from the output's telemetry at the time of the call; nothing is cached here.
    std::shared_ptr<synth_core::SourceProgramController> source_programs() const override {
        return prepared_->telemetry().programs;
    }
    std::optional<std::string> error_text() const override { return prepared_->error_text(); }
    void stop() override { prepared_->stop(); }

private:
    std::shared_ptr<output::PreparedOutput> prepared_;
};

} // namespace

std::shared_ptr<RenderSide> prepared_render_side(std::shared_ptr<output::PreparedOutput> output) {
    return std::make_shared<PreparedRenderSide>(std::move(output));
}

// Nothing is built here: the engine waits until the returned function is called with the sample
// rate.
RenderSideBuilder prepared_render_builder(output::OutputRequest request) {
    // Held by shared pointer because a lambda that isn't `mutable` could not change a request
    // captured by value. Copies of the builder therefore share one request.
    auto shared = std::make_shared<output::OutputRequest>(std::move(request));
    return [shared](std::uint32_t sample_rate, TelemetrySender& telemetry)
               -> std::expected<std::shared_ptr<RenderSide>, OutputStartError> {
        // The rate goes in first, so that the options and the engine below are both taken from a
        // request that already has it.
        shared->set_sample_rate(sample_rate);
        const output::PrepareOptions options = shared->prepare_options();
        auto engine = shared->build_engine();
        if (!engine) {
            return std::unexpected(OutputStartError::invalid_input(engine.error().message()));
        }
        // `*engine` may be read only after the check above, since an expected that holds an error
        // has no value to move.
        auto prepared = output::PreparedOutput::start(std::move(*engine), sample_rate, 0, options);
        if (!prepared) {
            return std::unexpected(OutputStartError::invalid_input(prepared.error().message()));
        }
        auto side =
            prepared_render_side(std::make_shared<output::PreparedOutput>(std::move(*prepared)));
        // Sent before returning: a start whose builder returns a side without this handoff is
        // refused. The pointer is not moved, as it is still needed for the return.
        telemetry.send(side);
        return side;
    };
}

} // namespace audio_core
