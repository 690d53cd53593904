// The Move shape or transpose dialog's content, drawn once a frame.
#include "views/authoring/transformation_dialog.hpp"

#include "views/authoring/change_descriptions.hpp"

#include "i18n/context.hpp"
#include "i18n/descriptions.hpp"
#include "views/cards/voicing_card.hpp"
#include "views/controls.hpp"
#include "views/drag_value.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/registered_widget.hpp"
#include "views/runtime.hpp"
#include "views/selectable.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/transform/slide.hpp>
#include <lutmora_engine/domain/transform/transpose.hpp>

#include <harmony_core/note/note_name.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <variant>

namespace lutmora::views {
namespace {

using lutmora_engine::Document;
using lutmora_engine::TransformationPreview;
using quira_kit::Host;

// Draws the dialog afresh each frame around one cached preview in the workspace state. The options
// come first, and a change there empties the cache; `refresh` then computes the preview again if
// it is missing or the project has changed. The slot ends up holding either a failure message,
// which ends the drawing, or a preview, from which the before and after cards, the string and step
// pitches and the list of changes are drawn. The project itself is not touched here: applying
// queues an action that carries the preview.
constexpr quira_kit::IconKind apply_icon = static_cast<quira_kit::IconKind>(131);
constexpr quira_kit::IconKind transform_cancel_icon = static_cast<quira_kit::IconKind>(76);
// The most the list of changes may take; a longer one scrolls.
constexpr float change_list_height = 240.0f;
constexpr float amount_width = 150.0f;

// Draws `body` inside a thin border. The border's rectangle, right padding
// included, is what the group takes, so a neighbour in a row starts beyond it.
void framed_group(const std::function<void()>& body) {
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The group is there to measure `body`, whose size is known only once it has been drawn.
    ImGui::BeginGroup();
    ImGui::Indent(padding.x);
    // An item of no width that serves as the top padding; its twin below the body is the bottom
    // padding.
    ImGui::Dummy(ImVec2(0.0f, padding.y));
    body();
    ImGui::Dummy(ImVec2(0.0f, padding.y));
    ImGui::Unindent(padding.x);
    ImGui::EndGroup();
    // Indent pads only the left side, so the right padding is added by hand.
    const ImVec2 end(ImGui::GetItemRectMax().x + padding.x, ImGui::GetItemRectMax().y);
    // Goes back and lays one item over the whole frame, so the layout counts the right padding
    // too. A group from x 100 to 300 with a padding of 8 ends at 308 and takes 208.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
    // Drawn last because it needs the final size. It is only an outline, so it does not cover the
    // body.
    ImGui::GetWindowDrawList()->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Border), 4.0f);
}

// The options row: the two modes and the amount. True when either changed.
bool transform_options(Host& host, TransformationDialogState& state) {
    bool changed = false;
    wrapping_row(host, "transform-options", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            // Adds to the flag instead of setting it, so a later item cannot wipe out a change
            // reported by an earlier one.
            changed |=
                selectable_value(host, state.transpose, false,
                                 i18n::tr_ctx(host, "Slide pressed notes"), "transform-slide")
                    .changed;
        });
        row.item([&] {
            changed |= selectable_value(host, state.transpose, true,
                                        i18n::tr_ctx(host, "Transpose whole project"),
                                        "transform-transpose")
                           .changed;
        });
        row.item([&] {
            // A wider copy for the drag field; the state is written only when the clamped value
            // really differs.
            std::int16_t amount = state.amount;
            ImGui::SetNextItemWidth(amount_width);
            drag_i16(host, "transform-amount", amount,
                     DragSettings{0.25f, -12.0, 12.0, i18n::tr_ctx(host, " semitones")});
            // Holds the range whatever the field returns, which also makes the narrowing to eight
            // bits below lossless.
            amount = std::clamp<std::int16_t>(amount, -12, 12);
            // Compared after clamping, so pulling further at 12 is no change and does not discard
            // the preview.
            if (amount != state.amount) {
                state.amount = static_cast<std::int8_t>(amount);
                changed = true;
            }
        });
    });
    return changed;
}

