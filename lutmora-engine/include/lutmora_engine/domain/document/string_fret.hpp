// One string's position in a document shape, and its one conversion to and
// from the fretboard core's string state.
#pragma once

#include <fret_core/pitch/class/string_state.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace lutmora_engine {

using fret_core::string_count;

// Muted, open, or pressed at a fret counted from the capo. The fret byte
// means something only for `Fret`; fret zero is always written `Open`, so a
// `Fret` at 0 is never valid (the document check refuses it). The factories
// do not check ranges: documents arrive from files and searches, and the
// checks report a bad fret as a value.
struct StringFret {
    enum class Kind : std::uint8_t { Mute = 0, Open = 1, Fret = 2 };

    Kind kind = Kind::Mute;
    std::uint8_t fret = 0;

    [[nodiscard]] static constexpr StringFret mute() noexcept { return {Kind::Mute, 0}; }
    [[nodiscard]] static constexpr StringFret open() noexcept { return {Kind::Open, 0}; }
    [[nodiscard]] static constexpr StringFret fretted(std::uint8_t at) noexcept {
        return {Kind::Fret, at};
    }

    [[nodiscard]] constexpr bool is_mute() const noexcept { return kind == Kind::Mute; }
    [[nodiscard]] constexpr bool is_open() const noexcept { return kind == Kind::Open; }
    [[nodiscard]] constexpr bool is_fretted() const noexcept { return kind == Kind::Fret; }
    [[nodiscard]] constexpr bool sounds() const noexcept { return kind != Kind::Mute; }

    // Same kind, and for `Fret` the same number; the fret byte of the other
    // kinds is not part of the value.
    [[nodiscard]] friend constexpr bool operator==(StringFret a, StringFret b) noexcept {
        return a.kind == b.kind && (a.kind != Kind::Fret || a.fret == b.fret);
    }
};

// Six positions, lowest-pitched string first (index 0 is string 6).
using Frets = std::array<StringFret, string_count>;

// Six optional positions: the pins of a voicing intent.
using PinnedFrets = std::array<std::optional<StringFret>, string_count>;

// The document's positions and the fretboard core's states mean the same
// thing; these two functions (and their six-string forms below) are the only
// place where one becomes the other.
[[nodiscard]] constexpr fret_core::StringState to_string_state(StringFret position) noexcept {
    switch (position.kind) {
    case StringFret::Kind::Mute:
        return fret_core::StringState::muted();
    case StringFret::Kind::Open:
        return fret_core::StringState::open();
    case StringFret::Kind::Fret:
        return fret_core::StringState::fretted(position.fret);
    }
    return fret_core::StringState::muted();
}

[[nodiscard]] constexpr StringFret to_string_fret(fret_core::StringState state) noexcept {
    switch (state.tag) {
    case fret_core::StringState::Tag::Muted:
        return StringFret::mute();
    case fret_core::StringState::Tag::Open:
        return StringFret::open();
    case fret_core::StringState::Tag::Fretted:
        return StringFret::fretted(state.fret);
    }
    return StringFret::mute();
}

[[nodiscard]] constexpr fret_core::StringStates to_string_state(const Frets& frets) noexcept {
    fret_core::StringStates states{};
    for (std::size_t s = 0; s < string_count; ++s) {
        states[s] = to_string_state(frets[s]);
    }
    return states;
}

[[nodiscard]] constexpr Frets to_string_fret(const fret_core::StringStates& states) noexcept {
    Frets frets{};
    for (std::size_t s = 0; s < string_count; ++s) {
        frets[s] = to_string_fret(states[s]);
    }
    return frets;
}

} // namespace lutmora_engine
