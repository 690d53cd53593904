/*
 * Draws a modal around the settings page and turns what happens in it into a workspace flag change
 * or a queued action. Each frame the dialog function returns at once unless the flag is set;
 * otherwise it configures the modal and hands it a body and a footer callback. Those callbacks
 * only raise two local booleans, which are acted on after the modal has returned. Closing
 * therefore clears the flag, while a reset goes out through the action queue and leaves the dialog
 * open.
 */
#include "views/settings/settings_dialog.hpp"

#include "i18n/context.hpp"
#include "views/controls.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/rect_records.hpp"
#include "views/settings/settings_page.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/modal/modal.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace lutmora::views {
namespace {

constexpr std::string_view dialog_id = "lutmora-settings";
constexpr float dialog_width = 600.0f;
constexpr float height_margin = 48.0f;
constexpr float lowest_height = 140.0f;
constexpr auto badge_icon = static_cast<quira_kit::IconKind>(195);
constexpr auto close_icon = static_cast<quira_kit::IconKind>(76);

// The window content's height less the margin, at least the lowest; none
// while the height is not known.
std::optional<float> dialog_max_height() {
    // A work area 800 high gives 752. One 150 high would give 102, so the floor of 140 applies.
    const float height = ImGui::GetMainViewport()->WorkSize.y;
    if (!std::isfinite(height)) {
        return std::nullopt;
    }
    return std::max(height - height_margin, lowest_height);
}

void close_footer(quira_kit::Host& host, bool& close) {
    // Position and free room are taken before the button is drawn, since drawing moves the cursor.
    // They describe the whole footer area, which is recorded together with the button's own
    // rectangle.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 room = ImGui::GetContentRegionAvail();
    quira_kit::Button button;
    button.text = i18n::tr_ctx(host, "Close");
    button.tone = quira_kit::ButtonTone::Primary;
    button.leading_icon = close_icon;
    button.widget_id = "settings-close";
    const quira_kit::ButtonResponse response = button.ui(host);
    record_rect_pair(host, settings_close_footer_id, response.rect,
                     quira_kit::Rect{at, ImVec2(at.x + room.x, at.y + room.y)});
    // The flag is raised but never lowered here, so the caller must start it at false.
    if (response.clicked) {
        close = true;
    }
}

} // namespace

void settings_body(PanelContext& c, bool& reset) {
    quira_kit::Host& host = c.host;
    settings_page(c, reset);
    // The page is drawn whether or not the preferences have loaded; the three notices below are
    // independent of each other and can appear together.
    if (!c.input.preferences_loaded) {
        row(host, "settings-loading", [&](quira_kit::RowLayout& loading) {
            loading.item([&] { spinner(host); });
            loading.item([&] {
                plain_label(host, i18n::tr_ctx(host, "Loading preferences…"), "settings-loading");
            });
        });
    }
    // The message is used as a translation key, then wrapped, as its length is not known here.
    if (c.input.preferences_message) {
        coloured_label(host, i18n::tr_ctx(host, *c.input.preferences_message),
                       quira_kit::Theme::current(host).warning, LabelWrap::Wrap,
                       "settings-preferences-message");
    }
    if (c.input.preferences_need_reset) {
        small_label(host,
                    i18n::tr_ctx(host, "Saved settings will be preserved until you reset them."),
                    "settings-saved-note");
    }
}

void settings_dialog(PanelContext& c) {
    if (!c.workspace.settings_open) {
        return;
    }
    quira_kit::Host& host = c.host;
    const std::string_view title = i18n::tr_ctx(host, "Settings");
    quira_kit::Modal modal;
    modal.id = dialog_id;
    modal.title = title;
    modal.subtitle = i18n::tr_ctx(host, "Settings are stored separately from the project.");
    modal.close_label = i18n::tr_ctx(host, "Close");
    modal.max_width = dialog_width;
    modal.max_height = dialog_max_height();
    modal.icon = badge_icon;
    modal.tone = 0;
    // A click outside the sheet leaves it open; Escape still closes it.
    modal.close_on_scrim = false;
    modal.close_on_escape = true;
    // Both callbacks capture these by reference, so they must outlive the show call and are read
    // only after it.
    bool reset = false;
    bool close = false;
    const quira_kit::ModalResult result = modal.show(
        host, [&](quira_kit::Host&) { settings_body(c, reset); },
        [&](quira_kit::Host& h) { close_footer(h, close); });
    record_rect(host, settings_dialog_rect_id, result.rect);
    quira_kit::WidgetInfo widget;
    // The registry entry uses the modal's own id, so the two stay in step through dialog_id.
    widget.id = std::string(dialog_id);
    widget.kind = quira_kit::WidgetKind::Window;
    widget.label = std::string(title);
    widget.rect = result.rect;
    host.widgets().add(std::move(widget));
    // The modal reports its own ways of closing in the result, while the footer button reports
    // through the local flag; either one ends the dialog.
    if (result.closed || close) {
        c.workspace.settings_open = false;
    }
    if (reset) {
        state::queue_action(c.actions, state::action::ResetPreferences{});
    }
}

} // namespace lutmora::views
