// The dialogs' timelines, the sheet's size rules, backdrop and click-away,
// and its three bands.
#include <quira_kit/dialogs/surface.hpp>

#include <quira_kit/animation/dialog_memory.hpp>
#include <quira_kit/animation/entrance.hpp>
#include <quira_kit/animation/hover.hpp>
#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/animation/transition.hpp>
#include <quira_kit/components/button.hpp>
#include <quira_kit/components/card/dialog_frame.hpp>
#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/components/product_tile.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace quira_kit {
namespace {

// Provides the parts the dialog sheet is assembled from. entrance_timeline turns the time since
// opening into scrim, sheet, lift and rise values. The size functions take the window's content
// rect down to a sheet limit, then to the content width and the height left for the body. The
// three bands share side margins of 22 through dialog_band; header and footer add a divider, and
// the body nests dialog_body_scroll. Body and footer push the item spacing passed to them around
// the callbacks, and header_row passes the close button's result out through `closed`.
constexpr float sheet_lift_divisor = 0.9952988f; // 1 − 8.5 e^−7.5
constexpr float available_fraction = 0.04f;
constexpr float available_inset_max = 24.0f;
constexpr float min_width = 200.0f;
constexpr float min_height = 140.0f;
constexpr float band_side = 22.0f;
constexpr float header_tile = 38.0f;
constexpr float header_gap = 12.0f;

float clamp01(float x) noexcept {
    return std::clamp(x, 0.0f, 1.0f);
}

// A band margin as the sheet takes it: −128..127, whole pixels.
float margin_of(float value) noexcept {
    // NaN is tested first because std::clamp would let it through. Truncation goes towards zero:
    // 16.7 gives 16, -3.5 gives -3 and 300 gives 127.
    return std::isnan(value) ? 0.0f : std::trunc(std::clamp(value, -128.0f, 127.0f));
}

// A dialog band `width` wide with side margins 22 (no fill: transparent).
BandStyle dialog_band(float width, float top, float bottom, Color fill, CornerRadii radii,
                      std::string_view owner) {
    BandStyle style;
    style.width = width;
    style.left = band_side;
    style.right = band_side;
    style.top = top;
    style.bottom = bottom;
    style.fill = fill;
    style.radii = radii;
    style.owner = owner;
    return style;
}

void header_row(Host& host, const SheetHeader& header, const Theme& theme, bool show_close,
                std::string_view close_label, bool& closed, float sheet_width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float row = std::max(sheet_width - header_tile, 40.0f);
    // The 50 is the 38 tile and the 12 gap, and the close button takes another 38. A 480 wide
    // sheet leaves 480 - 38 - 50 - 38 = 354 for the title, or 392 without the button.
    const float title =
        std::max(sheet_width - header_tile - 50.0f - (show_close ? header_tile : 0.0f), 60.0f);
    const ImVec2 top = window->DC.CursorPos;
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(header_gap, 0.0f));
    product_tile(host, theme, TileContent{{}, header.icon}, header.tone, header_tile);
    ImGui::SameLine();
    dialog_title_column(host, header.title,
                        header.subtitle.empty() ? std::nullopt : std::optional(header.subtitle),
                        title, theme.text, theme.text_muted, "dialog-header");
    if (show_close) {
        ImGui::SameLine();
        closed |= dialog_close_button(host, true, close_label);
    }
    ImGui::PopStyleVar();
    // Widens the group to the whole row when the title is short; y is the row's top, so the height
    // is unaffected.
    window->DC.CursorMaxPos = ImMax(window->DC.CursorMaxPos, ImVec2(top.x + row, top.y));
    ImGui::EndGroup();
}

} // namespace

EntranceTimeline entrance_timeline(Host& host, Id id, bool instant) {
    if (instant || Theme::current(host).reduced_motion) {
        return EntranceTimeline{};
    }
    const double elapsed =
        entrance_elapsed<SheetEntranceStamp>(host.memory(), entry_id(KitEntry::SheetEntrance, id),
                                             host.pass_number(), host.input_time());
    // Repaints are requested only until the entrance is over, so a sheet at rest asks for no more
    // frames here.
    if (elapsed < static_cast<double>(static_cast<float>(dialog_entrance_s))) {
        host.request_repaint();
    }
    const auto e = static_cast<float>(elapsed);
    EntranceTimeline timeline;
    timeline.instant = false;
    timeline.elapsed = e;
    // Each value has its own length: the inputs for scrim, sheet and lift reach 1 after 0.17, 0.13
    // and 0.23 s.
    timeline.scrim = ease(Easing::EaseOutCubic, e / 0.17f);
    timeline.sheet = ease(Easing::EaseOutCubic, e / 0.13f);
    const float h = clamp01(e / 0.23f);
    if (h <= 0.0f) {
        timeline.lift = 0.0f;
    } else if (h >= 1.0f) {
        timeline.lift = 1.0f;
    } else {
        // A critically damped rise. The divisor is the curve's value at x = 7.5, so it meets 1 at
        // h = 1. Halfway, x = 3.75 gives 0.888 / 0.995 = 0.892, which leaves a rise of about 1.3
        // out of 12.
        const float x = 7.5f * h;
        timeline.lift = clamp01((1.0f - (1.0f + x) * std::exp(-x)) / sheet_lift_divisor);
    }
    timeline.rise = (1.0f - timeline.lift) * 12.0f;
    return timeline;
}

