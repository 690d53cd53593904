// The progression panel's toolbar around the step tiles (add the draft,
// arrange the voices, edit the selected step), and the transport below it
// (playing style, what to play, play and stop, loop, tempo) with the list
// of its playback targets.
#pragma once

#include "views/panel_context.hpp"

#include <string>

namespace lutmora::views {

void progression_strip(PanelContext& context);
void transport(PanelContext& context);

// The drop-down's entries in order, each a selectable value writing the
// workspace's `play_target`; disabled entries are drawn and cannot be
// chosen.
void playback_target_list(PanelContext& context);

// Whether `target` has something to play: the progression with a step,
// the draft with frets, a step that exists and has frets, a chosen harmony
// candidate, an arrangement comparison (holding a current arrangement for
// the current one).
[[nodiscard]] bool target_playable(const PanelContext& context, const PlayTarget& target);

// The drop-down's closed text for `target`.
[[nodiscard]] std::string target_text(const PanelContext& context, const PlayTarget& target);

} // namespace lutmora::views
