// The composition fixture and what every composition check leans on: the
// fixture built through the editing model the way a user would build it, the
// project round trip of any document, the physical-state record of a
// document, a fresh model holding a copy, and the whole-tone comparison of
// two shapes string by string.
#pragma once

#include "service/acceptance/support/artifacts.hpp"
#include "service/acceptance/support/fixtures.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/infra/json/enumeration.hpp>
#include <lutmora_engine/infra/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view registers_changed_text =
    "The absolute/reentrant fixture changed registers";
inline constexpr std::string_view omitted_root_sounds_text =
    "The rootless fixture sounds its omitted root";
inline constexpr std::string_view composition_roundtrip_changed_text =
    "Composition project roundtrip changed its content";
inline constexpr std::string_view uneven_whole_tone_text =
    "Full transposition did not shift every physical-string pitch equally";

// The fixture's open strings, lowest first: the lowest string tuned up to E4
// above an A2, so the register is absolute and re-entrant.
inline constexpr OpenPitches composition_open_pitches{64, 45, 50, 55, 59, 64};
inline constexpr std::string_view rootless_symbol = "Cmaj7/E";
inline constexpr Frets rootless_frets{StringFret::mute(),     StringFret::fretted(7),
                                      StringFret::fretted(9), StringFret::fretted(9),
                                      StringFret::fretted(8), StringFret::mute()};
inline constexpr std::string_view rootless_library_name = "Original rootless Cmaj7/E";
inline constexpr std::uint16_t composition_bpm = 180;

// Cmaj7 over E without its root: the lowest string and the highest muted,
// the second held at 7; G4 on top, E in the bass, at least four strings;
// the shape kept and its fingering authored.
[[nodiscard]] VoicingIntent rootless_intent();

// The name an enumeration's JSON form writes for `value` ("Cs", "Major").
template <typename T>
[[nodiscard]] std::string_view variant_name(const json::EnumType<T>& type, const T& value) {
    return type.variants[type.variant_of(value)].name;
}

// The refusal of an operation whose value the check does not need, as its
// own sentence (with_message in support/fixtures keeps the value).
template <typename T, typename E>
[[nodiscard]] Outcome<void> settled(const std::expected<T, E>& result) {
    if (!result) {
        return std::unexpected(result.error().message());
    }
    return {};
}

// Runs `checks` in order; the first failure ends the run with its sentence.
[[nodiscard]] Outcome<void> in_order(std::initializer_list<std::function<Outcome<void>()>> checks);

// Builds the composition fixture through the editing model: the tuning, the
// rootless Cmaj7/E chosen on x 7 9 9 8 x and saved to the library, then G,
// Am and F under the default intent, one commit to 180 BPM with one-beat
// steps, and step 0 selected without history. The first refusal's
// sentence, the document check's, or the register and omitted-root
// sentences. The model's history is discarded.
[[nodiscard]] Outcome<Document> check_fixture_registers();

// The last component of `path` as text (the way a path is split: empty and
// "." components skipped); empty when there is none, it is "..", or it is
// not well-formed UTF-8.
[[nodiscard]] std::string file_name_text(std::string_view path);

// Saves `document` as `name` + ".lutmora" inside `directory` and confirms
// it (`confirm_roundtrip`). The save's refusal is passed on.
[[nodiscard]] Outcome<json_value::Value> check_project_roundtrip(const std::string& directory,
                                                                 std::string_view name,
                                                                 const Document& document);

// Opens the project at `path`, demands it equal to `document` in every
// field (the selection included) and gives the round-trip record: `bytes`
// (the file's size), `file` (`file_name_text` of the path), `roundtrip`
// true. The open's refusal, the changed-content sentence (the file stays),
// or the system's text when the size cannot be read.
[[nodiscard]] Outcome<json_value::Value> confirm_roundtrip(const std::string& path,
                                                           const Document& document);

// The physical-state record: `capo`, `draft` (`intent`, `midi`, `shape`),
// `key` (`mode`, `tonic`), `openMidi` (capo included), `steps`. Cannot
// fail.
[[nodiscard]] json_value::Value build_basis(const Document& document);

// One entry of `steps`: `beats`, `index`, `intent`, `midi`, `shape`.
[[nodiscard]] json_value::Value step_json(const Step& step, std::size_t index,
                                          const Document& document);

// What a shape sounds in `document`: null without positions, else six
// entries with null for a muted string.
[[nodiscard]] json_value::Value sounding_midi_value(const Document& document,
                                                    const std::optional<Frets>& frets);

// A model whose document is a copy of `document`, loaded with both history
// stacks empty; the document check's sentence on refusal.
[[nodiscard]] Outcome<Model> fresh_model(const Document& document);

// Where `second` sounds b on a string of `second_document`, `first` must
// sound b − 2 on it in `first_document`; where one is silent the other
// must be too. The first string that breaks this fails with the uneven
// whole-tone sentence.
[[nodiscard]] Outcome<void> check_whole_tone_shift(const Document& first_document,
                                                   const Frets& first,
                                                   const Document& second_document,
                                                   const Frets& second);

} // namespace lutmora_engine::acceptance
