// One block of a running output, in its fixed order, and the hand-over
// ends other threads write.
#include <synth_core/synth/output/engine/renderer.hpp>

#include <synth_core/synth/source_program/controller.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace synth_core::output {
namespace {

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

std::uint64_t microseconds_between(pcm_core::MonotonicInstant start,
                                   pcm_core::MonotonicInstant end) noexcept {
    const auto ns = pcm_core::nanoseconds_since(start, end);
    // When no difference can be given, the span counts as 0 instead of producing a huge unsigned
    // value.
    if (!ns) {
        return 0;
    }
    return *ns / 1000;
}

} // namespace

// The slot and the return ring hold raw owning pointers, so whatever is still in them at the end
// must be deleted here. An empty slot is a null pointer, which delete accepts.
SequenceHandoff::~SequenceHandoff() {
    delete slot.load(std::memory_order_acquire);
    std::array<SequenceUpdate*, return_capacity> back{};
    for (std::size_t n = returns.consumer.pop(back); n > 0; n = returns.consumer.pop(back)) {
        for (std::size_t i = 0; i < n; ++i) {
            delete back[i];
        }
    }
}

// Puts the update in the single slot and hands back whatever lay there. A non-null result is an
// earlier update the renderer had not taken, and the caller owns it again; null means the slot was
// free.
std::unique_ptr<SequenceUpdate>
SequenceWriter::offer(std::unique_ptr<SequenceUpdate> update) noexcept {
    return std::unique_ptr<SequenceUpdate>(
        handoff_->slot.exchange(update.release(), std::memory_order_acq_rel));
}

// Frees what the renderer has sent back and returns the count. It must be called from time to
// time: while the return ring is full, the renderer parks one update and takes no new ones.
std::uint64_t SequenceWriter::collect() noexcept {
    std::array<SequenceUpdate*, SequenceHandoff::return_capacity> back{};
    std::uint64_t freed = 0;
    for (std::size_t n = handoff_->returns.consumer.pop(back); n > 0;
         n = handoff_->returns.consumer.pop(back)) {
        for (std::size_t i = 0; i < n; ++i) {
            delete back[i];
        }
        freed += n;
    }
    return freed;
}

RendererParts OutputRenderer::create(SynthEngine engine, RendererOptions options) {
    auto pair = schedule::EventScheduler::create(options.scheduler_capacity);
    auto preview = sync_core::make_spsc_channel<EventPayload>(options.preview_capacity);
    // The context and the sample rate are read before the engine is moved into the renderer, as
    // the local engine must not be used for them afterwards.
    std::shared_ptr<const PreparationContext> context = engine.replacement_context();
    const bool programs = options.source_programs;
    LUTMORA_INVARIANT(!programs || context != nullptr,
                      "source programs run on an engine with track replacement");
    const float rate = engine.sample_rate();
    std::unique_ptr<OutputRenderer> renderer(
        new OutputRenderer(std::move(engine), std::move(pair.scheduler), std::move(options)));
    const std::uint64_t ring = std::min<std::uint64_t>(preview.consumer.capacity(), block_events);
    // Rounds up the number of 64-event batches needed to drain the preview ring, held between 1
    // and 4. A ring of 100 events gives (100 + 63) / 64 = 2 rounds; one of 1000 gives 4 at most,
    // and the rest waits for later blocks.
    renderer->preview_rounds_ = std::clamp<std::uint64_t>((ring + 63) / 64, 1, 4);
    renderer->preview_.emplace(std::move(preview.consumer));
    std::unique_ptr<SourceProgramController> controller;
    if (programs) {
        auto status = std::make_shared<SourceProgramStatus>();
        // The runtime gets a plain pointer to the context and must not outlive it, while the
        // status is shared with the controller handed to the caller.
        renderer->programs_ = std::make_unique<SourceProgramRuntime>(context.get(), status);
        controller = std::make_unique<SourceProgramController>(
            *renderer->engine_.replacement_publisher(), std::move(status), rate);
    }
    SequenceWriter writer(renderer->sequences_);
    return RendererParts{std::move(renderer), std::move(pair.shared), std::move(writer),
                         std::move(preview.producer), std::move(controller)};
}

OutputRenderer::OutputRenderer(SynthEngine engine, schedule::EventScheduler scheduler,
                               RendererOptions options) noexcept
    : diagnostics_(std::move(options.diagnostics)), sequences_(std::make_shared<SequenceHandoff>()),
      recorder_(std::move(options.recorder)), engine_(std::move(engine)),
      observation_(std::move(options.observation)), scheduler_(std::move(scheduler)) {}

OutputRenderer::~OutputRenderer() = default;

// Does nothing when no recorder is set up, so callers need not test for one.
void OutputRenderer::raise(RecorderFlag flag) noexcept {
    if (recorder_) {
        recorder_->raise(flag);
    }
}