// Tells the user what the chosen mode does to the project. These texts describe the results of
// `transpose` and `slide_shape`, so they have to be kept in step with them.
void explanations(Host& host, bool transpose) {
    if (transpose) {
        wrapped_label(host,
                      i18n::tr_ctx(host, "Move every sounding note, the key, all progression steps "
                                         "and their voice targets by the same interval. Open "
                                         "strings become fretted notes when raised."),
                      LabelWrap::Wrap);
        wrapped_label(host,
                      i18n::tr_ctx(host, "The tuning, capo and personal shape library keep their "
                                         "original context. Positions stay on their strings; a "
                                         "position beyond the neck rejects the whole change."),
                      LabelWrap::Wrap);
        return;
    }
    wrapped_label(host,
                  i18n::tr_ctx(host, "Move the fretted notes of the current shape on their "
                                     "strings. Open and muted strings stay where they are."),
                  LabelWrap::Wrap);
    // Shown for the slide only, in the warning colour, because that mode releases targets the user
    // has set.
    coloured_label(host,
                   i18n::tr_ctx(host, "The resulting sound is identified again. Existing melody, "
                                      "bass and omitted-tone targets are released; review those "
                                      "changes below."),
                   quira_kit::Theme::current(host).warning, LabelWrap::Wrap);
}

// The preview again when there is none, or the project moved on.
void refresh(TransformationDialogState& state, const Document& document) {
    // A failure also counts as a result, so a move that cannot be done is not tried again every
    // frame. The mode and the amount are not compared here: whoever changes them must empty the
    // slot, as transformation_dialog does.
    if (state.basis && *state.basis == document &&
        !std::holds_alternative<std::monostate>(state.slot)) {
        return;
    }
    auto preview = state.transpose ? lutmora_engine::transform::transpose(document, state.amount)
                                   : lutmora_engine::transform::slide_shape(document, state.amount);
    if (preview) {
        state.slot = std::move(*preview);
    } else {
        // Keeps only the text of the error; it is translated when drawn.
        state.slot = TransformationDialogState::Failed{preview.error().message()};
    }
    // Recorded after a failure as well, otherwise the test above would never hold and the work
    // would be repeated each frame.
    state.basis = document;
    // Counts computations, not frames: it stands still while the cached result is reused.
    ++state.computed;
}

// "Before · {shape}" or "After · {shape}" with the draft's diagram when it
// has frets.
void shape_preview(Host& host, std::string_view title_template, const Document& document,
                   std::string_view card_id) {
    // The label is worked out against the document passed in, so each side is named in its own
    // key, tuning and capo context.
    plain_label(host,
                i18n::tr_format(host, title_template,
                                {{"shape", i18n::shape_label(host, document, document.draft)}}));
    // A draft without frets leaves the title standing alone.
    if (document.draft.frets) {
        voicing_card(host, VoicingCardSpec{std::nullopt, *document.draft.frets, false, card_id});
    }
}

