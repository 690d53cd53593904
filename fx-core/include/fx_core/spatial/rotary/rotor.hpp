// A rotor of the rotary speaker: its spin, the record of its angle and the
// path from its mouth to a microphone.
//
// The rotor's speed glides towards its target with one coefficient when
// speeding up and another when slowing down; its phase advances by speed /
// fs a frame, and the cosine and sine of its angle are written into two
// angle histories every frame. A microphone at distance d in direction m
// hears the mouth of a rotor of radius r at angle theta over
//     rho = sqrt(r^2 + d^2 - 2 r d cos(theta - m)),
// but the angle that counts is the one the rotor had when the sound left
// it, rho / c seconds ago: the path is solved for that retarded time by
// reading the angle rho x fs / c frames back, three times from d x fs / c.
// The mouth's directivity maps the cosine between its facing and the
// direction to the microphone, ((d cos - r) / rho + 1) / 2 = u, to a gain
// (1 - floor) u^2 + floor: 1 facing the microphone, the floor facing away.
#pragma once

#include <fx_core/history/history_buffer.hpp>

#include <numbers>

namespace fx_core {

struct RotorConstants {
    double radius_m;
    double directivity_floor;
    double direction; // radians a cycle: the sense of rotation
    double phase_offset;
};

// The drum turns one way, the horn the other.
inline constexpr RotorConstants drum_rotor{0.14, 0.62, -2.0 * std::numbers::pi, 0.25};
inline constexpr RotorConstants horn_rotor{0.17, 0.24, 2.0 * std::numbers::pi, 0.0};

// A microphone's direction from the cabinet's centre: its cosine and sine.
struct Microphone {
    double cosine = 1.0;
    double sine = 0.0;
};

// A path's length in frames and the mouth's directivity gain along it.
struct RotorPath {
    double delay = 0.0;
    double gain = 1.0;

    friend bool operator==(const RotorPath&, const RotorPath&) = default;
};

class Rotor {
public:
    // A rotor at rest at phase 0 over its two zeroed angle histories (each
    // at least 4 frames).
    Rotor(const RotorConstants& constants, HistoryBuffer cosine, HistoryBuffer sine) noexcept;

    // The speed to glide to, in Hz.
    void set_target(double hz) noexcept { target_ = hz; }
    // The glide's coefficients when speeding up and slowing down.
    void set_glide(double acceleration, double deceleration) noexcept {
        acceleration_ = acceleration;
        deceleration_ = deceleration;
    }
    // One frame: the speed glides (until within 1e-8 Hz of its target), the
    // angle of the phase before the frame is recorded (binary32, subnormals
    // as 0) and the phase advances by speed / fs, wrapping at 1.
    void turn(double sample_rate) noexcept;

    // The path to `microphone` at `distance_m` with `frames_per_metre`.
    [[nodiscard]] RotorPath geometry(const Microphone& microphone, double distance_m,
                                     double frames_per_metre) const noexcept;

    // At its target speed at once, phase 0, the histories empty.
    void reset() noexcept;

    [[nodiscard]] double speed() const noexcept { return speed_; }
    [[nodiscard]] double target() const noexcept { return target_; }
    [[nodiscard]] double phase() const noexcept { return phase_; }
    [[nodiscard]] double acceleration() const noexcept { return acceleration_; }
    [[nodiscard]] double deceleration() const noexcept { return deceleration_; }
    [[nodiscard]] const RotorConstants& constants() const noexcept { return constants_; }
    [[nodiscard]] const HistoryBuffer& cosine_history() const noexcept { return cosine_; }

private:
    RotorConstants constants_;
    HistoryBuffer cosine_;
    HistoryBuffer sine_;
    double phase_ = 0.0;
    double speed_ = 0.0;
    double target_ = 0.0;
    double acceleration_ = 1.0;
    double deceleration_ = 1.0;
};

} // namespace fx_core
