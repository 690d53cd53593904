// The held-note list of a monophonic voice.
#include <synth_core/synth/voice/mono/state/held/held_notes.hpp>

#include <algorithm>

namespace synth_core {

// Keeps a monophonic voice's notes packed in the first count_ slots in push order and chooses
// which one sounds. A note enters through push, gives up its key in release, and stays listed
// after that only while the pedal or a latch keeps it. Identity lookups go through index_of, and
// push drops an older entry of the same identity, so an identity is listed at most once. Removal
// closes the gap without reordering, because select settles ties by position; an index found
// earlier is stale after it.
std::optional<std::size_t> HeldNotes::index_of(const NoteIdentity& identity) const noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        if (slots_[i].occupied() && slots_[i].identity == identity) {
            return i;
        }
    }
    return std::nullopt;
}

// Needs index < count_. With three notes and index 0, slots 1 and 2 move to 0 and 1, and slot 2 is
// reset.
void HeldNotes::remove_at(std::size_t index) noexcept {
    const auto end = slots_.begin() + static_cast<std::ptrdiff_t>(count_);
    std::move(slots_.begin() + static_cast<std::ptrdiff_t>(index) + 1, end,
              slots_.begin() + static_cast<std::ptrdiff_t>(index));
    --count_;
    slots_[count_] = HeldNote{};
}

std::optional<HeldNote> HeldNotes::find(const NoteIdentity& identity) const noexcept {
    const auto index = index_of(identity);
    if (!index) {
        return std::nullopt;
    }
    return slots_[*index];
}

std::uint64_t HeldNotes::identified_count() const noexcept {
    return static_cast<std::uint64_t>(
        std::count_if(notes().begin(), notes().end(), [](const HeldNote& note) {
            return note.identity.kind == NoteIdentity::Kind::Identified;
        }));
}

bool HeldNotes::push(const NoteIdentity& identity, const HeldNoteStart& note,
                     const NoteLanes& expression) noexcept {
    // Taking the old entry out first makes a restarted note the newest, and frees its slot so that
    // a full list still accepts it.
    if (const auto index = index_of(identity)) {
        remove_at(*index);
    }
    if (count_ == capacity) {
        return false;
    }
    if (identity.kind == NoteIdentity::Kind::Identified &&
        identified_count() >= identified_capacity) {
        return false;
    }
    slots_[count_] = HeldNote{
        .state = note.state,
        .controls = note.controls,
        .cents = note.cents,
        .velocity = note.velocity,
        .key = note.key,
        .identity = identity,
        .expression = expression,
        .held = true,
        .latched = false,
        .latch_group = 0,
    };
    ++count_;
    return true;
}

// True means the identity was listed. A repeated release changes nothing, so the latch and group
// of the first release stand.
bool HeldNotes::release(const NoteIdentity& identity, bool pedal_down, std::uint8_t latch,
                        std::uint8_t group) noexcept {
    const auto index = index_of(identity);
    if (!index) {
        return false;
    }
    HeldNote& note = slots_[*index];
    if (!note.held) {
        return true;
    }
    note.held = false;
    note.latched = latch != 0;
    note.latch_group = group;
    // Erasing comes last because it overwrites the slot that note refers to.
    if (!pedal_down && latch == 0) {
        remove_at(*index);
    }
    return true;
}

void HeldNotes::release_latch_group(std::uint8_t group, bool pedal_down) noexcept {
    std::size_t i = 0;
    while (i < count_) {
        HeldNote& note = slots_[i];
        if (note.latched && note.latch_group == group) {
            note.latched = false;
            if (!pedal_down && !note.held) {
                remove_at(i);
                // The next note has just moved into slot i, so advancing here would skip it.
                continue;
            }
        }
        ++i;
    }
}

// Removes the notes that only the pedal was keeping: key up and no latch.
void HeldNotes::drop_unheld() noexcept {
    std::size_t i = 0;
    while (i < count_) {
        if (!slots_[i].held && !slots_[i].latched) {
            remove_at(i);
            continue;
        }
        ++i;
    }
}

std::optional<HeldNote> HeldNotes::select(VoicePriority priority) const noexcept {
    const auto list = notes();
    const bool any_held =
        std::any_of(list.begin(), list.end(), [](const HeldNote& note) { return note.held; });
    const HeldNote* chosen = nullptr;
    for (const HeldNote& note : list) {
        // Released notes compete only when no key is down at all.
        if (any_held && !note.held) {
            continue;
        }
        bool replaces = chosen == nullptr;
        if (!replaces) {
            switch (priority) {
            case VoicePriority::Last:
                replaces = true;
                break;
            case VoicePriority::HighestKey:
                // An equal key goes to the later push: of 60, 64, 64 the second 64 wins. LowestKey
                // breaks ties the same way.
                replaces = note.key >= chosen->key;
                break;
            case VoicePriority::LowestKey:
                replaces = note.key <= chosen->key;
                break;
            }
        }
        if (replaces) {
            chosen = &note;
        }
    }
    if (chosen == nullptr) {
        return std::nullopt;
    }
    return *chosen;
}

bool HeldNotes::set_controls(const NoteIdentity& identity, const NoteLanes& values) noexcept {
    const auto index = index_of(identity);
    if (!index) {
        return false;
    }
    slots_[*index].controls = values;
    // Without this the note would keep the state it was pushed with, although its controls have
    // been replaced.
    slots_[*index].state = HeldNoteState::WithControls;
    return true;
}

bool HeldNotes::set_expression(const NoteIdentity& identity, const NoteLanes& values) noexcept {
    const auto index = index_of(identity);
    if (!index) {
        return false;
    }
    slots_[*index].expression = values;
    return true;
}

void HeldNotes::clear() noexcept {
    std::fill(slots_.begin(), slots_.end(), HeldNote{});
    count_ = 0;
}

} // namespace synth_core
