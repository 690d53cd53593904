/*
 * Turns a synth engine into a running output that a device callback can pull stereo frames from.
 * `start` consumes the engine, collects the optional recorders and channels in the renderer's
 * options, builds the renderer and then chooses a feed. With the direct feed the callback itself
 * renders; with render-ahead a producer drives a SynthRenderSource and the callback drains the
 * channel between them. Both feeds meet in `OutputFeed::read_stereo`, which also copies frames to
 * the capture tap. The output keeps the shared and reading ends of those pieces, and `error_text`
 * condenses their state into one sentence.
 */
#include <synth_core/synth/output/prepared_output.hpp>

#include <synth_core/synth/common/source_program_error.hpp>
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/output/engine/renderer.hpp>
#include <synth_core/synth/source_program/controller.hpp>

#include <fx_core/graph/effect_graph_error.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <utility>

namespace synth_core::output {

namespace ra = pcm_core::render_ahead;

namespace {

constexpr std::string_view voice_workers_text =
    "render-ahead voice workers require offline-parallel";
constexpr std::string_view capture_rate_text = "output scope requires an 8..=384 kHz sample rate";

// Serves the refusals that carry only a text. The capture-rate refusal in `start` builds its
// PrepareError directly because it also carries a CaptureRefusal.
std::unexpected<PrepareError> refuse(std::string text) {
    return std::unexpected(PrepareError{std::move(text)});
}

} // namespace

// The size limits are left to RenderAheadSettings, the same type `start` later builds the channel
// from. Sizes are checked first, so bad sizes combined with VoiceWorkers report the size error.
std::expected<void, PrepareError> RenderAheadOptions::validate() const {
    if (auto valid = ra::RenderAheadSettings{block_frames, ahead_blocks}.validate(); !valid) {
        return refuse(valid.error().message());
    }
    if (mode == RenderAheadMode::VoiceWorkers) {
        return refuse(std::string(voice_workers_text));
    }
    return {};
}

// `shared` may be null: the direct feed passes nullptr, which turns `flag_gaps` into a no-op.
SynthRenderSource::SynthRenderSource(std::unique_ptr<OutputRenderer> renderer,
                                     std::shared_ptr<ra::RenderAheadShared> shared,
                                     RenderAheadMode mode) noexcept
    : renderer_(std::move(renderer)), shared_(std::move(shared)), mode_(mode) {}

SynthRenderSource::~SynthRenderSource() = default;

// Marks the recording with Fault once render-ahead has underrun or failed, since the recorder
// cannot notice either by itself. The flag is OR-ed in, so repeating the call for the same
// underrun changes nothing.
void SynthRenderSource::flag_gaps() noexcept {
    PerformanceRecorder* recorder = renderer_->recorder();
    if (recorder == nullptr || !shared_) {
        return;
    }
    if (shared_->underrun_frames() > 0 || shared_->state() == ra::RenderAheadState::Failed) {
        recorder->raise(RecorderFlag::Fault);
    }
}

ra::RenderedBlock SynthRenderSource::render_stereo_block(std::span<float> left,
                                                         std::span<float> right) noexcept {
    // Checked on both sides of the render: the first call catches gaps that arose since the
    // previous block, the second those that arose while this one was rendering.
    flag_gaps();
    const BlockOutcome outcome = renderer_->render_block(left, right);
    flag_gaps();
    // The second value is true for every outcome other than Completed; the frame count still tells
    // how far the block got.
    return ra::RenderedBlock{outcome.completed_host_frames,
                             outcome.kind != BlockOutcome::Kind::Completed};
}

void OutputFeed::read_stereo(std::span<float> left, std::span<float> right) noexcept {
    if (auto* ahead = std::get_if<RenderAhead>(&feed_)) {
        ahead->consumer.render_ahead_callback(left, right);
    } else {
        (void)std::get<Direct>(feed_).source->renderer().render_direct(left, right);
    }
    // Runs after the feed has filled the planes, so the tap receives what the device is about to
    // get, whichever feed is in use.
    if (capture_) {
        // Unequal planes are not captured; the device side never sends them.
        (void)capture_->capture_push_frames(left, right, capture_rate_);
    }
}

// The two feeds treat an empty estimate differently. Render-ahead passes it on to the consumer,
// while the direct feed makes no call and so leaves the renderer's anchor as it was.
void OutputFeed::set_pending_playback_estimate(
    std::optional<pcm_core::MonotonicInstant> when) noexcept {
    if (auto* ahead = std::get_if<RenderAhead>(&feed_)) {
        ahead->consumer.set_pending_playback_estimate(when);
        return;
    }
    if (when) {
        std::get<Direct>(feed_).source->renderer().set_anchor(*when);
    }
}

// Moves the control-side parts out of `parts` but only reads the timing from the renderer, because
// `start` still needs `parts.renderer` when it builds the feed.
PreparedOutput::PreparedOutput(RendererParts& parts, std::uint64_t preview_rounds,
                               std::shared_ptr<const EngineTelemetry> engine_telemetry)
    : preview_(std::move(parts.preview)), scheduler_(std::move(parts.scheduler)),
      sequences_(std::move(parts.sequences)), telemetry_{std::move(engine_telemetry),
                                                         std::shared_ptr<SourceProgramController>(
                                                             std::move(parts.programs))},
      preview_rounds_(preview_rounds), timing_(parts.renderer->timing()) {}

// The body runs before any member is destroyed, so the producer is joined while the feed and the
// shared state still exist.
PreparedOutput::~PreparedOutput() {
    stop();
}

// Does nothing for the direct feed, which has no producer.
void PreparedOutput::stop() {
    if (producer_) {
        (void)producer_->stop_and_join();
    }
}

// Most refusals return at once, but those of the frame clock and the performance recorder are held
// until step 13. A recorder refusal together with a bad capture rate therefore reports the capture
// rate. Step 6 sits after step 10 because the clock is enabled on the finished renderer.
std::expected<PreparedOutput, PrepareError> PreparedOutput::start(SynthEngine engine,
                                                                  std::uint32_t sample_rate,
                                                                  std::uint64_t input_capacity,
                                                                  PrepareOptions options) {
    // 1. Input capacity.
    const std::uint64_t capacity =
        input_capacity == 0 ? default_input_capacity : std::min(input_capacity, max_input_capacity);

    // 2. The effect handoff channel, while the engine has not rendered.
    std::optional<EffectHandoffChannel> effect_handoff;
    if (options.effect_handoff) {
        auto enabled = engine.enable_effect_handoff(effect_handoff_slots);
        if (!enabled) {
            return std::unexpected(PrepareError{fx_core::message(enabled.error())});
        }
        // Held in a local because the output that will own it is constructed only after the
        // renderer.
        effect_handoff.emplace(std::move(*enabled));
    }

    // 3. Render-ahead settings, before anything is built.
    if (options.render_ahead) {
        if (auto valid = options.render_ahead->validate(); !valid) {
            return std::unexpected(valid.error());
        }
    }

    // 4. Source programs run against the engine's replacement handles.
    LUTMORA_INVARIANT(!options.programs_enabled || engine.replacement_context() != nullptr,
                      "source programs validated with replacement policy");

    // Must be fetched before the engine is moved into the renderer below.
    std::shared_ptr<const EngineTelemetry> engine_telemetry = engine.telemetry();

    // 5. The renderer.
    RendererOptions renderer_options;
    // Both queues get the capacity from step 1: a request of 0 became the default, and one above
    // the maximum was lowered to it instead of being refused.
    renderer_options.scheduler_capacity = capacity;
    renderer_options.preview_capacity = capacity;
    renderer_options.source_programs = options.programs_enabled;

    // 7. The recorder; its refusal waits until everything else succeeded.
    std::optional<PerformanceRecordingError> recorder_refusal;
    std::shared_ptr<RecordingShared> recording;
    if (options.recording.enabled) {
        auto recorder = PerformanceRecorder::create(sample_rate, 0, options.recording.capacity);
        if (recorder) {
            // The shared half is taken before the recorder moves into the options: the renderer
            // owns the writing side, the output keeps this one.
            recording = (*recorder)->shared();
            renderer_options.recorder = std::move(*recorder);
        } else {
            // Leaves the options without a recorder. If replacement recording is also enabled,
            // step 8 then refuses immediately, so this refusal is not the one reported.
            recorder_refusal = recorder.error();
        }
    }

    // 8. Replacement snapshots, on the performance recorder.
    std::shared_ptr<ReplacementChannel> replacement_snapshots;
    if (options.replacement_recording.enabled) {
        const ReplacementRecordingOptions& asked = options.replacement_recording;
        // The recorder is only borrowed here and is null when recording is off or was refused.
        // This has to happen before rendering, since attaching requires an untouched recorder.
        auto recorder = set_up_replacement_recording(renderer_options.recorder.get(), sample_rate,
                                                     asked.snapshot_capacity, asked.byte_budget,
                                                     asked.channel_capacity);
        if (!recorder) {
            return refuse(recorder.error().message());
        }
        // The replacement recorder ends with this block; its channel lives on, shared by the
        // performance recorder and the output.
        replacement_snapshots = recorder->channel();
    }

    // 9. Observation.
    std::optional<ObservationSelector> selector;
    if (options.observation.enabled) {
        auto channel = ObservationPublisher::create(sample_rate, options.observation.packets,
                                                    options.observation.interval_us, 0);
        if (!channel) {
            return refuse(channel.error().message());
        }
        selector.emplace(std::move(channel->selector));
        renderer_options.observation =
            std::make_unique<ObservationPublisher>(std::move(channel->publisher));
    }

    // 10. Diagnostics.
    auto diagnostics = RenderDiagnostics::create(diagnostics_capacity);
    if (!diagnostics) {
        return refuse(diagnostics.error().message());
    }
    std::shared_ptr<DiagnosticsShared> diagnostics_shared = diagnostics->shared();
    renderer_options.diagnostics.emplace(std::move(*diagnostics));

    // The engine and the options are spent after this call; later steps reach the renderer through
    // `parts`.
    RendererParts parts = OutputRenderer::create(std::move(engine), std::move(renderer_options));

    // 6. The frame clock; its refusal waits too.
    std::optional<pcm_core::FrameClockError> clock_refusal;
    std::optional<pcm_core::FrameClockObserver> clock_observer;
    if (options.clock) {
        auto observer = parts.renderer->enable_frame_clock(sample_rate, options.clock->bounds);
        if (observer) {
            clock_observer.emplace(std::move(*observer));
        } else {
            clock_refusal = observer.error();
        }
    }

    const std::uint64_t rounds = parts.renderer->preview_rounds();
    PreparedOutput output(parts, rounds, std::move(engine_telemetry));
    output.recording_ = std::move(recording);
    output.replacement_snapshots_ = std::move(replacement_snapshots);
    output.observation_ = std::move(selector);
    output.frame_clock_ = std::move(clock_observer);
    output.diagnostics_ = std::move(diagnostics_shared);
    output.effect_handoff_ = std::move(effect_handoff);

    // 11. The feed.
    if (!options.render_ahead) {
        // The null shared state disables the gap checks, as nothing is queued ahead that could
        // underrun.
        output.feed_.emplace(OutputFeed::Direct{std::make_unique<SynthRenderSource>(
            std::move(parts.renderer), nullptr, RenderAheadMode::Engine)});
    } else {
        const ra::RenderAheadSettings settings{options.render_ahead->block_frames,
                                               options.render_ahead->ahead_blocks};
        ra::RenderAheadChannel channel = ra::new_channel(settings);
        // The clock has to leave the renderer before the next statement moves the renderer into
        // the source.
        channel.consumer.set_frame_clock(parts.renderer->take_frame_clock());
        auto source = std::make_unique<SynthRenderSource>(std::move(parts.renderer), channel.shared,
                                                          options.render_ahead->mode);
        auto producer = ra::RenderAheadProducer::start(channel.shared, std::move(source));
        if (!producer) {
            return refuse(producer.error().message());
        }
        output.render_ahead_ = channel.shared;
        // Once the producer is stored, any later return goes through the output's destructor and
        // joins it.
        output.producer_.emplace(std::move(*producer));
        output.feed_.emplace(OutputFeed::RenderAhead{std::move(channel.consumer)});
    }

    // 12. The capture tap, at the device's rate.
    if (options.capture) {
        auto tap = pcm_core::WaveformCapture::create(options.capture->sample_rate);
        if (!tap) {
            return std::unexpected(
                PrepareError{std::string(capture_rate_text), CaptureRefusal::SampleRate});
        }
        // The writer goes to the feed, which pushes from `read_stereo`; the reader stays with the
        // output.
        output.feed_->attach_capture(std::move(tap->writer), options.capture->sample_rate);
        output.capture_.emplace(std::move(tap->reader));
    }

    // 13. The deferred refusals; returning drops `output`, which stops and
    // joins a started worker.
    if (clock_refusal) {
        // When both refusals are pending, the clock's is the one returned.
        return refuse(std::string(clock_refusal->message()));
    }
    if (recorder_refusal) {
        return refuse(recorder_refusal->message());
    }
    return output;
}

// Reports one failure by fixed priority: source program statuses 1 to 3, then render-ahead, then
// diagnostics, then any other non-zero program status. Without a program controller the status
// counts as 0.
std::optional<std::string> PreparedOutput::error_text() const {
    using Kind = SourceProgramErrorKind;
    const SourceProgramController* programs = telemetry_.programs.get();
    const std::uint8_t status =
        programs != nullptr ? programs->status().status.load(std::memory_order_acquire) : 0;
    if (status >= 1 && status <= 3) {
        // Indexed by status minus one, so status 2 selects CursorCommit. The order must follow the
        // status values.
        static constexpr Kind kinds[] = {Kind::EventCapacity, Kind::CursorCommit,
                                         Kind::ExternalCommand};
        return SourceProgramError::of(kinds[status - 1]).message();
    }
    // Compares the numeric value: states 0 to 2 give no error, anything higher does. Reordering
    // that enum changes this test.
    if (render_ahead_ && static_cast<std::uint8_t>(render_ahead_->state()) > 2) {
        return "render-ahead source failed";
    }
    // Only bit 0 counts here; a diagnostics status of 2 produces no text.
    if (diagnostics_ && (diagnostics_->status() & 1) != 0) {
        return "source rendering failed";
    }
    // Reached by statuses of 4 and above, and only if neither check before it has returned.
    if (status != 0) {
        return "source program event/cursor admission failed";
    }
    return std::nullopt;
}

} // namespace synth_core::output
