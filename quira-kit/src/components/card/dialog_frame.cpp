// The dialog frame's title column and the modal widget's header band.
#include <quira_kit/components/card/dialog_frame.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>

namespace quira_kit {
namespace {

// Draws the header band of a modal: an optional badge, a title column and an optional close button
// on one row. DialogFrame::show passes its layout to band, which paints the fill behind it. The
// title is laid out first because its wrapped height sets the row height, and the badge and close
// button are then centred on that row. A click on the close button is reported through the
// caller's flag.
constexpr float badge_side = 34.0f;
constexpr float badge_radius = 8.0f;
constexpr float badge_icon_side = 16.5f;
constexpr float badge_gap = 8.0f;
constexpr float close_side = 28.0f;
constexpr std::string_view header_owner = "modal-header";

void paint_badge(Host& host, const Theme& theme, const Rect& rect, std::uint8_t tone,
                 IconKind icon) {
    // Registers the badge's area without an id, so it takes no input, and skips painting when it
    // is clipped. This does not move the cursor or reserve space; the caller does that.
    if (!ImGui::ItemAdd(ImRect(rect.min, rect.max), 0)) {
        return;
    }
    const BadgeColours colours = badge_colours(theme, tone);
    const Painter painter = area_painter(host, "modal-badge");
    painter.fill_rect(rect, CornerRadii::all(badge_radius), colours.fill);
    painter.stroke_rect(rect, CornerRadii::all(badge_radius), 1.0f, colours.outline,
                        StrokeAlign::Inside);
    const ImVec2 c = rect.centre();
    const float h = badge_icon_side / 2.0f;
    Icon::paint(icon, painter, Rect{ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h)},
                colours.icon);
}

} // namespace

// Title and subtitle stacked 2 apart. The surrounding group makes them one item, so the caller can
// read their joint size straight after the call, as DialogFrame::show does for its row height.
void dialog_title_column(Host& host, std::string_view title,
                         std::optional<std::string_view> subtitle, float width, Color title_colour,
                         Color secondary_colour, std::string_view owner) {
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 2.0f));
    const float column = std::max(width, 1.0f);
    wrapped_text(host, title, dialog_title_size, title_colour, column, owner);
    if (subtitle) {
        wrapped_text(host, *subtitle, dialog_subtitle_size, secondary_colour, column, owner);
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

// Tones 1 to 4 tint the surface and the border with one theme colour and use it unmixed for the
// icon. Any other tone gets neutral colours and returns early, so colour is set whenever the last
// return is reached.
BadgeColours badge_colours(const Theme& theme, std::uint8_t tone) noexcept {
    const bool dark = theme.dark;
    Color colour;
    switch (tone) {
    case 1:
        colour = theme.accent_text;
        break;
    case 2:
        colour = theme.success;
        break;
    case 3:
        colour = theme.warning;
        break;
    case 4:
        colour = theme.danger;
        break;
    default:
        return BadgeColours{dark ? mix_color(theme.surface, theme.raised, 0.55f) : theme.surface,
                            theme.border, theme.text_muted};
    }
    return BadgeColours{mix_color(theme.surface, colour, dark ? 0.15f : 0.09f),
                        mix_color(theme.border, colour, dark ? 0.34f : 0.24f), colour};
}

// width is the full width of the band, padding included. closed is set to true on a click and
// otherwise left alone, so the caller has to initialise it.
Rect DialogFrame::show(Host& host, const Theme& theme, bool& closed, float width) const {
    BandStyle style;
    style.width = width;
    style.left = 20.0f;
    style.right = 16.0f;
    style.top = 15.0f;
    style.bottom = 13.0f;
    style.fill = theme.dark ? mix_color(theme.raised, theme.surface, 0.24f) : theme.raised;
    style.radii = CornerRadii{12.0f, 12.0f, 0.0f, 0.0f};
    style.owner = header_owner;
    return band(host, style, [&] {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const bool badge = tone != no_badge_tone;
        // The 36 is the left and right padding set above, 20 + 16, so inner equals the width band
        // gives the content until the floor of 40 applies.
        const float inner = std::max(width - 36.0f, 40.0f);
        // What the close button and the badge leave for the title. For a width of 400 and a
        // spacing of 8, inner is 364, the button takes 28 + 2 + 8 = 38 and the badge 16 + 34 + 8 +
        // 2 = 60, leaving 266. The title then starts at 58 and the button at 58 + 266 + 8 = 332.
        const float title_width =
            std::max(inner - (show_close_button ? close_side + 2.0f + spacing : 0.0f) -
                         (badge ? 2.0f * spacing + badge_side + badge_gap + 2.0f : 0.0f),
                     32.0f);
        const ImVec2 top = window->DC.CursorPos;
        const float title_x = top.x + (badge ? badge_side + spacing + badge_gap + spacing : 0.0f);

        ImGui::BeginGroup();
        ImGui::SetCursorScreenPos(ImVec2(title_x, top.y));
        // An empty subtitle is passed as absent, since wrapped_text gives even empty text the
        // height of one line.
        dialog_title_column(host, title, subtitle.empty() ? std::nullopt : std::optional(subtitle),
                            title_width, theme.text, theme.text_muted, header_owner);
        // The size read here is that of the title column's group, so no item may come between the
        // two. A column 36 high puts the 34 high badge 1 down and the close button 4 down.
        const float row = std::max({ImGui::GetItemRectSize().y, badge ? badge_side : 0.0f,
                                    show_close_button ? close_side : 0.0f});
        if (badge) {
            const float y = top.y + std::round((row - badge_side) / 2.0f);
            paint_badge(host, theme,
                        Rect::from_size(ImVec2(top.x, y), ImVec2(badge_side, badge_side)), tone,
                        icon);
        }
        if (show_close_button) {
            ImGui::SetCursorScreenPos(ImVec2(title_x + title_width + spacing,
                                             top.y + std::round((row - close_side) / 2.0f)));
            IconButton close;
            close.tooltip = close_label;
            close.icon = IconKind::Close;
            close.tone = ButtonTone::Ghost;
            close.size = 2;
            close.widget_id = "modal-close";
            if (close.ui(host).clicked) {
                closed = true;
            }
        }
        // Stretches the group over the full inner width and row height. The badge reserves no
        // space itself, so with a one-line title the band could otherwise end above the badge's
        // bottom.
        window->DC.CursorMaxPos =
            ImMax(window->DC.CursorMaxPos, ImVec2(top.x + inner, top.y + row));
        ImGui::EndGroup();
    });
}

} // namespace quira_kit
