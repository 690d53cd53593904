// The custom tuning editor: the six open-string pitches, note and octave,
// edited on a private copy against the whole project (steps included) as
// it was when the editor opened, and applied only by "Apply tuning".
#pragma once

#include "views/authoring/intent_editor.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <quira_kit/host/host.hpp>

#include <cstdint>

namespace lutmora::views {

// The range an open string may be tuned to: C1 through C7.
inline constexpr std::uint8_t lowest_open_pitch = 24;
inline constexpr std::uint8_t highest_open_pitch = 96;
// What "E Standard" writes: E2 A2 D3 G3 B3 E4.
inline constexpr lutmora_engine::OpenPitches e_standard_pitches{40, 45, 50, 55, 59, 64};

// Whether every pitch lies within C1 through C7; unisons and re-entrant
// orders are allowed.
[[nodiscard]] bool tuning_pitches_valid(const lutmora_engine::OpenPitches& pitches) noexcept;

// The pitch a row writes for a note class (0 C to 11 B) and an octave:
// octave × 12 + class + 12, within 0 to 127.
[[nodiscard]] std::uint8_t tuning_row_pitch(int octave, int pitch_class) noexcept;

// One row per string, 6 (the lowest) down to 1: "String {number}", the
// note drop-down "tuning-note-{index}", the octave drag "tuning-octave-
// {index}" (1 to 7) and the pitch as note and octave ("E2").
void tuning_notes_editor(quira_kit::Host& host, lutmora_engine::OpenPitches& pitches);

// The fields: the title, the snapshot's capo, the stale notice, the grid
// "tuning-pitches", the range warning and the notes on authored hands.
void tuning_editor_body(quira_kit::Host& host, const lutmora_engine::Document& target, bool stale,
                        lutmora_engine::OpenPitches& pitches);

// The window's content: the body in the scroll area "tuning-fields", a
// separator and the footer ("Apply tuning" when valid and not stale,
// "Reload current target" while stale or while `current`'s draft differs
// from the target's, "E Standard", "Cancel"); the footer's rectangle goes
// to "tuning-footer-rect".
EditorFooterRequests tuning_editor_fields(quira_kit::Host& host,
                                          const lutmora_engine::Document& target,
                                          const lutmora_engine::Document& current, bool stale,
                                          lutmora_engine::OpenPitches& pitches);

} // namespace lutmora::views
