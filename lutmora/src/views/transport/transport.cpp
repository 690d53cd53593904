/*
 * Draws the playback controls, the progression's toolbar and the rows that go with harmony
 * choices, reading the document and the frame's input through the panel context. Changes to the
 * document and requests to play or arrange are queued on `c.actions`, while the playing style,
 * play target and loop flag are written straight into the workspace. The stored target ties the
 * transport together: it gives the drop-down its text, decides through `target_playable` whether
 * Play is enabled, and travels inside the Play action. Because it is stored apart from the
 * document, it can outlive the step or candidate it refers to, so it is checked again at each use.
 */
#include "views/transport/transport.hpp"

#include "i18n/context.hpp"
#include "views/controls.hpp"
#include "views/drag_value.hpp"
#include "views/hover_texts.hpp"
#include "views/icon_index.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/rect_records.hpp"
#include "views/selectable.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/icons/icon.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace lutmora::views {
namespace {

using lutmora_engine::Document;
using lutmora_engine::PlayingStyle;
namespace action = state::action;

// The strip's limit on steps: with 63 the Add button still works, with 64 it is disabled and the
// harmony help explains why. That help text spells out the number, so both have to change
// together.
constexpr std::size_t max_steps = 64;
// The same in every language, as the catalog keeps "BPM" untranslated.
constexpr std::string_view tempo_suffix = " BPM";
// Used twice in the strip: as the hint of the heading, and as visible text while the progression
// is empty and the layout is not compact.
constexpr std::string_view progression_hint =
    "Keep a shape you like. Add another chord, compare the transition, then play your "
    "progression.";

// The icons of the kit's set these controls show, by their place in it.
constexpr quira_kit::IconKind play_icon = icon(104);
constexpr quira_kit::IconKind stop_icon = icon(106);
constexpr quira_kit::IconKind add_icon = icon(74);
constexpr quira_kit::IconKind arrange_icon = icon(43);
constexpr quira_kit::IconKind cancel_icon = icon(76);
constexpr quira_kit::IconKind duplicate_icon = icon(79);
constexpr quira_kit::IconKind left_icon = icon(2);
constexpr quira_kit::IconKind right_icon = icon(3);

// `label` goes through translation before it is shown; `rect_name` stays the same in every
// language, so the recorded rectangle keeps its name when the language changes. Both views point
// at string literals and need no owner.
struct StyleButton {
    PlayingStyle style;
    std::string_view label;
    std::string_view rect_name;
};
constexpr std::array<StyleButton, 3> style_buttons{{
    {PlayingStyle::Strum, "Strum", "transport-style-Strum"},
    {PlayingStyle::Arpeggio, "Arpeggio", "transport-style-Arpeggio"},
    {PlayingStyle::Together, "Together", "transport-style-Together"},
}};

// A cursor can be set and still lie past the end: cursor 3 with 3 steps counts as no selection.
// Code that indexes `steps` with the cursor relies on this test.
bool step_selected(const Document& document) {
    return document.cursor && *document.cursor < document.steps.size();
}

// A drag field over a copy of `value` in [min, max]; the edited copy.
std::uint16_t drag_copy(quira_kit::Host& host, std::string_view widget_id, std::uint16_t value,
                        double min, double max, std::string_view suffix) {
    // The field edits a copy because the document is not to be changed here. Callers compare the
    // result with the original and queue an action only when they differ, so a field left alone
    // queues nothing.
    std::uint16_t copy = value;
    drag_u16(host, widget_id, copy, DragSettings{0.25f, min, max, suffix});
    return copy;
}

void style_row(PanelContext& c, quira_kit::RowLayout& row) {
    row.item([&] { plain_label(c.host, i18n::tr_ctx(c.host, "Style")); });
    for (const StyleButton& button : style_buttons) {
        row.item([&] {
            // Picking a style changes only the workspace and queues nothing; the style reaches
            // playback with the next Play action.
            const quira_kit::ButtonResponse response =
                selectable_value(c.host, c.workspace.playing_style, button.style,
                                 i18n::tr_ctx(c.host, button.label), button.rect_name);
            record_rect(c.host, button.rect_name, response.rect);
        });
    }
}

void target_entry(PanelContext& c, const PlayTarget& target, std::string_view label,
                  std::string_view hover = {}) {
    const quira_kit::ButtonResponse response =
        selectable_value(c.host, c.workspace.play_target, target, label);
    if (!hover.empty()) {
        tuning_hover_text(c.host, response, hover);
    }
}

// An entry in a child scope of its own that is disabled when the target has
// nothing to play.
void scoped_target_entry(PanelContext& c, std::string_view scope, const PlayTarget& target,
                         std::string_view label) {
    child_scope(c.host, ScopeBuilder{scope, std::nullopt, target_playable(c, target)},
                [&] { target_entry(c, target, label); });
}

} // namespace

