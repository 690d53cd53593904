// The waveform of a band-limited oscillator, shared by the subtractive
// voices, the modular oscillator nodes and their documents.
#pragma once

#include <cstdint>
#include <string_view>

namespace synth_core {

// One byte. Parameter records carry the byte unchanged; an oscillator plays
// a byte outside the four as a sine.
enum class OscillatorShape : std::uint8_t {
    Sine = 0,
    Saw = 1,
    Pulse = 2,
    Triangle = 3,
};

// The shape's text in JSON documents: "sine", "saw", "pulse", "triangle"
// (a byte outside the four is named as the sine it plays).
[[nodiscard]] std::string_view serialize(OscillatorShape shape) noexcept;

} // namespace synth_core
