// How each string joins the previous step, as the board and the progression
// show it: the string name widget at the left end of every string (its
// connection mark, its tooltip, and the string performance menu opened with
// a secondary click), the menu itself, the one-line summary of a step's ties
// and chokes, and the step tiles of the progression strip.
#pragma once

#include "records/editor_snapshot.hpp"
#include "records/ui_action.hpp"
#include "views/performance/board_choice.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/color.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/i18n/language.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lutmora::views {

// The connection marks: Tie "↝", Choke "⊣"; Repluck has none.
inline constexpr std::string_view tie_mark = "\u219D";
inline constexpr std::string_view choke_mark = "\u22A3";
// The mute sign of the head column and the legend's dot.
inline constexpr std::string_view mute_mark = "\u00D7";
inline constexpr std::string_view legend_mark = "\u25CF";

// The widget id under which the string name of string index `string` is
// registered: "string-performance-{string}".
[[nodiscard]] std::string string_performance_widget_id(std::size_t string);

struct StringNameResult {
    quira_kit::ButtonResponse response;
    BoardChoice choice; // the menu's, when one was made this frame
};

// The string name widget of string `string` centred at `at` (34 × 28, its
// height and its mark's offset scaled by `scale` on a board whose strings
// are closer than that; id `stage`/"string-performance"/s, registered with
// `label`): the mark of the draft's connection, the tooltip, and on a
// secondary click a whole-document snapshot stored as the menu's target
// before the menu opens beside it.
StringNameResult string_name_widget(quira_kit::Host& host, quira_kit::Id stage, std::size_t string,
                                    ImVec2 at, float scale,
                                    const lutmora_engine::Document& document,
                                    PerformanceMenuState& menu, const DocumentToken& token,
                                    std::string_view label);

// The menu's content for string `string`, drawn inside its popup: closes at
// once without a target for this string; pins, connections and the return
// tie, enabled by the engine's own trials on the target's document; stale
// (flag set, or the target no longer matches `document`): every entry
// disabled, the notice, the target dropped and the menu closed. A choice
// drops the target and closes the menu.
BoardChoice string_performance_menu(quira_kit::Host& host, std::size_t string,
                                    const lutmora_engine::Document& document,
                                    PerformanceMenuState& menu, const DocumentToken& token);

// "Tie S6,5 · Choke S1": the strings (as numbers, lowest first) tied and
// choked at step `step`, each part only when it has strings; empty when the
// step has neither or does not exist.
[[nodiscard]] std::string step_performance_summary(quira_kit::Language language,
                                                   const lutmora_engine::Document& document,
                                                   std::size_t step);

struct StepTileColours {
    quira_kit::Color text;
    quira_kit::Color fill;
    quira_kit::Color selected_text;
    quira_kit::Color selected_fill;
    quira_kit::Color outline;
    quira_kit::Color playing_outline;
};

// The text of step `step`'s tile: "{index}   {shape}\n{beats}
// beats{unresolved}{kept}", and the performance summary on its own line
// when there is one.
[[nodiscard]] std::string step_tile_text(quira_kit::Language language,
                                         const lutmora_engine::Document& document,
                                         std::size_t step);

// One tile per step (at least 124 × 62, 15-point text, radius 7) in a
// wrapping row; the selected step in the selected colours, the sounding one
// outlined 2.5 wide; a click queues `SelectStep`.
void draw_step_tiles(quira_kit::Host& host, const lutmora_engine::Document& document,
                     std::optional<std::uint64_t> sounding_step, const StepTileColours& colours,
                     std::vector<state::UiAction>& actions);

} // namespace lutmora::views
