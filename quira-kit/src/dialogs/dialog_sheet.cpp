// The dialog sheet in its modal area, and its inner layout.
#include <quira_kit/dialogs/surface.hpp>

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/components/button.hpp>
#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/components/modal/chrome.hpp>
#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/dialogs/motion.hpp>
#include <quira_kit/host/host.hpp>

#include <SDL_keycode.h>
#include <imgui_internal.h>

namespace quira_kit {
namespace {

// Runs one frame of a modal dialog sheet and returns its rect, the body's flags and whether it was
// closed. DialogSheet::show works out the limits, the entrance and the shake, opens the modal area
// and calls sheet_inner_layout, which paints the backdrop and surface and has sheet_bands stack
// header, body and footer. The footer's height reaches the body limit through host.memory(): it is
// read before the layout and again afterwards. Close buttons set `closed` by reference on the way;
// Escape and scrim clicks are tested last, when the sheet's rect is known.
constexpr auto sheet_radius = static_cast<std::uint8_t>(dialog_sheet_radius);
constexpr std::string_view sizing_reason =
    "measure quira_kit::dialogs sheet before presenting workspace";

// Shared by sheet_bands and show, so the body limit worked out in show uses the margin that was
// laid out.
float footer_gap(bool footer) {
    return footer ? 16.0f : 20.0f;
}

} // namespace

SheetLayout sheet_bands(Host& host, const DialogSheet& sheet, const Theme& theme, float sheet_width,
                        float max_height, float footer_height, bool& closed,
                        const DialogSheet::Body& body, const DialogSheet::Footer& footer) {
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    // The bands must touch, so the vertical spacing is 0 here. The spacing read beforehand goes to
    // the body and footer bands, which push it again around their content.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0.0f));
    SheetLayout layout;
    const HeaderBand header = dialog_header_band(host, sheet.header, theme, sheet.show_close_button,
                                                 sheet.close_label, closed, sheet_width);
    layout.header_height = header.height;
    const float content_width = dialog_content_width(sheet_width);
    const bool has_footer = static_cast<bool>(footer);
    const float below = footer_gap(has_footer);
    const Id sheet_id = Id::of(sheet.id);
    const BodyBand band_result = dialog_body_band(
        host, sheet_id, body, content_width, header.body_top, below,
        dialog_body_limit(max_height, header.height, header.body_top, below, footer_height),
        spacing);
    layout.flags = band_result.flags;
    layout.body = band_result.scroll;
    if (has_footer) {
        // Must be the same id that show reads, or the footer's stored height would not reach the
        // body limit.
        const Id height_id = entry_id(KitEntry::FooterHeight, sheet_id);
        dialog_footer_band(host, height_id, theme, footer, sheet_width, content_width, spacing,
                           host.memory().get<float>(height_id));
    }
    ImGui::PopStyleVar();
    return layout;
}

SheetLayout sheet_inner_layout(Host& host, const DialogSheet& sheet, const Theme& theme,
                               const EntranceTimeline& timeline, bool sizing_pass,
                               float sheet_width, float max_height, float footer_height,
                               bool& closed, const DialogSheet::Body& body,
                               const DialogSheet::Footer& footer) {
    // An instant sheet has no fade to hide its sizing pass, so the host is asked to discard it.
    if (sheet.instant && sizing_pass) {
        host.request_discard(sizing_reason);
    }
    paint_dialog_backdrop(host, theme, timeline.scrim);

    SheetLayout layout;
    const SheetSurface surface{sheet_width,   sheet_radius,   timeline.sheet,
                               timeline.lift, "dialog-sheet", "dialog-shadow"};
    const Rect rect = sheet_surface(host, theme, surface, [&] {
        layout = sheet_bands(host, sheet, theme, sheet_width, max_height, footer_height, closed,
                             body, footer);
    });
    // Set after the call, since the lambda assigns the whole layout.
    layout.rect = rect;

    // With a header, header_row draws the close button; this corner one is for sheets without a
    // header.
    if (!sheet.header && sheet.show_close_button) {
        corner_button_slot(host, rect,
                           [&] { closed |= dialog_close_button(host, true, sheet.close_label); });
    }
    return layout;
}

DialogSheetResult DialogSheet::show(Host& host, const Body& body, const Footer& footer) const {
    const Theme theme = Theme::current(host);
    const Id sheet_id = Id::of(id);
    const ImVec2 limits = dialog_sheet_limits(dialog_sheet_available(window_content_rect(host)),
                                              max_width, max_height);
    const EntranceTimeline timeline = entrance_timeline(host, sheet_id, instant);
    const float shake = shakes ? dialog_shake_offset(host, sheet_id) : 0.0f;
    const bool has_footer = static_cast<bool>(footer);
    const Id footer_id = entry_id(KitEntry::FooterHeight, sheet_id);
    // Until a footer height has been stored the default stands in for it; without a footer the
    // share is 0.
    const float footer_height =
        has_footer ? host.memory().get<float>(footer_id).value_or(dialog_default_footer_height)
                   : 0.0f;

    DialogSheetResult result;
    std::optional<ModalArea> area = ModalArea::begin(host, entry_id(KitEntry::DialogArea, sheet_id),
                                                     limits.x, ImVec2(shake, timeline.rise));
    if (!area) {
        return result;
    }
    const SheetLayout layout =
        sheet_inner_layout(host, *this, theme, timeline, area->sizing_pass(), limits.x, limits.y,
                           footer_height, result.closed, body, footer);

    const float next_footer =
        has_footer ? host.memory().get<float>(footer_id).value_or(dialog_default_footer_height)
                   : 0.0f;
    const float top = header ? 14.0f : 22.0f;
    // The footer may have been measured anew during this layout, so the body height is worked out
    // again for the next size. If the footer grows by 8 and scroll_height goes from 300 to 292, a
    // 500 high sheet ends the area at 492.
    const float next_body = scroll_height(layout.body.content_height,
                                          dialog_body_limit(limits.y, layout.header_height, top,
                                                            footer_gap(has_footer), next_footer));
    area->end(host,
              ImVec2(layout.rect.width(), layout.rect.height() - layout.body.height + next_body));

    register_modal_sheet(host, id, header ? header->title : std::string_view(), layout.rect,
                         sheet_id);
    result.rect = layout.rect;
    result.flags = layout.flags;
    // A sheet under another modal or with a popup open must not react. The tests below are ordered
    // so that Escape is taken from the input only when this sheet will use it.
    const bool listening = area->is_top() && !area->popup_open();
    if (listening && close_on_escape &&
        host.input().take_pressed(KeyMatch::plain(SDLK_ESCAPE)) > 0) {
        result.closed = true;
    }
    if (listening && close_on_scrim && dialog_scrim_clicked(host, area->backdrop(), layout.rect)) {
        result.closed = true;
    }
    return result;
}

} // namespace quira_kit
