// Selectable values: a selectable label that stands for one value of a
// choice the view keeps, highlighted while the field holds that value.
// Clicking it sets the field and reports a change; clicking the value the
// field already holds changes nothing. Each choice type says when two of
// its values are the same choice (`same_choice`).
#pragma once

#include "records/workspace_state.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora::views {

// A string of the workbench as its choice list offers it: muted, open,
// fretted (at `fret`) or left free.
enum class StringChoiceKind : std::uint8_t { Muted = 0, Open = 1, Fret = 2, Free = 3 };
struct StringChoice {
    StringChoiceKind kind = StringChoiceKind::Free;
    std::uint8_t fret = 0; // counts for `Fret` only
};

// Bytes, 32-bit numbers, optional rates and optional device names (both
// absent, or both present and equal) compare as values.
template <typename T>
[[nodiscard]] bool same_choice(const T& a, const T& b) {
    return a == b;
}
// The same kind, and for a fretted string the same fret.
[[nodiscard]] bool same_choice(const StringChoice& a, const StringChoice& b) noexcept;
// The same kind, and for one step the same step.
[[nodiscard]] bool same_choice(const PlayTarget& a, const PlayTarget& b) noexcept;

// The selectable label itself: `selected` highlights it; true when clicked.
// Registered under `widget_id`, else its label.
quira_kit::ButtonResponse selectable_label(quira_kit::Host& host, bool selected,
                                           std::string_view label, std::string_view widget_id = {});

// A selectable label (already translated) for `value` of `field`.
template <typename T>
quira_kit::ButtonResponse selectable_value(quira_kit::Host& host, T& field, const T& value,
                                           std::string_view label,
                                           std::string_view widget_id = {}) {
    const bool selected = same_choice(field, value);
    quira_kit::ButtonResponse response = selectable_label(host, selected, label, widget_id);
    if (response.clicked && !selected) {
        field = value;
        response.changed = true;
    }
    return response;
}

} // namespace lutmora::views
