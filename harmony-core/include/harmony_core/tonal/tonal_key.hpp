// The key of a project: a tonic and one of four modes.
#pragma once

#include <harmony_core/note/pitch_class.hpp>

#include <array>
#include <cstdint>

namespace harmony_core {

// The mode of a key. The enumerator names are also the names written into
// project files.
enum class Mode : std::uint8_t { Major, NaturalMinor, Dorian, Mixolydian };

// The name the project file and the recommendation side give the key mode.
using ScaleMode = Mode;

// Every mode, in declaration order (the order in which a borrowed chord's
// parallel mode is looked for).
inline constexpr std::array<Mode, 4> key_modes{Mode::Major, Mode::NaturalMinor, Mode::Dorian,
                                               Mode::Mixolydian};

struct TonalKey {
    PitchClass tonic = PitchClass::C;
    Mode mode = Mode::Major;

    friend constexpr bool operator==(const TonalKey&, const TonalKey&) = default;
};

} // namespace harmony_core
