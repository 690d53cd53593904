// The progression panel's toolbar around the step tiles (add the draft,
// arrange the voices, edit the selected step), and the transport below it
// (playing style, what to play, play and stop, loop, tempo) with the list
// of its playback targets.
#pragma once

#include "views/panel_context.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lutmora::views {

void progression_strip(PanelContext& context);
void transport(PanelContext& context);

// How harmony choices enter the progression: placed after the selected
// step (0) or in its place (1), and which colours are offered: diatonic
// (0), functional colours (1) or all colours (2). The row writes both
// bytes; "Replace selected" needs a selected step.
void placement_options(quira_kit::Host& host, std::uint8_t& placement, std::uint8_t& scope,
                       bool step_selected);

// What the harmony choices' help says.
struct HarmonyHelp {
    std::optional<std::string> explanation; // the selected candidate's, when it has one
    bool starts_progression = false;        // the choice would start a new progression
    std::uint8_t placement = 0;
};
// The help lines above harmony choices, in the warning colour, then the
// collapsed section "How to read these choices" whose body `explain` draws.
void harmony_choice_help(PanelContext& context, const HarmonyHelp& help,
                         const std::function<void()>& explain);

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
