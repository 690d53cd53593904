// The tremolo's and the auto-pan's frame.
#include <fx_core/modulation/stereo_motion.hpp>

#include <fx_core/modulation/warped_lfo.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

// The values, in descriptor order.
namespace motion_slot {
enum Slot : std::size_t {
    RateHz = 0,
    Depth = 1,
    Shape = 2,
    Symmetry = 3,
    PhaseOrBalance = 4,
    Mix = 5,
    CycleBeats = 6,
};
} // namespace motion_slot

} // namespace

StereoMotion::StereoMotion(MotionMode mode, float sample_rate, Values values) noexcept
    : sample_rate_(sample_rate), mode_(mode) {
    set_parameters(values);
}

void StereoMotion::set_parameters(Values values) noexcept {
    std::ranges::copy(values, values_.begin());
}

double StereoMotion::rate_hz(double tempo_bpm) const noexcept {
    const double beats = values_[motion_slot::CycleBeats];
    if (beats != 0.0) {
        return std::clamp(tempo_bpm / 60.0 / beats, slowest_hz, fastest_hz);
    }
    return values_[motion_slot::RateHz];
}

std::array<float, 2> StereoMotion::process_frame(float left, float right,
                                                 double tempo_bpm) noexcept {
    const double m = phase_;
    phase_ += rate_hz(tempo_bpm) / static_cast<double>(sample_rate_);
    if (phase_ >= 1.0) {
        phase_ -= 1.0;
    }
    const double depth = values_[motion_slot::Depth];
    const auto lfo = [&](double x) {
        return shaped_lfo(x, values_[motion_slot::Symmetry], values_[motion_slot::Shape]);
    };
    double gain_left = 1.0;
    double gain_right = 1.0;
    switch (mode_) {
    case MotionMode::Tremolo: {
        const auto gain = [&](double x) {
            return 1.0 + depth / 2.0 * (lfo(x) - 1.0);
        };
        gain_left = gain(m);
        gain_right = gain(wrapped_phase(m + values_[motion_slot::PhaseOrBalance] / 360.0));
        break;
    }
    case MotionMode::AutoPan: {
        const double p =
            std::clamp(values_[motion_slot::PhaseOrBalance] + depth * lfo(m), -1.0, 1.0);
        gain_left = std::sqrt(1.0 - p);
        gain_right = std::sqrt(1.0 + p);
        break;
    }
    }
    const double u = values_[motion_slot::Mix];
    if (u == 0.0) {
        return {left, right};
    }
    const double l = left;
    const double r = right;
    return {static_cast<float>(l * (1.0 - u) + gain_left * l * u),
            static_cast<float>(gain_right * r * u + (1.0 - u) * r)};
}

} // namespace fx_core