// Judges the target against the document and input as they are now, so a stored target that has
// lost its step or candidate becomes unplayable without anyone having to reset it.
bool target_playable(const PanelContext& c, const PlayTarget& target) {
    const Document& document = c.document;
    switch (target.kind) {
    case PlayTargetKind::Progression:
        return !document.steps.empty();
    case PlayTargetKind::Sketch:
        return document.draft.frets.has_value();
    case PlayTargetKind::Step:
        // The bounds test must come first, as it keeps the index below from running past the end:
        // target step 4 in a progression of 4 steps is refused before `steps[4]` is read.
        return target.step < document.steps.size() &&
               document.steps[target.step].shape.frets.has_value();
    case PlayTargetKind::HarmonyCandidate:
        return c.workspace.harmony_preview.has_value();
    case PlayTargetKind::CurrentArrangement:
        // Two levels can be empty here: there may be no comparison, or a comparison without a
        // current arrangement. The suggested one below needs only the comparison itself.
        return c.input.phrase_arrangement && c.input.phrase_arrangement->current.has_value();
    case PlayTargetKind::SuggestedArrangement:
        return c.input.phrase_arrangement.has_value();
    }
    // A kind without a case above ends up here and counts as unplayable.
    return false;
}

// Returns an owned string, since some of the texts are put together on the spot. It also has an
// answer for targets whose step or candidate is gone, because the closed drop-down needs a text
// even when Play is disabled.
std::string target_text(const PanelContext& c, const PlayTarget& target) {
    quira_kit::Host& host = c.host;
    switch (target.kind) {
    case PlayTargetKind::Progression:
        return std::string(i18n::tr_ctx(host, "Whole progression"));
    case PlayTargetKind::Sketch:
        return std::string(i18n::tr_ctx(host, "Current chord"));
    case PlayTargetKind::Step:
        if (target.step < c.document.steps.size()) {
            // Steps are stored from 0 and shown from 1, so the target with step 2 reads "Step 3 ·
            // " followed by the chord's label.
            return i18n::tr_format(
                host, "Step {step} · {chord}",
                {{"step", std::to_string(target.step + 1)},
                 {"chord",
                  i18n::shape_label(host, c.document, c.document.steps[target.step].shape)}});
        }
        // Only the text falls back when the step no longer exists. The target keeps its kind and
        // index, and `target_playable` refuses it.
        return std::string(i18n::tr_ctx(host, "Current chord"));
    case PlayTargetKind::HarmonyCandidate:
        if (c.workspace.harmony_preview) {
            // The candidate carries a document of its own, and its draft is labelled against that
            // one, not against the open project.
            const Document& candidate = c.workspace.harmony_preview->candidate;
            return i18n::tr_format(
                host, "Candidate {chord}",
                {{"chord", i18n::shape_label(host, candidate, candidate.draft)}});
        }
        return std::string(i18n::tr_ctx(host, "Selected harmony"));
    case PlayTargetKind::CurrentArrangement:
        return std::string(i18n::tr_ctx(host, "Current arrangement"));
    case PlayTargetKind::SuggestedArrangement:
        return std::string(i18n::tr_ctx(host, "Proposed arrangement"));
    }
    return {};
}

