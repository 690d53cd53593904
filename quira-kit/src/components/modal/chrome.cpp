// The modal chrome: entrance motion, area, scrim, shadow and border.
#include <quira_kit/components/modal/chrome.hpp>

#include <quira_kit/animation/dialog_memory.hpp>
#include <quira_kit/animation/entrance.hpp>
#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/animation/transition.hpp>
#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/components/window_controls.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace quira_kit {
namespace {

// Supplies the motion, geometry and painting around a modal sheet, and decides when a click beside
// the sheet closes it. The entrance time is turned into strengths from 0 to 1, and the paint
// functions scale their alpha by such a strength, treating NaN as 0 so that nothing is drawn.
// Closing by click spans frames: the press stores an armed flag in the host's memory and the
// release reads it. The colour and shadow calculations are kept apart from the painting and depend
// only on their arguments.
constexpr float area_inset_fraction = 0.10f;
constexpr float area_inset_x_max = 12.0f;
constexpr float area_inset_y_max = 8.0f;
constexpr float area_min_side = 32.0f;
// The lift curve's value at its end, x = 8. Dividing by it makes the lift finish at 1 instead of
// just below.
constexpr float modal_lift_divisor = 0.99698085f; // 1 − 9 e^−8

float clamp01(float x) noexcept {
    return std::clamp(x, 0.0f, 1.0f);
}

// A strength as the chrome reads it: limited to 0..1, not a number as 0.
float strength(float t) noexcept {
    return std::isnan(t) ? 0.0f : clamp01(t);
}

std::uint8_t alpha_of(float value) noexcept {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

float far_edge(float near, float far) noexcept {
    // Holds the area at least 32 pixels wide and high even if it then reaches past the content:
    // near 12 and far 30 give 44.
    const float least = near + area_min_side;
    return std::isnan(far) ? least : std::max(far, least);
}

} // namespace

ModalMotion ModalChrome::enter(Host& host, Id id, bool startup) {
    // Startup dialogs and reduced motion return before the entrance stamp is read, so they neither
    // start a clock nor ask for repaints.
    if (startup || Theme::current(host).reduced_motion) {
        return ModalMotion{};
    }
    const double elapsed =
        entrance_elapsed<ModalEntranceStamp>(host.memory(), entry_id(KitEntry::ModalEntrance, id),
                                             host.pass_number(), host.input_time());
    // Asks for frames only while the entrance is running, so a settled dialog causes no repaints
    // here.
    if (elapsed < static_cast<double>(static_cast<float>(modal_entrance_s))) {
        host.request_repaint();
    }
    const auto e = static_cast<float>(elapsed);
    ModalMotion motion;
    motion.scrim = ease(Easing::EaseOutCubic, e / 0.17f);
    motion.sheet = ease(Easing::EaseOutCubic, e / 0.13f);
    // The lift follows 1 - (1 + x)e^-x, a rise without overshoot, over 0.22 seconds. At 0.11
    // seconds x is 4 and the lift about 0.91, so the sheet still sits 9% of the rise distance
    // below its place.
    const float x = 8.0f * clamp01(e / 0.22f);
    motion.lift = clamp01((1.0f - (1.0f + x) * std::exp(-x)) / modal_lift_divisor);
    motion.rise = (1.0f - motion.lift) * modal_rise_px;
    return motion;
}

Rect modal_area_of(const Rect& content) noexcept {
    const auto inset = [](float side, float most) {
        // A tenth of the side up to a maximum: a width of 100 is inset by 10, one of 800 by 12.
        // NaN gives no inset.
        return std::isnan(side) ? 0.0f : std::clamp(side * area_inset_fraction, 0.0f, most);
    };
    const float ix = inset(content.width(), area_inset_x_max);
    const float iy = inset(content.height(), area_inset_y_max);
    const ImVec2 near(content.min.x + ix, content.min.y + iy);
    return Rect{near,
                ImVec2(far_edge(near.x, content.max.x - ix), far_edge(near.y, content.max.y - iy))};
}

Rect modal_area_rect(Host& host) {
    return modal_area_of(window_content_rect(host));
}

const ImGuiWindow* topmost_window_at(Host& host, ImVec2 point) {
    const ImGuiContext& g = *host.context();
    // ImGui keeps its windows from back to front, so the search runs from the end and the first
    // hit is the topmost.
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        const ImGuiWindow* window = g.Windows[i];
        // A window begun in the last frame but not yet in this one still counts, so the answer
        // does not depend on which windows have been submitted so far.
        const bool shown = (window->Active || window->WasActive) && !window->Hidden;
        // Child windows are passed over in favour of their root, which is the window the caller
        // compares with the modal's layer.
        if (shown && window->RootWindow == window &&
            Rect::from_size(window->Pos, window->Size).contains(point)) {
            return window;
        }
    }
    return nullptr;
}

bool backdrop_clicked(Host& host, const Backdrop& backdrop) {
    return backdrop.response.clicked && host.input().pointer_released(PointerButton::Primary);
}

