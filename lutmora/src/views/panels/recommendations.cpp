/*
 * Turns a page of harmony targets into filters, a pager, target cards, notices and explanatory
 * text. One group of functions only builds strings from the page's data; the drawing functions
 * place those strings in rows and labels. Results go back to the caller through shared state: the
 * filters write the root and family they were given, the pager writes a requested page, and a card
 * click writes the selection and the pending candidate into the workspace. Cards of a page that is
 * no longer current can still be selected, but they leave no pending candidate.
 */
#include "views/panels/recommendations.hpp"

#include "i18n/context.hpp"
#include "views/authoring/hand_texts.hpp"
#include "views/controls.hpp"
#include "views/icon_index.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/selectors/selector_lists.hpp"

#include <harmony_core/note/note_name.hpp>
#include <quira_kit/components/button.hpp>
#include <quira_kit/icons/icon.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <array>
#include <string_view>
#include <vector>

namespace lutmora::views {
namespace {

using fret_core::phrase::PhraseTransition;
using lutmora_engine::recommendations::PlanStep;
using lutmora_engine::recommendations::PlanStepKind;
using lutmora_engine::recommendations::RecommendationPage;
using lutmora_engine::recommendations::RecommendationTarget;
using lutmora_engine::recommendations::TargetRealization;

// Indexed directly by the family number of the query, so the order here must follow that
// numbering. The texts are translation keys and go through `tr_ctx` before they are shown.
constexpr std::array<std::string_view, 5> family_labels{"Triads", "Sevenths", "Extensions",
                                                        "Suspensions", "Altered colors"};

// Each role has a lighter colour for dark mode and a deeper one for light mode. The borrowed role
// leaves the switch for the last return, which also gives a value outside the listed kinds a
// colour. With no default label, compilers can warn when a new kind is not handled.
quira_kit::Color role_colour(harmony_core::ChordFunctionKind kind, bool dark) {
    using harmony_core::ChordFunctionKind;
    switch (kind) {
    case ChordFunctionKind::Diatonic:
        return dark ? quira_kit::Color::opaque(62, 196, 164)
                    : quira_kit::Color::opaque(15, 136, 108);
    case ChordFunctionKind::SecondaryDominant:
        return dark ? quira_kit::Color::opaque(242, 182, 76)
                    : quira_kit::Color::opaque(194, 114, 14);
    case ChordFunctionKind::Chromatic:
        return dark ? quira_kit::Color::opaque(178, 148, 250)
                    : quira_kit::Color::opaque(136, 94, 226);
    case ChordFunctionKind::Borrowed:
        break;
    }
    return dark ? quira_kit::Color::opaque(104, 170, 244) : quira_kit::Color::opaque(35, 106, 194);
}

std::string role_text(quira_kit::Host& host, const harmony_core::ChordFunction& function) {
    using harmony_core::ChordFunctionKind;
    switch (function.kind()) {
    case ChordFunctionKind::Diatonic:
        return std::string(i18n::tr_ctx(host, "Diatonic target"));
    case ChordFunctionKind::SecondaryDominant:
        return std::string(i18n::tr_ctx(host, "Secondary dominant to the following harmony"));
    case ChordFunctionKind::Chromatic:
        return std::string(i18n::tr_ctx(host, "Chromatic color"));
    case ChordFunctionKind::Borrowed:
        break;
    }
    // Reached for the borrowed role. A function that names no borrowed mode is worded as borrowed
    // from the major mode.
    const std::string_view mode =
        i18n::mode_label(host, function.borrowed_mode().value_or(harmony_core::Mode::Major));
    return i18n::tr_format(host, "Borrowed from parallel {mode}", {{"mode", mode}});
}

// The target card: its name button, role label, outside-key warning and
// movement summary, in one wrapping row.
void target_card(PanelContext& c, const RecommendationPage& page, std::size_t index,
                 bool page_current) {
    quira_kit::Host& host = c.host;
    const RecommendationTarget& target = page.targets[index];
    const quira_kit::Theme& theme = quira_kit::Theme::current(host);
    wrapping_row(host, "target-card", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            std::string name = target.degree;
            // The chord name is optional: degree "V7" with chord "G7" reads "V7  G7", and without
            // a chord the degree stands alone.
            if (target.realization && target.realization->shape.chord) {
                name += "  ";
                name += *target.realization->shape.chord;
            }
            // The index sets this button's id apart from those of the other cards, whose names may
            // be equal.
            const std::string id = "target-card-" + std::to_string(index);
            quira_kit::Button button;
            button.text = name;
            button.tone = quira_kit::ButtonTone::Secondary;
            button.min_width = 155.0f;
            button.widget_id = id;
            // An empty selection compares unequal to any index, so no card is marked then.
            button.selected = c.workspace.selected_recommendation == index;
            if (button.ui(host).clicked) {
                c.workspace.selected_recommendation = index;
                c.workspace.harmony_cleared = true;
                // The old candidate is dropped before a new one is considered. A click on a target
                // without a fingering, or on a page that is no longer current, therefore selects
                // the card without leaving the candidate of an earlier click behind.
                c.workspace.harmony_pending.reset();
                if (page_current && target.realization) {
                    c.workspace.harmony_pending = harmony_candidate(page, target);
                }
            }
        });
        row.item([&] {
            coloured_label(host, role_text(host, target.function),
                           role_colour(target.function.kind(), c.dark));
        });
        // The item is left out when there is nothing to warn about; `join_pitch_names` would
        // otherwise show a dash in the warning colour.
        if (!target.outside_key.empty()) {
            row.item([&] {
                coloured_label(host,
                               i18n::tr_format(host, "Target outside key: {notes}",
                                               {{"notes", join_pitch_names(target.outside_key)}}),
                               theme.warning);
            });
        }
        row.item([&] {
            // A target without a realization keeps its card and can be selected; only the movement
            // figures are replaced by a notice.
            if (target.realization) {
                plain_label(host, movement_summary(host, *target.realization));
            } else {
                coloured_label(host, i18n::tr_ctx(host, "No fingering found in this search"),
                               theme.text_muted);
            }
        });
    });
}

} // namespace