void playback_target_list(PanelContext& c) {
    quira_kit::Host& host = c.host;
    scoped_target_entry(c, "transport-whole-progression", PlayTarget{PlayTargetKind::Progression},
                        i18n::tr_ctx(host, "Whole progression"));
    // Drawn without a disabling scope, as are the steps below, so these can be chosen while they
    // have no frets; the Play button does the check then.
    target_entry(c, PlayTarget{PlayTargetKind::Sketch}, i18n::tr_ctx(host, "Current chord"),
                 i18n::tr_ctx(host, "Ring the current chord for four seconds."));
    for (std::uint64_t step = 0; step < c.document.steps.size(); ++step) {
        const PlayTarget target{PlayTargetKind::Step, step};
        // The index keeps the entries' ids apart whatever the translated labels say. The push
        // needs its pop within the same pass, as ImGui's id stack has to balance.
        ImGui::PushID(static_cast<int>(step));
        target_entry(c, target, target_text(c, target),
                     i18n::tr_ctx(host, "Play this step for its authored beats; incoming ties "
                                        "start fresh."));
        ImGui::PopID();
    }
    scoped_target_entry(c, "transport-selected-harmony",
                        PlayTarget{PlayTargetKind::HarmonyCandidate},
                        i18n::tr_ctx(host, "Selected harmony"));
    // Without a comparison neither entry is listed. Within this branch the proposed arrangement is
    // always playable and needs no scope, while the current one may be missing and so gets one.
    if (c.input.phrase_arrangement) {
        scoped_target_entry(c, "transport-current-arrangement",
                            PlayTarget{PlayTargetKind::CurrentArrangement},
                            i18n::tr_ctx(host, "Current arrangement"));
        target_entry(c, PlayTarget{PlayTargetKind::SuggestedArrangement},
                     i18n::tr_ctx(host, "Proposed arrangement"));
    }
}

// Lays out the transport as one wrapping row. The Play button and Loop read `play_target` where
// they are drawn, after the drop-down, and not from a copy taken on entry.
void transport(PanelContext& c) {
    quira_kit::Host& host = c.host;
    wrapping_row(host, "transport", [&](quira_kit::RowLayout& row) {
        style_row(c, row);
        row.item([&] {
            drop_down(host, "transport-target", 150.0f, target_text(c, c.workspace.play_target),
                      [&] { playback_target_list(c); });
        });
        row.item([&] {
            const bool playing = c.input.audio.playing;
            const quira_kit::Button button = text_button(
                i18n::tr_ctx(host, playing ? "Stop" : "Play"), quira_kit::ButtonTone::Primary,
                playing ? stop_icon : play_icon, "transport-play-stop");
            // Stop must stay available whatever the target is: if the playing step is deleted, its
            // target turns unplayable, yet playback can still be ended here.
            const bool enabled = playing || target_playable(c, c.workspace.play_target);
            const quira_kit::ButtonResponse response = button.add_enabled(host, enabled);
            record_rect(host, "transport-play-stop", response.rect);
            if (response.clicked) {
                if (playing) {
                    c.actions.emplace_back(action::Stop{});
                } else {
                    c.actions.emplace_back(
                        action::Play{c.workspace.play_target, c.workspace.playing_style});
                }
            }
        });
        row.item([&] {
            // Looping is offered for the whole progression only. Choosing another target disables
            // the box but leaves `looping` as it was, so the setting is back when the progression
            // is chosen again.
            const bool progression = c.workspace.play_target.kind == PlayTargetKind::Progression;
            child_scope(host, ScopeBuilder{"transport-loop", std::nullopt, progression}, [&] {
                checkbox(host, i18n::tr_ctx(host, "Loop"), c.workspace.looping, "transport-loop");
            });
        });
        row.item([&] {
            ImGui::SetNextItemWidth(96.0f);
            const std::uint16_t bpm =
                drag_copy(host, "transport-tempo", c.document.bpm, lutmora_engine::min_bpm,
                          lutmora_engine::max_bpm, tempo_suffix);
            // Each frame in which the field differs from the document queues one action: at 120
            // BPM, a drag to 121 queues SetTempo with 121. The document itself is left for the
            // action to change.
            if (bpm != c.document.bpm) {
                c.actions.emplace_back(action::SetTempo{bpm});
            }
        });
        // Why Play was refused, where it was pressed.
        if (c.input.notice && c.input.notice_at_transport) {
            row.item([&] {
                coloured_label(host, *c.input.notice, quira_kit::Theme::current(host).warning,
                               LabelWrap::Extend, "transport-notice");
            });
        }
    });
}

