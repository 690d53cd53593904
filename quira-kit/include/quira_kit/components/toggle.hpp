// The switch bound to a caller's boolean: a 32 x 18 track whose knob slides
// to the right when on, a hover halo, a keyboard-focus ring and the label at
// its right (or, hidden, as the switch's tooltip).
#pragma once

#include <quira_kit/components/button.hpp>

#include <string_view>

namespace quira_kit {

struct Toggle {
    std::string_view label;
    bool& value; // flipped by a click
    ButtonSize size = ButtonSize::Medium;
    bool show_label = true; // false: the label is only the hover tooltip
    // The widget id the registry and paint records know it by; empty: none.
    std::string_view widget_id;

    // Shows the switch at the area's cursor. A click (pointer or keyboard)
    // flips `value` before the switch is drawn and marks the response
    // changed.
    ButtonResponse ui(Host& host) const;
};

// The switch's width for a label of `label_width`: the track and its margin
// alone (38) when the label is empty or hidden, else the label + 49.
[[nodiscard]] float toggle_width(bool label_shown, float label_width) noexcept;

inline constexpr float toggle_checked_s = 0.16f;
inline constexpr float toggle_hover_s = 0.1f;

} // namespace quira_kit
