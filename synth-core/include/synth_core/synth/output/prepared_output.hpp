// A synthesis engine made ready to feed one audio device: the output
// renderer around it, the channels the rest of the program reaches it
// through while it plays, the optional recorder and observer, and either
// the render-ahead worker "audio-render-ahead" or rendering straight on the
// device thread. The device side reads through `OutputFeed::read_stereo`
// and polls `error_text`; dropping the output stops it.
#pragma once

#include <synth_core/synth/common/audio_error.hpp>
#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/engine/control/engine_telemetry.hpp>
#include <synth_core/synth/engine/effects/effect_handoff_channel.hpp>
#include <synth_core/synth/output/diagnostics/render_diagnostics.hpp>
#include <synth_core/synth/output/engine/renderer_ends.hpp>
#include <synth_core/synth/output/observation/observation_publisher.hpp>
#include <synth_core/synth/output/output_error.hpp>
#include <synth_core/synth/output/prepare_options.hpp>
#include <synth_core/synth/output/recording/performance_recorder.hpp>
#include <synth_core/synth/output/recording/replacement_recorder.hpp>
#include <synth_core/synth/schedule/shared/scheduler_shared.hpp>

#include <pcm_core/frame_clock/frame_clock.hpp>
#include <pcm_core/render_ahead/consumer.hpp>
#include <pcm_core/render_ahead/production.hpp>
#include <pcm_core/waveform/writer.hpp>

#include <sync_core/spsc_ring.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace synth_core {
class SourceProgramController;
class SynthEngine;
} // namespace synth_core

namespace synth_core::output {

class OutputRenderer;
struct RendererParts;

// What the render-ahead worker renders from (and the direct feed renders
// with): the renderer and the record the worker shares with its owner.
class SynthRenderSource final : public pcm_core::render_ahead::RenderAheadSource {
public:
    SynthRenderSource(std::unique_ptr<OutputRenderer> renderer,
                      std::shared_ptr<pcm_core::render_ahead::RenderAheadShared> shared,
                      RenderAheadMode mode) noexcept;
    SynthRenderSource(const SynthRenderSource&) = delete;
    SynthRenderSource& operator=(const SynthRenderSource&) = delete;
    ~SynthRenderSource() override;

    // One block through the renderer: the completed frames, and a failure
    // when the block's outcome did not complete. Underruns or a failed
    // worker seen before or after the block raise the recorder's fault flag,
    // so a recording made across a gap says so.
    pcm_core::render_ahead::RenderedBlock
    render_stereo_block(std::span<float> left, std::span<float> right) noexcept override;

    [[nodiscard]] OutputRenderer& renderer() noexcept { return *renderer_; }
    [[nodiscard]] RenderAheadMode mode() const noexcept { return mode_; }

private:
    void flag_gaps() noexcept;

    std::unique_ptr<OutputRenderer> renderer_;
    std::shared_ptr<pcm_core::render_ahead::RenderAheadShared> shared_; // none for direct
    RenderAheadMode mode_;
};

// The device-side reader.
class OutputFeed {
public:
    struct RenderAhead {
        pcm_core::render_ahead::RenderAheadConsumer consumer;
    };
    struct Direct {
        std::unique_ptr<SynthRenderSource> source;
    };

    explicit OutputFeed(std::variant<RenderAhead, Direct> feed) noexcept : feed_(std::move(feed)) {}

    // Fills the device's planes: from the render-ahead ring by absolute
    // frame, or rendered here. Allocates and locks nothing.
    void read_stereo(std::span<float> left, std::span<float> right) noexcept;

    // The driver's playback instant for the next read's first frame; used
    // once, by that read.
    void set_pending_playback_estimate(std::optional<pcm_core::MonotonicInstant> when) noexcept;

    [[nodiscard]] bool renders_ahead() const noexcept {
        return std::holds_alternative<RenderAhead>(feed_);
    }

    // From now on every read also offers what it played to `writer`.
    void attach_capture(pcm_core::CaptureWriter writer, std::uint32_t sample_rate) noexcept {
        capture_.emplace(std::move(writer));
        capture_rate_ = sample_rate;
    }

private:
    std::variant<RenderAhead, Direct> feed_;
    std::optional<pcm_core::CaptureWriter> capture_;
    std::uint32_t capture_rate_ = 0;
};

// What the session side watches of a running output.
struct OutputTelemetry {
    std::shared_ptr<const EngineTelemetry> engine;
    // With source programs: their publishing side.
    std::shared_ptr<SourceProgramController> programs;
};

class PreparedOutput {
public:
    static constexpr std::uint64_t default_input_capacity = 1024;
    static constexpr std::uint64_t max_input_capacity = 16384;
    static constexpr std::uint64_t retire_capacity = 8;
    static constexpr std::uint64_t diagnostics_capacity = 8;
    static constexpr std::uint64_t effect_handoff_slots = 8;

