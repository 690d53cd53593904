// The copy confirmation, its flash and the sheet's shake.
#include <quira_kit/dialogs/motion.hpp>

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>
#include <quira_kit/theme/theme.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quira_kit {
namespace {

// Computes the copy button's confirmation and flash and the sheet's shake from start times held in
// host.memory(). start_copy_feedback stores a button's time; copy_feedback_active and
// copy_flash_progress read it through since_copy, and paint_copy_flash draws the progress it is
// given. dialog_shake_offset reads a separate entry for its sheet. Each running effect asks the
// host for the repaint it needs. Times come from now_of, which turns a non-finite input time into
// 0, so a computed difference can be negative.
double now_of(const Host& host) {
    const double time = host.input_time();
    return std::isfinite(time) ? time : 0.0;
}

// Seconds since the button's copy, when one is recorded.
std::optional<double> since_copy(Host& host, Id button) {
    const std::optional<double> copied =
        host.memory().get<double>(entry_id(KitEntry::CopyTime, button));
    if (!copied) {
        return std::nullopt;
    }
    return now_of(host) - *copied;
}

} // namespace

void start_copy_feedback(Host& host, Id button) {
    host.memory().store(entry_id(KitEntry::CopyTime, button), now_of(host));
    host.request_repaint();
}

bool copy_feedback_active(Host& host, Id button) {
    const std::optional<double> elapsed = since_copy(host, button);
    // The end is exclusive, and negating the range test also rejects a NaN, which fails both
    // comparisons.
    if (!elapsed || !(*elapsed >= 0.0 && *elapsed < copied_duration_s)) {
        return false;
    }
    // Nothing moves until the label returns: one frame when it does.
    host.request_repaint_after(copied_duration_s - *elapsed);
    return true;
}

std::optional<float> copy_flash_progress(Host& host, Id button) {
    // Reduced motion drops the flash only; copy_feedback_active does not test for it.
    if (Theme::current(host).reduced_motion) {
        return std::nullopt;
    }
    const std::optional<double> elapsed = since_copy(host, button);
    if (!elapsed || !(*elapsed >= 0.0 && *elapsed < copy_flash_duration_s)) {
        return std::nullopt;
    }
    host.request_repaint();
    return static_cast<float>(*elapsed / copy_flash_duration_s);
}

void paint_copy_flash(const Painter& painter, const Rect& button, float progress, Color success) {
    const float p = std::clamp(progress, 0.0f, 1.0f);
    // Ease-out: at p = 0.5 eased is 0.75, so the outline has three quarters of its growth and a
    // quarter of its opacity.
    const float eased = 1.0f - (1.0f - p) * (1.0f - p);
    const float opacity = std::clamp(std::round((1.0f - eased) * copy_flash_opacity), 0.0f, 255.0f);
    const float grow = copy_flash_growth * eased;
    const Rect outline{ImVec2(button.min.x - grow, button.min.y - grow),
                       ImVec2(button.max.x + grow, button.max.y + grow)};
    const auto alpha = static_cast<std::uint8_t>(opacity);
    const Color colour = alpha == 255 ? success : with_alpha(success, alpha);
    painter.stroke_rect(outline, CornerRadii::all(copy_flash_radius), copy_flash_stroke, colour,
                        StrokeAlign::Outside);
}

float dialog_shake_offset(Host& host, Id sheet) {
    if (Theme::current(host).reduced_motion) {
        return 0.0f;
    }
    const std::optional<double> start = host.memory().get<double>(entry_id(KitEntry::Shake, sheet));
    if (!start) {
        return 0.0f;
    }
    const double elapsed = std::max(now_of(host) - *start, 0.0);
    if (elapsed >= shake_duration_s) {
        return 0.0f;
    }
    host.request_repaint();
    const float e = static_cast<float>(elapsed);
    // A sine that starts at 0 and shrinks exponentially, so the sheet leaves from its resting
    // place; from shake_duration_s on the offset is exactly 0.
    return shake_amplitude * std::sin(2.0f * std::numbers::pi_v<float> * shake_frequency_hz * e) *
           std::exp(-shake_damping * e);
}

} // namespace quira_kit
