// The texts that describe an authored hand, shared by the fretboard, the
// hand editor and the voicing cards: a finger's short label, the one-line
// summary of a hand, the summary with one line per barre, and the sentence
// that says why a hand does not fit its shape. Every text is translated in
// the language handed in; finger glyphs are never translated.
#pragma once

#include <lutmora_engine/domain/document/shape.hpp>

#include <fret_core/authored/validation/hand_error.hpp>

#include <quira_kit/i18n/language.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora::views {

// "T" for the thumb, "1" to "4" for index to little finger, the translated
// "Unknown" for an unknown finger.
[[nodiscard]] std::string_view finger_name(quira_kit::Language language,
                                           lutmora_engine::Finger finger);

// The one-character glyph of a finger in summaries: "?" for unknown, else
// as `finger_name`.
[[nodiscard]] std::string_view finger_glyph(lutmora_engine::Finger finger) noexcept;

// "Automatic finger suggestions" without a hand; otherwise "Authored hand
// S6–S1: {fingers} · {barres} barres", the six glyphs string 6 first.
[[nodiscard]] std::string
describe_authored_hand(quira_kit::Language language,
                       const std::optional<lutmora_engine::AuthoredFingering>& hand);

// The summary, then per barre a line break and "Barre {number}: finger
// {finger}, fret {fret}, strings {from}–{to}" (numbers counted from 1).
[[nodiscard]] std::string
describe_authored_hand_with_barres(quira_kit::Language language,
                                   const std::optional<lutmora_engine::AuthoredFingering>& hand);

// The sentence of `error`; barre positions are shown counted from 1,
// `DuplicateBarre` names the later of its two barres, and `last` is the
// last playable fret (24 − capo).
[[nodiscard]] std::string authored_hand_error_text(quira_kit::Language language,
                                                   const fret_core::AuthoredHandError& error,
                                                   std::uint8_t last);

} // namespace lutmora::views
