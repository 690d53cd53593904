// The voice limit and the work budget applied to routed note starts.
#include <synth_core/synth/engine/budget/budgeted_source.hpp>

#include "synth/engine/saturating.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace synth_core {
namespace {

void count(std::uint32_t& counter) noexcept {
    counter = saturating_add(counter, std::uint32_t{1});
}

} // namespace

std::uint8_t velocity_byte(float velocity) noexcept {
    const float clamped = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    return static_cast<std::uint8_t>(std::clamp(std::round(clamped * 127.0f), 0.0f, 255.0f));
}

bool BudgetedSource::admit_voice() noexcept {
    const std::uint64_t active = inner_.active_voice_count();
    if (saturating_add(other_voices_, active) >= limit_) {
        count(dropped_);
        return false;
    }
    if (!work_) {
        return true;
    }
    WorkVector proposed = work_->others;
    proposed += work_->model.scaled(saturating_add(active, std::uint64_t{1}));
    if (!work_->budget->check(proposed)) {
        count(dropped_);
        count(work_refused_);
        return false;
    }
    return true;
}

void BudgetedSource::note_on(std::uint8_t key, float cents, float velocity) noexcept {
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
    if (!inner_.accepts_identified_notes() || inner_.identified_note_present(event.note_id)) {
        return false;
    }
    if (!inner_.reuses_sounding_voice() && !admit_voice()) {
        return false;
    }
    return inner_.identified_event(event);
}

} // namespace synth_core
