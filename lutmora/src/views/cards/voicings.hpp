// The road from a chord to its ranked voicings: the search options row
// above the results (neck window, open strings, barres, fret reach, and the
// search's progress or its count), the card of each result, and the
// horizontal strip that builds only the cards in view.
#pragma once

#include "views/panel_context.hpp"

#include <lutmora_engine/service/search/engine/voicing_results.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace lutmora::views {

// The options row; queues one `ResubmitSearch` when any option changed.
// `trailing`, when given, draws one more item at the row's end (the stage's
// search report), which wraps to a line of its own when it has no room.
void voicings(PanelContext& context, const std::function<void()>& trailing = {});

// The neck window's closed text: "Whole neck" for a first fret of 0, else
// "Hand at {first}–{last}".
[[nodiscard]] std::string neck_window_text(const PanelContext& context);

// One result: a captioned card, selected when its positions equal the
// draft's; its hover text names difficulty, notes and barre; a click
// queues `ChooseCandidate` with its positions. Registered as
// "voicing-card-{index}".
void voicing_candidate(PanelContext& context,
                       const lutmora_engine::search::VoicingCandidate& candidate,
                       std::size_t index);

// The candidate's hover text: "{difficulty} · {notes}", and on a second
// line its barre.
[[nodiscard]] std::string
candidate_hover_text(const PanelContext& context,
                     const lutmora_engine::search::VoicingCandidate& candidate);

// The cards [first, end) of `count` slots `slot` wide that a viewport from
// `left` to `right` (content coordinates) shows, plus one.
struct CardRange {
    std::size_t first = 0;
    std::size_t end = 0;
    friend bool operator==(const CardRange&, const CardRange&) = default;
};
[[nodiscard]] CardRange visible_cards(float left, float right, float slot,
                                      std::size_t count) noexcept;

// The results in the horizontal scroll area "shape-scroll": as wide as all
// cards, building only those in view.
void alternative_shape_strip(PanelContext& context);

} // namespace lutmora::views
