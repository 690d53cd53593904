// The progress bar: an optional header line (a title at the left, a value
// or the percentage at the right) over a rounded track with a determinate
// fill that glides to its fraction, or an indeterminate segment sweeping
// across; a soft halo around the fill and, while a determinate fill is
// still catching up, a moving sheen.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/text_role.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/i18n/language.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quira_kit {

struct ProgressBar {
    std::optional<std::string_view> label;  // header text at the left
    std::optional<std::string_view> detail; // header text at the right; replaces the percentage
    std::uint64_t id_salt = 0;              // combined with the area's id
    float fraction = 0.0f;                  // 0..1, clamped when painted
    float height = 8.0f;
    TextRole tone = TextRole::Accent;
    bool indeterminate = false;
    bool show_percent = false;
    std::string_view widget_id;

    // The response is that of the group holding header and bar.
    ButtonResponse ui(Host& host) const;
};

// What the drawing of one bar reads, once a frame.
struct ProgressDrawing {
    float target = 0.0f;
    float displayed = 0.0f; // the fill's transition toward `target`
    bool indeterminate = false;
    std::optional<std::string_view> title;
    std::optional<std::string_view> value_text;
    bool show_percentage = false;
    float height = 8.0f;
    Color track_a;
    Color track_b;
    Color fill;
    Color title_colour;
    Color value_colour;
    bool reduced_motion = false;
    bool dark = false;
    Id id = Id::of("quira-progress");
    std::string_view widget_id;
};

// Draws the header and the bar at the area's cursor, in a group.
ButtonResponse draw_progress(Host& host, const ProgressDrawing& drawing);

// round(target x 100) and "%" in `language`: after a no-break space in
// German, French, Spanish and Russian, directly otherwise. Negative and
// not-a-number targets give 0; beyond the 32-bit range its maximum.
[[nodiscard]] std::string percent_text(float target, Language language);

inline constexpr float progress_fill_s = 0.14f;
inline constexpr double progress_sweep_s = 1.2;
inline constexpr double progress_sheen_s = 1.35;

} // namespace quira_kit