    // Prepares `engine` for a device at `sample_rate`; `input_capacity`
    // sizes the preview ring and the event scheduler (0 means 1024, at most
    // 16384). A frame clock or recorder refusal is reported only after
    // everything else succeeded; on any refusal nothing keeps running.
    [[nodiscard]] static std::expected<PreparedOutput, PrepareError>
    start(SynthEngine engine, std::uint32_t sample_rate, std::uint64_t input_capacity,
          PrepareOptions options);

    PreparedOutput(PreparedOutput&&) noexcept = default;
    PreparedOutput& operator=(PreparedOutput&&) = delete;
    PreparedOutput(const PreparedOutput&) = delete;
    PreparedOutput& operator=(const PreparedOutput&) = delete;
    // Stops and joins the render-ahead worker before releasing anything.
    ~PreparedOutput();

    // Stops and joins the render-ahead worker (its outcome discarded; one
    // that does not end within its deadline is reported and left), so that
    // a device thread still holding a share of this output reads silence
    // from then on. On the owner's thread; later calls do nothing.
    void stop();

    // The device thread's end.
    [[nodiscard]] OutputFeed& feed() noexcept { return *feed_; }

    // The current failure, or none while healthy.
    [[nodiscard]] std::optional<std::string> error_text() const;

    [[nodiscard]] const OutputTelemetry& telemetry() const noexcept { return telemetry_; }
    [[nodiscard]] sync_core::SpscProducer<EventPayload>& preview() noexcept { return preview_; }
    [[nodiscard]] const std::shared_ptr<schedule::SchedulerShared>& scheduler() const noexcept {
        return scheduler_;
    }
    [[nodiscard]] SequenceWriter& sequences() noexcept { return sequences_; }
    [[nodiscard]] std::uint64_t preview_capacity() const noexcept { return preview_.capacity(); }
    [[nodiscard]] std::uint64_t preview_rounds() const noexcept { return preview_rounds_; }
    [[nodiscard]] const std::shared_ptr<RecordingShared>& recording() const noexcept {
        return recording_;
    }
    // The replacement snapshots' channel, when they are recorded.
    [[nodiscard]] const std::shared_ptr<ReplacementChannel>&
    replacement_snapshots() const noexcept {
        return replacement_snapshots_;
    }
    [[nodiscard]] const std::optional<ObservationSelector>& observation() const noexcept {
        return observation_;
    }
    [[nodiscard]] const std::optional<pcm_core::FrameClockObserver>& frame_clock() const noexcept {
        return frame_clock_;
    }
    // The waveform capture's reader, when a tap was asked for.
    [[nodiscard]] std::optional<pcm_core::CaptureReader>& capture() noexcept { return capture_; }
    [[nodiscard]] const std::shared_ptr<DiagnosticsShared>& diagnostics() const noexcept {
        return diagnostics_;
    }
    [[nodiscard]] const std::shared_ptr<RenderTiming>& timing() const noexcept { return timing_; }
    // The preparing side of the engine's effect handoffs, when asked for.
    [[nodiscard]] std::optional<EffectHandoffChannel>& effect_handoff() noexcept {
        return effect_handoff_;
    }
    // The render-ahead record, when the output renders ahead.
    [[nodiscard]] const std::shared_ptr<pcm_core::render_ahead::RenderAheadShared>&
    render_ahead() const noexcept {
        return render_ahead_;
    }

private:
    PreparedOutput(RendererParts& parts, std::uint64_t preview_rounds,
                   std::shared_ptr<const EngineTelemetry> engine_telemetry);

    std::optional<OutputFeed> feed_;
    sync_core::SpscProducer<EventPayload> preview_;
    std::shared_ptr<schedule::SchedulerShared> scheduler_;
    SequenceWriter sequences_;
    OutputTelemetry telemetry_;
    std::uint64_t preview_rounds_ = 1;
    std::shared_ptr<RecordingShared> recording_;
    std::shared_ptr<ReplacementChannel> replacement_snapshots_;
    std::optional<ObservationSelector> observation_;
    std::optional<pcm_core::FrameClockObserver> frame_clock_;
    std::shared_ptr<DiagnosticsShared> diagnostics_;
    std::optional<pcm_core::CaptureReader> capture_;
    std::shared_ptr<RenderTiming> timing_;
    std::optional<EffectHandoffChannel> effect_handoff_;
    std::shared_ptr<pcm_core::render_ahead::RenderAheadShared> render_ahead_;
    // Last, so that even an implicit destruction stops the worker first.
    std::optional<pcm_core::render_ahead::RenderAheadProducer> producer_;
};

} // namespace synth_core::output