// Two pitches C and E give "C · E". An empty list gives a dash, so a sentence that embeds the
// result, as in `shared_tones_text`, has no blank in it.
std::string join_pitch_names(std::span<const harmony_core::PitchClass> pitches) {
    if (pitches.empty()) {
        return "—";
    }
    std::string text;
    for (const harmony_core::PitchClass pitch : pitches) {
        if (!text.empty()) {
            text += " · ";
        }
        text += harmony_core::pitch_name(pitch);
    }
    return text;
}

// The dash means that there is no value to compare, which differs from no movement: 3 gives "+3",
// 0 gives "+0" and -2 gives "-2", the minus coming from `std::to_string`. `delta` is ignored when
// `present` is false.
std::string signed_delta_text(bool present, std::int16_t delta) {
    if (!present) {
        return "—";
    }
    return (delta >= 0 ? "+" : "") + std::to_string(delta);
}

// Names one end of a transition by where it came from. `origin.step` is read only for the
// neighbouring steps and counts from 0, so 2 reads "step 3"; the target itself falls through to
// "candidate".
std::string candidate_step_label(quira_kit::Host& host, const PlanStep& origin) {
    switch (origin.kind) {
    case PlanStepKind::PreviousStep:
    case PlanStepKind::FollowingStep:
        return i18n::tr_format(host, "step {number}",
                               {{"number", std::to_string(origin.step + 1)}});
    case PlanStepKind::Draft:
        return std::string(i18n::tr_ctx(host, "sketch"));
    case PlanStepKind::Target:
        break;
    }
    return std::string(i18n::tr_ctx(host, "candidate"));
}

