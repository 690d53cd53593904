// The card: a framed panel with an optional header (icon, title, subtitle)
// over a body the caller draws, optionally one clickable, hoverable,
// focusable widget; and the colours and decoration every card surface
// paints (the settings cards draw theirs through the same two functions).
#pragma once

#include <quira_kit/components/button.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quira_kit {

struct CardColours {
    Color fill;
    Color border;
};

struct CardMargins {
    float x = 0.0f; // left and right
    float y = 0.0f; // top and bottom
};

struct Card {
    std::optional<float> width;      // fixed outer width
    std::optional<float> min_height; // minimum outer height
    std::optional<Color> outline_colour;
    std::uint64_t id_salt = 0; // 0: the id comes from the title
    std::optional<std::string_view> title;
    std::optional<std::string_view> subtitle;
    bool elevated = false; // raised, with a drop shadow
    bool bordered = false; // the border also at rest
    bool interactive = false;
    bool selected = false;
    std::uint8_t inset = 0; // 0..2: the inner margins' size
    IconKind icon = IconKind::NoIcon;
    std::uint8_t corner_radius = 10;
    // The widget id the registry and paint records know it by; empty: none.
    std::string_view widget_id;

    using Body = std::function<void(Host&)>;

    // Draws the card at the area's cursor; the body draws into the content
    // area (its available width is the content width). `header_value` only
    // counts towards whether the header has content; `header_flag` set puts
    // a rule under the header. The response is the whole card's for an
    // interactive card (clicked by pointer, Enter or Space), the frame's
    // otherwise.
    ButtonResponse show(Host& host, std::uint64_t header_value, std::uint8_t header_flag,
                        const Body& body) const;

    // Fill and border of a card surface. Selected: an accent tint and
    // border. Hovered (`hover` > 0): towards the raised colour with an
    // accent-tinted border. Unless `keep_border` (or selected) the border
    // fades with the hover and is absent at rest.
    [[nodiscard]] static CardColours colors(const Theme& theme, bool raised, bool keep_border,
                                            bool selected, float hover) noexcept;
    // The decoration over a card whose fill is drawn: the top highlight
    // (dark themes, or when forced), an accent halo, and a border in
    // `border` toned down.
    static void paint_frame(const Painter& painter, const Rect& rect, float radius,
                            const Theme& theme, bool force_highlight, bool halo,
                            std::optional<Color> border);
};

// Inner margins by inset (0..2, larger values as 2) and control density.
[[nodiscard]] CardMargins card_margins(std::uint8_t inset, bool comfortable) noexcept;

// The header row of a card: the icon, then the title over the subtitle.
void card_header(Host& host, const Theme& theme, IconKind icon,
                 std::optional<std::string_view> title, std::optional<std::string_view> subtitle,
                 std::uint8_t header_flag, std::string_view owner);

} // namespace quira_kit
