// The one error type of every harmony operation: a kind and the text it names.
#pragma once

#include <cstdint>
#include <string>

namespace harmony_core {

// Kinds of harmony failure, in declaration order. The note and chord readers
// raise the first three; nothing in this component raises the other four,
// which are kept for validations of a scale degree, a scale, a pitch and
// melody targets made elsewhere.
enum class HarmonyErrorKind : std::uint8_t {
    InvalidRoot,
    InvalidChordName,
    UnsupportedQuality,
    InvalidDegree,
    InvalidScale,
    InvalidPitch,
    InvalidMelodyTargets,
};

// A failure and the text it carries. The readers carry what the user typed:
// for InvalidRoot the note name read (or the trimmed chord symbol when it
// does not begin with a note letter), for InvalidChordName the blank symbol
// as given, for UnsupportedQuality the quality suffix. For the other four
// kinds the raiser chooses the text.
struct HarmonyError {
    HarmonyErrorKind kind = HarmonyErrorKind::InvalidRoot;
    std::string text;

    // The display sentence: the kind's fixed prefix followed by the carried
    // text, for example "invalid root: X7".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const HarmonyError&, const HarmonyError&) = default;
};

} // namespace harmony_core