std::optional<std::string> transition_line(quira_kit::Host& host,
                                           const TargetRealization& realization,
                                           const PhraseTransition& move) {
    // The ends of a transition are indices into the realization's plan steps, not into the
    // document's steps; the plan step then tells which project step, sketch or target is meant.
    // `move` must therefore belong to the same realization. An index past the end yields no text,
    // and the caller leaves the line out.
    const std::vector<PlanStep>& origins = realization.plan_steps;
    if (move.from_step >= origins.size() || move.to_step >= origins.size()) {
        return std::nullopt;
    }
    return i18n::tr_format(
        host,
        "{from} → {to}: bass {bass} · highest {top} · hand {hand} · {held} unchanged positions "
        "· {entered} entering / {departed} leaving voices",
        {{"from", candidate_step_label(host, origins[move.from_step])},
         {"to", candidate_step_label(host, origins[move.to_step])},
         {"bass", signed_delta_text(move.bass_present, move.bass_motion)},
         {"top", signed_delta_text(move.top_present, move.top_motion)},
         {"hand", signed_delta_text(move.hand_present, move.hand_motion)},
         {"held", std::to_string(move.held_string_positions.size())},
         {"entered", std::to_string(move.entered_voices)},
         {"departed", std::to_string(move.departed_voices)}});
}

// Prints the weights stored with the realization, so the sentence follows the values it carries.
// Every name in braces needs its pair in the list below, and some differ from the field they show:
// `entry` is filled from `voice_entry_exit` and `positions` from `press_coordinate`.
std::string weights_line(quira_kit::Host& host, const fret_core::phrase::Weights& weights) {
    return i18n::tr_format(
        host,
        "Fingering comparison weights: voice semitone ×{voice}, entering/leaving voice ×{entry}, "
        "bass semitone ×{bass}, highest-note semitone ×{top}, hand fret ×{hand}, pressed-fret "
        "movement ×{pressed}, changed press positions ×{positions}, changed strings ×{strings}; "
        "static span ×{span}, assigned fingers ×{fingers}, barre ×{barre}.",
        {{"voice", std::to_string(weights.voice_semitone)},
         {"entry", std::to_string(weights.voice_entry_exit)},
         {"bass", std::to_string(weights.bass_semitone)},
         {"top", std::to_string(weights.top_semitone)},
         {"hand", std::to_string(weights.hand_fret)},
         {"pressed", std::to_string(weights.pressed_fret)},
         {"positions", std::to_string(weights.press_coordinate)},
         {"strings", std::to_string(weights.changed_string)},
         {"span", std::to_string(weights.static_span)},
         {"fingers", std::to_string(weights.static_fingers)},
         {"barre", std::to_string(weights.static_barre)}});
}

std::optional<std::string> shared_tones_text(quira_kit::Host& host,
                                             const RecommendationTarget& target) {
    // There is no line only when both sides are empty. With one side empty the line stays and that
    // side shows a dash, for example "previous: C · E · following: —".
    if (target.shared_with_previous.empty() && target.shared_with_next.empty()) {
        return std::nullopt;
    }
    return i18n::tr_format(host,
                           "Target tones shared with previous: {previous} · following: {next}",
                           {{"previous", join_pitch_names(target.shared_with_previous)},
                            {"next", join_pitch_names(target.shared_with_next)}});
}

// Reads the page's own query, not the live one, so the text describes the page on screen even
// while another is being prepared. The page index counts from 0: index 0 of 4 pages reads "page 1
// of 4".
std::string pager_text(quira_kit::Host& host, const RecommendationPage& page) {
    return i18n::tr_format(host, "{total} harmonic targets · page {page} of {pages}",
                           {{"total", std::to_string(page.total_targets)},
                            {"page", std::to_string(page.query.page + 1)},
                            {"pages", std::to_string(page.page_count)}});
}

// Adds up the figures of all transitions in the plan: two moves of 3 and 4 semitones are reported
// as 7. A plan without transitions gives zeros. The count of shapes comes from the realization's
// candidate count and has nothing to do with the number of transitions.
std::string movement_summary(quira_kit::Host& host, const TargetRealization& realization) {
    std::uint64_t voices = 0;
    std::uint64_t entered = 0;
    std::uint64_t departed = 0;
    for (const fret_core::phrase::PhraseTransition& move : realization.plan.transitions) {
        voices += move.voice_motion_semitones;
        entered += move.entered_voices;
        departed += move.departed_voices;
    }
    return i18n::tr_format(
        host,
        "{count} shapes · {voices} semitones · {entered} entering / {departed} leaving voices",
        {{"count", std::to_string(realization.candidate_count)},
         {"voices", std::to_string(voices)},
         {"entered", std::to_string(entered)},
         {"departed", std::to_string(departed)}});
}

