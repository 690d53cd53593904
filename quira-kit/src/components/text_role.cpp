// Role colours, one table for every widget that speaks in tones.
#include <quira_kit/components/text_role.hpp>

namespace quira_kit {

// Turns a byte into a role and a role into a theme colour. A byte past Danger becomes Neutral, so
// the cast yields only listed roles. Accent alone has a fill that differs from its text colour.
TextRole text_role_from_byte(std::uint8_t byte) noexcept {
    return byte <= static_cast<std::uint8_t>(TextRole::Danger) ? static_cast<TextRole>(byte)
                                                               : TextRole::Neutral;
}

Color role_text_colour(const Theme& theme, TextRole role) noexcept {
    switch (role) {
    case TextRole::Neutral:
        return theme.text_muted;
    case TextRole::Accent:
        return theme.accent_text;
    case TextRole::Success:
        return theme.success;
    case TextRole::Warning:
        return theme.warning;
    case TextRole::Danger:
        return theme.danger;
    }
    // Reached only by a value outside the enumerators, which is treated as Neutral.
    return theme.text_muted;
}

Color role_fill_colour(const Theme& theme, TextRole role) noexcept {
    return role == TextRole::Accent ? theme.accent : role_text_colour(theme, role);
}

} // namespace quira_kit
