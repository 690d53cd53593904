/*
 * Draws the body of a window that compares harmony targets and queues the chosen one as an action.
 * `contextual_targets` runs each frame: the filter widgets edit the query kept in the workspace, a
 * changed query drops the page number and the selection, and then the page handed in with the
 * input is drawn. That page can lag behind the project, so `page_is_current` compares it with the
 * live document and query, and the apply buttons are enabled only on a match. The selection is a
 * bare index into the page's targets, shared with the cards that set it, so it is checked against
 * the page before it is used. Queued actions carry the page's own document as their base, not the
 * live one.
 */
#include "views/panels/harmony_in_context.hpp"

#include "i18n/context.hpp"
#include "views/cards/voicing_card.hpp"
#include "views/hover_texts.hpp"
#include "views/icon_index.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/panels/recommendations.hpp"
#include "views/rect_records.hpp"
#include "views/transport/transport.hpp"

#include <harmony_core/note/note_name.hpp>
#include <quira_kit/components/button.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/icons/icon.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace lutmora::views {
namespace {

using lutmora_engine::Document;
using lutmora_engine::HarmonyPlacement;
using lutmora_engine::recommendations::RecommendationPage;
using lutmora_engine::recommendations::RecommendationQuery;
using lutmora_engine::recommendations::RecommendationTarget;

// An insertion is offered only below this count: a project of 63 steps still takes one, a project
// of 64 does not. Replacing adds no step and is not bound by it.
constexpr std::size_t max_steps = 64;
// The least height of the target list, used when the parts above it have taken up the window and
// the remaining height is smaller, zero or negative.
constexpr float min_list_height = 24.0f;

// Replacement wins over an empty progression. The placement line, the primary button and
// `apply_action` share this test, so the wording, the enabled state and the queued action agree on
// the case.
bool starts_from_sketch(const RecommendationPage& page) {
    return !page.placement.replace && page.placement.progression_empty;
}

// The sounding note of each string ("E2"), "×" for a silent one, joined by
// two spaces.
std::string sounding_notes(const Document& document, const lutmora_engine::Frets& frets) {
    const lutmora_engine::OpenPitches open = document.open_string_pitches();
    std::string text;
    for (std::size_t string = 0; string < frets.size(); ++string) {
        if (string != 0) {
            text += "  ";
        }
        const lutmora_engine::StringFret position = frets[string];
        // A silent string still adds its mark, so the text has one entry for each string, in
        // string order.
        if (!position.sounds()) {
            text += "×";
            continue;
        }
        // Frets count from the capo, and an open string adds no fret: an open pitch of 40 with
        // capo 2 and fret 3 gives 40 + 2 + 3 = 45. The clamp keeps the sum within MIDI's 0 to 127
        // before the narrowing cast, which would otherwise wrap a negative or large value into a
        // different note.
        const int midi = open[string] + document.capo + (position.is_fretted() ? position.fret : 0);
        text += harmony_core::midi_note_label(static_cast<std::uint8_t>(std::clamp(midi, 0, 127)));
    }
    return text;
}

// Draws both apply buttons. `target` may be null, which disables them; a click only appends an
// action to the frame's list and changes nothing in the document here.
void apply_row(PanelContext& c, const RecommendationPage& page, bool page_current,
               const RecommendationTarget* target) {
    quira_kit::Host& host = c.host;
    wrapping_row(host, "harmony-apply", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            const PrimaryApply primary = primary_apply(page, page_current);
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, primary.text);
            button.tone = quira_kit::ButtonTone::Primary;
            button.leading_icon = icon(131);
            button.widget_id = "harmony-apply";
            // `primary_apply` judges the page alone, so the presence of a target has to be added
            // here.
            const bool enabled = primary.enabled && target != nullptr;
            const quira_kit::ButtonResponse response = button.add_enabled(host, enabled);
            store_harmony_hit(host, "harmony-apply", response.rect, response.enabled);
            if (response.clicked && target != nullptr) {
                state::queue_action(c.actions, apply_action(page, *target));
            }
        });
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, "Use as new chord");
            button.tone = quira_kit::ButtonTone::Ghost;
            button.leading_icon = icon(74);
            button.widget_id = "harmony-new-chord";
            // This button needs only a current page and a target; the step limit and a sketch
            // without frets, which can disable the primary button, do not count here.
            const quira_kit::ButtonResponse response =
                button.add_enabled(host, page_current && target != nullptr);
            tuning_hover_text(host, response,
                              i18n::tr_ctx(host,
                                           "A new harmony sketch starts with Repluck on every "
                                           "string. The original progression keeps all ties "
                                           "and chokes."));
            if (response.clicked && target != nullptr) {
                state::queue_action(c.actions, new_chord_action(page, *target));
            }
        });
    });
}

