/*
 * Each frame draws the form from the workspace's export dialog state and writes edits straight
 * back into it, so widgets drawn later in the same pass already see a changed format or scope. The
 * kind is drawn first because the style and WAV fields, the notes and the destination's hint all
 * depend on it. Fixed tables drive the kind and style choices, while local wrappers around the
 * text and byte fields handle length limits and number widths. The surrounding scope disables the
 * whole body at once while the dialog is locked.
 */
#include "views/export/export_options.hpp"

#include "i18n/context.hpp"
#include "views/controls.hpp"
#include "views/drag_value.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/selectable.hpp"

#include <base_core/utf8.hpp>

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include <quira_kit/host/widget_registry.hpp>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <array>
#include <string>

namespace lutmora::views {
namespace {

using lutmora_engine::ExportFormat;
using lutmora_engine::ExportOptions;
using lutmora_engine::ExportScope;
using lutmora_engine::PlayingStyle;

constexpr float drag_speed = 0.25f;
constexpr float number_field_width = 110.0f;
constexpr float rate_choice_width = 110.0f;

// One selectable format. `label` holds the untranslated text, which goes through `tr_ctx` at each
// draw, so the table can stay constant whatever the language.
struct KindRow {
    ExportFormat format;
    std::string_view label;
    std::string_view widget_id;
};
// The order here is the order on screen. The size is written out: a fifth row without raising it
// fails to compile, and raising it without a row leaves an entry with an empty label.
constexpr std::array<KindRow, 4> kind_rows{{
    {ExportFormat::Wav, "WAV audio", "export-kind-wav"},
    {ExportFormat::Midi, "MIDI", "export-kind-midi"},
    {ExportFormat::Svg, "SVG diagrams", "export-kind-svg"},
    {ExportFormat::Html, "Practice sheet", "export-kind-html"},
}};

struct StyleRow {
    PlayingStyle style;
    std::string_view label;
    std::string_view widget_id;
};
constexpr std::array<StyleRow, 3> style_rows{{
    {PlayingStyle::Together, "Together", "export-style-together"},
    {PlayingStyle::Strum, "Strum", "export-style-strum"},
    {PlayingStyle::Arpeggio, "Arpeggio", "export-style-arpeggio"},
}};

// Carries the limit through ImGui's untyped user data pointer. It lives on `text_field`'s stack,
// which is enough because ImGui runs the callback inside the input call.
struct FieldLimit {
    std::size_t characters;
};

// Keeps the edited text at most `characters` long, whether typed or pasted.
int limit_characters(ImGuiInputTextCallbackData* data) {
    const auto* limit = static_cast<const FieldLimit*>(data->UserData);
    const std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    // `offset` counts bytes and `count` counts decoded characters. With a limit of 2, "aéb" takes
    // 1 byte for "a" and 2 for "é", so the walk stops at offset 3 and the last byte is surplus.
    std::size_t offset = 0;
    std::size_t count = 0;
    while (offset < text.size() && count < limit->characters) {
        std::size_t length = 1;
        // Only the byte length of the character matters here, so the decoded value is dropped.
        // `length` starts at 1 for each character.
        static_cast<void>(base_core::decode_at(text, offset, length));
        offset += length;
        ++count;
    }
    // Bytes left over mean the limit was reached first. The cut falls between characters and takes
    // the end of the text, so typing into the middle of a full field pushes out its last
    // character. `DeleteChars` also keeps ImGui's own length and cursor in step, which writing to
    // the buffer directly would not.
    if (offset < text.size()) {
        data->DeleteChars(static_cast<int>(offset), data->BufTextLen - static_cast<int>(offset));
    }
    return 0;
}

// A one-line text field bound to `text`, at most `characters` long, showing
// `hint` while empty. Registered under `widget_id` with its text.
void text_field(quira_kit::Host& host, std::string_view widget_id, std::string& text,
                std::size_t characters, std::string_view hint = {}) {
    // ImGui shows nothing after "##" but still hashes it into the item's ID, so the field has no
    // visible label and keeps a distinct identity.
    const std::string id = "##" + std::string(widget_id);
    const std::string hint_text(hint);
    FieldLimit limit{characters};
    // The `std::string` overload grows `text` as needed and passes other events on to the given
    // callback. The edit flag calls it only after a user's change, so a longer text set by the
    // program stays whole until it is edited. `hint_text` exists because ImGui needs a terminated
    // string, which a view does not promise.
    ImGui::InputTextWithHint(id.c_str(), hint_text.c_str(), &text, ImGuiInputTextFlags_CallbackEdit,
                             limit_characters, &limit);
    quira_kit::WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = quira_kit::WidgetKind::TextInput;
    widget.label = hint_text;
    widget.enabled = quira_kit::area_enabled(host);
    // Read after the input call, so the registry gets this frame's edited text. The rectangle and
    // ID below describe ImGui's last item, so no other widget may be drawn between the input and
    // these lines.
    widget.value = text;
    widget.rect = quira_kit::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    widget.imgui_id = ImGui::GetItemID();
    host.widgets().add(std::move(widget));
}

// A drag field over a byte in [min, max].
void drag_byte(quira_kit::Host& host, std::string_view widget_id, std::uint8_t& field,
               std::uint8_t min, std::uint8_t max, std::string_view prefix,
               std::string_view suffix) {
    // `drag_u16` edits a 16-bit value, so the byte is widened into a local and copied back. Both
    // bounds are bytes, so a value within them survives the narrowing: 255 stays 255, while 256
    // would become 0.
    std::uint16_t value = field;
    ImGui::SetNextItemWidth(number_field_width);
    DragSettings settings{drag_speed, min, max, suffix};
    settings.prefix = prefix;
    drag_u16(host, widget_id, value, settings);
    field = static_cast<std::uint8_t>(value);
}

void kind_choice(quira_kit::Host& host, ExportFormat& format) {
    wrapping_row(host, "export-kinds", [&](quira_kit::RowLayout& kinds) {
        for (const KindRow& row : kind_rows) {
            kinds.item([&] {
                selectable_value(host, format, row.format, i18n::tr_ctx(host, row.label),
                                 row.widget_id);
            });
        }
    });
}

// The style choices serve both formats that play sound, and the tone note, sample rate and tail
// follow for WAV alone.
void wav_and_style_options(quira_kit::Host& host, ExportOptions& options) {
    wrapping_row(host, "export-options", [&](quira_kit::RowLayout& items) {
        for (const StyleRow& row : style_rows) {
            items.item([&] {
                selectable_value(host, options.style, row.style, i18n::tr_ctx(host, row.label),
                                 row.widget_id);
            });
        }
        // Leaves only the row's lambda, so for MIDI the row ends after the three styles and
        // `wrapping_row` still finishes its layout.
        if (options.format != ExportFormat::Wav) {
            return;
        }
        items.item([&] {
            small_label(host,
                        i18n::tr_ctx(host, "WAV uses the current audition tone. Starting "
                                           "export captures it."),
                        "export-wav-note");
        });
        items.item([&] {
            // The closed drop-down shows the stored rate itself, not a position in the supported
            // list.
            drop_down(host, "export-sample-rate", rate_choice_width,
                      std::to_string(options.sample_rate) + " Hz", [&] {
                          for (const std::uint32_t rate : lutmora_engine::supported_sample_rates) {
                              selectable_value(host, options.sample_rate, rate,
                                               std::to_string(rate) + " Hz");
                          }
                      });
        });
        items.item([&] {
            ImGui::SetNextItemWidth(number_field_width);
            drag_u16(host, "export-tail", options.tail_ms,
                     DragSettings{drag_speed, 0.0, lutmora_engine::most_export_tail_ms,
                                  i18n::tr_ctx(host, " ms tail")});
        });
    });
}

void kind_notes(PanelContext& c, ExportOptions& options) {
    quira_kit::Host& host = c.host;
    // SVG and HTML have no playing style, tempo or preview, so they get one note and nothing else.
    // Below this point the format is WAV or MIDI.
    if (!plays_sound(options.format)) {
        small_label(host,
                    i18n::tr_ctx(host, "SVG is a standalone vector diagram. The HTML "
                                       "practice sheet opens in a browser for printing."),
                    "export-diagram-note");
        return;
    }
    wav_and_style_options(host, options);
    small_label(host,
                i18n::tr_format(host,
                                "{bpm} BPM · finite repeats · the complete chosen duration is "
                                "exported",
                                {{"bpm", std::to_string(c.document.bpm)}}),
                "export-tempo-note");
    // Reads anything but WAV as MIDI, which holds because of the early return above. Another
    // format admitted by `plays_sound` would need its own text here.
    small_label(host,
                options.format == ExportFormat::Wav
                    ? i18n::tr_ctx(host, "WAV preview requests the selected sample rate, timing "
                                         "and tone.")
                    : i18n::tr_ctx(host, "MIDI preview checks notes and timing at the audio "
                                         "device rate; exported sound depends on the instrument."),
                "export-preview-note");
}

} // namespace

void export_scope_row(PanelContext& c, ExportOptions& options) {
    quira_kit::Host& host = c.host;
    wrapping_row(host, "export-scope", [&](quira_kit::RowLayout& items) {
        items.item([&] {
            selectable_value(host, options.scope, ExportScope::Current,
                             i18n::tr_ctx(host, "Current shape"), "export-scope-current");
        });
        items.item([&] {
            // A nested scope disables this single choice while the document has no steps, leaving
            // the rest of the row usable.
            child_scope(
                host,
                ScopeBuilder{"export-whole-progression", std::nullopt, !c.document.steps.empty()},
                [&] {
                    selectable_value(host, options.scope, ExportScope::Progression,
                                     i18n::tr_ctx(host, "Whole progression"),
                                     "export-scope-progression");
                });
        });
        // Tested after both choices are drawn, so the beats field follows a click in the same
        // pass. While hidden it leaves `current_beats` untouched, and the number returns with the
        // scope.
        if (options.scope == ExportScope::Current) {
            items.item([&] {
                drag_byte(host, "export-beats", options.current_beats,
                          lutmora_engine::fewest_export_current_beats,
                          lutmora_engine::most_export_current_beats, {},
                          i18n::tr_ctx(host, " beats"));
            });
        }
        items.item([&] {
            drag_byte(host, "export-repeats", options.repeats,
                      lutmora_engine::fewest_export_repeats, lutmora_engine::most_export_repeats,
                      i18n::tr_ctx(host, "Repeat "), "×");
        });
    });
}

void export_options_body(PanelContext& c, bool locked) {
    quira_kit::Host& host = c.host;
    ExportDialogState& dialog = c.workspace.export_dialog;
    ExportOptions& options = dialog.options;
    child_scope(host, ScopeBuilder{"export-options-scope", std::nullopt, !locked}, [&] {
        // A destination typed for the last kind follows the newly chosen one.
        const ExportFormat typed_for = options.format;
        // Overwrites `options.format` in place, which is why the old format is copied first. The
        // two differ only in the pass where another kind is picked, so the destination is
        // rewritten once per change, before its field is drawn.
        kind_choice(host, options.format);
        if (options.format != typed_for) {
            dialog.destination = lutmora_engine::destination_for_format(
                dialog.destination, typed_for, options.format, destination_extension_case);
        }
        export_scope_row(c, options);
        row(host, "export-title-row", [&](quira_kit::RowLayout& title) {
            title.item([&] {
                // Moves the bare label down by the frame's padding so that its text lines up with
                // the text inside the framed field beside it.
                ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetStyle().FramePadding.y);
                plain_label(host, i18n::tr_ctx(host, "Title"));
            });
            title.item([&] {
                text_field(host, "export-title", options.title,
                           lutmora_engine::most_export_title_characters);
            });
        });
        kind_notes(c, options);
        ImGui::Separator();
        plain_label(host, i18n::tr_ctx(host, "Destination (leave empty to browse)"));
        // The hint's extension comes from the current format, so it changes with the kind even
        // while the destination is empty.
        text_field(host, "export-destination", dialog.destination, most_destination_characters,
                   "/path/to/practice." +
                       std::string(lutmora_engine::export_extension(options.format)));
        small_label(host, i18n::tr_ctx(host, "A typed destination must be a new file. Use Browse "
                                             "to choose or replace an existing export."));
    });
}

} // namespace lutmora::views
