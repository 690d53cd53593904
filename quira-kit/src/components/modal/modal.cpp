// The kit's modal dialog and its footer band.
#include <quira_kit/components/modal/modal.hpp>

#include <quira_kit/animation/dialog_memory.hpp>
#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/components/card/dialog_frame.hpp>
#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/components/modal/area.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <SDL_keycode.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace quira_kit {
namespace {

// Shows a dialog for one frame: it limits the sheet to the window, begins the modal area, paints
// the backdrop, lays out header, scrolling body and optional footer, and then listens for Escape
// and clicks on the scrim. Heights must be known before their content runs, so the body's content
// height and the footer's height are remembered in the host's memory from one frame to the next.
// Closing is only reported in the result; nothing here closes the popup itself.
constexpr float inner_margin = 20.0f;
constexpr float body_top = 16.0f;
constexpr float body_bottom_with_footer = 14.0f;
constexpr float body_bottom_alone = 20.0f;
constexpr float body_slack = 3.0f;
constexpr float footer_margin_y = 12.0f;
constexpr float footer_min_region = 28.0f;
constexpr auto sheet_radius = static_cast<std::uint8_t>(modal_sheet_radius);
constexpr std::string_view startup_reason =
    "measure startup dialog before presenting the workspace";

struct SheetColours {
    Color divider;
    Color footer;
};

SheetColours sheet_colours(const Theme& theme) {
    if (theme.dark) {
        return SheetColours{mix_color(theme.border, theme.raised, 0.3f),
                            mix_color(theme.canvas, theme.surface, 0.48f)};
    }
    return SheetColours{theme.border, theme.surface};
}

// The body's margins above and below the scroll area.
float body_margins(bool footer) {
    return body_top + (footer ? body_bottom_with_footer : body_bottom_alone);
}

// The scroll area's limit for a body height BH.
float body_limit(float body_height) {
    // Stops at 0 when header and footer use up the sheet; scroll_height then still leaves the body
    // 1 pixel.
    return std::max(body_height - body_slack, 0.0f);
}

} // namespace

ImVec2 modal_sheet_limits(const Rect& area, float max_width,
                          std::optional<float> max_height) noexcept {
    return sheet_size_within(area, max_width, max_height,
                             ImVec2(modal_min_width, modal_min_height));
}

float modal_inner_width(float sheet_width) noexcept {
    // Takes the 20 pixel margin off both sides, so 480 leaves 440; below 80 the result stays at
    // 40.
    return std::max(sheet_width - 2.0f * inner_margin, 40.0f);
}

