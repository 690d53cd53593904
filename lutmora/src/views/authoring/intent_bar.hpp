// The first row of the board stage: the chord being worked on in a summary
// box, its tones and whether they leave the key, and the ways into shaping
// the voicing (the voicing intent editor, the hand editor, the personal
// shapes, the "Keep shape" switch; in the compact layout the last three
// behind a "More" menu).
#pragma once

#include "views/panel_context.hpp"

#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>

#include <string>

namespace lutmora::views {

// The hover text of the "keep shape" toggle, in the intent bar and the
// intent editor alike.
inline constexpr std::string_view keep_shape_hover =
    "Keep these exact fret positions when changing harmony or arranging voices. Conflicting "
    "targets are refused; direct fret edits remain available.";

void voicing_intent_menu(PanelContext& context);

// The More menu's body: "Hand / fingers…", "Personal shapes" and "Keep
// shape"; the buttons close the menu, the switch leaves it open.
void more_menu(PanelContext& context);

// The summary box's text: the shape's note summary when the draft has a
// chord and positions, else its shape label.
[[nodiscard]] std::string chord_summary_text(const PanelContext& context);

// Whether the intent constrains the voicing: a held string, a melody (with
// or without its octave), a bass or an omitted tone. The minimum string
// count and the switches do not count.
[[nodiscard]] bool intent_constrains(const lutmora_engine::VoicingIntent& intent) noexcept;

// The tones the row lists: the sounding pitch classes of the draft, else
// (no positions, nothing sounding) the chord's own; none when the chord
// does not parse. Note names joined by " · ".
[[nodiscard]] std::string chord_tones_text(const PanelContext& context);

} // namespace lutmora::views
