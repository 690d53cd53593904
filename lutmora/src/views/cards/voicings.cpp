/*
 * Draws the search controls for chord shapes and the scrolling strip of shapes found. The controls
 * edit the workspace's search options in place and queue one new search if anything differs at the
 * end; the strip reads the candidates and queues a choice when a card is clicked. Neither touches
 * the document itself: changes to it leave here as actions. Only cards near the visible part of
 * the strip are drawn, while a placeholder keeps its full scroll width.
 */
#include "views/cards/voicings.hpp"

#include "i18n/context.hpp"
#include "views/cards/voicing_card.hpp"
#include "views/controls.hpp"
#include "views/drag_value.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/selectable.hpp"

#include <lutmora_engine/domain/document/chord_naming.hpp>
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>

#include <harmony_core/note/note_name.hpp>

#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace lutmora::views {
namespace {

using lutmora_engine::Frets;
namespace action = state::action;

struct NeckWindow {
    std::uint8_t first;
    std::uint8_t last;
    std::string_view label;
};
// The menu recognises the current window by its first fret alone, so each entry needs a different
// `first`. Overlapping ranges are fine: 5 to 9 and 9 to 13 share fret 9.
constexpr std::array<NeckWindow, 6> neck_windows{{
    {0, 24, "Whole neck"},
    {1, 5, "Open position"},
    {5, 9, "Frets 5\u20139"},
    {9, 13, "Frets 9\u201313"},
    {12, 17, "Frets 12\u201317"},
    {17, 24, "Frets 17\u201324"},
}};

} // namespace

// A first fret of 0 stands for the whole neck. Every other window is described by its numbers, so
// choosing "Open position" shows "Hand at 1–5" here rather than the menu's label.
std::string neck_window_text(const PanelContext& c) {
    const lutmora_engine::SearchOptions& options = c.workspace.search_options;
    if (options.first == 0) {
        return std::string(i18n::tr_ctx(c.host, "Whole neck"));
    }
    return i18n::tr_format(
        c.host, "Hand at {first}\u2013{last}",
        {{"first", std::to_string(options.first)}, {"last", std::to_string(options.last)}});
}

void voicings(PanelContext& c, const std::function<void()>& trailing) {
    quira_kit::Host& host = c.host;
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    lutmora_engine::SearchOptions& options = c.workspace.search_options;
    // The controls write through the `options` reference, so this copy is what the comparison at
    // the end needs to detect a change.
    const lutmora_engine::SearchOptions before = options;
    wrapping_row(host, "voicings", [&](quira_kit::RowLayout& row) {
        row.item([&] { coloured_label(host, i18n::tr_ctx(host, "VOICINGS"), theme.text_muted); });
        row.item([&] {
            drop_down(host, "position", 138.0f, neck_window_text(c), [&] {
                for (const NeckWindow& window : neck_windows) {
                    const bool selected = options.first == window.first;
                    if (selectable_label(host, selected, i18n::tr_ctx(host, window.label))
                            .clicked) {
                        // The drop-down's own text was built before the menu ran, so it follows
                        // the new window on the next draw.
                        options.first = window.first;
                        options.last = window.last;
                    }
                }
            });
        });
        row.item([&] {
            checkbox(host, i18n::tr_ctx(host, "Prefer open strings"), options.open_first,
                     "voicings-open-first");
        });
        row.item(
            [&] { checkbox(host, i18n::tr_ctx(host, "Barres"), options.barre, "voicings-barre"); });
        row.item([&] {
            // The drag control edits a 16-bit value, so the span goes through a wider copy. Its
            // limits of 1 to 5 fit the narrowing on the way back.
            std::uint16_t span = options.span;
            ImGui::SetNextItemWidth(110.0f);
            drag_u16(host, "voicings-span", span,
                     DragSettings{0.25f, 1.0, 5.0, i18n::tr_ctx(host, " fret reach")});
            options.span = static_cast<std::uint8_t>(span);
        });
        row.item([&] {
            if (c.input.searching) {
                spinner(host);
                ImGui::SameLine();
                plain_label(host, i18n::tr_ctx(host, "Finding playable shapes\u2026"));
            } else {
                coloured_label(
                    host,
                    i18n::tr_format(host, "{count} alternatives",
                                    {{"count", std::to_string(c.input.candidates.size())}}),
                    theme.text_muted);
            }
        });
        // An empty `std::function` tests false; calling it would throw, so callers may pass one to
        // leave the extra item out.
        if (trailing) {
            row.item(trailing);
        }
    });
    // Compared once after all controls have run, so several changes in one frame queue a single
    // search, and picking the window already set queues none.
    if (options != before) {
        c.actions.emplace_back(action::ResubmitSearch{});
    }
}