// A click closes only if it both starts and ends beside the sheet. The press records whether it
// began there, and the release consults that record, so dragging from the sheet, as when selecting
// text, and letting go outside does not close the dialog.
bool Scrim::show(Host& host, Id id, const Backdrop& backdrop, const Rect& sheet) {
    const Id armed_id = entry_id(KitEntry::ScrimArmed, id);
    const Rect screen = window_content_rect(host);
    InputFrame& input = host.input();
    const std::optional<ImVec2> position = input.pointer_position();
    bool away = false;
    bool free = true;
    if (position) {
        away = screen.contains(*position) && !sheet.contains(*position);
        // A popup, menu or tooltip above the modal keeps the press for itself;
        // the modal's own layer, the workspace below it or nothing leave it
        // to the scrim.
        const ImGuiWindow* top = topmost_window_at(host, *position);
        const ImGuiWindowFlags above =
            ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Modal;
        free = top == nullptr || top == backdrop.layer || (top->Flags & above) == 0;
    }
    if (input.pointer_pressed(PointerButton::Primary)) {
        // Each press overwrites the flag, so one left by an earlier press whose release was not
        // seen here cannot count for this one.
        arm_scrim(host.memory(), armed_id, away && free);
    }
    if (backdrop_clicked(host, backdrop) && (!position || !sheet.contains(*position))) {
        // Disarms at once, because this release has already been used to close.
        arm_scrim(host.memory(), armed_id, false);
        return true;
    }
    if (!input.pointer_released(PointerButton::Primary)) {
        return false;
    }
    // The flag is taken first, so it is taken even when the pointer was released over the sheet.
    // Swapping the operands would skip that call and could leave the flag for a later release.
    return take_scrim_arming(host.memory(), armed_id) && away;
}

Color scrim_colour(bool dark, float t) noexcept {
    // At full strength the alpha is 128 on dark themes and 52 on light ones; half strength gives
    // 64 and 26.
    const float s = strength(t);
    return dark ? premultiply(8, 10, 14, alpha_of(s * 128.0f))
                : premultiply(15, 20, 30, alpha_of(s * 52.0f));
}

void paint_scrim_rect(const Painter& painter, const Rect& rect, std::uint8_t radius, bool dark,
                      float t) {
    // The negated comparisons also reject NaN sizes, along with scrims too faint or too small to
    // matter.
    if (!(strength(t) > 0.002f) || !(rect.width() > 2.0f) || !(rect.height() > 2.0f)) {
        return;
    }
    painter.fill_rect(rect, CornerRadii::all(radius), scrim_colour(dark, t));
}

void paint_modal_backdrop(Host& host, bool dark, float t) {
    const WindowStateFlags flags = window_state_flags(host);
    // A maximized or fullscreen window is treated as square, so the scrim fills its corners too.
    const auto radius = static_cast<std::uint8_t>(
        flags.maximized || flags.fullscreen ? 0.0f : window_corner_radius);
    paint_scrim_rect(host.painter().owned_by("modal-backdrop"), window_content_rect(host), radius,
                     dark, t);
}

std::optional<ShadowShape> modal_shadow(const Rect& rect, std::uint8_t radius, bool dark,
                                        float t) noexcept {
    const float s = strength(t);
    if (!(s > 0.01f)) {
        return std::nullopt;
    }
    const float h = dark ? 10.0f : 8.0f;
    // The shadow drops further as the sheet lifts, starting from half its distance: on dark themes
    // from about 5 to 10 pixels, on light ones from about 4 to 8.
    const auto offset =
        static_cast<float>(std::clamp(std::lround(h * (0.5f + s / 2.0f)), -128L, 127L));
    Shadow shadow;
    shadow.offset = ImVec2(0.0f, offset);
    shadow.blur = dark ? 28.0f : 24.0f;
    shadow.spread = 0.0f;
    shadow.colour = Color::premultiplied(0, 0, 0, alpha_of(s * (dark ? 96.0f : 24.0f)));
    return ShadowShape{rect, static_cast<float>(radius), shadow};
}

void paint_shadow_shape(const Painter& painter, const std::optional<ShadowShape>& shape,
                        bool covered) {
    if (shape) {
        paint_soft_shadow(painter, shape->rect, shape->radius, shape->shadow, covered);
    }
}

void paint_modal_sheet(const Painter& painter, const Rect& rect, std::uint8_t radius,
                       const Theme& theme, float t) {
    const float s = strength(t);
    if (!(s > 0.01f)) {
        return;
    }
    const Color border = theme.dark ? mix_color(theme.border, Color::opaque(255, 255, 255), 0.07f)
                                    : premultiply(15, 23, 42, 24);
    // The border's channels are already multiplied by its alpha. They are divided out first, so
    // that multiplying by the faded alpha does not apply the old one as well.
    const Color straight = unmultiply(border);
    const Color faded =
        premultiply(straight.r, straight.g, straight.b, alpha_of(static_cast<float>(border.a) * s));
    painter.stroke_rect(rect, CornerRadii::all(radius), 1.0f, faded, StrokeAlign::Inside);
    if (!theme.dark) {
        return;
    }
    // The light line along the top edge starts beyond the rounded corners. With a radius of 14 it
    // is drawn only on sheets wider than 36 pixels.
    const float m = std::max(static_cast<float>(radius), 10.0f);
    if (rect.width() > 2.0f * m + 8.0f) {
        painter.line(ImVec2(rect.min.x + m, rect.min.y + 1.0f),
                     ImVec2(rect.max.x - m, rect.min.y + 1.0f), 1.0f,
                     premultiply(255, 255, 255, alpha_of(s * 16.0f)));
    }
}

} // namespace quira_kit
