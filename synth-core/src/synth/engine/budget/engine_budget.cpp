// The engine's voice and work accounting: totals, the work budget's
// installation and its publication.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <base_core/invariant.hpp>

#include <limits>

namespace synth_core {

// Adds up the work of the sounding voices and old tails of every track, and uses the sum to
// install a budget and to publish telemetry. One track or tail without a work model makes the
// whole sum unknown. A budget is therefore installed only when everything is modelled and the work
// already running fits it, and later code relies on that.
std::optional<WorkVector> SynthEngine::work_totals() const noexcept {
    WorkVector total;
    for (const EngineTrack& track : tracks_) {
        if (!track.work_model) {
            return std::nullopt;
        }
        total += track.work_model->scaled(track.source->active_voice_count());
        const std::optional<WorkVector> tails = track.old_tail_work();
        if (!tails) {
            return std::nullopt;
        }
        total += *tails;
    }
    return total;
}

std::expected<void, GraphWorkError>
SynthEngine::install_work_budget(std::optional<WorkBudget> budget) noexcept {
    if (!budget) {
        work_budget_.reset();
        telemetry_->set_work(std::nullopt, work_refused_note_ons_);
        return {};
    }
    // Looks for the first track without a model so that the error can name its index, which the
    // empty result of work_totals() could not.
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        if (!tracks_[i].work_model || !tracks_[i].old_tail_work()) {
            return std::unexpected(GraphWorkError{GraphWorkError::NoWorkModel{i}});
        }
    }
    const std::optional<WorkVector> totals = work_totals();
    LUTMORA_INVARIANT(totals.has_value(), "all immutable models were checked");
    // A budget that the current work already exceeds is refused, and the one installed before
    // stays in force.
    if (auto fits = budget->check(*totals); !fits) {
        return std::unexpected(GraphWorkError{GraphWorkError::ExceedsBudget{fits.error()}});
    }
    work_budget_ = std::move(budget);
    telemetry_->set_work(totals, work_refused_note_ons_);
    return {};
}

void SynthEngine::publish_work_totals() noexcept {
    // Without a budget the tracks need not be modelled, so just the refusal count is published.
    if (work_budget_) {
        telemetry_->set_work(work_totals(), work_refused_note_ons_);
        return;
    }
    telemetry_->set_work_refused(work_refused_note_ons_);
}

std::uint64_t SynthEngine::active_voice_total() const noexcept {
    return voice_total(tracks_);
}

// Looks at the old tails as well as the current sources, since a replaced source may still be
// sounding in a tail slot.
bool SynthEngine::has_staged_sources() noexcept {
    for (EngineTrack& track : tracks_) {
        if (track.source->staged_view() != nullptr) {
            return true;
        }
        for (OldTailSlot& slot : track.old_tails) {
            if (OldTail* tail = slot.tail(); tail != nullptr && tail->source->staged_view()) {
                return true;
            }
        }
    }
    return false;
}

} // namespace synth_core