// Builds the difficulty, then the pitch classes joined by middle dots, and a second line only for
// a shape with a barre.
std::string candidate_hover_text(const PanelContext& c,
                                 const lutmora_engine::search::VoicingCandidate& candidate) {
    const Frets frets = lutmora_engine::to_string_fret(candidate.frets);
    std::string text(i18n::difficulty_label(c.host, candidate.difficulty));
    text += " \u00b7 ";
    const auto classes =
        lutmora_engine::Shape::pitch_classes(c.document.open_pitch_classes(), frets);
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // The separator after the difficulty is already in place, so the loop adds one only from
        // the second note on.
        if (i > 0) {
            text += " \u00b7 ";
        }
        text += harmony_core::pitch_name(classes[i]);
    }
    if (candidate.barre) {
        text += '\n';
        text += i18n::tr_format(c.host, "Barre: fret {fret}, strings {from}\u2013{to}",
                                {{"fret", std::to_string(candidate.barre->fret)},
                                 {"from", std::to_string(candidate.barre->from_string)},
                                 {"to", std::to_string(candidate.barre->to_string)}});
    }
    return text;
}

// The card spec holds views and a reference rather than copies, so `notes`, `frets` and
// `widget_id` are named locals that outlive the call.
void voicing_candidate(PanelContext& c, const lutmora_engine::search::VoicingCandidate& candidate,
                       std::size_t index) {
    const Frets frets = lutmora_engine::to_string_fret(candidate.frets);
    const std::optional<Frets>& draft = c.document.draft.frets;
    // A draft without positions has nothing to equal; both absent never
    // happens here since a candidate always has positions.
    const bool selected = draft.has_value() && *draft == frets;
    const std::string notes = lutmora_engine::pitch::shape_note_summary(
        c.document, c.document.draft.chord.value_or(std::string()), frets);
    // The strip position in the id keeps two cards apart even when their frets are the same.
    const std::string widget_id = "voicing-card-" + std::to_string(index);
    const quira_kit::ButtonResponse response =
        voicing_card(c.host, VoicingCardSpec{notes, frets, selected, widget_id});
    quira_kit::hover_text(c.host, response, candidate_hover_text(c, candidate));
    if (response.clicked) {
        // Queued rather than applied, so the rest of the strip is still drawn against the same
        // draft.
        c.actions.emplace_back(action::ChooseCandidate{frets});
    }
}

// Returns a half-open range of indexes. With slots of 120, a view from 250 to 850 and 20 cards,
// first is floor(2.08) = 2 and end is ceil(7.08) + 1 = 9: cards 2 to 8, the last being one spare
// beyond the edge.
CardRange visible_cards(float left, float right, float slot, std::size_t count) noexcept {
    // Written as a negated comparison so that a NaN slot is turned away along with zero and
    // negative ones, before the divisions below.
    if (count == 0 || !(slot > 0.0f)) {
        return {};
    }
    const double first = std::max(0.0, std::floor(static_cast<double>(left) / slot));
    const double end = std::ceil(static_cast<double>(right) / slot) + 1.0;
    CardRange range;
    // A negative double must not be converted to an unsigned type, so it is caught first; the
    // count then caps the end.
    range.end = end <= 0.0 ? 0 : std::min(count, static_cast<std::size_t>(end));
    // Capped by the end already found, so a view scrolled past the last card gives an empty range:
    // with 3 cards and first at 8, both become 3.
    range.first = std::min(static_cast<std::size_t>(first), range.end);
    return range;
}

void alternative_shape_strip(PanelContext& c) {
    const std::size_t count = c.input.candidates.size();
    const float slot = captioned_card_width + ImGui::GetStyle().ItemSpacing.x;
    const float height = 118.0f + ImGui::GetStyle().ScrollbarSize;
    ImGui::BeginChild("shape-scroll", ImVec2(0.0f, height), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    // The strip is as wide as every card, so scrolling behaves as if all
    // were there.
    const ImVec2 origin = ImGui::GetCursorPos();
    if (count > 0) {
        ImGui::Dummy(ImVec2(static_cast<float>(count) * slot, 118.0f));
    }
    const float left = ImGui::GetScrollX();
    const float right = left + ImGui::GetWindowContentRegionMax().x;
    const CardRange range = visible_cards(left, right, slot, count);
    // Rounds the offset of the first drawn card to a 32nd of a pixel: 3 slots of 120.3 make 360.9,
    // which becomes 11549 / 32 = 360.90625.
    const float gap = std::round(static_cast<float>(range.first) * slot * 32.0f) / 32.0f;
    for (std::size_t i = range.first; i < range.end; ++i) {
        // Each card is placed from the origin instead of following the last one, so the skipped
        // cards leave their space and the spacing does not depend on what a card does to the
        // cursor.
        ImGui::SetCursorPos(
            ImVec2(origin.x + gap + static_cast<float>(i - range.first) * slot, origin.y));
        ImGui::PushID(static_cast<int>(i));
        voicing_candidate(c, c.input.candidates[i], i);
        ImGui::PopID();
    }
    // Dear ImGui requires this call whatever `BeginChild` returned, so the function must not
    // return early between the two.
    ImGui::EndChild();
}

} // namespace lutmora::views
