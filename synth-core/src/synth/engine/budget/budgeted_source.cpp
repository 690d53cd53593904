// The voice limit and the work budget applied to routed note starts.
#include <synth_core/synth/engine/budget/budgeted_source.hpp>

#include <synth_core/synth/engine/engine_track.hpp>

#include <base_core/saturating.hpp>

#include <algorithm>
#include <limits>

namespace synth_core {
namespace {

// Stands between the note route and a track's source and decides whether a start may take a new
// voice. A start that needs one is tested against the voice limit first and the work budget
// second; a refusal is counted, and the note does not reach the source. Counters saturate, so a
// long run of refusals cannot wrap back to zero.
void count(std::uint32_t& counter) noexcept {
    counter = base_core::saturating_add(counter, std::uint32_t{1});
}

} // namespace

BudgetedSource BudgetedSource::for_track(std::span<EngineTrack> tracks, std::size_t track,
                                         const std::optional<WorkBudget>& budget,
                                         std::uint64_t voices, std::uint64_t limit) noexcept {
    const std::uint64_t own = tracks[track].source->active_voice_count();
    // Keeps the voices sounding outside this source: 10 in total with 3 of its own leaves 7. The
    // min stops the subtraction from wrapping below zero.
    return BudgetedSource(WorkBudgetView::for_track(tracks, track, budget), *tracks[track].source,
                          voices - std::min(voices, own), limit);
}

bool BudgetedSource::admit_voice() noexcept {
    const std::uint64_t active = inner_.active_voice_count();
    // With 7 other voices, 3 active here and a limit of 10, the next voice is refused.
    if (base_core::saturating_add(other_voices_, active) >= limit_) {
        count(dropped_);
        return false;
    }
    if (!work_) {
        return true;
    }
    // The proposal is everything else in the engine plus this track's voices with the new one
    // included.
    WorkVector proposed = work_->others;
    proposed += work_->model.scaled(base_core::saturating_add(active, std::uint64_t{1}));
    if (!work_->budget->check(proposed)) {
        count(dropped_);
        count(work_refused_);
        return false;
    }
    return true;
}

void BudgetedSource::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    // A start of velocity byte 0, a source that reuses its sounding voice and an in-place
    // retrigger of an active key add no voice, so they skip the limits.
    const bool needs_voice = velocity_byte(velocity) != 0 && !inner_.reuses_sounding_voice() &&
                             !(inner_.retriggers_in_place() && inner_.is_key_active(key));
    if (needs_voice && !admit_voice()) {
        return;
    }
    inner_.note_on(key, cents, velocity);
}

bool BudgetedSource::identified_note_event(const TrackNoteEvent& event) noexcept {
    if (!event.is_identified_start() || velocity_byte(event.velocity) == 0) {
        return inner_.identified_event(event);
    }
    // These refusals come before admission, so they are not counted as dropped notes.
    if (!inner_.accepts_identified_notes() || inner_.identified_note_present(event.note_id)) {
        return false;
    }
    if (!inner_.reuses_sounding_voice() && !admit_voice()) {
        return false;
    }
    return inner_.identified_event(event);
}

} // namespace synth_core
