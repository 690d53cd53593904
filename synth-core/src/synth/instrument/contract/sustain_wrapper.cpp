// The sustain wrapper: held note-offs, held identified releases and the
// pedal's flush.
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <utility>

namespace synth_core {

// Defers note releases for an instrument that cannot do sustain itself. While the pedal is down,
// note-offs go into two stores, a flag per key and a table of note ids, and lifting the pedal
// sends them to the inner instrument. A new start of the same key or id cancels its stored
// release. An instrument that reports handling sustain gets everything passed straight through, a
// choice read once, at construction. Both stores and the pedal flag are dropped together on
// release, silence and reset.
SustainWrapper::SustainWrapper(std::unique_ptr<InstrumentModel> inner) noexcept
    : inner_(std::move(inner)) {
    LUTMORA_INVARIANT(inner_ != nullptr, "a sustain wrapper owns an instrument");
    pass_through_ = inner_->handles_sustain();
}

bool SustainWrapper::key_held(std::uint8_t key) const noexcept {
    return held_keys_[clamp_key(key)];
}

// Returns true when the release is now stored and false when the caller has to deliver it at once.
// An id that is already stored counts as held and takes no second slot.
bool SustainWrapper::hold_identified_note(HeldNotes& table, std::uint64_t note_id,
                                          const InstrumentModel& inner) noexcept {
    if (!inner.accepts_identified_notes() || !inner.identified_note_present(note_id)) {
        return false;
    }
    if (std::find(table.begin(), table.end(), note_id) != table.end()) {
        return true;
    }
    const auto is_free = [](const std::optional<std::uint64_t>& entry) {
        return !entry;
    };
    auto free = std::find_if(table.begin(), table.end(), is_free);
    if (free == table.end()) {
        // With no slot free, entries whose notes the instrument no longer reports as present are
        // cleared, since their releases have nothing left to end. If that frees nothing, the new
        // release is not held.
        for (std::optional<std::uint64_t>& entry : table) {
            if (entry && !inner.identified_note_present(*entry)) {
                entry.reset();
            }
        }
        free = std::find_if(table.begin(), table.end(), is_free);
    }
    if (free == table.end()) {
        return false;
    }
    *free = note_id;
    return true;
}

bool SustainWrapper::identified_release(std::uint64_t note_id) noexcept {
    if (pedal_down_ && hold_identified_note(held_notes_, note_id, *inner_)) {
        return true;
    }
    return inner_->identified_event(TrackNoteEvent::identified_note_off(note_id));
}

bool SustainWrapper::identified_event(const TrackNoteEvent& event) noexcept {
    if (pass_through_) {
        return inner_->identified_event(event);
    }
    if (event.is_identified_start()) {
        // A start whose velocity rounds to byte zero is a release, so it takes the same path as an
        // identified note-off and can be held by the pedal.
        if (velocity_byte(event.velocity) == 0) {
            return identified_release(event.note_id);
        }
        if (!inner_->identified_event(event)) {
            return false;
        }
        // The restarted note must not be cut by a release stored for its earlier start. This runs
        // after the instrument has accepted the start, so a refused one leaves the stored release
        // in place.
        std::replace(held_notes_.begin(), held_notes_.end(),
                     std::optional<std::uint64_t>{event.note_id}, std::optional<std::uint64_t>{});
        return true;
    }
    if (event.is(TrackNoteKind::IdentifiedNoteOff)) {
        return identified_release(event.note_id);
    }
    return inner_->identified_event(event);
}

void SustainWrapper::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    const std::uint8_t k = clamp_key(key);
    if (velocity_byte(velocity) != 0) {
        held_keys_[k] = false;
        inner_->note_on(k, cents, velocity);
        return;
    }
    note_off(k);
}

void SustainWrapper::note_off(std::uint8_t key) noexcept {
    const std::uint8_t k = clamp_key(key);
    if (!pass_through_ && pedal_down_) {
        held_keys_[k] = true;
        return;
    }
    inner_->note_off(k);
}

void SustainWrapper::set_sustain(bool down) noexcept {
    if (pass_through_) {
        inner_->set_sustain(down);
        return;
    }
    if (down == pedal_down_) {
        return;
    }
    if (down) {
        pedal_down_ = true;
        inner_->set_sustain(true);
        return;
    }
    // The stored releases go directly to the inner instrument, because this class's own note_off
    // would store them again while pedal_down_ is still true.
    for (std::size_t k = 0; k < held_keys_.size(); ++k) {
        if (held_keys_[k]) {
            held_keys_[k] = false;
            inner_->note_off(static_cast<std::uint8_t>(k));
        }
    }
    const HeldNotes flushed = std::exchange(held_notes_, HeldNotes{});
    for (const std::optional<std::uint64_t>& entry : flushed) {
        if (entry) {
            inner_->identified_event(TrackNoteEvent::identified_note_off(*entry));
        }
    }
    pedal_down_ = false;
    inner_->set_sustain(false);
}

// Drops the stored releases without sending them; the callers follow with a wider call on the
// inner instrument. The pedal counts as up afterwards, so later note-offs pass through until the
// next set_sustain(true).
void SustainWrapper::forget_held() noexcept {
    pedal_down_ = false;
    held_keys_.fill(false);
    held_notes_.fill(std::nullopt);
}

void SustainWrapper::release_all() noexcept {
    forget_held();
    inner_->release_all();
}

void SustainWrapper::silence_all() noexcept {
    forget_held();
    inner_->silence_all();
}

void SustainWrapper::reset() noexcept {
    forget_held();
    inner_->reset();
}

} // namespace synth_core