float hover_timeline(Host& host, Id id, bool hovered) {
    return hover_fade(host, id, hovered);
}

Rect dialog_sheet_available(const Rect& content) noexcept {
    const auto inset = [](float side) {
        // 4% a side, up to 24: a 500 wide area loses 20 on each side, a 1000 wide one 24. A
        // negative size gives 0, and so does NaN, which the clamp would pass on.
        return std::isnan(side) ? 0.0f
                                : std::clamp(side * available_fraction, 0.0f, available_inset_max);
    };
    const float x = inset(content.width());
    const float y = inset(content.height());
    return Rect{ImVec2(content.min.x + x, content.min.y + y),
                ImVec2(content.max.x - x, content.max.y - y)};
}

ImVec2 dialog_sheet_limits(const Rect& available, float max_width,
                           std::optional<float> max_height) noexcept {
    return sheet_size_within(available, max_width, max_height, ImVec2(min_width, min_height));
}

float dialog_content_width(float sheet_width) noexcept {
    // 480 becomes 436; sheets under 104 wide get the floor of 60.
    return std::max(sheet_width - 2.0f * band_side, 60.0f);
}

float dialog_body_limit(float max_height, float header_height, float top, float bottom,
                        float footer_height) noexcept {
    // A limit of 600 with a 70 header, margins of 14 and 16 and a 52 footer leaves 444 after the
    // further 4. The floor of 40 wins over the limit, so with a very small max_height the parts
    // can add up to more than it.
    return std::max(max_height - header_height - top - bottom - footer_height - 4.0f, 40.0f);
}

void paint_dialog_backdrop(Host& host, const Theme& theme, float t) {
    paint_modal_backdrop(host, theme.dark, t);
}

bool dialog_scrim_clicked(Host& host, const Backdrop& backdrop, const Rect& sheet) {
    if (!backdrop_clicked(host, backdrop)) {
        return false;
    }
    const std::optional<ImVec2> position = host.input().pointer_position();
    // A backdrop click without a known pointer position counts as outside the sheet.
    return !position || !sheet.contains(*position);
}

HeaderBand dialog_header_band(Host& host, const std::optional<SheetHeader>& header,
                              const Theme& theme, bool show_close_button,
                              std::string_view close_label, bool& closed, float sheet_width) {
    if (!header) {
        return HeaderBand{};
    }
    const BandStyle style = dialog_band(
        sheet_width, 16.0f, 14.0f,
        theme.dark ? mix_color(theme.raised, theme.surface, 0.24f) : theme.raised,
        CornerRadii{dialog_sheet_radius, dialog_sheet_radius, 0.0f, 0.0f}, "dialog-header");
    const Rect rect = band(host, style, [&] {
        header_row(host, *header, theme, show_close_button, close_label, closed, sheet_width);
    });
    band_divider(host, sheet_width, theme.border, "dialog-header");
    // The band's rect is taken before the divider is drawn, so 1 is added for it.
    // DialogSheet::show repeats the 14 in its own body limit.
    return HeaderBand{rect.height() + 1.0f, 14.0f};
}

BodyBand dialog_body_scroll(Host& host, Id id, const DialogSheet::Body& body, float content_width,
                            float max_height, ImVec2 item_spacing) {
    BodyBand band_result;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, item_spacing);
    // Only the scroll member is assigned, so the flags written inside the lambda survive.
    band_result.scroll =
        body_scroll(host, entry_id(KitEntry::DialogBodyScroll, id), content_width, max_height, [&] {
            const WidthLimit limit(content_width);
            band_result.flags = body(host);
        });
    ImGui::PopStyleVar();
    return band_result;
}

BodyBand dialog_body_band(Host& host, Id id, const DialogSheet::Body& body, float content_width,
                          float top, float bottom, float max_height, ImVec2 item_spacing) {
    // Adding both margins back restores the sheet's width: 436 + 44 = 480.
    const BandStyle style = dialog_band(content_width + 2.0f * band_side, margin_of(top),
                                        margin_of(bottom), Color{}, CornerRadii{}, "dialog-body");
    BodyBand result;
    band(host, style, [&] {
        result = dialog_body_scroll(host, id, body, content_width, max_height, item_spacing);
    });
    return result;
}

float dialog_footer_band(Host& host, Id height_id, const Theme& theme,
                         const DialogSheet::Footer& footer, float sheet_width, float content_width,
                         ImVec2 item_spacing, std::optional<float> remembered) {
    band_divider(host, sheet_width, theme.border, "dialog-footer");
    const BandStyle style = dialog_band(
        sheet_width, 13.0f, 13.0f,
        theme.dark ? mix_color(theme.canvas, theme.surface, 0.48f) : theme.surface,
        CornerRadii{0.0f, 0.0f, dialog_sheet_radius, dialog_sheet_radius}, "dialog-footer");
    const Rect frame = band(host, style, [&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, item_spacing);
        {
            // The inner block ends the width limit before the style is popped, undoing the two in
            // reverse order.
            const WidthLimit limit(content_width);
            footer(host);
        }
        ImGui::PopStyleVar();
    });
    return remember_footer_height(host, height_id, frame, dialog_default_footer_height, remembered);
}

} // namespace quira_kit