// `root` and `family` are edited in place by the list callbacks. Nothing here reports a change;
// `contextual_targets` finds it by comparing the query with its earlier copy.
void recommendation_filters(PanelContext& c, std::uint8_t& root, std::uint8_t& family) {
    quira_kit::Host& host = c.host;
    wrapping_row(host, "recommendation-filters", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            // Any value from `any_pitch_class` upward stands for no root filter. It is tested
            // first, so the cast to a pitch class sees only smaller values.
            const std::string closed = root >= any_pitch_class
                                           ? std::string(i18n::tr_ctx(host, "All roots"))
                                           : std::string(harmony_core::pitch_name(
                                                 static_cast<harmony_core::PitchClass>(root)));
            drop_down(host, "recommendation-root", 110.0f, closed,
                      [&] { recommendation_root_list(host, root); });
        });
        row.item([&] {
            // The test also guards the array access: an index into `family_labels` is taken only
            // below `all_families`, which must therefore not exceed the number of labels.
            const std::string_view closed = family >= all_families
                                                ? i18n::tr_ctx(host, "All families")
                                                : i18n::tr_ctx(host, family_labels[family]);
            drop_down(host, "recommendation-family", 150.0f, closed,
                      [&] { recommendation_family_list(host, family); });
        });
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, "Edit voicing intent");
            button.tone = quira_kit::ButtonTone::Ghost;
            button.leading_icon = icon(101);
            if (button.ui(host).clicked) {
                state::queue_action(c.actions, state::action::OpenIntentEditor{});
            }
        });
    });
}

// `requested` is written only on a click, so an optional passed in empty stays empty when no
// button was used. Both buttons count from the page shown, not from the live query: a second click
// on "Next page" while page index 0 is still displayed asks for index 1 again instead of skipping
// ahead.
void harmonic_targets_pager(PanelContext& c, const RecommendationPage& page,
                            std::optional<std::uint64_t>& requested) {
    quira_kit::Host& host = c.host;
    wrapping_row(host, "harmonic-targets-pager", [&](quira_kit::RowLayout& row) {
        row.item([&] { plain_label(host, pager_text(host, page)); });
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, "Previous page");
            button.leading_icon = icon(2);
            // Disabled on the first page, where subtracting 1 from 0 would end up as a huge number
            // in the unsigned `requested`.
            if (button.add_enabled(host, page.query.page != 0).clicked) {
                requested = page.query.page - 1;
            }
        });
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, "Next page");
            button.leading_icon = icon(3);
            // Adding on the left avoids `page_count - 1`, which has no sensible value for an empty
            // result. With 3 pages, index 1 gives 2 < 3 and enables the button, index 2 gives 3 <
            // 3 and disables it; with 0 pages it is disabled too.
            if (button.add_enabled(host, page.query.page + 1 < page.page_count).clicked) {
                requested = page.query.page + 1;
            }
        });
    });
}

void checking_page_notice(PanelContext& c) {
    row(c.host, "checking-page", [&](quira_kit::RowLayout& items) {
        items.item([&] { spinner(c.host); });
        items.item([&] {
            plain_label(c.host,
                        i18n::tr_ctx(c.host, "Checking this page's fingerings and connections…"));
        });
    });
}

// Works on a copy of the page's document, so the page stays as it was and the progression's steps
// are carried over unchanged. Only the draft and its intent are replaced. Without a realization
// the old draft shape would remain beside the target's intent; `target_card` calls this only when
// there is one.
lutmora_engine::Document harmony_candidate(const RecommendationPage& page,
                                           const RecommendationTarget& target) {
    lutmora_engine::Document candidate = page.document;
    if (target.realization) {
        candidate.draft = target.realization->shape;
    }
    candidate.draft_intent = target.intent;
    return candidate;
}

