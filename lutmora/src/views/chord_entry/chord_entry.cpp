// The chord entry row.
#include "views/chord_entry/chord_entry.hpp"

#include "i18n/context.hpp"
#include "views/combo_box.hpp"
#include "views/controls.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/registered_widget.hpp"
#include "views/selectable.hpp"
#include "views/selectors/chord_edit.hpp"
#include "views/selectors/control_row.hpp"
#include "views/selectors/selector_lists.hpp"

#include <harmony_core/note/note_name.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/id.hpp>

#include <imgui_internal.h>

#include <array>
#include <cstring>

namespace lutmora::views {
namespace {

using harmony_core::PitchClass;

constexpr std::string_view input_id = "chord-entry-input";
constexpr std::string_view apply_id = "chord-entry-apply";
constexpr float field_width = 150.0f;
constexpr float root_width = 72.0f;
constexpr float color_width = 150.0f;
constexpr float bass_width = 95.0f;
// An upper limit handed to combo_box for the three pickers, so a shorter list still gets a shorter
// popup.
constexpr float list_height = 170.0f;

[[nodiscard]] bool is_blank(char c) noexcept {
    // Compares against fixed characters, so the locale plays no part and the bytes of a multi-byte
    // UTF-8 character never count as blank.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into `text` and lives no longer than it; a text of blanks alone gives an
// empty view.
[[nodiscard]] std::string_view trimmed(std::string_view text) noexcept {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

[[nodiscard]] bool enter_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
}

// The text field; true when Enter took its focus this frame.
bool chord_field(quira_kit::Host& host, std::string& text) {
    // One byte more than the limit, for the terminator. The zero fill ends the copied string, and
    // the size passed to ImGui keeps typed or pasted text within 256 bytes.
    std::array<char, chord_text_limit + 1> buffer{};
    const std::string_view shown = capped_chord_text(text);
    std::memcpy(buffer.data(), shown.data(), shown.size());
    // ImGui writes back only on an edit, so an over-long stored text is cut here; otherwise the
    // workspace would keep bytes that the field doesn't show.
    if (shown.size() != text.size()) {
        text.resize(shown.size());
    }
    ImGui::SetNextItemWidth(field_width);
    // A chord symbol, the same in every language.
    const std::string hint = "Cmaj7/E";
    const std::string label = "##" + std::string(input_id);
    if (ImGui::InputTextWithHint(label.c_str(), hint.c_str(), buffer.data(), buffer.size())) {
        text = buffer.data();
    }
    // This and the deactivation test below read ImGui's last item, so no other item may be drawn
    // between the field and them.
    const quira_kit::ButtonResponse response = last_text_field(host);
    // ImGui ends the editing of a single-line field on Enter, but also on Escape or a click
    // elsewhere. Asking for the key in the same frame keeps those other ways of leaving the field
    // from committing.
    const bool committed = ImGui::IsItemDeactivated() && enter_pressed();
    store_chord_entry_hit(host, input_id, response);

    register_widget(host, {input_id, quira_kit::WidgetKind::TextInput, hint, std::nullopt, text},
                    response);
    return committed;
}

std::string cell_id(std::string_view prefix, std::uint8_t pc) {
    return std::string(prefix) + std::to_string(pc);
}

} // namespace

std::string_view capped_chord_text(std::string_view text) noexcept {
    if (text.size() <= chord_text_limit) {
        return text;
    }
    // `end` is the first byte dropped, and it is a valid index because the text is longer than the
    // limit. If a two-byte character starts at byte 255, byte 256 is its continuation, so `end`
    // steps back to 255 and the whole character goes.
    std::size_t end = chord_text_limit;
    // Step back over continuation bytes so no code point is cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    return text.substr(0, end);
}

bool chord_text_offers_commit(std::string_view text,
                              const std::optional<harmony_core::Chord>& draft_chord,
                              const std::optional<std::string>& draft_text) {
    const std::string_view symbol = trimmed(text);
    if (symbol.empty()) {
        return false;
    }
    const auto parsed = harmony_core::parse_chord_symbol(symbol);
    // Comparing names means that another spelling of the draft's chord offers no commit, as long
    // as both parse to the same name.
    if (parsed && draft_chord) {
        return parsed->name() != draft_chord->name();
    }
    // Reached when either side has no parsed chord. Text that does not parse can therefore still
    // be offered, and without a draft text any symbol differs from the empty fallback.
    return symbol != std::string_view(draft_text.value_or(std::string()));
}

void chord_entry(quira_kit::Host& host, const ChordEntryInputs& inputs) {
    const ChordEdit edit{inputs.document, inputs.token, inputs.step_selected, inputs.actions};
    const auto root_cell = [&](std::uint8_t pc) {
        const PitchClass pitch = harmony_core::pitch_class_of(pc);
        const std::string_view name = harmony_core::pitch_name(pitch);
        const std::string id = cell_id("chord-root-", pc);
        // An empty `inputs.root` equals no pitch, so no cell is marked while the draft has no
        // root.
        const auto response = selectable_label(host, inputs.root == pitch, name, id);
        store_chord_entry_hit(host, id, response);
        if (response.clicked) {
            // Picking a root keeps the draft's quality: with the suffix "m7", a click on D queues
            // "Dm7". Without a suffix the bare root is queued. The text carries no slash bass.
            queue_chord_text(edit, std::string(name) + std::string(inputs.suffix.value_or("")));
        }
    };
    const auto bass_cell = [&](std::uint8_t pc) {
        const PitchClass pitch = harmony_core::pitch_class_of(pc);
        const std::string id = cell_id("chord-bass-", pc);
        const auto response =
            selectable_label(host, inputs.bass == pitch, harmony_core::pitch_name(pitch), id);
        store_chord_entry_hit(host, id, response);
        if (response.clicked) {
            queue_bass(edit, pitch);
        }
    };

    control_row(host, "chord-entry-row", true, [&](quira_kit::RowLayout& row) {
        row.item([&] { plain_label(host, i18n::tr_ctx(host, "Chord")); });
        // Declared outside the item callbacks because the field is drawn first, while the decision
        // to commit falls after the pickers.
        bool enter_commit = false;
        row.item([&] { enter_commit = chord_field(host, inputs.text); });
        row.item([&] {
            const std::string face = inputs.root
                                         ? std::string(harmony_core::pitch_name(*inputs.root))
                                         : std::string(i18n::tr_ctx(host, "Root"));
            const auto response =
                combo_box(host, {"chord-entry-root", face, root_width, list_height},
                          [&] { root_grid_list(host, root_cell); });
            store_chord_entry_hit(host, "chord-entry-root", response);
        });
        row.item([&] {
            const std::string face = inputs.suffix ? i18n::chord_quality_label(host, *inputs.suffix)
                                                   : std::string(i18n::tr_ctx(host, "Color"));
            const auto response =
                combo_box(host, {"chord-entry-color", face, color_width, list_height}, [&] {
                    chord_color_list(host, inputs.root, inputs.suffix, inputs.bass, edit);
                });
            store_chord_entry_hit(host, "chord-entry-color", response);
        });
        row.item([&] {
            const std::string face =
                inputs.bass ? i18n::tr_format(host, "Bass {note}",
                                              {{"note", harmony_core::pitch_name(*inputs.bass)}})
                            : std::string(i18n::tr_ctx(host, "Auto bass"));
            const auto response =
                combo_box(host, {"chord-entry-bass", face, bass_width, list_height},
                          [&] { bass_list(host, inputs.bass, edit, bass_cell); });
            store_chord_entry_hit(host, "chord-entry-bass", response);
        });

        // Runs after the field, so it judges the text as edited this frame. Returning here also
        // drops `enter_commit`: Enter on a text that matches the draft, or on a blank one, queues
        // nothing. The button must stay the row's last item, since whatever follows this return is
        // skipped with it.
        if (!chord_text_offers_commit(inputs.text, inputs.draft_chord,
                                      inputs.document.draft.chord)) {
            return;
        }
        bool clicked = false;
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, inputs.step_selected ? "Apply to step" : "Use chord");
            button.tone = quira_kit::ButtonTone::Secondary;
            button.leading_icon =
                inputs.step_selected ? quira_kit::IconKind::Check : quira_kit::IconKind::Music;
            button.widget_id = apply_id;
            const quira_kit::ButtonResponse response = button.ui(host);
            store_chord_entry_hit(host, apply_id, response);
            clicked = response.clicked;
        });
        // Button and Enter share one branch, so a frame with both still queues a single action. A
        // click that takes the focus from the field loses nothing, because chord_field stores each
        // edit in `inputs.text` as it happens.
        if (clicked || enter_commit) {
            queue_chord_text(edit, inputs.text);
        }
    });
}

} // namespace lutmora::views