// The selected target's realized shape beside its notes, the placement
// line and the apply row.
void selected_shape(PanelContext& c, const RecommendationPage& page, bool page_current,
                    const RecommendationTarget& target, const std::string& placement) {
    quira_kit::Host& host = c.host;
    // Both dereferences rely on the target coming from `selected_target`, which lets through only
    // targets that have a realization with frets.
    const lutmora_engine::Frets& frets = *target.realization->shape.frets;
    const quira_kit::Theme& theme = quira_kit::Theme::current(host);
    row(host, "harmony-selected", [&](quira_kit::RowLayout& items) {
        items.item([&] {
            const quira_kit::ButtonResponse card = voicing_card(
                host, VoicingCardSpec{std::nullopt, frets, true, "harmony-selected-shape"});
            store_harmony_hit(host, "harmony-selected-shape", card.rect, card.enabled);
        });
        items.item([&] {
            child_scope(host, ScopeBuilder{"harmony-selected-column", std::nullopt, true}, [&] {
                std::string title =
                    target.degree + " · " +
                    i18n::shape_label(host, page.document, target.realization->shape);
                plain_label(host, title);
                // These are the notes the realized shape sounds outside the key; the card in the
                // list warns by the target's own outside notes, so the two texts can differ.
                if (!target.realization->sounding_outside_key.empty()) {
                    coloured_label(
                        host,
                        i18n::tr_format(host, "Actual notes outside key: {notes}",
                                        {{"notes", join_pitch_names(
                                                       target.realization->sounding_outside_key)}}),
                        theme.warning);
                }
                plain_label(host, sounding_notes(page.document, frets));
                coloured_label(host, placement, theme.accent_text);
                apply_row(c, page, page_current, &target);
            });
        });
    });
}

// Resolves the stored index against this page. The result is null without a selection, with an
// index past the end (7 on a page of five targets), or when the target has no realization or no
// frets. The pointer leads into `page.targets` and must not outlive the page.
const RecommendationTarget* selected_target(const PanelContext& c, const RecommendationPage& page) {
    const std::optional<std::size_t> index = c.workspace.selected_recommendation;
    if (!index || *index >= page.targets.size()) {
        return nullptr;
    }
    const RecommendationTarget& target = page.targets[*index];
    if (!target.realization || !target.realization->shape.frets) {
        return nullptr;
    }
    return &target;
}

// An index has no meaning among another page's targets, so the pending candidate made from it goes
// at the same time. A click on a target card writes the same three fields.
void reset_selection(WorkspaceState& workspace) {
    workspace.selected_recommendation.reset();
    workspace.harmony_pending.reset();
    workspace.harmony_cleared = true;
}

} // namespace

void store_harmony_explorer_rect(quira_kit::Host& host, const quira_kit::Rect& rect) {
    record_rect(host, harmony_explorer_rect_id, rect);
}

