// The controls of the hand editor: the choice between automatic finger
// suggestions and an authored hand, the finger of each string, the barre
// rows with "Add barre", the automatic suggestion turned into an authored
// hand, and the footer with the rectangles it records.
#pragma once

#include "views/authoring/intent_editor.hpp"

#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>

#include <fret_core/material/search/realization.hpp>

#include <quira_kit/host/host.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lutmora::views {

// The most barres one hand stores; "Add barre" stops there.
inline constexpr std::size_t max_authored_barres = 32;

// What "Add barre" appends: index finger, fret 1, strings 2 to 1.
inline constexpr lutmora_engine::AuthoredBarre new_authored_barre{1, 2, 1,
                                                                  lutmora_engine::Finger::index};

// "Automatic finger suggestions" (drops the hand) and "Authored hand"
// (a hand of six unknown fingers and no barres when there is none).
void hand_mode_choice(quira_kit::Host& host,
                      std::optional<lutmora_engine::AuthoredFingering>& hand);

// The grid "authored-finger-strings": per string, 6 down to 1, its name,
// its position, and for a fretted or muted string a finger drop-down
// ("authored-string-finger-{row}"); an open string takes no finger.
void authored_finger_strings(quira_kit::Host& host, lutmora_engine::AuthoredFingering& hand,
                             const lutmora_engine::Frets& positions);

// One row per barre in the scope "authored-barre-{i}" (finger, fret 1 to
// `last`, from and to string 1 to 6, Remove: at most one removal a frame),
// then "Add barre", enabled below `max_authored_barres`.
void authored_barre_rows(quira_kit::Host& host, std::vector<lutmora_engine::AuthoredBarre>& barres,
                         std::uint8_t last);

// A realization as an authored hand: a stop's finger f (0 thumb to 4
// little) becomes finger f + 1, others unknown; its barre's finger n (1
// index to 4 little) becomes n + 1, others unknown. A stop's string outside
// 1 to 6 is a program fault.
[[nodiscard]] lutmora_engine::AuthoredFingering
authored_hand_from_realization(const fret_core::FingeringRealization& realization);

// The best suggested fingering of `positions` as an authored hand; none
// when the shape has no playable fingering.
[[nodiscard]] std::optional<lutmora_engine::AuthoredFingering>
suggested_authored_hand(const lutmora_engine::Frets& positions);

// "Apply hand" (enabled when `can_apply`), "Reload current target" (shown
// when `offer_reload`) and "Cancel"; the row's rectangle goes to
// "hand-footer-rect" and each button's to "hand-apply-rect",
// "hand-reload-rect" and "hand-cancel-rect", each with its clip rectangle.
EditorFooterRequests hand_editor_footer(quira_kit::Host& host, bool can_apply, bool offer_reload);

} // namespace lutmora::views