ModalResult Modal::show(Host& host, const Content& body, const Content& footer) const {
    const Theme theme = Theme::current(host);
    const Id sheet_id = Id::of(id);
    const ImVec2 limits = modal_sheet_limits(modal_area_rect(host), max_width, max_height);
    const float sheet_width = limits.x;
    const float sheet_height = limits.y;
    const float inner_width = modal_inner_width(sheet_width);
    // An empty callable means a sheet without a footer: no height is looked up, none is reserved
    // and the body gets the larger bottom margin.
    const bool has_footer = static_cast<bool>(footer);
    const Id footer_id = entry_id(KitEntry::ModalFooterHeight, sheet_id);
    const std::optional<float> remembered =
        has_footer ? host.memory().get<float>(footer_id) : std::nullopt;
    const float footer_height =
        has_footer ? remembered.value_or(modal_default_footer_height) : 0.0f;
    // Worked out before the area begins, because the rise is part of where the sheet is placed.
    const ModalMotion motion = ModalChrome::enter(host, sheet_id, startup);

    ModalResult result;
    std::optional<ModalArea> area = ModalArea::begin(host, entry_id(KitEntry::DialogArea, sheet_id),
                                                     sheet_width, ImVec2(0.0f, motion.rise));
    // The area can be refused, for example while another modal holds its level. Nothing was begun
    // then, so returning without end is correct.
    if (!area) {
        return result;
    }
    // The first pass only measures, and at startup it is discarded rather than presented.
    if (startup && area->sizing_pass()) {
        host.request_discard(startup_reason);
    }
    paint_modal_backdrop(host, theme.dark, motion.scrim);

    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    const SheetColours colours = sheet_colours(theme);
    // With no vertical spacing the header, dividers, body and footer touch. The body and the
    // footer push the original spacing back for their own content.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0.0f));
    float header_height = 0.0f;
    ScrollLayout scroll;
    const SheetSurface surface{sheet_width, sheet_radius,  motion.sheet,
                               motion.lift, "modal-sheet", "modal-shadow"};
    const Rect rect = sheet_surface(host, theme, surface, [&] {
        DialogFrame header;
        header.title = title;
        header.subtitle = subtitle;
        header.close_label = close_label;
        header.icon = icon;
        header.tone = tone;
        header.show_close_button = show_close_button;
        header_height = header.show(host, theme, result.closed, sheet_width).height();
        // For a sheet of 600 with a header of 60, a footer of 52 and margins of 16 + 14, the body
        // gets 458, and body_limit makes that 455 for the scroll area.
        const float body_height =
            sheet_height - header_height - body_margins(has_footer) - footer_height;
        band_divider(host, sheet_width, colours.divider, "modal-sheet");
        BandStyle body_band;
        body_band.width = sheet_width;
        body_band.left = inner_margin;
        body_band.right = inner_margin;
        body_band.top = body_top;
        body_band.bottom = has_footer ? body_bottom_with_footer : body_bottom_alone;
        body_band.owner = "modal-body";
        band(host, body_band, [&] {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
            scroll = body_scroll(host, entry_id(KitEntry::ModalBody, sheet_id), inner_width,
                                 body_limit(body_height), [&] { body(host); });
            ImGui::PopStyleVar();
        });
        if (has_footer) {
            ModalPaint::show(host, footer_id, colours.footer, colours.divider, footer, sheet_width,
                             inner_width, spacing, remembered);
        }
    });
    ImGui::PopStyleVar();
    register_modal_sheet(host, id, title, rect, sheet_id);

    // The next frame lays the body out from this frame's content and the
    // footer height now remembered.
    const float next_footer =
        has_footer ? host.memory().get<float>(footer_id).value_or(modal_default_footer_height)
                   : 0.0f;
    const float next_body =
        scroll_height(scroll.content_height, body_limit(sheet_height - header_height -
                                                        body_margins(has_footer) - next_footer));
    // Replaces this frame's scroll height with the next one in the sheet's height: a sheet of 300
    // with a scroll area of 100 that will need 180 is stored as 380. The next frame is then
    // centred for the size it will have, not the one it had.
    area->end(host, ImVec2(rect.width(), rect.height() - scroll.height + next_body));

    result.rect = rect;
    // Read after end, which updates whether this modal is still on top once its body has run. A
    // modal shown from the body, or an open popup, therefore gets Escape and clicks before this
    // one does.
    const bool listening = area->is_top() && !area->popup_open();
    if (listening && close_on_escape) {
        // Shift or Alt may be held; Ctrl or Super make it another shortcut.
        const KeyMatch escape =
            KeyMatch::plain(SDLK_ESCAPE).allowing(Modifiers::shift() | Modifiers::alt());
        if (host.input().take_pressed(escape) > 0) {
            result.closed = true;
        }
    }
    // The scrim is consulted only while listening, so a press made under another modal or an open
    // popup does not arm it.
    if (listening && close_on_scrim && Scrim::show(host, sheet_id, area->backdrop(), rect)) {
        result.closed = true;
    }
    return result;
}

float ModalPaint::show(Host& host, Id height_id, Color fill, Color divider,
                       const Modal::Content& footer, float sheet_width, float inner_width,
                       ImVec2 item_spacing, std::optional<float> remembered) {
    band_divider(host, sheet_width, divider, "modal-footer");
    BandStyle style;
    style.width = sheet_width;
    style.left = inner_margin;
    style.right = inner_margin;
    style.top = footer_margin_y;
    style.bottom = footer_margin_y;
    style.fill = fill;
    // Rounded like the sheet at its lower corners, so the footer's fill does not stick out past
    // them.
    style.radii = CornerRadii{0.0f, 0.0f, modal_sheet_radius, modal_sheet_radius};
    style.owner = "modal-footer";
    // The region is at least 28 high, or as high as the style's interactive controls if they are
    // taller. With the 12 pixel margins above and below, 28 comes to 52.
    const float min_height =
        std::max(footer_min_region, current_style(host)->spacing.interact_size.y);
    const Rect frame = band(host, style, [&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, item_spacing);
        region(inner_width, min_height, [&] { footer(host); });
        ImGui::PopStyleVar();
    });
    // Passes on the height this frame was laid out with, so that a footer that grew or shrank is
    // noticed and the sheet is laid out again.
    return remember_footer_height(host, height_id, frame, modal_default_footer_height, remembered);
}

} // namespace quira_kit