void store_harmony_hit(quira_kit::Host& host, std::string_view name, const quira_kit::Rect& rect,
                       bool enabled) {
    record_rect(host, name, rect);
    // The clip rectangle is that of the ImGui window being drawn at this moment, so the call
    // belongs inside the same child area as the control; made after the area has closed, it would
    // record the parent's clip.
    const ImDrawList* list = ImGui::GetWindowDrawList();
    host.memory().store(
        quira_kit::Id::of(harmony_hit_id, name),
        HarmonyHit{rect, {list->GetClipRectMin(), list->GetClipRectMax()}, enabled});
}

// The two-part id must stay the same as the one `store_harmony_hit` writes under.
std::optional<HarmonyHit> harmony_hit(const quira_kit::Host& host, std::string_view name) {
    return host.memory().get<HarmonyHit>(quira_kit::Id::of(harmony_hit_id, name));
}

bool page_is_current(const RecommendationPage& page, const Document& document,
                     const RecommendationQuery& query, bool checking) {
    // The tests run from cheap to costly: the whole documents are compared only once the check has
    // finished and the queries match.
    return !checking && page.query == query && page.document == document;
}

std::string placement_line(quira_kit::Host& host, const RecommendationPage& page,
                           const Document& document) {
    if (page.placement.replace) {
        // For a replacement the position is the zero-based index of the step, so position 2 reads
        // "step 3".
        return i18n::tr_format(host, "Replacing step {step} · its beat count stays the same",
                               {{"step", std::to_string(page.placement.position + 1)}});
    }
    if (starts_from_sketch(page)) {
        return i18n::tr_format(host, "Start with your {shape} sketch, then the chosen harmony",
                               {{"shape", i18n::shape_label(host, document, document.draft)}});
    }
    // For an insertion the position is the index the new step takes, which equals the number of
    // the step before it: position 2 reads "after step 2" without adding 1.
    const std::string step = std::to_string(page.placement.position);
    if (page.placement.following) {
        return i18n::tr_format(host, "Insert after step {step} and connect to the following step",
                               {{"step", step}});
    }
    return i18n::tr_format(host, "Insert after step {step}", {{"step", step}});
}

PrimaryApply primary_apply(const RecommendationPage& page, bool page_current) {
    if (page.placement.replace) {
        return {"Use replacement", page_current};
    }
    if (starts_from_sketch(page)) {
        // Starting puts the sketch before the chosen harmony, so a draft without frets disables
        // it.
        return {"Start progression", page_current && page.document.draft.frets.has_value()};
    }
    return {"Insert harmony", page_current && page.document.steps.size() < max_steps};
}

state::action::ApplyHarmonyRecommendation apply_action(const RecommendationPage& page,
                                                       const RecommendationTarget& target) {
    state::action::ApplyHarmonyRecommendation action;
    action.base = page.document;
    action.index = static_cast<std::size_t>(page.placement.position);
    if (page.placement.replace) {
        action.placement = HarmonyPlacement::ReplaceSelected;
    } else if (starts_from_sketch(page)) {
        // The page's position is dropped here, since an empty progression has only index 0 to
        // start from.
        action.placement = HarmonyPlacement::StartProgression;
        action.index = 0;
    } else {
        action.placement = HarmonyPlacement::InsertAt;
    }
    action.intent = target.intent;
    // Without a realization the action keeps a default shape and carries the intent alone.
    if (target.realization) {
        action.shape = target.realization->shape;
    }
    return action;
}

state::action::ApplyHarmonyRecommendation new_chord_action(const RecommendationPage& page,
                                                           const RecommendationTarget& target) {
    state::action::ApplyHarmonyRecommendation action;
    action.base = page.document;
    action.placement = HarmonyPlacement::ExploreAsSketch;
    action.index = 0;
    action.intent = target.intent;
    if (target.realization) {
        // Only the chord and the frets are taken, not the whole shape as in `apply_action`, so a
        // hand stored in the realization is not carried over; the draft's hand is added below if
        // the frets match.
        action.shape.chord = target.realization->shape.chord;
        action.shape.frets = target.realization->shape.frets;
    }
    // Both without frets count as equal frets.
    if (action.shape.frets == page.document.draft.frets) {
        action.shape.authored_fingering = page.document.draft.authored_fingering;
    }
    return action;
}

