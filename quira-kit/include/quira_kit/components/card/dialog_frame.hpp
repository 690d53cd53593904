// The frame of a dialog's header: the title column (the title over an
// optional subtitle in a column of fixed width), and the modal widget's
// header band around it with its icon badge and close button.
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/icons/icon.hpp>
#include <quira_kit/theme/theme.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quira_kit {

class Host;

inline constexpr float dialog_title_size = 15.5f;
inline constexpr float dialog_subtitle_size = 12.0f;

// At the area's cursor: the title (15.5 px, `title_colour`), 2 pixels, the
// subtitle (12 px, `secondary_colour`), both wrapping at `width`.
void dialog_title_column(Host& host, std::string_view title,
                         std::optional<std::string_view> subtitle, float width, Color title_colour,
                         Color secondary_colour, std::string_view owner = {});

// The badge's tone: 0 neutral, 1 info, 2 success, 3 warning, 4 error; 5
// shows no badge (any other value reads as neutral).
inline constexpr std::uint8_t no_badge_tone = 5;

struct BadgeColours {
    Color fill;
    Color outline;
    Color icon;
};
[[nodiscard]] BadgeColours badge_colours(const Theme& theme, std::uint8_t tone) noexcept;

// The header band of the kit's modal widget.
struct DialogFrame {
    std::string_view title;
    std::string_view subtitle; // empty: no subtitle line
    std::string_view close_label;
    IconKind icon = IconKind::Info;
    std::uint8_t tone = no_badge_tone;
    bool show_close_button = true;

    // Draws the band at the cursor, `width` wide (the sheet's): its fill
    // (dark: raised mixed 24 % towards surface; light: raised) with the top
    // corners rounded by 12, margins 20 left, 16 right, 15 top and 13
    // bottom, and one row: the 34 × 34 badge with the icon at 16.5 px and
    // 8 px after it (unless the tone is 5), the title column, and the
    // ghost close button (28 × 28, `close_label` as its tooltip, widget id
    // "modal-close"), whose click sets `closed`. Returns the band's
    // rectangle.
    Rect show(Host& host, const Theme& theme, bool& closed, float width) const;
};

} // namespace quira_kit
