// The text badge: a small pill tinted with its role's colour, for version
// and state labels.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/text_role.hpp>

#include <string_view>

namespace quira_kit {

struct Text {
    std::string_view text;
    TextRole role = TextRole::Neutral;
    std::string_view widget_id;

    // Allocates `size` at the area's cursor, no click sense.
    ButtonResponse ui(Host& host) const;
    // The text's size + 14 x 6.
    [[nodiscard]] ImVec2 size(Host& host) const;
};

inline constexpr float text_badge_size = 11.0f;

} // namespace quira_kit
