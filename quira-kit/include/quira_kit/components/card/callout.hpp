// The callout: a tinted box that tells the user something in a tone
// (neutral, info, success, warning, error), with an icon, a title, an
// optional message, an optional action button and an optional dismiss
// button. From the width it gets it decides whether the icon has a column
// of its own and whether the action fits on the text's line or goes below.
#pragma once

#include <quira_kit/components/button.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quira_kit {

// The callout's horizontal budget for one body width.
struct CalloutMetrics {
    float width = 0.0f;
    float gap = 10.0f;
    float icon = 20.0f;
    float dismiss = 0.0f; // 30 when dismissible
    float action = 0.0f;  // the action button's width; 0 without an action
    bool action_inline = true;
    bool icon_column = true;
};

struct Callout {
    std::optional<std::string_view> action; // the action button's label
    std::optional<std::string_view> tooltip;
    std::string_view title;
    std::optional<std::string_view> message;
    std::uint64_t id_salt = 0;
    IconKind icon = IconKind::NoIcon; // NoIcon: the tone's own
    std::uint8_t tone = 0;            // 0 neutral, 1 info, 2 success, 3 warning, 4 error
    bool dismissible = false;
    bool badge = false;             // a soft circle behind the icon
    std::string_view dismiss_label; // the dismiss button's name; empty: "Close"
    // The widget id the registry and paint records know the box by; its
    // buttons are `<id>-action` and `<id>-dismiss`.
    std::string_view widget_id;

    struct Response {
        ButtonResponse response; // the whole box
        bool action = false;     // the action button was clicked
        bool dismissed = false;  // the dismiss button was clicked
        CalloutMetrics metrics;  // the layout this frame took
    };
    Response ui(Host& host) const;
};

// The metrics for a body `width` wide (at least 1) and an action label
// `action_label_width` wide (none: no action). With T = W - 20 - 10 -
// dismiss, the action is inline when there is none or T - (action + 10) is
// at least 170, and the icon has its column when T is at least 88.
[[nodiscard]] CalloutMetrics callout_layout(float width, std::optional<float> action_label_width,
                                            bool dismissible) noexcept;
[[nodiscard]] CalloutMetrics callout_metrics(Host& host, const Callout& callout, float width);

// The icon a callout shows: its own, or for NoIcon the tone's (Info for
// neutral and info, Check, Warning, Error).
[[nodiscard]] IconKind callout_icon(IconKind icon, std::uint8_t tone) noexcept;

struct CalloutColours {
    Color fill;
    Color stroke;
    Color tone;
    Color title;
    Color body;
};
[[nodiscard]] CalloutColours callout_colours(const Theme& theme, std::uint8_t tone) noexcept;

} // namespace quira_kit
