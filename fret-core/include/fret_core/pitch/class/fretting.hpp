// Sounding pitches of six string states, and the consistency of stored
// pitches with their states.
#pragma once

#include <fret_core/pitch/class/string_state.hpp>

#include <expected>
#include <string_view>

namespace fret_core {

// A shape with the pitches it sounds: six optional MIDI notes followed by the
// six states they were computed from.
struct SoundingShape {
    SoundingPitches pitches{};
    StringStates states{};
    friend bool operator==(const SoundingShape&, const SoundingShape&) = default;
};

namespace fretting {

enum class SoundingError {
    OpenPitchAboveMidi,
    FretZeroNotOpen,
    FretAboveRange,
    FrettedPitchAboveMidi,
};

enum class ConsistencyError {
    Disagreement,
};

[[nodiscard]] std::string_view message(SoundingError error) noexcept;
[[nodiscard]] std::string_view message(ConsistencyError error) noexcept;

// The pitches of `states` over `open_pitches` (capo already added): `Open`
// sounds the open pitch, `Fretted` f sounds open + f, `Muted` nothing. Strings
// are checked from index 0 and the first failure is returned: an open pitch
// above 127 (on any string, muted ones included), a `Fretted` state at 0 or
// above fret 24, or a fretted pitch above 127.
[[nodiscard]] std::expected<SoundingShape, SoundingError>
sounding_pitches(const OpenPitches& open_pitches, const StringStates& states) noexcept;

// Whether stored pitches agree with their states without consulting a tuning:
// `Muted` has no pitch, `Open` a pitch of at most 127, `Fretted` a pitch of at
// most 127 and a fret of 1..24.
[[nodiscard]] std::expected<void, ConsistencyError>
check_sounding_consistency(const SoundingPitches& pitches, const StringStates& states) noexcept;

} // namespace fretting
} // namespace fret_core