void contextual_targets(PanelContext& c) {
    quira_kit::Host& host = c.host;
    WorkspaceState& workspace = c.workspace;
    const quira_kit::Theme& theme = quira_kit::Theme::current(host);
    RecommendationQuery& query = workspace.harmony_query;

    const quira_kit::ButtonResponse heading = heading_label(
        host,
        i18n::tr_format(host, "{tonic} {mode} · compare the sound and the change of fingering",
                        {{"tonic", harmony_core::pitch_name(c.document.key.tonic)},
                         {"mode", i18n::mode_label(host, c.document.key.mode)}}));
    tuning_hover_text(host, heading,
                      i18n::tr_ctx(host, "Your held strings, melody, bass and omissions carry into "
                                         "each candidate. Compare before using a new harmony."));

    // The widgets below edit the query in place through references, so a change can only be found
    // against a copy taken first.
    const RecommendationQuery before = query;
    std::uint8_t placement = query.replace ? 1 : 0;
    // The cursor may be unset or stand past the last step; neither counts as a selected step.
    const bool step_selected = c.document.cursor && *c.document.cursor < c.document.steps.size();
    placement_options(host, placement, query.scope, step_selected);
    query.replace = placement == 1;
    recommendation_filters(c, query.root, query.family);
    if (query.root != before.root || query.family != before.family || query.scope != before.scope ||
        query.replace != before.replace || query.page != before.page) {
        // Other filters give another list of targets, so the old page number no longer fits. This
        // runs before the page is drawn, so the dropped selection is already gone in this frame.
        // The page on hand still carries the old query, which makes `page_is_current` false and
        // keeps the apply buttons disabled until a matching page arrives.
        query.page = 0;
        reset_selection(workspace);
    }

    if (c.input.recommendation_message) {
        coloured_label(host, *c.input.recommendation_message, theme.warning, LabelWrap::Wrap);
    }
    // The notice does not end the drawing: a page already on hand stays visible below it, but
    // counts as not current.
    if (c.input.recommendations_busy) {
        checking_page_notice(c);
    }
    if (!c.input.recommendation_page) {
        return;
    }
    const RecommendationPage& page = *c.input.recommendation_page;
    const bool current = page_is_current(page, c.document, query, c.input.recommendations_busy);
    std::optional<std::uint64_t> requested;
    harmonic_targets_pager(c, page, requested);
    const std::string placement_text = placement_line(host, page, c.document);
    if (const RecommendationTarget* target = selected_target(c, page)) {
        selected_shape(c, page, current, *target, placement_text);
    } else {
        coloured_label(host, placement_text, theme.accent_text);
    }

    const float height = std::max(min_list_height, ImGui::GetContentRegionAvail().y);
    const std::optional<std::size_t> chosen = workspace.selected_recommendation;
    // Looser than `selected_target`: a chosen target without a fingering is still passed on, and
    // the notices and the explanation test for the realization themselves.
    const RecommendationTarget* explained =
        chosen && *chosen < page.targets.size() ? &page.targets[*chosen] : nullptr;
    scroll_area(host, "contextual-target-list", height, [&] {
        contextual_notices(c, page, explained);
        for (std::size_t index = 0; index < page.targets.size(); ++index) {
            target_shared_tones(c, page, index, current);
        }
        HarmonyHelp help;
        help.starts_progression = starts_from_sketch(page);
        help.placement = query.replace ? 1 : 0;
        harmony_choice_help(c, help, [&] { recommendations_panel(c, explained); });
    });

    // The pager's request is applied only after everything is drawn, so the whole frame uses the
    // query that `current` was worked out from.
    if (requested) {
        query.page = *requested;
        reset_selection(workspace);
    }
}

} // namespace lutmora::views
