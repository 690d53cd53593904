// Two small time-driven effects of the kit's dialogs: the confirmation of a
// copy button (a "Copied" state for 1.8 s and an outline that grows and
// fades over 0.46 s) and a damped horizontal shake of a dialog sheet. Each
// is a pure function of the input time and one start time remembered per
// id; while an effect runs, its query asks for the next frame.
//
// The "Copied" state shows under reduced motion too (it is information,
// not motion); the flash outline and the shake do not.
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/id.hpp>

#include <optional>

namespace quira_kit {

class Host;
class Painter;

inline constexpr double copied_duration_s = 1.8;
inline constexpr double copy_flash_duration_s = 0.46;
inline constexpr float copy_flash_growth = 10.0f;   // points beyond the button at the end
inline constexpr float copy_flash_opacity = 140.0f; // of 255, at the start
inline constexpr float copy_flash_stroke = 1.5f;
inline constexpr float copy_flash_radius = 8.0f;
inline constexpr double shake_duration_s = 0.32;
inline constexpr float shake_amplitude = 7.5f; // points
inline constexpr float shake_frequency_hz = 4.5f;
inline constexpr float shake_damping = 8.5f; // e^(-8.5 t)

// Records the input time (0 when not finite) as the copy time of the button
// (under button + "dk-copy-t0") and asks for a frame.
void start_copy_feedback(Host& host, Id button);

// True while a copy time is recorded and 0 ≤ now − copy < 1.8 s (a clock
// that went backwards shows the button's own label); it then asks for a
// frame when the state ends.
[[nodiscard]] bool copy_feedback_active(Host& host, Id button);

// The flash's progress (now − copy) / 0.46 while 0 ≤ now − copy < 0.46 s,
// asking for the next frame; none after it, without a copy, or under the
// theme's reduced motion.
[[nodiscard]] std::optional<float> copy_flash_progress(Host& host, Id button);

// Strokes the flash outline for progress p around the button: with the
// eased e = 1 − (1 − p)², a rounded rectangle (radius 8, 1.5 wide, outside
// the rectangle) grown by 10 e points on every side, in `success` at the
// opacity round((1 − e) × 140).
void paint_copy_flash(const Painter& painter, const Rect& button, float progress, Color success);

// The sheet's horizontal offset in points this frame: 7.5 sin(2π 4.5 e)
// e^(−8.5 e) for e = now − start (at least 0) below 0.32 s, asking for the
// next frame; 0 without a start under sheet + "dk-shake", from 0.32 s on,
// and under reduced motion. Nothing in the kit starts a shake yet: a caller
// that wants one stores the input time there.
[[nodiscard]] float dialog_shake_offset(Host& host, Id sheet);

} // namespace quira_kit
