// The status chip.
#include <quira_kit/components/status_chip.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quira_kit {

// Draws a compact one-line chip: an optional pulsing dot, an optional icon and monospace text,
// with outline and tint taken from one role colour. The width function and the painter must agree
// on the horizontal steps: 8 of padding on each side, 13 for the dot and 16 for the icon. A text
// 40 wide with both gives 40 + 16 + 29 = 85, and a very short one stops at 28. Layout space is
// taken before the visibility test, so a clipped chip still advances the cursor.
float status_chip_width(float text_width, bool icon, bool live) noexcept {
    return std::max(text_width + (icon ? 16.0f : 0.0f) + (live ? 29.0f : 16.0f), 28.0f);
}

void status_chip(Host& host, const Theme& theme, IconKind icon, std::string_view text,
                 TextRole tone, double pulse_phase, bool live) {
    const Color colour = role_text_colour(theme, tone);
    const Color fill = mix_color(theme.surface, colour, theme.dark ? 0.15f : 0.09f);
    const Color border =
        premultiply(colour.r, colour.g, colour.b, static_cast<std::uint8_t>(theme.dark ? 62 : 46));
    const TextRun run = measure_text(host, TextFace::Monospace, 11.0f, text);
    // A kind at or past icon_kind_count means no icon and takes no width.
    const bool has_icon = static_cast<int>(icon) < icon_kind_count;
    const ImVec2 size(status_chip_width(run.extent.x, has_icon, live), 22.0f);
    const Rect rect = Rect::from_size(ImGui::GetCurrentWindow()->DC.CursorPos, size);
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(ImRect(rect.min, rect.max), 0)) {
        return;
    }
    const Painter painter = host.painter().clipped(rect);
    painter.fill_rect(rect, CornerRadii::all(5), fill);
    painter.stroke_rect(rect, CornerRadii::all(5), 1.0f, border, StrokeAlign::Inside);
    float x = rect.min.x + 8.0f;
    const float cy = rect.centre().y;
    if (live) {
        // Phase 0 gives 0, phase 0.5 gives 1 and phase 1 gives 0 again, so the pulse repeats
        // without a jump.
        const auto w =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * pulse_phase));
        // The halo's alpha runs from 38 at w = 0 to 84 at w = 1, so it never vanishes.
        const long alpha = std::lround(std::clamp((0.55f * w + 0.45f) * 84.0f, 0.0f, 255.0f));
        painter.fill_circle(
            ImVec2(x + 3.5f, cy), 3.0f + 1.4f * w,
            premultiply(colour.r, colour.g, colour.b, static_cast<std::uint8_t>(alpha)));
        painter.fill_circle(ImVec2(x + 3.5f, cy), 2.3f, colour);
        x += 13.0f;
    }
    if (has_icon) {
        Icon::paint(icon, painter, Rect::from_size(ImVec2(x, cy - 6.0f), ImVec2(12, 12)), colour);
        x += 16.0f;
    }
    painter.text(ImVec2(x, cy - run.extent.y / 2), run.font, run.size, theme.text, text);
}

} // namespace quira_kit