// Runs on the rendering side, where updates are not deleted: each one taken goes back through the
// return ring for the writer to free.
void OutputRenderer::take_sequences() noexcept {
    if (parked_ != nullptr) {
        const std::array<SequenceUpdate*, 1> one{parked_};
        // An update parked earlier must leave first. If the ring is still full, the slot is left
        // alone, so no more than one update is ever parked and the pending one stays replaceable
        // by the writer.
        if (sequences_->returns.producer.push(one) == 0) {
            return;
        }
        parked_ = nullptr;
    }
    SequenceUpdate* update = sequences_->slot.exchange(nullptr, std::memory_order_acq_rel);
    if (update == nullptr) {
        return;
    }
    // One sequence on a track reserved by programs is enough to refuse the whole update; none of
    // its other sequences are installed.
    const bool touches_reserved =
        programs_ &&
        std::any_of(update->sequences.begin(), update->sequences.end(),
                    [&](const auto& entry) { return programs_->reserves(entry.first); });
    if (touches_reserved) {
        programs_->refuse_legacy_input();
        raise(RecorderFlag::Fault);
    } else {
        engine_.install_sequences(*update);
        raise(RecorderFlag::LegacySequences);
    }
    // The replaced sequences are freed by the writer.
    const std::array<SequenceUpdate*, 1> one{update};
    // A refused update is returned in the same way as an installed one. If the ring has no room,
    // it is parked until the next block.
    if (sequences_->returns.producer.push(one) == 0) {
        parked_ = update;
    }
}

// Closes the recorder's block with 0 frames, because a refused block does not reach the scheduler,
// which is otherwise given the recorder.
BlockOutcome OutputRenderer::refuse(SourceProgramRefusal refusal, std::uint64_t start) noexcept {
    LUTMORA_INVARIANT(programs_ != nullptr, "only programs refuse preview");
    if (recorder_) {
        recorder_->raise(RecorderFlag::Fault);
        recorder_->end_block(start, 0);
    }
    return schedule::source_program_refusal(refusal, *programs_);
}

// The order of steps matters: sequences, effect handoff and replacements take effect before
// preview events, and those before the scheduler renders. Commands from these steps are recorded
// at f0, the block's first frame. They share one allowance of block_events, with c counting what
// has been spent so far.
BlockOutcome OutputRenderer::render_block(std::span<float> left, std::span<float> right) noexcept {
    const std::uint64_t frames = std::min(left.size(), right.size());
    // Read before rendering, since the scheduler's frame is the position after the block once it
    // returns.
    const std::uint64_t f0 = scheduler_.frame();
    const pcm_core::MonotonicInstant t0 = pcm_core::MonotonicInstant::now();
    // The anchor serves one block: the exchange clears it, so a later block cannot reuse an old
    // one.
    const std::optional<pcm_core::MonotonicInstant> anchor = std::exchange(anchor_, std::nullopt);

    take_sequences();
    // Taking it marks the channel serviced, so the block does not take
    // again; the recorder places an applied handoff at the block's start.
    if (const auto applied = engine_.take_effect_handoff(); applied && recorder_) {
        recorder_->record(f0, BlockObservation{*applied});
    }

    std::uint64_t c = 0;
    const auto report = engine_.commit_replacements(programs_.get(), programs_ ? frames : 0);
    if (report) {
        if (recorder_) {
            for (const ReplacementReport::Entry& entry : report->committed()) {
                (void)recorder_->record_command(f0,
                                                ReplacementEntry{entry.track, entry.generation});
            }
            for (const EventPayload& reset : report->program_records()) {
                (void)recorder_->record_command(f0, reset);
            }
            if (report->fault) {
                recorder_->raise(RecorderFlag::Fault);
            }
            if (report->effect_handoff) {
                recorder_->record(f0, BlockObservation{*report->effect_handoff});
            }
            if (!report->empty()) {
                recorder_->record(f0, BlockObservation{report->group_record()});
            }
        }
        // Committed replacements and program records are charged to the allowance whether or not a
        // recorder is present, so recording does not change how many events a block admits.
        c = report->committed().size() + report->program_records().size();
    }

    std::optional<BlockOutcome> refused;
    std::uint64_t program_events = 0;
    if (programs_) {
        // Programs are prepared with what the replacements left over, and the number they return
        // is held back from preview events below.
        auto prepared = programs_->prepare_block(frames, block_events - c);
        if (!prepared) {
            refused = refuse(prepared.error(), f0);
        } else {
            program_events = *prepared;
        }
    }
    for (std::uint64_t round = 0; !refused && round < preview_rounds_; ++round) {
        // Stops when no room is left for even one more event, which also keeps the subtraction
        // below from reaching zero or wrapping.
        if (c + program_events > block_events - 1) {
            break;
        }
        const std::uint64_t k = std::min(preview_batch, block_events - c - program_events);
        const std::size_t popped =
            preview_->pop(std::span(preview_batch_).first(static_cast<std::size_t>(k)));
        // The whole batch is checked before any of it is applied, so a refused batch has no
        // partial effect on the engine. Its events have already left the ring and are not put
        // back, and batches from earlier rounds stay applied.
        for (std::size_t i = 0; i < popped && !refused; ++i) {
            if (programs_ && !programs_->admits_legacy_event(preview_batch_[i])) {
                programs_->refuse_legacy_input();
                raise(RecorderFlag::Fault);
                refused = refuse(SourceProgramRefusal::ExternalCommand, f0);
            }
        }
        if (refused) {
            break;
        }
        for (std::size_t i = 0; i < popped; ++i) {
            engine_.apply_command(preview_batch_[i]);
            if (recorder_) {
                (void)recorder_->record_command(f0, preview_batch_[i]);
            }
        }
        c += popped;
        // Fewer events than asked for means the ring ran empty, so another round would find little
        // or nothing.
        if (popped < k) {
            break;
        }
    }
    // A refused block skips the scheduler but is still published and timed below. The scheduler's
    // allowance subtracts c alone; program events were held back from preview, not spent.
    const BlockOutcome outcome =
        refused ? *refused
                : scheduler_.render_budgeted(engine_, left, right, block_events - c,
                                             programs_.get(), recorder_.get());
    publish_block(f0, t0, anchor, frames, outcome);
    // Taken last, so the measured time also covers publishing the block.
    record_time(t0, frames);
    return outcome;
}

