// The musical constraints suite: four small fixtures proving that the
// voicing search, the editing model, the personal library, the project file
// and the performance schedule keep what a guitarist asked for — an
// alternate tuning played all open, a pinned open string outside the chord
// under an exact melody note, a rootless voicing through the personal
// library, and a re-entrant custom tuning with two strings in unison.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/infra/json/value.hpp>

#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view musical_constraints_schema = "lutmora.musical-constraints.v1";

inline constexpr std::string_view drone_reinterpreted_text =
    "Pinned nonchord B drone or exact E4 melody was reinterpreted";
inline constexpr std::string_view rootless_unrealized_text =
    "Rootless fixture has no realized frets";
inline constexpr std::string_view rootless_sounds_root_text = "Rootless realization reintroduced C";
inline constexpr std::string_view recall_lost_intent_text =
    "Same-tuning personal recall lost rootless harmonic intent";
inline constexpr std::string_view custom_pitches_lost_text =
    "Custom reentrant/unison tuning lost its absolute string pitches";
inline constexpr std::string_view custom_schedule_changed_text =
    "Custom tuning audio schedule changed a string's register";

// The drone's string and the melody it sits under.
inline constexpr std::size_t drone_string = 4;
inline constexpr std::uint8_t drone_melody_midi = 64;
// The custom tuning: string 0 an octave above string 1, strings 2 and 3 in
// unison.
inline constexpr OpenPitches custom_open_pitches{64, 40, 55, 55, 59, 64};

// The drone fixture's checks on its document and realization: string 4's
// open pitch is reported as outside the draft's chord (a chord tone, or a
// draft without a chord, fails) and the highest note `frets` sound is 64.
[[nodiscard]] Outcome<void> check_pinned_drone(const Document& document, const Frets& frets);

// The rootless fixture's checks on its draft: realized, and no sounding
// note of pitch class C.
[[nodiscard]] Outcome<void> check_rootless_draft(const Document& document);

// The custom tuning's checks: the six open strings sound exactly
// `pitches`, and the draft's chord preview (Together, 48 kHz, the default
// sound) schedules exactly one note per string, at that string's pitch.
[[nodiscard]] Outcome<void> check_custom_pitches(const Document& document,
                                                 const OpenPitches& pitches);
[[nodiscard]] Outcome<void> check_custom_schedule(const Document& document,
                                                  const OpenPitches& pitches);

// Runs the four fixtures in order, each on a fresh model, saving
// "open-d", "pinned-open-drone", "rootless-personal-shape" and
// "custom-absolute-tuning" project files into `output_dir` and rendering
// the chord previews "pinned-open-drone", "rootless" and
// "custom-absolute-tuning"; gives the receipt. The first failure's
// sentence; what was written before it stays.
[[nodiscard]] Outcome<json_value::Value> check_musical_constraints(const std::string& output_dir);

} // namespace lutmora_engine::acceptance
