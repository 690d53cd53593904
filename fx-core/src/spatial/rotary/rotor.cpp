// A rotor's spin, angle record and path.
#include <fx_core/spatial/rotary/rotor.hpp>

#include <fx_core/history/subnormal.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace fx_core {
namespace {

// The speed glide stops this close to its target.
constexpr double speed_settled_hz = 1e-8;
// Path evaluations of the retarded-time solve.
constexpr int path_evaluations = 3;

} // namespace

Rotor::Rotor(const RotorConstants& constants, HistoryBuffer cosine, HistoryBuffer sine) noexcept
    : constants_(constants), cosine_(std::move(cosine)), sine_(std::move(sine)) {
    LUTMORA_INVARIANT(cosine_.length() >= 4 && sine_.length() >= 4,
                      "rotor angle histories hold a cubic read");
}

// Moves the speed by a fixed share of the remaining distance and records the angle for this frame.
// With a coefficient of 0.01, a speed of 1 Hz and a target of 7 Hz, the next speed is 1.06 Hz.
void Rotor::turn(double sample_rate) noexcept {
    const double distance = target_ - speed_;
    if (std::fabs(distance) >= speed_settled_hz) {
        speed_ += distance * (target_ > speed_ ? acceleration_ : deceleration_);
    }
    const double before = phase_;
    phase_ = before + speed_ / sample_rate;
    if (phase_ >= 1.0) {
        phase_ -= 1.0;
    }
    // The angle uses the phase from before the step, so the first record after a reset is taken at
    // phase 0.
    const double angle = (before + constants_.phase_offset) * constants_.direction;
    cosine_.write(flush_subnormal(static_cast<float>(std::cos(angle))));
    sine_.write(flush_subnormal(static_cast<float>(std::sin(angle))));
}

// Sound heard now left the rotor one path delay ago, yet that path depends on the angle at that
// time. The loop starts from the plain microphone distance and refines the delay from the recorded
// angles.
RotorPath Rotor::geometry(const Microphone& microphone, double distance_m,
                          double frames_per_metre) const noexcept {
    const double r = constants_.radius_m;
    const double d = distance_m;
    double delay = d * frames_per_metre;
    double cosine = 1.0;
    double rho = d;
    for (int i = 0; i < path_evaluations; ++i) {
        const double c = cosine_.read_cubic(delay).value;
        const double s = sine_.read_cubic(delay).value;
        // Cubic interpolation can overshoot; the clamp keeps the square root's argument from going
        // negative.
        cosine = std::clamp(c * microphone.cosine + s * microphone.sine, -1.0, 1.0);
        // Law of cosines: a radius of 0.2 m and a distance of 1 m give 0.8 m facing the microphone
        // and 1.2 m facing away.
        rho = std::sqrt(r * r + d * d - 2.0 * r * d * cosine);
        delay = rho * frames_per_metre;
    }
    // u runs from 1 when the rotor points at the microphone to 0 when it points away, so the gain
    // falls from 1 to the floor.
    const double u = ((d * cosine - r) / rho + 1.0) / 2.0;
    const double floor = constants_.directivity_floor;
    return {delay, (1.0 - floor) * u * u + floor};
}

void Rotor::reset() noexcept {
    speed_ = target_;
    phase_ = 0.0;
    cosine_.reset();
    sine_.reset();
}

} // namespace fx_core
