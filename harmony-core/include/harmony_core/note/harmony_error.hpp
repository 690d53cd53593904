// The one error type of every harmony operation: a kind and the text it names.
#pragma once

#include <cstdint>
#include <string>

namespace harmony_core {

// Kinds of harmony failure, in declaration order. The note and chord readers
// raise the first three; the other four are kept for validations of a scale
// degree, a scale, a pitch and melody targets made elsewhere.
enum class HarmonyErrorKind : std::uint8_t {
    InvalidRoot,
    InvalidChordName,
    UnsupportedQuality,
    InvalidDegree,
    InvalidScale,
    InvalidPitch,
    InvalidMelodyTargets,
};

// A failure and the text it carries: what the user typed for the first five
// kinds, a fixed text chosen by the raiser for the last two.
struct HarmonyError {
    HarmonyErrorKind kind = HarmonyErrorKind::InvalidRoot;
    std::string text;

    friend bool operator==(const HarmonyError&, const HarmonyError&) = default;
};

// The display sentence: the kind's fixed prefix followed by the carried text,
// for example "invalid root: X7".
[[nodiscard]] std::string harmony_error_text(const HarmonyError& error);

} // namespace harmony_core
