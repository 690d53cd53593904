// The five tones of the kit's small status widgets (the text badge, the
// status chip, the progress bar's fill, the callout) and the theme colour
// each stands for.
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/theme/theme.hpp>

#include <cstdint>

namespace quira_kit {

// The values are stored bytes; a callout's tone byte means the same.
enum class TextRole : std::uint8_t {
    Neutral = 0,
    Accent = 1,
    Success = 2,
    Warning = 3,
    Danger = 4
};

// A stored byte as a role; bytes above 4 read as Neutral.
[[nodiscard]] TextRole text_role_from_byte(std::uint8_t byte) noexcept;

// The colour of text, dots and icons in the role: the accent role takes the
// accent's text colour.
[[nodiscard]] Color role_text_colour(const Theme& theme, TextRole role) noexcept;
// The colour of a filled shape in the role: the accent role takes the
// accent itself.
[[nodiscard]] Color role_fill_colour(const Theme& theme, TextRole role) noexcept;

} // namespace quira_kit
