// How notes arrive on the synthesis side: the velocity byte that decides
// between a start and a release, the key range, and the identity of a
// sounding note (a key, or an id the MPE router made).
#pragma once

#include <cstdint>

namespace synth_core {

// Keys taken from outside are clamped to the MIDI range.
inline constexpr std::uint8_t highest_key = 127;

[[nodiscard]] constexpr std::uint8_t clamp_key(std::uint8_t key) noexcept {
    return key < highest_key ? key : highest_key;
}

// A note velocity (0 to 1) as a byte: non-finite → 0, clamped to 0 ..= 1,
// × 127, rounded half away from zero, clamped to 0 ..= 255. A byte of 0
// (a velocity below 0.5 / 127) turns a note start into a release.
[[nodiscard]] std::uint8_t velocity_byte(float velocity) noexcept;

// A key note or an identified note. Two identities are equal when their
// kinds are, and then their keys (key notes) or their ids (identified
// notes); the field the kind does not use plays no part.
struct NoteIdentity {
    enum class Kind : std::uint8_t { Key = 0, Identified = 1 };

    Kind kind = Kind::Key;
    std::uint8_t key = 0; // for Key
    std::uint64_t id = 0; // for Identified

    [[nodiscard]] static constexpr NoteIdentity key_note(std::uint8_t key) noexcept {
        return {Kind::Key, key, 0};
    }
    [[nodiscard]] static constexpr NoteIdentity identified(std::uint64_t id) noexcept {
        return {Kind::Identified, 0, id};
    }

    friend constexpr bool operator==(const NoteIdentity& a, const NoteIdentity& b) noexcept {
        if (a.kind != b.kind) {
            return false;
        }
        return a.kind == Kind::Key ? a.key == b.key : a.id == b.id;
    }
};

} // namespace synth_core
