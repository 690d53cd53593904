// The Personal shapes window's content, drawn once a frame.
#include "views/authoring/personal_shapes.hpp"

#include "views/authoring/hand_texts.hpp"

#include "i18n/context.hpp"
#include "views/controls.hpp"
#include "views/hover_texts.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/registered_widget.hpp"
#include "views/runtime.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace lutmora::views {
namespace {

using lutmora_engine::SavedShape;
using quira_kit::Host;

// Draws the window afresh each frame: the name field and save button first, then a scrolling list
// with a scope of its own for each library entry. The document is only read here. Save, recall and
// remove are queued as actions on the context, and entries are addressed by their saved id. What
// this code does write itself is the typed name in the workspace and the list's content height,
// which ImGui's storage carries to the next frame.
constexpr std::string_view name_field_id = "personal-shape-name";
// Both the cap on the list's height and the height assumed before any content has been measured.
constexpr float list_height = 400.0f;
constexpr quira_kit::IconKind remove_icon = static_cast<quira_kit::IconKind>(81);

// True for UTF-8 bytes of the form 10xxxxxx, which continue a character. "é" is C3 A9: C3 masks to
// C0 and starts a character, A9 masks to 80 and does not.
[[nodiscard]] bool continuation_byte(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// The byte length of the first `limit` characters of `text`.
[[nodiscard]] std::size_t first_characters(std::string_view text, std::size_t limit) noexcept {
    // Counts code points by their first bytes, so a letter followed by a combining accent counts
    // as two.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!continuation_byte(text[at])) {
            // Tested only on the first byte of a character, so the cut never splits one. With a
            // limit of 2, "aéb" (four bytes) stops at the "b" and returns 3.
            if (characters == limit) {
                return at;
            }
            ++characters;
        }
    }
    return text.size();
}

// Cuts what an edit added beyond the limit, so the 81st character never
// stays in the field.
int keep_limit(ImGuiInputTextCallbackData* data) {
    const std::size_t keep =
        first_characters(std::string_view(data->Buf, static_cast<std::size_t>(data->BufTextLen)),
                         personal_shape_name_limit);
    // Both lengths are in bytes, as DeleteChars expects. The cut is taken from the end, so typing
    // into the middle of a full field pushes out its last character.
    if (keep < static_cast<std::size_t>(data->BufTextLen)) {
        data->DeleteChars(static_cast<int>(keep), data->BufTextLen - static_cast<int>(keep));
    }
    return 0;
}

void name_field(Host& host, std::string& name) {
    // Four bytes per character at most, and the terminator.
    std::array<char, personal_shape_name_limit * 4 + 1> buffer{};
    // Shortens the caller's string too, so an overlong name is cut as soon as the field is drawn,
    // edited or not.
    name.resize(first_characters(name, personal_shape_name_limit));
    std::memcpy(buffer.data(), name.data(), name.size());
    const std::string hint(i18n::tr_ctx(host, "Shape name (optional)"));
    // ImGui shows nothing after "##" but still derives the widget's id from it, so the field keeps
    // its id when the hint changes with the language.
    const std::string label = "##" + std::string(name_field_id);
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::InputTextWithHint(label.c_str(), hint.c_str(), buffer.data(), buffer.size(),
                                 ImGuiInputTextFlags_CallbackEdit, keep_limit)) {
        name = buffer.data();
    }
    const quira_kit::ButtonResponse response = last_text_field(host);
    // Comes after the write-back above, so the registered value already holds this frame's edit.
    register_widget(host,
                    {name_field_id, quira_kit::WidgetKind::TextInput, hint, std::nullopt, name},
                    response);
}

void save_shape_row(PanelContext& context) {
    Host& host = context.host;
    row(host, "save-shape-row", [&](quira_kit::RowLayout& items) {
        items.item([&] { name_field(host, context.workspace.personal_shape_name); });
        items.item([&] {
            // Enabled only while the draft has frets; without them there is no shape to save.
            if (text_button(i18n::tr_ctx(host, "Save current shape"),
                            quira_kit::ButtonTone::Primary, quira_kit::IconKind::NoIcon,
                            "save-personal-shape")
                    .add_enabled(host, context.document.draft.frets.has_value())
                    .clicked) {
                // The name is settled now, from the text and the document of this frame. Clearing
                // the field has to come after, or every save would get the fallback name.
                state::queue_action(context.actions,
                                    state::action::SavePersonalShape{personal_shape_save_name(
                                        context.workspace.personal_shape_name, context.document)});
                context.workspace.personal_shape_name.clear();
            }
        });
    });
}