void change_preview(PanelContext& context, const TransformationPreview& preview, bool& close) {
    Host& host = context.host;
    wrapping_row(host, "change-preview", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            framed_group([&] {
                shape_preview(host, "Before · {shape}", preview.base, "transform-before-card");
            });
        });
        row.item([&] { plain_label(host, "→"); });
        row.item([&] {
            framed_group([&] {
                shape_preview(host, "After · {shape}", preview.result, "transform-after-card");
            });
        });
        row.item([&] {
            framed_group([&] {
                // The key line appears in both modes; the step count below it is for a
                // transposition only.
                const harmony_core::TonalKey before = preview.base.key;
                const harmony_core::TonalKey after = preview.result.key;
                plain_label(
                    host,
                    i18n::tr_format(
                        host, "{before_tonic} {before_mode} → {after_tonic} {after_mode}",
                        {{"before_tonic", std::string(harmony_core::pitch_name(before.tonic))},
                         {"before_mode", std::string(i18n::mode_label(host, before.mode))},
                         {"after_tonic", std::string(harmony_core::pitch_name(after.tonic))},
                         {"after_mode", std::string(i18n::mode_label(host, after.mode))}}));
                if (preview.transpose) {
                    plain_label(
                        host,
                        i18n::tr_format(host, "{count} progression steps",
                                        {{"count", std::to_string(preview.result.steps.size())}}));
                }
                // Disabled while the result equals the base, so a move without effect cannot be
                // applied.
                if (text_button(i18n::tr_ctx(host, "Apply transformation"),
                                quira_kit::ButtonTone::Primary, apply_icon, "transform-apply")
                        .add_enabled(host, documents_differ(preview.base, preview.result))
                        .clicked) {
                    // Sends the preview, base and result together, rather than the mode and
                    // amount, so what is applied is what was on screen.
                    state::queue_action(context.actions,
                                        state::action::ApplyTransformation{preview});
                }
                if (text_button(i18n::tr_ctx(host, "Cancel"), quira_kit::ButtonTone::Ghost,
                                transform_cancel_icon, "transform-cancel")
                        .ui(host)
                        .clicked) {
                    // Only raises the caller's flag. The mode, the amount and the cached preview
                    // stay in the workspace.
                    close = true;
                }
            });
        });
    });
}

// Tests whether there is a pitch, not its value, so pitch 0 would still be written as a note.
std::string sounding_text(Host& host, const std::optional<std::uint8_t>& pitch) {
    return pitch ? i18n::pitch_text(*pitch) : std::string(i18n::tr_ctx(host, "muted"));
}

// One line per string whose sound differs, string 6 first.
void string_changes(Host& host, const TransformationPreview& preview) {
    // Without frets on both sides there are no strings to compare.
    if (!preview.base.draft.frets || !preview.result.draft.frets) {
        return;
    }
    // Each side is sounded by its own document, so its own tuning and capo apply.
    const auto before = preview.base.sounding_pitches(*preview.base.draft.frets);
    const auto after = preview.result.sounding_pitches(*preview.result.draft.frets);
    for (std::size_t string = 0; string < before.size(); ++string) {
        // Strings muted on both sides are equal and skipped, while one that goes from muted to
        // sounding is listed.
        if (before[string] == after[string]) {
            continue;
        }
        plain_label(host, i18n::tr_format(
                              host, "String {number}: {before} → {after}",
                              {{"number", std::to_string(lutmora_engine::string_count - string)},
                               {"before", sounding_text(host, before[string])},
                               {"after", sounding_text(host, after[string])}}));
    }
}

std::string joined_pitches(const Document& document, const lutmora_engine::Frets& frets) {
    std::string text;
    for (const std::string& label : pitch_labels(document.sounding_pitches(frets))) {
        // Puts the space before every label but the first: "E2" and "B2" give "E2 B2".
        if (!text.empty()) {
            text += ' ';
        }
        text += label;
    }
    return text;
}

// The collapsing header of the step pitches, open or not. Its open state is
// kept under a fixed id, whatever the language.
bool progression_header(Host& host) {
    return collapsing_section(host, i18n::tr_ctx(host, "All progression pitches"),
                              "all-progression-pitches", "progression-pitches");
}

void change_list(Host& host, const TransformationPreview& preview) {
    // An empty list has two meanings: the notes move but no voice constraint is affected, or
    // nothing changes at all. Comparing the documents tells them apart.
    if (preview.changes.empty()) {
        plain_label(host, i18n::tr_ctx(host, documents_differ(preview.base, preview.result)
                                                 ? "No authored voice constraints change."
                                                 : "No notes or targets change."));
        return;
    }
    coloured_label(host, i18n::tr_ctx(host, "Changes to review"),
                   quira_kit::Theme::current(host).text);
    const quira_kit::Language language = i18n::context_language(host);
    // Reckons one text line per change. With lines of 20 and a padding of 8, five changes want
    // 116, and twenty want 416 and are held to 240. A change that wraps needs more than reckoned,
    // and the list then scrolls.
    const float wanted =
        static_cast<float>(preview.changes.size()) * ImGui::GetTextLineHeightWithSpacing() +
        ImGui::GetStyle().WindowPadding.y * 2.0f;
    ImGui::BeginChild("transformation-changes", ImVec2(0.0f, std::min(wanted, change_list_height)),
                      false);
    for (const lutmora_engine::DraftChange& change : preview.changes) {
        wrapped_label(host, describe_draft_change(language, change), LabelWrap::Wrap);
    }
    ImGui::EndChild();
}

} // namespace

