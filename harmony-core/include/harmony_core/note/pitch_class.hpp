// The twelve pitch classes, counted in semitones from C.
#pragma once

#include <cstdint>
#include <optional>

namespace harmony_core {

// One pitch class, 0..11. The enumerator names are also the names written
// into project files.
enum class PitchClass : std::uint8_t { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };

// The project file's name for the same twelve values (a key's tonic).
using NoteName = PitchClass;

inline constexpr int pitch_class_count = 12;

// The byte value 12 stands for "no pitch class" wherever a stored or passed
// pitch class is optional as a plain number.
inline constexpr std::uint8_t no_pitch_class = 12;

[[nodiscard]] constexpr std::uint8_t index_of(PitchClass pc) noexcept {
    return static_cast<std::uint8_t>(pc);
}

// The pitch class of any semitone count: the non-negative remainder mod 12.
[[nodiscard]] constexpr PitchClass pitch_class_of(int semitones) noexcept {
    const int r = semitones % pitch_class_count;
    return static_cast<PitchClass>(r < 0 ? r + pitch_class_count : r);
}

// `pc` moved by a signed interval.
[[nodiscard]] constexpr PitchClass transpose(PitchClass pc, int interval) noexcept {
    return pitch_class_of(static_cast<int>(index_of(pc)) + interval);
}

// A byte 0..11 as a pitch class, or nothing for any other value.
[[nodiscard]] constexpr std::optional<PitchClass>
pitch_class_from_byte(std::uint8_t value) noexcept {
    if (value >= pitch_class_count) {
        return std::nullopt;
    }
    return static_cast<PitchClass>(value);
}

} // namespace harmony_core