void personal_shape_use(PanelContext& context, const SavedShape& saved) {
    Host& host = context.host;
    // The id goes into each button's id, so two shapes with the same name stay apart: entry 7 gets
    // "use-fingering-7".
    const std::string number = std::to_string(saved.id);
    const std::string use_id = "use-fingering-" + number;
    const std::string restore_id = "use-original-sound-" + number;
    const std::string remove_id = "remove-personal-shape-" + number;
    wrapping_row(host, "personal-shape-use", [&](quira_kit::RowLayout& items) {
        items.item([&] {
            const quira_kit::ButtonResponse use =
                text_button(i18n::tr_ctx(host, "Use fingering"), quira_kit::ButtonTone::Secondary,
                            quira_kit::IconKind::NoIcon, use_id)
                    .ui(host);
            tuning_hover_text(host, use,
                              i18n::tr_ctx(host, "Use these fret positions in the current tuning "
                                                 "and identify the actual sound."));
            if (use.clicked) {
                // False keeps the project's current tuning and capo and takes over the fret
                // positions alone.
                state::queue_action(context.actions,
                                    state::action::UsePersonalShape{saved.id, false});
            }
        });
        items.item([&] {
            const quira_kit::ButtonResponse restore =
                text_button(i18n::tr_ctx(host, "Use original sound"),
                            quira_kit::ButtonTone::Secondary, quira_kit::IconKind::NoIcon,
                            restore_id)
                    .ui(host);
            tuning_hover_text(host, restore,
                              i18n::tr_ctx(host, "Restore this shape's tuning and capo for the "
                                                 "whole project, then recall it. Undo restores "
                                                 "the previous project."));
            if (restore.clicked) {
                // True asks for the shape's own tuning and capo to be restored for the whole
                // project before the recall.
                state::queue_action(context.actions,
                                    state::action::UsePersonalShape{saved.id, true});
            }
        });
        items.item([&] {
            if (text_button(i18n::tr_ctx(host, "Remove"), quira_kit::ButtonTone::Danger,
                            remove_icon, remove_id)
                    .ui(host)
                    .clicked) {
                // Only queued, because personal_shapes_window is still looping over the library
                // that `saved` refers to.
                state::queue_action(context.actions, state::action::DeletePersonalShape{saved.id});
            }
        });
    });
}

} // namespace

std::string personal_shape_save_name(std::string_view typed,
                                     const lutmora_engine::Document& document) {
    // ASCII blanks only; other Unicode spaces count as part of a name.
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = typed.find_first_not_of(blanks);
    if (first != std::string_view::npos) {
        // Cannot fail here, since a non-blank character was already found. "  Drone A " becomes
        // "Drone A", with the inner space kept.
        const std::size_t last = typed.find_last_not_of(blanks);
        return std::string(typed.substr(first, last - first + 1));
    }
    // The number comes from the library's size, so a draft labelled "Am" with two shapes saved
    // gives "Am 3". Names are not keys, so a repeated one does no harm.
    return document.draft.label() + " " + std::to_string(document.library.size() + 1);
}

std::string personal_shape_context(Host& host, const SavedShape& saved) {
    // A temporary document with just the shape's own tuning and capo, so that shape_label does not
    // name the shape by the project's present ones.
    lutmora_engine::Document instrument;
    instrument.tuning = saved.tuning;
    instrument.custom_tuning = saved.custom_tuning;
    instrument.capo = saved.capo;
    return i18n::tr_format(
        host, "{shape} · {tuning} · capo {capo}",
        {{"shape", i18n::shape_label(host, instrument, saved.shape)},
         {"tuning",
          saved.custom_tuning ? std::string(i18n::tr_ctx(host, "Custom tuning")) : saved.tuning},
         {"capo", std::to_string(saved.capo)}});
}

void personal_shape_row(PanelContext& context, const SavedShape& saved) {
    Host& host = context.host;
    plain_label(host, saved.name);
    // Shapes without an authored fingering get no hand line at all.
    if (saved.shape.authored_fingering) {
        const quira_kit::Language language = i18n::context_language(host);
        const quira_kit::ButtonResponse hand =
            plain_label(host, describe_authored_hand(language, saved.shape.authored_fingering));
        if (!saved.shape.authored_fingering->barres.empty()) {
            const std::string summary =
                describe_authored_hand(language, saved.shape.authored_fingering);
            // Must start with exactly the text of `summary`, hence the same language for both. If
            // it were no longer than the summary, substr would throw std::out_of_range.
            const std::string full =
                describe_authored_hand_with_barres(language, saved.shape.authored_fingering);
            // The barre lines follow the summary and its line break.
            tuning_hover_text(host, hand, std::string_view(full).substr(summary.size() + 1));
        }
    }
    plain_label(host, personal_shape_context(host, saved));
    personal_shape_use(context, saved);
    ImGui::Separator();
}

void personal_shapes_window(PanelContext& context) {
    Host& host = context.host;
    wrapped_label(host,
                  i18n::tr_ctx(host, "Save the shapes you actually play, including string skips, "
                                     "drones and unusual voicings."),
                  LabelWrap::Wrap);
    save_shape_row(context);
    ImGui::Separator();
    // As high as its content was in the last frame, at most `list_height`.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Storage and key are taken before BeginChild, while the outer window is current; inside the
    // child both would belong to the child.
    const ImGuiID content_key = ImGui::GetID("personal-shape-list-content");
    const float height = std::min(storage->GetFloat(content_key, list_height), list_height);
    ImGui::BeginChild("personal-shape-list", ImVec2(0.0f, height), false);
    if (context.document.library.empty()) {
        wrapped_label(host,
                      i18n::tr_ctx(host, "Your saved shapes will appear here and travel with this "
                                         "project."),
                      LabelWrap::Wrap);
    }
    wrapped_label(host,
                  i18n::tr_ctx(host, "Recalling creates a fresh isolated sketch: incoming ties "
                                     "become Repluck in the copy. The original progression keeps "
                                     "its performance."),
                  LabelWrap::Wrap);
    wrapped_label(host,
                  i18n::tr_ctx(host, "String performance is stored with steps, not personal "
                                     "shapes."),
                  LabelWrap::Wrap);
    for (const SavedShape& saved : context.document.library) {
        const std::string scope = "personal-shape-" + std::to_string(saved.id);
        child_scope(host, ScopeBuilder{scope, std::nullopt, true},
                    [&] { personal_shape_row(context, saved); });
    }
    // Measured before EndChild, while the cursor is still the child's. The cursor position
    // includes the scroll offset, so this is the full content height. It drops the spacing left
    // after the last item and adds the padding: 208 with 8 and 8 stays 208.
    const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y +
                          ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    storage->SetFloat(content_key, content);
}

} // namespace lutmora::views
