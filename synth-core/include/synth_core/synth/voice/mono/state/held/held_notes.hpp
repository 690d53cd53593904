// The notes a monophonic voice remembers: every key or identified note that
// is down, or that the sustain pedal or a latch still keeps, in order of
// arrival. After each note event the voice picks the note to sound from
// this list by its priority.
//
// The list is a fixed array of 192 slots with a count; slots 0 to count − 1
// are occupied in arrival order, the rest vacant. Removing a note moves the
// later slots down one place, so the order is kept. At most 64 of the 192
// notes may be identified notes (addressed by an id instead of a key).
#pragma once

#include <synth_core/synth/voice/config/voice_config.hpp>
#include <synth_core/synth/voice/pool/notes.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace synth_core {

// Four binary32 values: a note's per-note controls or its expression, in
// the order of a voice's four performance lanes.
using NoteLanes = std::array<float, 4>;

enum class HeldNoteState : std::uint32_t {
    Plain = 0,        // occupied, no per-note controls
    WithControls = 1, // occupied, the controls are meaningful
    Vacant = 2,
};

struct HeldNote {
    HeldNoteState state = HeldNoteState::Vacant;
    NoteLanes controls{};
    float cents = 0.0f; // pitch offset
    float velocity = 0.0f;
    std::uint8_t key = 0;
    NoteIdentity identity{};
    NoteLanes expression{};
    bool held = false;    // the key or identified note is down
    bool latched = false; // a latch keeps the released note
    std::uint8_t latch_group = 0;

    [[nodiscard]] bool occupied() const noexcept { return state != HeldNoteState::Vacant; }

    friend bool operator==(const HeldNote&, const HeldNote&) = default;
};

// What a push stores besides the identity and the expression.
struct HeldNoteStart {
    HeldNoteState state = HeldNoteState::Plain;
    NoteLanes controls{};
    float cents = 0.0f;
    float velocity = 0.0f;
    std::uint8_t key = 0;
};

class HeldNotes {
public:
    static constexpr std::size_t capacity = 192;
    static constexpr std::size_t identified_capacity = 64;

    // A copy of the occupied slot whose identity equals `identity`.
    [[nodiscard]] std::optional<HeldNote> find(const NoteIdentity& identity) const noexcept;

    // A slot of the same identity is removed first, so a note pressed again
    // moves to the end. Refused (false) with all 192 slots taken, or for an
    // identified note while 64 identified notes are held. The new note is
    // held and not latched.
    bool push(const NoteIdentity& identity, const HeldNoteStart& note,
              const NoteLanes& expression) noexcept;

    // The note is let go: false when it is not in the list. A note already
    // let go stays as it is (true). Otherwise it is no longer held, takes
    // the latch and its group, and leaves the list unless the pedal or the
    // latch keeps it.
    bool release(const NoteIdentity& identity, bool pedal_down, std::uint8_t latch,
                 std::uint8_t group) noexcept;

    // Every note latched in `group` loses its latch; with the pedal up those
    // that are no longer held also leave the list.
    void release_latch_group(std::uint8_t group, bool pedal_down) noexcept;

    // Every note neither held nor latched leaves the list (the pedal goes
    // up).
    void drop_unheld() noexcept;

    // The note to sound: among the held notes, or every note when none is
    // held (notes kept by the pedal or a latch), walked in arrival order; a
    // later note replaces the choice always (last), when its key is at least
    // the chosen one (highest key) or at most it (lowest key), so equal keys
    // go to the later arrival. None for an empty list.
    [[nodiscard]] std::optional<HeldNote> select(VoicePriority priority) const noexcept;

    // New per-note controls (the slot then carries controls) or expression
    // for the note; false when it is not in the list.
    bool set_controls(const NoteIdentity& identity, const NoteLanes& values) noexcept;
    bool set_expression(const NoteIdentity& identity, const NoteLanes& values) noexcept;

    // Every slot vacant.
    void clear() noexcept;

    [[nodiscard]] std::uint64_t count() const noexcept { return count_; }
    [[nodiscard]] std::uint64_t identified_count() const noexcept;
    // The occupied slots in arrival order.
    [[nodiscard]] std::span<const HeldNote> notes() const noexcept {
        return std::span<const HeldNote>(slots_).first(static_cast<std::size_t>(count_));
    }

    friend bool operator==(const HeldNotes&, const HeldNotes&) = default;

private:
    [[nodiscard]] std::optional<std::size_t> index_of(const NoteIdentity& identity) const noexcept;
    void remove_at(std::size_t index) noexcept;

    std::array<HeldNote, capacity> slots_{};
    std::uint64_t count_ = 0;
};

} // namespace synth_core
