// The chrome every kit modal and dialog sheet shares: the motion of its
// entrance, the rectangle it may occupy, the dimming scrim behind it with
// its click-away rule, the sheet's drop shadow and its border. Nothing here
// keeps state of its own: the entrance stamp and the scrim's armed press
// live in the host's memory under ids derived from the modal's id.
//
// Times are the host's input time in seconds; a time that is not finite or
// is negative counts as 0.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/host/painter.hpp>
#include <quira_kit/theme/theme.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <cstdint>
#include <optional>

namespace quira_kit {

class Host;

// How far a modal's entrance has come this frame.
struct ModalMotion {
    float scrim = 1.0f; // 0..1: the backdrop's fade
    float sheet = 1.0f; // 0..1: the sheet's content opacity and border
    float lift = 1.0f;  // 0..1: how far the sheet has settled; drives the shadow
    float rise = 0.0f;  // pixels the sheet still sits below its place: (1 − lift) × 12

    friend bool operator==(const ModalMotion&, const ModalMotion&) = default;
};

inline constexpr float modal_rise_px = 12.0f;
inline constexpr double modal_entrance_s = 0.22;

struct ModalChrome {
    // The entrance of the modal `id` (its stamp under id + "quira-modal-enter"),
    // called once in every frame that shows it: the stamp keeps its start
    // while the modal was shown in the previous frame, else starts now. With
    // e the time since the start (as binary32):
    //   scrim = 1 − (1 − clamp01(e / 0.17))³, sheet = 1 − (1 − clamp01(e / 0.13))³,
    //   x = 8 clamp01(e / 0.22), lift = clamp01((1 − (1 + x) e^−x) / 0.99698085),
    //   rise = 12 (1 − lift),
    // a critically damped approach scaled to reach 1 exactly at x = 8
    // (0.99698085 = 1 − 9 e^−8). It asks for the next frame while e < 0.22 s.
    // With `startup`, or under the theme's reduced motion, the modal is at
    // rest at once: (1, 1, 1, 0), nothing read or stored, no frame asked for.
    static ModalMotion enter(Host& host, Id id, bool startup);
};

// The rectangle a modal may occupy: the window's content rectangle (to
// 1/32 px) inset by 10 % of its width (at most 12) left and right and 10 %
// of its height (at most 8) top and bottom; the far corner never comes
// closer than 32 px to the near one (a coordinate that is not a number
// also gives near + 32).
[[nodiscard]] Rect modal_area_rect(Host& host);
// The same for a given content rectangle.
[[nodiscard]] Rect modal_area_of(const Rect& content) noexcept;

// What a modal's backdrop reports: the response of the widget that covers
// the window behind the sheet, and the ImGui window of the modal's layer.
struct Backdrop {
    ButtonResponse response;
    const ImGuiWindow* layer = nullptr;
};

// Whether the backdrop reported a primary click (a click on it, released
// this frame).
[[nodiscard]] bool backdrop_clicked(Host& host, const Backdrop& backdrop);

struct Scrim {
    // Whether the user clicked away from `sheet` this frame. A primary
    // press arms the modal (under id + "scrim-armed") when it lands in the
    // window outside the sheet with nothing but the modal's own layer (or
    // no layer, or the workspace) under it, so a popup or tooltip above the
    // modal never arms it; a release disarms, and dismisses when the press
    // was armed and the pointer is still away from the sheet. A click the
    // backdrop itself reports dismisses at once when it lands outside the
    // sheet or where the position is unknown.
    static bool show(Host& host, Id id, const Backdrop& backdrop, const Rect& sheet);
};

// The topmost window under `point`, popups and tooltips included, or null.
[[nodiscard]] const ImGuiWindow* topmost_window_at(Host& host, ImVec2 point);

// The scrim's colour at strength t (0..1): (8, 10, 14) at alpha
// round(128 t) in a dark theme, (15, 20, 30) at round(52 t) in a light one.
[[nodiscard]] Color scrim_colour(bool dark, float t) noexcept;
// Fills `rect` with the scrim colour; nothing when t ≤ 0.002 or the
// rectangle is 2 px or less wide or high.
void paint_scrim_rect(const Painter& painter, const Rect& rect, std::uint8_t radius, bool dark,
                      float t);
// Dims the whole window behind a modal: the content rectangle with the
// window's corner radius (10; 0 when maximized or fullscreen), on the
// current area's painter.
void paint_modal_backdrop(Host& host, bool dark, float t);

// A drop shadow laid out for a rectangle: the toolkit shadow record and the
// rectangle and corner radius it is drawn for.
struct ShadowShape {
    Rect rect;
    float radius = 0.0f;
    Shadow shadow;
};
// The sheet's shadow at strength t (0..1): none when t ≤ 0.01; else offset
// (0, round(h (0.5 + t / 2))) with h = 10 dark / 8 light, blur 28 / 24, no
// spread, black at alpha round(96 t) / round(24 t).
[[nodiscard]] std::optional<ShadowShape> modal_shadow(const Rect& rect, std::uint8_t radius,
                                                      bool dark, float t) noexcept;
// `covered`: the shape's rectangle is filled opaquely right after (see
// paint_soft_shadow).
void paint_shadow_shape(const Painter& painter, const std::optional<ShadowShape>& shape,
                        bool covered = false);

// The sheet's border at strength t: nothing when t ≤ 0.01; a 1 px outline
// inside the rectangle (dark: the border mixed 7 % towards white; light:
// (15, 23, 42) at alpha 24), its alpha scaled by t; in a dark theme also a
// 1 px white line at alpha round(16 t) one pixel below the top edge, inset
// by max(radius, 10), when the rectangle is wider than 2 max(radius, 10) + 8.
void paint_modal_sheet(const Painter& painter, const Rect& rect, std::uint8_t radius,
                       const Theme& theme, float t);

} // namespace quira_kit
