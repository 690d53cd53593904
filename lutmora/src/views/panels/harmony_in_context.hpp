// The body of the Harmony in context window: the key heading, the
// placement and filter rows, the pager over one page of harmony targets,
// the selected target's shape, the target list and the apply choices.
#pragma once

#include "records/ui_action.hpp"
#include "views/panel_context.hpp"

#include <lutmora_engine/service/recommendations/page.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace lutmora::views {

// Whether `page` answers the document and query as they stand and its
// check has finished: only then may it be applied.
[[nodiscard]] bool
page_is_current(const lutmora_engine::recommendations::RecommendationPage& page,
                const lutmora_engine::Document& document,
                const lutmora_engine::recommendations::RecommendationQuery& query, bool checking);

// Where the page's targets go: "Replacing step {step} · …", "Start with
// your {shape} sketch, …", "Insert after step {step}[ and connect to the
// following step]". An insertion at k goes after step k (counted from 1).
[[nodiscard]] std::string
placement_line(quira_kit::Host& host,
               const lutmora_engine::recommendations::RecommendationPage& page,
               const lutmora_engine::Document& document);

// The primary apply action's text and whether it may be used.
struct PrimaryApply {
    std::string_view text;
    bool enabled = false;
};
[[nodiscard]] PrimaryApply
primary_apply(const lutmora_engine::recommendations::RecommendationPage& page, bool page_current);

// What the primary button queues for `target`: insert after the position,
// replace it, or start the progression from the sketch.
[[nodiscard]] state::action::ApplyHarmonyRecommendation
apply_action(const lutmora_engine::recommendations::RecommendationPage& page,
             const lutmora_engine::recommendations::RecommendationTarget& target);
// What "Use as new chord" queues: the target as a new sketch, keeping the
// draft's authored hand only when the realized frets are the draft's.
[[nodiscard]] state::action::ApplyHarmonyRecommendation
new_chord_action(const lutmora_engine::recommendations::RecommendationPage& page,
                 const lutmora_engine::recommendations::RecommendationTarget& target);

// What the window records each frame in the host's temporary memory, for
// the bench and the tests to find its controls: the window's rectangle,
// and for the primary apply button ("harmony-apply") and the selected
// shape's card ("harmony-selected-shape") their rectangle under their name
// and a hit record under ("harmony-primary-hit", name).
inline constexpr std::string_view harmony_explorer_rect_id = "harmony-explorer-rect";
inline constexpr std::string_view harmony_hit_id = "harmony-primary-hit";
// The hit record of one control: where it takes clicks, the clip rectangle
// of the area it is drawn in, and whether it is enabled.
struct HarmonyHit {
    quira_kit::Rect rect;
    quira_kit::Rect clip;
    bool enabled = false;
    friend bool operator==(const HarmonyHit&, const HarmonyHit&) = default;
};
void store_harmony_explorer_rect(quira_kit::Host& host, const quira_kit::Rect& rect);
// Stores the control's rectangle under `name` and its hit record, with the
// clip rectangle of the area being drawn.
void store_harmony_hit(quira_kit::Host& host, std::string_view name, const quira_kit::Rect& rect,
                       bool enabled);
[[nodiscard]] std::optional<HarmonyHit> harmony_hit(const quira_kit::Host& host,
                                                    std::string_view name);

// The window's body, drawn at the cursor each frame the window is open.
void contextual_targets(PanelContext& context);

} // namespace lutmora::views
