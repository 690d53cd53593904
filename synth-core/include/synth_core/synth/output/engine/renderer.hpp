// The output renderer: owns the engine of a running output with its event
// scheduler, and per block applies what other threads handed over since the
// previous one (legacy note sequences, track replacements, the source
// programs' event block, preview input) in a fixed order, renders through
// the scheduler, publishes what observers need and measures the block's
// real-time cost. Called on one thread at a time (the render-ahead worker
// or the device thread); a block allocates, frees, locks and waits for
// nothing.
#pragma once

#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/output/diagnostics/render_diagnostics.hpp>
#include <synth_core/synth/output/engine/renderer_ends.hpp>
#include <synth_core/synth/output/observation/observation_publisher.hpp>
#include <synth_core/synth/output/recording/performance_recorder.hpp>
#include <synth_core/synth/schedule/render/budget.hpp>

#include <pcm_core/frame_clock/frame_clock.hpp>
#include <pcm_core/frame_clock/monotonic_instant.hpp>

#include <sync_core/spsc_ring.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace synth_core {
class SourceProgramController;
class SourceProgramRuntime;
} // namespace synth_core

namespace synth_core::output {

struct RendererOptions {
    std::uint64_t scheduler_capacity = 1024;
    std::uint64_t preview_capacity = 256; // the preview ring's requested size
    bool source_programs = false;         // needs replacement enabled
    std::unique_ptr<PerformanceRecorder> recorder;
    std::optional<RenderDiagnostics> diagnostics;
    std::unique_ptr<ObservationPublisher> observation;
};

class OutputRenderer;

// A renderer and the ends other threads use.
struct RendererParts;

class OutputRenderer {
public:
    static constexpr std::uint64_t block_events = 256;
    static constexpr std::uint64_t preview_batch = 64;

    // The renderer around `engine`. Source programs need replacement on the
    // engine (a program fault otherwise).
    [[nodiscard]] static RendererParts create(SynthEngine engine, RendererOptions options);

    OutputRenderer(const OutputRenderer&) = delete;
    OutputRenderer& operator=(const OutputRenderer&) = delete;
    // Defined with the source programs' runtime complete; runs where the
    // renderer is dropped (with its output, never inside a block).
    ~OutputRenderer();

    // One block of min(left, right) frames: takes the anchor, installs
    // waiting legacy sequences, commits a pending replacement group,
    // prepares the programs' event block, applies preview input (at most
    // `preview_rounds` rounds of up to 64, within the block's 256 events),
    // renders through the scheduler, publishes and times the block. A
    // source-program refusal renders nothing and is the outcome.
    BlockOutcome render_block(std::span<float> left, std::span<float> right) noexcept;

    // render_block into device planes; whatever was not rendered is
    // silence, and an incomplete block raises the recorder's fault flag.
    BlockOutcome render_direct(std::span<float> left, std::span<float> right) noexcept;

    // After a block: diagnostics, the frame clock (completed blocks publish,
    // others invalidate it) and observation.
    void publish_block(std::uint64_t start_frame, pcm_core::MonotonicInstant start,
                       std::optional<pcm_core::MonotonicInstant> anchor, std::uint64_t frames,
                       const BlockOutcome& outcome) noexcept;

    // Installs a frame clock publisher at `sample_rate` from now (a
    // replaced publisher is disconnected); the clock's own refusals.
    [[nodiscard]] std::expected<pcm_core::FrameClockObserver, pcm_core::FrameClockError>
    enable_frame_clock(std::uint32_t sample_rate, pcm_core::FrameClockBounds bounds);

    // Hands the installed frame clock publisher over (to a render-ahead
    // consumer, which publishes at the device's pace instead); none then.
    [[nodiscard]] std::optional<pcm_core::FrameClockPublisher> take_frame_clock() noexcept {
        return std::exchange(frame_clock_, std::nullopt);
    }

    // The driver's playback estimate for the next block's first frame.
    void set_anchor(pcm_core::MonotonicInstant anchor) noexcept { anchor_ = anchor; }

    [[nodiscard]] SynthEngine& engine() noexcept { return engine_; }
    [[nodiscard]] const schedule::EventScheduler& scheduler() const noexcept { return scheduler_; }
    [[nodiscard]] const SourceProgramRuntime* programs() const noexcept { return programs_.get(); }
    [[nodiscard]] PerformanceRecorder* recorder() noexcept { return recorder_.get(); }
    [[nodiscard]] std::uint64_t preview_rounds() const noexcept { return preview_rounds_; }
    [[nodiscard]] const std::shared_ptr<RenderTiming>& timing() const noexcept { return timing_; }

private:
    friend struct RendererParts;
    OutputRenderer(SynthEngine engine, schedule::EventScheduler scheduler,
                   RendererOptions options) noexcept;

    void take_sequences() noexcept;
    void raise(RecorderFlag flag) noexcept;
    // The refusal outcome of a block the programs refused at F0.
    BlockOutcome refuse(SourceProgramRefusal refusal, std::uint64_t start) noexcept;
    void record_time(pcm_core::MonotonicInstant start, std::uint64_t frames) noexcept;

    std::unique_ptr<SourceProgramRuntime> programs_;
    std::optional<RenderDiagnostics> diagnostics_;
    std::shared_ptr<SequenceHandoff> sequences_;
    SequenceUpdate* parked_ = nullptr;
    std::unique_ptr<PerformanceRecorder> recorder_;
    std::optional<pcm_core::MonotonicInstant> anchor_;
    SynthEngine engine_;
    std::uint64_t preview_rounds_ = 1;
    std::optional<sync_core::SpscConsumer<EventPayload>> preview_;
    std::shared_ptr<RenderTiming> timing_ = std::make_shared<RenderTiming>();
    std::unique_ptr<ObservationPublisher> observation_;
    std::optional<pcm_core::FrameClockPublisher> frame_clock_;
    schedule::EventScheduler scheduler_;
    std::array<EventPayload, preview_batch> preview_batch_{};
};

struct RendererParts {
    std::unique_ptr<OutputRenderer> renderer;
    std::shared_ptr<schedule::SchedulerShared> scheduler; // for an EventSubmitter
    SequenceWriter sequences;
    sync_core::SpscProducer<EventPayload> preview;
    // With source programs: the publishing side.
    std::unique_ptr<SourceProgramController> programs;
};

} // namespace synth_core::output
