/*
 * Draws the practice export window: a scrolling body with the options, the last outcome and the
 * sound preview, above a panel of buttons that stays in place. Clicks turn into queued actions
 * carrying the document and the dialog's options, so exporting and previewing happen elsewhere and
 * come back as fields of the dialog state. While an export or another file operation runs, the
 * options and the starting buttons are locked, but stopping and cancelling still work. The panel's
 * height is measured in each frame and remembered, because the body above it must be sized before
 * the panel is drawn.
 */
#include "views/export/export_dialog.hpp"

#include "i18n/context.hpp"
#include "views/controls.hpp"
#include "views/export/export_options.hpp"
#include "views/icon_index.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/rect_records.hpp"
#include "views/runtime.hpp"

#include <base_core/overloaded.hpp>
#include <base_core/utf8.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

namespace lutmora::views {
namespace {

using lutmora_engine::ExportFormat;
namespace action = state::action;

constexpr std::string_view window_id = "practice-export";
constexpr float default_width = 560.0f;
constexpr float tallest_default = 640.0f;
constexpr float window_margin = 32.0f;
constexpr float smallest_limit = 300.0f;

// preview_area compares a refusal with these two texts to decide whether to translate it, so their
// wording must stay equal to what is stored in `preview_refusal`.
constexpr std::string_view busy_refusal = "Wait for the file operation before previewing sound.";
constexpr std::string_view format_refusal = "Only WAV audio and MIDI have a sound preview.";

// Cancel closes the window, and with it a running export; CancelFile gives up the export alone and
// keeps the window open.
enum class ExportAction : std::uint8_t { Export, Browse, Preview, Stop, Cancel, CancelFile };

struct ActionRow {
    ExportAction action;
    std::string_view label;
    std::string_view widget_id;
    quira_kit::ButtonTone tone;
    quira_kit::IconKind icon;
};
// The order matters twice: each row takes its id from the same place in `export_action_ids`, and
// action_row draws all but the last in every frame, so "Cancel export" has to stay last.
constexpr std::array<ActionRow, 6> action_rows{{
    {ExportAction::Export, "Export file", export_action_ids[0], quira_kit::ButtonTone::Primary,
     icon(64)},
    {ExportAction::Browse, "Browse…", export_action_ids[1], quira_kit::ButtonTone::Secondary,
     icon(51)},
    {ExportAction::Preview, "Preview sound", export_action_ids[2], quira_kit::ButtonTone::Secondary,
     icon(102)},
    {ExportAction::Stop, "Stop", export_action_ids[3], quira_kit::ButtonTone::Ghost, icon(106)},
    {ExportAction::Cancel, "Cancel", export_action_ids[4], quira_kit::ButtonTone::Ghost, icon(76)},
    {ExportAction::CancelFile, "Cancel export", export_action_ids[5],
     quira_kit::ButtonTone::Secondary, icon(76)},
}};

// The typed destination trimmed; none when nothing but blanks was typed.
std::optional<std::string> typed_destination(std::string_view typed) {
    // "  take.wav " becomes "take.wav", while a field of blanks gives none, so Export then queues
    // the same request as Browse.
    const std::string_view trimmed = base_core::trim_white_space(typed);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// Starting anything needs the lock to be off, and a preview also needs a format that plays_sound
// accepts. Stop and both cancels stay enabled, or a running export could not be ended from here.
bool action_enabled(ExportAction kind, const ExportDialogState& dialog, bool locked) {
    switch (kind) {
    case ExportAction::Export:
    case ExportAction::Browse:
        return !locked;
    case ExportAction::Preview:
        return !locked && plays_sound(dialog.options.format);
    case ExportAction::Stop:
    case ExportAction::Cancel:
    case ExportAction::CancelFile:
        return true;
    }
    return false;
}

// Runs one action's click; true for Cancel, which closes the window.
bool run_action(PanelContext& c, ExportAction kind) {
    ExportDialogState& dialog = c.workspace.export_dialog;
    switch (kind) {
    case ExportAction::Export:
        // The options go into the action as they stand at the click, together with the typed
        // destination.
        state::queue_action(c.actions, action::StartExport{c.document, dialog.options,
                                                           typed_destination(dialog.destination)});
        return false;
    case ExportAction::Browse:
        // Leaves the destination out even when one was typed, which sets this request apart from
        // Export.
        state::queue_action(c.actions,
                            action::StartExport{c.document, dialog.options, std::nullopt});
        return false;
    case ExportAction::Preview:
        state::queue_action(c.actions, action::PreviewExportSound{c.document, dialog.options});
        return false;
    case ExportAction::Stop:
        state::queue_action(c.actions, action::Stop{});
        // The status line changes with the click, without waiting for an answer to the queued
        // Stop.
        dialog.preview = PreviewStopRequested{};
        return false;
    case ExportAction::Cancel:
        // Queues nothing itself: export_dialog sees the result and cancels a running export before
        // it closes the window.
        return true;
    case ExportAction::CancelFile:
        state::queue_action(c.actions, action::CancelExport{});
        return false;
    }
    return false;
}

// The action row; true when Cancel was clicked.
bool action_row(PanelContext& c, bool locked, const quira_kit::Rect& panel) {
    quira_kit::Host& host = c.host;
    const ExportDialogState& dialog = c.workspace.export_dialog;
    bool cancel = false;
    wrapping_row(host, "export-actions", [&](quira_kit::RowLayout& row) {
        const auto button = [&](const ActionRow& action_row) {
            row.item([&] {
                quira_kit::Button shown;
                shown.text = i18n::tr_ctx(host, action_row.label);
                shown.tone = action_row.tone;
                shown.leading_icon = action_row.icon;
                shown.widget_id = action_row.widget_id;
                const quira_kit::ButtonResponse response =
                    shown.add_enabled(host, action_enabled(action_row.action, dialog, locked));
                // The button's rectangle is recorded together with the panel's, using the enabled
                // state the button was really drawn with.
                record_action_rect(host, action_row.widget_id, response.rect, panel,
                                   response.enabled);
                if (response.clicked) {
                    // run_action stands on the left of the `||` so that it runs even when `cancel`
                    // is already true; the other way round, short-circuiting would swallow the
                    // click.
                    cancel = run_action(c, action_row.action) || cancel;
                }
            });
        };
        // With six rows the index runs from 0 to 4 and leaves out "Cancel export", which is drawn
        // further down and only while an export is being written.
        for (std::size_t i = 0; i + 1 < action_rows.size(); ++i) {
            button(action_rows[i]);
        }
        if (!dialog.busy) {
            return;
        }
        row.item([&] { spinner(host); });
        row.item(
            [&] { plain_label(host, i18n::tr_ctx(host, "Writing export…"), "export-writing"); });
        button(action_rows.back());
    });
    return cancel;
}

// Status, error and summary don't exclude each other, and each is shown when present. The status
// is one of the dialog's own texts and is translated; the error and the warnings are shown as they
// came.
void outcome_area(quira_kit::Host& host, const ExportDialogState& dialog) {
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    if (dialog.status) {
        plain_label(host, i18n::tr_ctx(host, *dialog.status), "export-status");
    }
    if (dialog.error) {
        coloured_label(host, *dialog.error, theme.danger, LabelWrap::Wrap, "export-error");
    }
    if (!dialog.summary) {
        return;
    }
    const lutmora_engine::ExportSummary& summary = *dialog.summary;
    ImGui::Separator();
    wrapped_label(host, i18n::tr_format(host, "Exported {path}", {{"path", summary.path}}),
                  LabelWrap::Wrap, "export-summary-path");
    // The duration gets two decimals, so 7.5 seconds reads "7.50"; the other counts are whole
    // numbers.
    plain_label(
        host,
        i18n::tr_format(host, "{notes} notes · {beats} beats · {seconds} seconds · {bytes} bytes",
                        {{"notes", std::to_string(summary.note_count)},
                         {"beats", std::to_string(summary.beats)},
                         {"seconds", fmt::format("{:.2f}", summary.musical_duration_seconds)},
                         {"bytes", std::to_string(summary.bytes)}}),
        "export-summary-counts");
    for (const std::string& warning : summary.warnings) {
        coloured_label(host, warning, theme.warning, LabelWrap::Wrap);
    }
    // ImGui hides what follows "##" but counts it in the button's id. The registered description
    // below uses the plain text.
    const std::string label = std::string(i18n::tr_ctx(host, "Copy export path")) + "##copy-path";
    const bool copy = ImGui::Button(label.c_str());
    // ImGui::Button reports only the click, so the rectangle and id are taken from the last item.
    // This has to happen before another item is drawn.
    quira_kit::ButtonResponse response;
    response.rect = quira_kit::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    response.id = ImGui::GetItemID();
    describe_button(host, response, "export-copy-path", i18n::tr_ctx(host, "Copy export path"));
    if (copy) {
        host.set_clipboard_text(summary.path);
    }
}

// Words the state of the preview. A WAV request names its sample rate, and a request in any other
// format gets the MIDI sentence, which refers to the audio device's rate instead.
std::string preview_line(quira_kit::Host& host, const PreviewStatus& preview) {
    return std::visit(
        base_core::Overloaded{
            [](std::monostate) { return std::string(); },
            [&](const PreviewStopRequested&) {
                return std::string(i18n::tr_ctx(host, "Stop requested"));
            },
            [&](const PreviewRequested& requested) {
                if (requested.format == ExportFormat::Wav) {
                    return i18n::tr_format(host, "Preview requested at {rate} Hz.",
                                           {{"rate", std::to_string(requested.sample_rate)}});
                }
                return std::string(
                    i18n::tr_ctx(host, "MIDI preview requested at the audio device rate."));
            },
        },
        preview);
}

void preview_area(quira_kit::Host& host, const ExportDialogState& dialog) {
    // The empty alternative means no preview was asked for. With no refusal either, the section is
    // left out along with its separator and heading.
    const bool requested = !std::holds_alternative<std::monostate>(dialog.preview);
    if (!requested && !dialog.preview_refusal) {
        return;
    }
    ImGui::Separator();
    plain_label(host, i18n::tr_ctx(host, "Sound preview"));
    if (requested) {
        plain_label(host, preview_line(host, dialog.preview), "export-preview-status");
    }
    if (dialog.preview_refusal) {
        const std::string& refusal = *dialog.preview_refusal;
        // Only the two texts known here go through translation; any other refusal is shown word
        // for word.
        const bool known = refusal == busy_refusal || refusal == format_refusal;
        coloured_label(host, known ? i18n::tr_ctx(host, refusal) : std::string_view(refusal),
                       quira_kit::Theme::current(host).danger, LabelWrap::Wrap,
                       "export-preview-refusal");
    }
}

// The height the fixed action panel took in the last frame (one row of
// buttons before the first).
float remembered_panel_height(const quira_kit::Host& host, quira_kit::Id id) {
    // The guess for the first frame: with a frame height of 20 and a spacing of 4 it is 32 + 8 + 1
    // = 41 points. A wrong guess lasts one frame, since export_dialog then stores the measured
    // height.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float one_row = ImGui::GetFrameHeight() * 1.6f + style.ItemSpacing.y * 2.0f + 1.0f;
    return host.memory().get<float>(id).value_or(one_row);
}

} // namespace

void export_dialog(PanelContext& c) {
    ExportDialogState& dialog = c.workspace.export_dialog;
    if (!dialog.open) {
        return;
    }
    // The options follow the workspace's sound until an export starts. While it runs they are left
    // alone, so the dialog keeps the sound it had.
    if (!dialog.busy) {
        dialog.options.sound = c.workspace.sound;
    }
    quira_kit::Host& host = c.host;
    // `busy` is this dialog's own export and alone brings up the progress items; the lock also
    // covers file operations started elsewhere.
    const bool locked = dialog.busy || c.input.file_operation_active;
    const ImVec2 area = ImGui::GetMainViewport()->WorkSize;
    // A work area 600 points high gives 568, one of 900 gives the full 640. This applies to the
    // first showing only; later the user's size is kept.
    ImGui::SetNextWindowSize(
        ImVec2(default_width, std::min(area.y - window_margin, tallest_default)),
        ImGuiCond_FirstUseEver);
    // Set in every frame, so the window shrinks along with the application's window. The limit
    // never falls below 300: a 310 point area would leave 278 and gets 300.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f),
                                        ImVec2(std::max(area.x - window_margin, smallest_limit),
                                               std::max(area.y - window_margin, smallest_limit)));
    const std::string_view title = i18n::tr_ctx(host, "Export practice material");
    // The fixed id after "###" keeps the window the same one for ImGui when the translated title
    // changes.
    const std::string name = std::string(title) + "###" + std::string(window_id);
    bool open = true;
    bool cancel = false;
    if (ImGui::Begin(name.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        describe_window_title(
            host, quira_kit::Rect{window->TitleBarRect().Min, window->TitleBarRect().Max},
            window_id, title);
        const quira_kit::Id panel_id = quira_kit::Id::of(window_id, "fixed-actions-height");
        const float panel_height = remembered_panel_height(host, panel_id);
        // With 500 points available, a panel of 41 and a spacing of 4, the body gets 455. The
        // floor of 1 matters because ImGui reads a child height of 0 or less as relative to the
        // remaining space, which would push the panel out.
        const float body_height = std::max(ImGui::GetContentRegionAvail().y - panel_height -
                                               ImGui::GetStyle().ItemSpacing.y,
                                           1.0f);
        ImGui::BeginChild("export-settings-body", ImVec2(0.0f, body_height), false);
        wrapped_label(host,
                      i18n::tr_ctx(host, "Export the exact shapes you have chosen, including "
                                         "tuning, capo and rests."),
                      LabelWrap::Wrap, "export-introduction");
        export_options_body(c, locked);
        outcome_area(host, dialog);
        preview_area(host, dialog);
        ImGui::EndChild();

        // Taken before the separator, so the measured height below includes it just as the
        // reserved height must.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImGui::PushID("export-fixed-actions");
        ImGui::Separator();
        // Uses the remembered height because the buttons are recorded against this rectangle while
        // they are drawn, before the new height is known.
        const quira_kit::Rect panel{
            top, ImVec2(top.x + ImGui::GetContentRegionAvail().x, top.y + panel_height)};
        cancel = action_row(c, locked, panel);
        ImGui::PopID();
        const float measured = ImGui::GetCursorScreenPos().y - top.y;
        // When the buttons wrap onto a second line the panel grows, so the new height is stored
        // and another frame is requested to shrink the body to match. The half point of tolerance
        // keeps rounding differences from asking for repaints without end.
        if (std::abs(measured - panel_height) > 0.5f) {
            host.memory().store(panel_id, measured);
            host.request_repaint();
        }
        record_rect_pair(host, export_footer_id, panel,
                         quira_kit::Rect{window->Rect().Min, window->Rect().Max});
    }
    // Called whatever Begin returned, as ImGui requires.
    ImGui::End();
    // Cancel and the title bar's close button end the window in the same way, and either one also
    // cancels an export still being written.
    const bool closing = cancel || !open;
    if (closing && dialog.busy) {
        state::queue_action(c.actions, action::CancelExport{});
    }
    // Only the open flag changes on closing; the options, the destination and the last outcome
    // stay in the workspace state.
    dialog.open = !closing;
}

} // namespace lutmora::views