// The caller owns both bytes and passes in whether a step is selected. Disabling "Replace
// selected" does not reset `placement`, so a caller may still hold 1 after the selection is gone.
void placement_options(quira_kit::Host& host, std::uint8_t& placement, std::uint8_t& scope,
                       bool step_selected) {
    // The order gives the scope byte its meaning, as the index is what gets written: "Functional
    // colors" writes 1. Reordering the list would change what a byte already held stands for.
    static constexpr std::array<std::string_view, 3> scopes{"Diatonic", "Functional colors",
                                                            "All colors"};
    wrapping_row(host, "placement-options", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            selectable_value(host, placement, std::uint8_t{0},
                             i18n::tr_ctx(host, "Continue progression"));
        });
        row.item([&] {
            child_scope(host, ScopeBuilder{"replace-selected", std::nullopt, step_selected}, [&] {
                selectable_value(host, placement, std::uint8_t{1},
                                 i18n::tr_ctx(host, "Replace selected"));
            });
        });
        for (std::size_t i = 0; i < scopes.size(); ++i) {
            row.item([&] {
                selectable_value(host, scope, static_cast<std::uint8_t>(i),
                                 i18n::tr_ctx(host, scopes[i]));
            });
        }
    });
}

// The warning lines are tested independently, so one call can show none of them or all three. They
// only inform; nothing here blocks a choice.
void harmony_choice_help(PanelContext& c, const HarmonyHelp& help,
                         const std::function<void()>& explain) {
    quira_kit::Host& host = c.host;
    const quira_kit::Color warning = quira_kit::Theme::current(host).warning;
    // The colour is pushed around each label and popped at once, so it does not spill over to the
    // section heading below.
    const auto line = [&](std::string_view text) {
        ImGui::PushStyleColor(ImGuiCol_Text, quira_kit::to_imgui(warning));
        wrapped_label(host, text, LabelWrap::Wrap);
        ImGui::PopStyleColor();
    };
    if (help.explanation && !help.explanation->empty()) {
        line(*help.explanation);
    }
    if (help.starts_progression && !c.document.draft.frets) {
        line(i18n::tr_ctx(host, "Choose a concrete starting shape before starting a progression, "
                                "or explore this candidate as a new sketch."));
    }
    // Only placement 0 adds a step, so a full progression matters there alone; with placement 1
    // the step count stays the same and no line is shown.
    if (help.placement == 0 && c.document.steps.size() >= max_steps) {
        line(i18n::tr_ctx(host, "The progression has 64 steps. Select a step and choose Replace "
                                "selected, or explore this harmony as a sketch."));
    }
    if (collapsing_section(host, i18n::tr_ctx(host, "How to read these choices"),
                           "how-to-read-these-choices", "how-to-read-these-choices")) {
        // Runs only in frames where the section is open, so `explain` should do nothing but draw.
        explain();
    }
}

