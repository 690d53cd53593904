// Staged block rendering: the checkpointed frame, its commit and its
// abandonment, and the chunked block render over them.
#include <synth_core/synth/modular/host/staged/staged_block.hpp>

#include <synth_core/synth/modular/runtime/modular_runtime.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace synth_core::modular {
namespace staged_block_detail {

// For faults that belong to the frame as a whole, such as a non-finite mix or an overflowing work
// tally, so no voice or node is named.
[[nodiscard]] InstrumentRenderFault cause_only(RenderFaultCause cause) noexcept {
    return InstrumentRenderFault{std::nullopt, std::nullopt, std::nullopt, std::move(cause)};
}

// Mono counts as a single voice without looking at the pool.
[[nodiscard]] std::size_t voice_count(const ModularVoiceHolder& voices) noexcept {
    return voices.mode() == ModularVoiceHolder::Mode::Mono ? 1 : voices.pool().size();
}

} // namespace staged_block_detail

using namespace staged_block_detail;

// The twin is built from the same configuration and context as the voices it will checkpoint, and
// all of it is allocated here so that rendering only has to reuse it.
std::unique_ptr<StagedStorage> StagedStorage::build(const CompiledVoiceConfig& config,
                                                    const VoiceBuildContext& context) {
    auto storage = std::make_unique<StagedStorage>(
        StagedTwin{TransportClock{}, build_voice_holder(config, context), context.compiled});
    // Voice outputs are recorded in fixed arrays indexed by slot. A holder with more voices than
    // slots would have voices missing from the recorded output, so it is refused at build time.
    LUTMORA_INVARIANT(voice_count(storage->twin.voices) <= STAGED_VOICE_SLOTS,
                      "staged storage records at most 64 voices");
    return storage;
}

// Opens a block of at most STAGED_BLOCK_FRAMES frames without touching the target's state. Each
// frame then goes through render_pending_frame, followed by commit to keep it or abandon to undo
// it.
void StagedBlock::begin(Box& staged, const StagedTarget& target,
                        const TransportClock& block_transport, std::size_t frames) noexcept {
    // Idleness is decided once for the whole block. An idle block still yields its frames, but as
    // zeros and without calling any voice.
    const bool active = target.voices.active_voice_count() != 0;
    LUTMORA_INVARIANT(staged != nullptr, "cold staged storage");
    StagedStorage& storage = *staged;
    LUTMORA_INVARIANT(!storage.attempted && frames <= STAGED_BLOCK_FRAMES,
                      "no attempt may be open and at most STAGED_BLOCK_FRAMES frames may be asked");
    storage.block_transport = block_transport;
    storage.frames = frames;
    storage.count = 0;
    storage.idle = !active;
    storage.pending.reset();
    // Per-voice recording is off by default; a caller that wants it must switch it on after begin,
    // as render_block_from does.
    storage.record_voices = false;
}

