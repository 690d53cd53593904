// The title column of a dialog's frame: the title over an optional
// subtitle in a column of fixed width.
#pragma once

#include <quira_kit/host/color.hpp>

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

} // namespace quira_kit