// The row has two parts: the heading, Add and Arrange, drawn in every state, and the tools for the
// selected step, which follow the early return. Step tools belong after that return, everything
// else before it.
void progression_strip(PanelContext& c) {
    quira_kit::Host& host = c.host;
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    const Document& document = c.document;
    wrapping_row(host, "progression-strip", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            hinted_label(host, i18n::tr_ctx(host, "PROGRESSION"), theme.text_muted,
                         i18n::tr_ctx(host, progression_hint));
        });
        row.item([&] {
            const quira_kit::Button add =
                text_button(i18n::tr_ctx(host, "Add to progression"),
                            quira_kit::ButtonTone::Primary, add_icon, "progression-add");
            // Needs a draft with frets, no search under way and room for one more step.
            // `searching` comes from the frame's input, so the button comes back by itself once
            // that flag clears.
            const bool enabled = document.draft.frets.has_value() && !c.input.searching &&
                                 document.steps.size() < max_steps;
            const quira_kit::ButtonResponse response = add.add_enabled(host, enabled);
            tuning_hover_text(host, response,
                              i18n::tr_ctx(host, "Add this shape, then continue with a new chord. "
                                                 "One Undo restores the whole addition."));
            if (response.clicked) {
                c.actions.emplace_back(action::AddToProgression{});
            }
        });
        row.item([&] {
            const quira_kit::Button arrange =
                text_button(i18n::tr_ctx(host, "Arrange voices"), quira_kit::ButtonTone::Secondary,
                            arrange_icon, "progression-arrange");
            // Disabled while an arrangement is running, so a second request cannot be queued from
            // here; the spinner and the cancel button appear beside it for that time.
            if (arrange.add_enabled(host, !document.steps.empty() && !c.input.arranging).clicked) {
                c.actions.emplace_back(action::ArrangeVoices{});
            }
        });
        if (c.input.arranging) {
            row.item([&] { spinner(host); });
            row.item([&] {
                const quira_kit::Button cancel = text_button(
                    i18n::tr_ctx(host, "Cancel arranging"), quira_kit::ButtonTone::Ghost,
                    cancel_icon, "progression-cancel-arranging");
                if (cancel.ui(host).clicked) {
                    c.actions.emplace_back(action::CancelArrangement{});
                }
            });
        }
        // A compact layout leaves the long sentence out; it can still be reached as the heading's
        // hint.
        if (document.steps.empty() && !c.compact) {
            row.item([&] { ImGui::TextDisabled("|"); });
            row.item([&] {
                hinted_label(host, i18n::tr_ctx(host, progression_hint), theme.accent_text);
            });
        }
        // Leaves the row's lambda, not just a block: everything below assumes a valid cursor, and
        // the beats field dereferences it without a further test.
        if (!step_selected(document)) {
            return;
        }
        row.item([&] {
            const quira_kit::Button duplicate =
                text_button(i18n::tr_ctx(host, "Duplicate"), quira_kit::ButtonTone::Ghost,
                            duplicate_icon, "progression-duplicate");
            if (duplicate.ui(host).clicked) {
                c.actions.emplace_back(action::DuplicateSelectedStep{});
            }
        });
        // Queues a move relative to the selected step, -1 for left and +1 for right. The buttons
        // stay enabled at both ends, so the action can ask to move the first step left or the last
        // one right, and its handler has to deal with that.
        const auto move_button = [&](quira_kit::IconKind kind, std::string_view text,
                                     std::int64_t offset) {
            row.item([&] {
                const std::string_view label = i18n::tr_ctx(host, text);
                quira_kit::IconButton button;
                // The button shows only an icon, so the translated text is given as its tooltip.
                button.tooltip = label;
                button.icon = kind;
                if (button.ui(host).clicked) {
                    c.actions.emplace_back(action::MoveSelectedStep{offset});
                }
            });
        };
        move_button(left_icon, "Move selected step left", -1);
        move_button(right_icon, "Move selected step right", +1);
        row.item([&] {
            const quira_kit::Button remove =
                text_button(i18n::tr_ctx(host, "Delete"), quira_kit::ButtonTone::Ghost,
                            quira_kit::IconKind::NoIcon, "progression-delete");
            if (remove.ui(host).clicked) {
                c.actions.emplace_back(action::RemoveSelectedStep{});
            }
        });
        row.item([&] {
            const std::uint8_t beats = document.steps[*document.cursor].beats;
            ImGui::SetNextItemWidth(96.0f);
            // The helper works on 16-bit values while beats are stored in 8 bits. The field's
            // range of 1 to 16 is what lets the result be narrowed again below without loss.
            const std::uint16_t edited = drag_copy(host, "progression-beats", beats, 1.0, 16.0,
                                                   i18n::tr_ctx(host, " beats"));
            if (edited != beats) {
                c.actions.emplace_back(action::SetStepBeats{static_cast<std::uint8_t>(edited)});
            }
        });
    });
}

} // namespace lutmora::views