// Saves a checkpoint, renders one frame on the live voices and holds the result as pending. The
// attempt stays open on success and on failure alike, so the caller must commit or abandon before
// asking for the next frame.
StagedFrameOutcome StagedBlock::render_pending_frame(Box& staged,
                                                     const StagedTarget& target) noexcept {
    // The storage is held locally while the frame renders, so staged is null in the meantime and a
    // nested call on the same box would trip the invariant below. It is handed back at the end,
    // also after a fault.
    Box detached = std::move(staged);
    LUTMORA_INVARIANT(detached != nullptr, "cold staged storage");
    StagedStorage& storage = *detached;
    LUTMORA_INVARIANT(!storage.attempted && storage.count < storage.frames,
                      "no attempt may be open and the block has a frame left to attempt");

    // The checkpoint.
    storage.twin.transport = target.transport;
    // The voices' transport needs saving only when this frame is going to overwrite it, which is
    // the same condition as for the set_transport call below.
    storage.twin_transport_flag = target.needs_transport && !storage.idle;
    ModularVoiceHolder::save_frame_twin(target.voices, storage.twin.voices, storage.twin_sounding,
                                        storage.twin_transport_flag);
    // Set only after the checkpoint is complete, because abandon restores from the twin whenever
    // this flag is up.
    storage.attempted = true;

    // The frame's transport.
    TransportClock frame = storage.block_transport;
    // The clock is worked out from the block's start plus the number of committed frames, not from
    // the previous frame. With three frames committed it stands three frames in, and a retry after
    // abandon gets the same clock again.
    if (!storage.idle) {
        frame = frame.advanced(storage.count);
    }
    target.transport = frame.at_sample_rate(static_cast<float>(target.host_rate));

    StagedFrameOutcome outcome;
    // Cleared for each frame so that a slot not reached this time cannot repeat its output from
    // the frame before.
    if (storage.record_voices) {
        storage.voice_rendered.fill(false);
    }
    float left = 0.0f;
    float right = 0.0f;
    if (!storage.idle) {
        if (target.needs_transport) {
            target.voices.set_transport(target.transport);
        }
        StagingContext context{storage, outcome.work, 0.0f, 0.0f, 0, std::nullopt};
        target.voices.stage_block(
            [&context](ModularVoice& voice) { render_voices(context, voice); });
        if (context.fault) {
            outcome.fault = std::move(context.fault);
        } else {
            // The transport moves past the frame only if no voice failed. If the sum turns out
            // non-finite further down it has already moved, and abandon puts it back.
            target.transport = target.transport.advanced(1);
            left = context.left;
            right = context.right;
        }
    }
    if (!outcome.fault) {
        // The check is on the sum, since finite voices can still add up to an infinity. An idle
        // frame passes with its two zeros and becomes pending like any other.
        if (std::isfinite(left) && std::isfinite(right)) {
            storage.pending = std::array<float, 2>{left, right};
        } else {
            outcome.fault = cause_only(RenderFaultCause{RenderFaultCause::NonfiniteSample{}});
        }
    }
    staged = std::move(detached);
    return outcome;
}

void StagedBlock::render_voices(StagingContext& context, ModularVoice& voice) noexcept {
    // The slot is counted before the fault check, so numbering follows the order in which the
    // voices are handed over.
    const std::size_t slot = context.voice++;
    // After the first fault the remaining voices are not rendered, and the first fault is the one
    // reported.
    if (context.fault) {
        return;
    }
    float left = 0.0f;
    float right = 0.0f;
    const StagedFrameResult result =
        ModularRuntime::render_staged(voice, left, right, context.work);
    if (!result) {
        context.fault = InstrumentRenderFault{
            static_cast<std::uint8_t>(slot), result.error().node, std::nullopt,
            RenderFaultCause{RenderFaultCause::Phase{result.error().failure}}};
        return;
    }
    // A voice may succeed without rendering anything; it then adds nothing to the mix and its slot
    // is recorded as silent.
    const bool rendered = *result;
    if (rendered) {
        context.left += left;
        context.right += right;
    }
    if (context.storage.record_voices && slot < STAGED_VOICE_SLOTS) {
        context.storage.voice_rendered[slot] = rendered;
        context.storage.voice_outputs[slot] =
            rendered ? std::array<float, 2>{left, right} : std::array<float, 2>{};
    }
}

// Keeps the pending frame by writing it at the current count and then raising the count. The live
// voices already hold the new state, so closing the attempt is all it takes to give up the
// checkpoint.
void StagedBlock::commit(Box& staged) noexcept {
    LUTMORA_INVARIANT(staged != nullptr, "cold staged storage");
    StagedStorage& storage = *staged;
    LUTMORA_INVARIANT(storage.attempted, "a commit needs an open attempt");
    LUTMORA_INVARIANT(storage.pending.has_value(), "successful pending frame");
    const std::array<float, 2> pair = *storage.pending;
    storage.pending.reset();
    storage.left[storage.count] = pair[0];
    storage.right[storage.count] = pair[1];
    ++storage.count;
    storage.attempted = false;
}

// Puts voices and transport back to the checkpoint and drops the pending pair. Frames committed
// earlier stay. With no attempt open only the pending pair is cleared, so a repeated call changes
// nothing more.
void StagedBlock::abandon(Box& staged, const StagedTarget& target) noexcept {
    Box detached = std::move(staged);
    LUTMORA_INVARIANT(detached != nullptr, "cold staged storage");
    StagedStorage& storage = *detached;
    if (storage.attempted) {
        ModularVoiceHolder::restore_frame_twin(target.voices, storage.twin.voices,
                                               storage.twin_sounding, storage.twin_transport_flag);
        target.transport = storage.twin.transport;
        storage.attempted = false;
    }
    storage.pending.reset();
    staged = std::move(detached);
}

