// The two physical transformations told apart: a slide moves only the
// pressed notes of a shape along the neck, a transposition moves every
// sounding string, open ones included. A whole-progression transposition
// keeps a rootless target rootless, leaves the instrument and the library
// alone and is one undo; one that would need a fret below the nut is
// refused without touching the project or its history.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/domain/transform/preview.hpp>
#include <lutmora_engine/infra/json/value.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view slide_lost_shape_text = "Slide preview lost its shape";
inline constexpr std::string_view transpose_lost_shape_text = "Transpose preview lost its shape";
inline constexpr std::string_view slide_moved_wrong_text =
    "Slide changed an open/muted string or failed to move a pressed note";
inline constexpr std::string_view open_string_undistinguished_text =
    "The two operations did not distinguish an open string";
inline constexpr std::string_view stale_voice_targets_text =
    "Physical slide kept stale voice targets";
inline constexpr std::string_view slide_pins_wrong_text =
    "Slide changed a fixed open string or failed to move a pressed pin";
inline constexpr std::string_view slide_not_one_undo_text = "Slide is not one undoable transaction";
inline constexpr std::string_view source_unresolved_text = "Source step is unresolved";
inline constexpr std::string_view transposed_unresolved_text = "Transposed step is unresolved";
inline constexpr std::string_view rootless_reinterpreted_text =
    "Full transposition reinterpreted a rootless harmonic target";
inline constexpr std::string_view context_changed_text =
    "Full transposition changed an instrument or saved-library context";
inline constexpr std::string_view transposition_not_one_undo_text =
    "Whole-progression transposition is not one undo";
inline constexpr std::string_view below_nut_succeeded_text =
    "Open-string transposition below the nut unexpectedly succeeded";
inline constexpr std::string_view partial_transpose_text =
    "A failed transpose partially edited the project/history";

// Every transformation moves by two (frets for the slide, semitones for the
// transpositions); the refused one goes down a semitone.
inline constexpr std::int8_t transform_amount = 2;
inline constexpr std::int8_t below_nut_amount = -1;

// C major on x 3 2 0 1 0 in the composition tuning.
inline constexpr Frets slide_frets{StringFret::mute(),     StringFret::fretted(3),
                                   StringFret::fretted(2), StringFret::open(),
                                   StringFret::fretted(1), StringFret::open()};

// The second string held at 3 and the fourth open; E4 on top, C in the
// bass; the shape kept.
[[nodiscard]] VoicingIntent slide_intent();

// A new model in the composition tuning, x 3 2 0 1 0 chosen, the slide
// intent set and the shape chosen again; the first refusal's sentence.
[[nodiscard]] Outcome<Document> build_slide_fixture();

// What the two previews of `fixture` must show, first failure in order:
// both drafts realized; the slide moves the pressed notes by two and
// leaves open and muted strings; the transposition moves every string a
// whole tone; the open fourth string stays open under the slide and is
// fretted at 2 after the transposition; the slide clears the melody note
// and the bass, moves the pressed pin to 5 and keeps the open pin.
[[nodiscard]] Outcome<void> check_previews(const Document& fixture,
                                           const TransformationPreview& slide,
                                           const TransformationPreview& transposed);

// The whole progression of the composition fixture transposed up a whole
// tone, and the refusal of the semitone down that followed its undo.
struct ProgressionTransposition {
    Document result;
    std::string below_nut_refusal;
};

// On a fresh model of `composition`: the transposition up two, checked step
// by step, on the draft's rootless target and on the instrument and
// library; one undo back to the fixture; then the transposition down one,
// refused with the document and history unchanged.
[[nodiscard]] Outcome<ProgressionTransposition>
check_progression_transposition(const Document& composition);

// The project files the transformations leave, in the order written.
inline constexpr std::array<std::string_view, 4> transform_files{
    "slide-before", "slide-pressed-only", "transpose-all-strings", "transpose-progression"};

// The whole check: the slide fixture and its two previews, the slide as one
// undo, the whole-progression transpositions, the four project files in
// `output_dir`, and the transforms record.
[[nodiscard]] Outcome<json_value::Value> check_transforms(const std::string& output_dir,
                                                          const Document& composition);

} // namespace lutmora_engine::acceptance
