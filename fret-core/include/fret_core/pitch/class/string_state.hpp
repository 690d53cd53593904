// The state of one string in a six-string shape, and the string numbering.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace fret_core {

inline constexpr std::size_t string_count = 6;

// The highest fret a string can be stopped at, counted from the capo.
inline constexpr std::uint8_t max_fret = 24;

// The highest MIDI note number any string may sound.
inline constexpr std::uint8_t max_midi_pitch = 127;

// One string of a shape: muted, sounding open, or stopped at a fret 1..24.
// Stored as a tag byte and a fret byte; the fret means something only for
// `Fretted`, and an open string is always `Open`, never `Fretted` at 0. The
// constructors below do not enforce the fret range: shapes arrive from
// documents and searches, and the fretting checks report a bad fret as a value.
struct StringState {
    enum class Tag : std::uint8_t { Muted = 0, Open = 1, Fretted = 2 };

    Tag tag = Tag::Muted;
    std::uint8_t fret = 0;

    [[nodiscard]] static constexpr StringState muted() noexcept { return {Tag::Muted, 0}; }
    [[nodiscard]] static constexpr StringState open() noexcept { return {Tag::Open, 0}; }
    [[nodiscard]] static constexpr StringState fretted(std::uint8_t at) noexcept {
        return {Tag::Fretted, at};
    }

    [[nodiscard]] constexpr bool is_muted() const noexcept { return tag == Tag::Muted; }
    [[nodiscard]] constexpr bool is_open() const noexcept { return tag == Tag::Open; }
    [[nodiscard]] constexpr bool is_fretted() const noexcept { return tag == Tag::Fretted; }
    [[nodiscard]] constexpr bool sounds() const noexcept { return tag != Tag::Muted; }

    // Equal tags, and equal frets when both are `Fretted`; the fret byte of
    // the other forms is not part of the value.
    [[nodiscard]] friend constexpr bool operator==(StringState a, StringState b) noexcept {
        return a.tag == b.tag && (a.tag != Tag::Fretted || a.fret == b.fret);
    }
};

// Six states, lowest-pitched string first (string index 0 is string 6).
using StringStates = std::array<StringState, string_count>;

// Per-string constraints where a string may be left free (absent).
using PinnedStates = std::array<std::optional<StringState>, string_count>;

// Six MIDI note numbers, one per string, lowest-pitched string first.
using OpenPitches = std::array<std::uint8_t, string_count>;

// Six optional MIDI note numbers: present exactly for the strings that sound.
using SoundingPitches = std::array<std::optional<std::uint8_t>, string_count>;

// String numbers count from the high string: number = 6 - index. Both
// conversions treat a value outside 0..5 (index) or 1..6 (number) as a program
// fault.
[[nodiscard]] std::uint8_t string_number(std::size_t index);
[[nodiscard]] std::size_t string_index(std::uint8_t number);

} // namespace fret_core
