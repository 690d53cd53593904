// The views around the chord being edited: the voicing-intent section's
// header ("Modify step N" or "New chord · not added" with "New chord" and
// "Harmony explorer"), its chord-name heading, and the playing-style
// buttons of the transport.
#pragma once

#include "records/ui_action.hpp"

#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/host.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lutmora::views {

// The header, in one row left to right: the title (the step counted from 1), "New
// chord" (drawn active without a step; queues `StartNewChord`) and "Harmony
// explorer" (queues `OpenHarmonyExplorer`).
void new_chord_header(quira_kit::Host& host, std::optional<std::uint64_t> step,
                      std::vector<state::UiAction>& actions);

inline constexpr float chord_heading_size = 28.0f;
inline constexpr float compact_chord_heading_size = 24.0f;

// The chord name in strong weight, 24 points when compact, else 28.
void chord_heading(quira_kit::Host& host, std::string_view text, bool compact,
                   quira_kit::Color colour);

// "Strum", "Arpeggio" and "Together" in one row 2 points apart, the current
// style drawn active; a click sets `style` at once. True when it changed.
bool style_buttons(quira_kit::Host& host, lutmora_engine::PlayingStyle& style);

} // namespace lutmora::views
