// Old-tail slots and the voice, work and sound queries of a track.
#include <synth_core/synth/engine/engine_track.hpp>

#include <synth_core/synth/engine/replacement/old_tail_slot.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>

#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <limits>

namespace synth_core {

// Answers what a track still plays and costs, counting the old tails that linger beside its
// current source. A slot holds its tail either inside a lease or through its own pointer, and
// occupied_ alone decides whether tail() shows it. Vacating ends a lease at once but leaves an
// owned tail in place, hidden, until take_retired() or the next occupy() hands it to the caller.
// The track queries walk the slots through tail() and skip the empty ones.
OldTail* OldTailSlot::tail() noexcept {
    if (!occupied_) {
        return nullptr;
    }
    return lease_ ? &*lease_->member().tail : owned_.get();
}

const OldTail* OldTailSlot::tail() const noexcept {
    if (!occupied_) {
        return nullptr;
    }
    return lease_ ? &*lease_->member().tail : owned_.get();
}

// owned_ is left alone here, so an owned tail retired earlier can still be collected once the slot
// is vacant again; tail() prefers the lease while both exist.
void OldTailSlot::hold(ReplacementLeasePart part) noexcept {
    LUTMORA_INVARIANT(!occupied_ && part.member().tail.has_value(),
                      "an old tail goes into an empty slot");
    lease_.emplace(std::move(part));
    occupied_ = true;
}

// Returns the tail that an earlier vacate() left behind, or null, so that its destruction falls to
// the caller and not to this function.
std::unique_ptr<OldTail> OldTailSlot::occupy(std::unique_ptr<OldTail> tail) noexcept {
    LUTMORA_INVARIANT(!occupied_ && tail != nullptr, "an old tail goes into an empty slot");
    std::unique_ptr<OldTail> retired = std::move(owned_);
    owned_ = std::move(tail);
    occupied_ = true;
    return retired;
}

void OldTailSlot::vacate() noexcept {
    occupied_ = false;
    // Dropping the part stores the request back into the mailbox.
    lease_.reset();
}

std::unique_ptr<OldTail> OldTailSlot::take_retired() noexcept {
    if (occupied_) {
        return nullptr;
    }
    return std::move(owned_);
}

std::uint64_t EngineTrack::old_tail_voice_count() const noexcept {
    std::uint64_t voices = 0;
    for (const OldTailSlot& slot : old_tails) {
        if (const OldTail* tail = slot.tail()) {
            voices = base_core::saturating_add(voices, tail->source->active_voice_count());
        }
    }
    return voices;
}

std::optional<WorkVector> EngineTrack::old_tail_work() const noexcept {
    WorkVector work;
    for (const OldTailSlot& slot : old_tails) {
        const OldTail* tail = slot.tail();
        if (tail == nullptr) {
            continue;
        }
        // One tail without a work model makes the whole sum unknown, since leaving it out would
        // understate the work. With no tails at all the result is an empty WorkVector, not
        // nullopt.
        if (!tail->work_model) {
            return std::nullopt;
        }
        work += tail->work_model->scaled(tail->source->active_voice_count());
    }
    return work;
}

std::uint64_t voice_total(std::span<const EngineTrack> tracks) noexcept {
    std::uint64_t total = 0;
    for (const EngineTrack& track : tracks) {
        total = base_core::saturating_add(total, track.source->active_voice_count());
        total = base_core::saturating_add(total, track.old_tail_voice_count());
    }
    return total;
}

bool EngineTrack::is_sounding() const noexcept {
    // A missing insert chain counts as silent, while an alignment that is not yet at rest keeps
    // the track sounding even when its source is silent.
    if (!source->is_silent() || !alignment.is_at_rest() ||
        (insert_chain != nullptr && !insert_chain->is_silent())) {
        return true;
    }
    for (const OldTailSlot& slot : old_tails) {
        if (const OldTail* tail = slot.tail(); tail != nullptr && !tail->has_ended()) {
            return true;
        }
    }
    return false;
}

} // namespace synth_core
