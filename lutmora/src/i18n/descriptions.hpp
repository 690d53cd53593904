// Short texts composed from the project's data: string numbers, pitches,
// positions, scale degrees, string descriptions and the explanations of
// refused string-performance edits. Every word and template is translated
// when the text is composed, so the texts follow the interface language.
//
// Strings are stored lowest first (index 0..5) and shown counted from the
// highest: number = 6 - index, so index 0 is string 6. An index past the
// sixth string is shown as 0, never as a negative or wrapped number.
#pragma once

#include "i18n/translate.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/entries/edit_error.hpp>
#include <lutmora_engine/domain/performance/performance_error.hpp>

#include <harmony_core/catalog/chord.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora::i18n {

// 6 - index for the six strings, 0 for any index past them.
[[nodiscard]] constexpr int shown_string_number(std::size_t index) noexcept {
    return index < 6 ? 6 - static_cast<int>(index) : 0;
}

// A MIDI note as its sharp pitch-class name and signed octave, no space:
// 40 is "E2", 61 "C#4", 0 "C-1", 127 "G9".
[[nodiscard]] std::string pitch_text(std::uint8_t midi);

// The degree name of a semitone distance from the root, taken mod 12: "1",
// "♭2", "2", "♭3", "3", "4", "♭5", "5", "♭6", "6", "♭7", "7".
[[nodiscard]] std::string_view degree_name(int semitones) noexcept;

// One description per string, "String {number}: {pitch} · {key_fit} ·
// {harmony_fit}", the entry at position k of the list numbered as string
// index `first_index` + k. An entry's harmony fit reads "chord tone",
// "outside current harmony", or "custom harmony" where the chord is not
// known (`ChordToneRole::Unknown`).
[[nodiscard]] std::vector<std::string>
collect_string_pitch_descriptions(Language language,
                                  std::span<const lutmora_engine::OpenStringRole> entries,
                                  std::size_t first_index);

// The shown number of each string index, in decimal.
[[nodiscard]] std::vector<std::string> collect_string_numbers(std::span<const std::size_t> indices);

// "x" for a muted string, "0" for an open one, the fret number otherwise.
[[nodiscard]] std::vector<std::string>
collect_note_texts(std::span<const lutmora_engine::StringFret> positions);

// index + 1 in decimal: step and item numbers as people count them.
[[nodiscard]] std::vector<std::string>
collect_numbered_labels(std::span<const std::size_t> indices);

// The pitch text of each present note, "×" for an absent one.
[[nodiscard]] std::vector<std::string>
collect_pitch_names(std::span<const std::optional<std::uint8_t>> notes);

// Without a chord, the degree name of each interval. With one, the sharp
// name of (root + interval) mod 12, marked " (root)" for exactly 0 and
// " (fifth)" for exactly 7 (a twelfth, 19, is not marked).
[[nodiscard]] std::vector<std::string>
collect_degree_names(Language language, std::span<const std::uint8_t> intervals,
                     const std::optional<harmony_core::Chord>& chord);

// The degree names of `intervals` joined by ", ", named against the root of
// `chord_symbol` when it parses; the translation of "none" for no interval.
[[nodiscard]] std::string join_or_none(Language language,
                                       std::optional<std::string_view> chord_symbol,
                                       std::span<const std::uint8_t> intervals);

// "{target}, string {string}: {reason}": "Step 3, string 2: A Choke breaks
// this string's earlier source." The target is the step's number or
// "Current sketch".
[[nodiscard]] std::string
string_performance_reason(Language language, const lutmora_engine::PerformanceError& refusal);

// A refused edit's sentence in `language`: a chord symbol that cannot be
// read names the text it could not read ("invalid root: {text}",
// "unsupported chord quality: {text}", "invalid chord name: {text}"); any
// other sentence is translated as a whole (shown as written without a row).
[[nodiscard]] std::string edit_refusal(Language language, const lutmora_engine::EditError& refusal);

// The tooltip of string `string` (0..5; anything else is a program fault) of
// a step or the sketch, given its shape and connections: the connection's
// name and meaning, and the string's sounding pitch under the document's
// tuning and capo, or "No sounding source" for a muted string or a shape
// without positions.
[[nodiscard]] std::string string_performance_tooltip(Language language,
                                                     const lutmora_engine::Document& document,
                                                     const lutmora_engine::Shape& shape,
                                                     const lutmora_engine::Performance& performance,
                                                     std::size_t string);

} // namespace lutmora::i18n