// The spans look straight into the storage and cover committed frames only. They are views, not
// copies: a later block writes over the same samples.
StagedOutput StagedBlock::read_output(const Box& staged) noexcept {
    LUTMORA_INVARIANT(staged != nullptr, "cold staged storage");
    const StagedStorage& storage = *staged;
    return StagedOutput{std::span<const float>(storage.left).first(storage.count),
                        std::span<const float>(storage.right).first(storage.count), storage.idle};
}

StagedBlockOutcome StagedBlock::render_block(Box& staged, const StagedTarget& target,
                                             std::span<float> left,
                                             std::span<float> right) noexcept {
    return render_block_from(staged, target, left, right, StagedWorkTally{});
}

// Adds the voices to whatever left and right already hold, working in chunks of at most
// STAGED_BLOCK_FRAMES. On a fault it stops; frames committed before it remain in the buffers and
// are counted in the result.
StagedBlockOutcome StagedBlock::render_block_from(Box& staged, const StagedTarget& target,
                                                  std::span<float> left, std::span<float> right,
                                                  const StagedWorkTally& work) noexcept {
    LUTMORA_INVARIANT(staged != nullptr, "cold staged storage");
    const std::size_t n = std::min(left.size(), right.size());
    StagedBlockOutcome block{std::nullopt, work, 0};
    std::size_t i = 0;
    while (i < n && block.succeeded()) {
        const TransportClock remembered = target.transport;
        // The last chunk takes what is left: one frame more than two full blocks gives two full
        // chunks and a chunk of one.
        const std::size_t chunk = std::min(n - i, STAGED_BLOCK_FRAMES);
        begin(staged, target, target.transport, chunk);
        // Must follow begin, which switches recording off.
        staged->record_voices = true;
        std::size_t rendered = 0;
        for (std::size_t k = 0; k < chunk; ++k) {
            StagedFrameOutcome frame = render_pending_frame(staged, target);
            // Counted before the fault check, so the work of a failing frame is part of the tally
            // as well.
            block.work.accumulate(frame.work);
            if (!frame.succeeded()) {
                abandon(staged, target);
                block.fault = std::move(frame.fault);
                break;
            }
            // The frame itself rendered, but it is undone and not added to the buffers once the
            // running tally has overflowed.
            if (block.work.overflow) {
                abandon(staged, target);
                block.fault = cause_only(RenderFaultCause{RenderFaultCause::WorkOverflow{}});
                break;
            }
            commit(staged);
            const StagedStorage& storage = *staged;
            // Voices are added to the buffer one at a time in slot order instead of using the
            // summed pair; in floating point the two ways can round differently.
            for (std::size_t slot = 0; slot < STAGED_VOICE_SLOTS; ++slot) {
                if (storage.voice_rendered[slot]) {
                    left[i] += storage.voice_outputs[slot][0];
                    right[i] += storage.voice_outputs[slot][1];
                }
            }
            ++i;
            ++rendered;
        }
        // Recomputed from the clock before the chunk, which drops the host-rate version set during
        // rendering and also moves the clock on through idle chunks. If the eleventh frame of a
        // chunk fails, it advances by 10.
        target.transport = remembered.advanced(rendered);
        block.frames += rendered;
    }
    staged->last_block_result = block;
    return block;
}

void StagedBlockView::begin(const TransportClock& clock, std::size_t frames) noexcept {
    StagedBlock::begin(staged_, target_, clock, frames);
}

// A fault comes back without the work done so far. Either way the attempt is still open: call
// commit or abort after a success, and abort after a fault, before the next step.
std::expected<StagedWorkTally, InstrumentRenderFault> StagedBlockView::step() noexcept {
    StagedFrameOutcome frame = StagedBlock::render_pending_frame(staged_, target_);
    if (frame.fault) {
        return std::unexpected(std::move(*frame.fault));
    }
    return frame.work;
}

void StagedBlockView::commit() noexcept {
    StagedBlock::commit(staged_);
}

void StagedBlockView::abort() noexcept {
    StagedBlock::abandon(staged_, target_);
}

// Shows committed frames only; a frame that has been stepped but not committed is not in it.
StagedPrefix StagedBlockView::prefix() const noexcept {
    const StagedOutput output = StagedBlock::read_output(staged_);
    return StagedPrefix{output.left, output.right, output.idle};
}

} // namespace synth_core::modular