void OutputRenderer::record_time(pcm_core::MonotonicInstant start, std::uint64_t frames) noexcept {
    const std::uint64_t elapsed =
        std::min(microseconds_between(start, pcm_core::MonotonicInstant::now()), u32_max);
    // The time the block lasts when played: 512 frames at 48000 Hz give 10666.67, rounded to 10667
    // microseconds. An elapsed time equal to the budget is not an overrun.
    const double budget = std::round(static_cast<double>(frames) * 1'000'000.0 /
                                     static_cast<double>(engine_.sample_rate()));
    const auto budget_us = static_cast<std::uint64_t>(std::clamp(budget, 0.0, double(u32_max)));
    timing_->elapsed_us.store(static_cast<std::uint32_t>(elapsed), std::memory_order_relaxed);
    timing_->budget_us.store(static_cast<std::uint32_t>(budget_us), std::memory_order_relaxed);
    if (budget_us < elapsed) {
        timing_->overruns.fetch_add(1, std::memory_order_relaxed);
    }
}

// Gives the caller buffers that are filled to the end: whatever was not rendered becomes silence
// instead of keeping old samples.
BlockOutcome OutputRenderer::render_direct(std::span<float> left, std::span<float> right) noexcept {
    const std::uint64_t frames = std::min(left.size(), right.size());
    const BlockOutcome outcome = render_block(left, right);
    std::uint64_t done = frames;
    if (outcome.kind != BlockOutcome::Kind::Completed) {
        // The reported count is capped at the request, so the offsets below stay inside both
        // buffers. With 512 requested and 200 done, samples from 200 on are cleared.
        done = std::min(outcome.completed_host_frames, frames);
        if (done < frames) {
            raise(RecorderFlag::Fault);
        }
    }
    // Each channel is cleared to its own end, so when the lengths differ the tail of the longer
    // one is silenced even after a completed block.
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(done), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(done), right.end(), 0.0f);
    return outcome;
}

void OutputRenderer::publish_block(std::uint64_t start_frame, pcm_core::MonotonicInstant start,
                                   std::optional<pcm_core::MonotonicInstant> anchor,
                                   std::uint64_t frames, const BlockOutcome& outcome) noexcept {
    if (diagnostics_) {
        diagnostics_->record_block(start_frame, frames, outcome);
    }
    const bool completed = outcome.kind == BlockOutcome::Kind::Completed;
    // An incomplete block invalidates the clock, so observers are not left relying on a position
    // the block did not reach.
    if (frame_clock_) {
        if (completed) {
            (void)frame_clock_->publish(start_frame, outcome.completed_host_frames, start, anchor);
        } else {
            (void)frame_clock_->invalidate();
        }
    }
    if (observation_) {
        // The observer gets the scheduler's frame after the block, unlike diagnostics and the
        // clock, which get its start.
        observation_->publish(engine_, scheduler_.frame(),
                              completed ? ObservedBlock::Completed : ObservedBlock::Incomplete);
    }
}

std::expected<pcm_core::FrameClockObserver, pcm_core::FrameClockError>
OutputRenderer::enable_frame_clock(std::uint32_t sample_rate, pcm_core::FrameClockBounds bounds) {
    auto pair =
        pcm_core::FrameClock::new_publisher(sample_rate, bounds, pcm_core::MonotonicInstant::now());
    // On failure the function leaves before the publisher is replaced, so a clock enabled earlier
    // keeps working.
    if (!pair) {
        return std::unexpected(pair.error());
    }
    // Replacing the publisher disconnects the old record.
    frame_clock_.emplace(std::move(pair->publisher));
    return std::move(pair->observer);
}

} // namespace synth_core::output