void target_shared_tones(PanelContext& c, const RecommendationPage& page, std::size_t index,
                         bool page_current) {
    if (index >= page.targets.size()) {
        return;
    }
    // The widgets under each target reuse names such as "target-card", so the index is pushed to
    // keep their ImGui ids apart. The push needs its matching pop, which is why the range check
    // returns before it.
    ImGui::PushID(static_cast<int>(index));
    target_card(c, page, index, page_current);
    if (const std::optional<std::string> shared = shared_tones_text(c.host, page.targets[index])) {
        plain_label(c.host, *shared);
    }
    ImGui::Separator();
    ImGui::PopID();
}

// `selected` may be null. The notice about neighbours depends on the page alone; the one about the
// authored hand also needs a selected target with a realized shape.
void contextual_notices(PanelContext& c, const RecommendationPage& page,
                        const RecommendationTarget* selected) {
    quira_kit::Host& host = c.host;
    const quira_kit::Color warning = quira_kit::Theme::current(host).warning;
    if (!page.placement.unrealized_neighbours.empty()) {
        coloured_label(host,
                       i18n::tr_ctx(host, "A neighboring step has no chosen shape; its physical "
                                          "connection cannot yet be compared."),
                       warning, LabelWrap::Wrap);
    }
    const std::vector<lutmora_engine::Step>& steps = page.document.steps;
    // The order of the tests matters: the position is compared with the step count before it is
    // used as an index, and for an insertion the steps are not looked at.
    const bool replaces_authored = page.placement.replace &&
                                   page.placement.position < steps.size() &&
                                   steps[page.placement.position].shape.authored_fingering;
    // The realization keeps the hand only on the replaced step's positions.
    if (replaces_authored && selected != nullptr && selected->realization &&
        selected->realization->shape.frets && !selected->realization->shape.authored_fingering) {
        coloured_label(host,
                       i18n::tr_ctx(host, "Choosing a different shape clears the authored hand. "
                                          "The same fret positions keep it."),
                       warning, LabelWrap::Wrap);
    }
}

// With no selected target, or one without a fingering, only the general paragraphs at the end are
// drawn. Otherwise the details of the realization come first: its hand, the search remarks, the
// transitions and the weights.
void recommendations_panel(PanelContext& c, const RecommendationTarget* selected) {
    quira_kit::Host& host = c.host;
    const auto line = [&](std::string_view text) {
        wrapped_label(host, text, LabelWrap::Wrap);
    };
    if (selected != nullptr && selected->realization) {
        const TargetRealization& realization = *selected->realization;
        if (realization.shape.authored_fingering) {
            line(describe_authored_hand(i18n::context_language(host),
                                        realization.shape.authored_fingering));
        }
        if (realization.search_note) {
            line(*realization.search_note);
        }
        // Either flag alone means that the comparison did not cover everything, so both share one
        // sentence and it appears once even when both are set.
        if (realization.pool_truncated || realization.search_budget_exhausted) {
            line(i18n::tr_ctx(host, "A finite, neck-diverse candidate pool was compared; more "
                                    "fingerings may exist."));
        }
        // One line for each transition, in plan order; a transition whose ends cannot be matched
        // to plan steps is skipped.
        for (const PhraseTransition& move : realization.plan.transitions) {
            if (const std::optional<std::string> text = transition_line(host, realization, move)) {
                line(*text);
            }
        }
        line(weights_line(host, realization.weights));
    }
    // Looked up by its key: the paragraph is too long to be its own key.
    line(i18n::tr_ctx(host, "recommendation.ordering"));
    // Unlike the weights above, the figure 48 is fixed in the text and not read from the
    // realization, so a change to the search's limit has to be repeated here. The sentence is its
    // own translation key, so rewording it also changes the key.
    line(i18n::tr_ctx(host, "Only this page is checked physically. Each target uses up to 48 "
                            "fingerings across neck positions. Its measured movement is relative "
                            "to those candidates and your neighbors' actual shapes, not a "
                            "musical-quality score."));
    line(i18n::tr_ctx(host,
                      "Degrees are relative to the selected mode; accidentals mark changes to "
                      "that mode's scale degrees. Diatonic describes the target harmony. "
                      "Explicitly held drones, bass and melody can introduce other notes; their "
                      "actual pitches are shown separately. Shared target tones may be optional "
                      "or omitted. Pitch connections infer voice movement; unchanged string "
                      "positions do not guarantee acoustic sustain."));
}

} // namespace lutmora::views