// Compares field by field. A field added to VoicingIntent has to be added here too, or a change in
// it alone would pass as no change in documents_differ.
bool intents_equal(const lutmora_engine::VoicingIntent& a, const lutmora_engine::VoicingIntent& b) {
    return a.allow_inner_mutes == b.allow_inner_mutes && a.keep_shape == b.keep_shape &&
           a.author_fingering == b.author_fingering && a.min_strings == b.min_strings &&
           a.fixed == b.fixed && a.top == b.top && a.top_midi == b.top_midi && a.bass == b.bass &&
           a.omitted_intervals == b.omitted_intervals && a.material == b.material;
}

// Decides whether "Apply transformation" is enabled and which text an empty change list shows. A
// document field left out here would not count as a difference in either place. The library and
// the cursor count as well as the music.
bool documents_differ(const Document& before, const Document& after) {
    return before.schema != after.schema || before.capo != after.capo || before.bpm != after.bpm ||
           before.key.tonic != after.key.tonic || before.key.mode != after.key.mode ||
           before.tuning != after.tuning || before.custom_tuning != after.custom_tuning ||
           before.draft != after.draft || !intents_equal(before.draft_intent, after.draft_intent) ||
           before.draft_performance != after.draft_performance ||
           before.wrap_ties != after.wrap_ties || before.library != after.library ||
           before.steps != after.steps || before.cursor != after.cursor;
}

void transformation_dialog(PanelContext& context, bool& close) {
    Host& host = context.host;
    TransformationDialogState& state = context.workspace.transformation;
    if (transform_options(host, state)) {
        // Has to happen before `refresh`, so the new mode or amount is computed and shown in this
        // same frame.
        state.slot = std::monostate{};
    }
    explanations(host, state.transpose);
    refresh(state, context.document);

    // The options are already drawn at this point, so the user can pick another amount or mode;
    // the preview and its buttons are left out.
    if (const auto* failed = std::get_if<TransformationDialogState::Failed>(&state.slot)) {
        coloured_label(host, i18n::tr_ctx(host, std::string_view(failed->message)),
                       quira_kit::Theme::current(host).warning, LabelWrap::Wrap);
        return;
    }
    const auto* ready = std::get_if<TransformationPreview>(&state.slot);
    if (ready == nullptr) {
        return;
    }
    // Refers into the slot, so nothing below may replace the slot's content while this frame is
    // being drawn.
    const TransformationPreview& preview = *ready;
    change_preview(context, preview, close);
    string_changes(host, preview);
    // The header is drawn by the last condition, so it appears only for a transposition with
    // steps, and the lines below only while it is open.
    if (preview.transpose && !preview.result.steps.empty() && progression_header(host)) {
        // The shorter of the two lists bounds the index for both.
        const std::size_t count = std::min(preview.base.steps.size(), preview.result.steps.size());
        for (std::size_t index = 0; index < count; ++index) {
            const auto& before = preview.base.steps[index].shape.frets;
            const auto& after = preview.result.steps[index].shape.frets;
            // A step without frets on either side is left out, but the others keep their numbers:
            // if step 2 is skipped, the next line still says step 3.
            if (!before || !after) {
                continue;
            }
            plain_label(host, i18n::tr_format(host, "Step {number}: {before} → {after}",
                                              {{"number", std::to_string(index + 1)},
                                               {"before", joined_pitches(preview.base, *before)},
                                               {"after", joined_pitches(preview.result, *after)}}));
        }
    }
    change_list(host, preview);
}

} // namespace lutmora::views
