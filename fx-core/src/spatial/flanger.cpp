// The flanger's frame, coefficients and lifecycle.
#include <fx_core/spatial/flanger.hpp>

#include <base_core/same_bits.hpp>

#include <base_core/turn.hpp>

#include <fx_core/history/subnormal.hpp>
#include <fx_core/spatial/delay_time.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace fx_core {
namespace {

using base_core::same_bits;

namespace flanger_slot {
// Sweeps a short delay on each channel with one sine oscillator and mixes the result with the
// input. The constructor and update store the raw values and derive the damping coefficient and
// the right channel's phase rotation. Each frame, process advances the shared phase and hands each
// FlangerTap a sweep between -1 and 1, which channel scales to frames. A tap reads its line before
// writing the input plus damped feedback into it. These slots index the values array, so their
// order must match the caller's.
enum Slot : std::size_t {
    RateHz = 0,
    BaseMs = 1,
    DepthMs = 2,
    Feedback = 3,
    DampingHz = 4,
    RightPhase = 5,
    InvertWet = 6,
    Mix = 7,
};
} // namespace flanger_slot

using base_core::two_pi;
// The shortest delay a sweep reaches, in frames.
constexpr double shortest_delay = 2.0;

} // namespace

Flanger::Flanger(HistoryBuffer left, HistoryBuffer right, float sample_rate, Values values) noexcept
    : left_(std::move(left)), right_(std::move(right)), sample_rate_(sample_rate) {
    LUTMORA_INVARIANT(left_.line().length() >= 4 && right_.line().length() >= 4,
                      "flanger lines hold a cubic read");
    // The NaN fill makes the stored values differ from ordinary settings, so the first update
    // computes the damping and the phase rotation.
    values_.fill(std::nan(""));
    update(values);
}

void Flanger::update(Values values) noexcept {
    if (!same_bits(values[flanger_slot::DampingHz], values_[flanger_slot::DampingHz])) {
        damping_ = exact_cutoff_coefficient(static_cast<float>(values[flanger_slot::DampingHz]),
                                            static_cast<float>(sample_rate_));
    }
    // The offset is in degrees. Its sine and cosine are kept so that process can shift the right
    // sweep without another trigonometric call per frame.
    if (!same_bits(values[flanger_slot::RightPhase], values_[flanger_slot::RightPhase])) {
        const double radians = values[flanger_slot::RightPhase] * std::numbers::pi / 180.0;
        offset_sin_ = std::sin(radians);
        offset_cos_ = std::cos(radians);
    }
    // Copied last, because the tests above compare against the previous values.
    std::ranges::copy(values, values_.begin());
}

double Flanger::base_frames() const noexcept {
    return values_[flanger_slot::BaseMs] * sample_rate_ * 0.001;
}

// Caps the depth so that the lowest point of the sweep stays at the shortest delay. At 48000 Hz a
// base of 1 ms is 48 frames, so a depth of 2 ms (96 frames) is cut to 46 and the delay runs from 2
// to 94.
double Flanger::excursion_frames() const noexcept {
    return std::min(values_[flanger_slot::DepthMs] * sample_rate_ * 0.001,
                    base_frames() - shortest_delay);
}

// The cubic read is heard, while the linear read goes through the damping low pass into the
// feedback. The invert value scales only the output: 0 gives a gain of 1, 1 gives -1 and 0.5 gives
// silence.
double FlangerTap::process(float input, double base, double offset, float damping, double feedback,
                           double invert) noexcept {
    const ModulatedRead read = line_.read_modulated(base, offset);
    state_ = flush_subnormal(state_ + (read.linear - state_) * damping);
    line_.write(flush_subnormal(static_cast<float>(state_ * feedback + input)));
    return read.cubic * (1.0 - 2.0 * invert);
}

void FlangerTap::reset() noexcept {
    line_.reset();
    state_ = 0.0;
}

double Flanger::channel(FlangerTap& tap, float input, double sweep) noexcept {
    return tap.process(input, base_frames(), sweep * excursion_frames(), damping_,
                       values_[flanger_slot::Feedback], values_[flanger_slot::InvertWet]);
}

std::array<float, 2> Flanger::process(float left, float right) noexcept {
    const double phase = phase_;
    phase_ += values_[flanger_slot::RateHz] / sample_rate_;
    // A single subtraction is enough while the rate stays below the sample rate.
    if (phase_ >= 1.0) {
        phase_ -= 1.0;
    }
    const double s = std::sin(two_pi * phase);
    const double c = std::cos(two_pi * phase);
    const double wet_left = channel(left_, left, s);
    // The angle sum sin(a + b) = sin a cos b + cos a sin b. An offset of 90 degrees leaves only
    // the cosine.
    const double wet_right = channel(right_, right, s * offset_cos_ + c * offset_sin_);
    const double mix = values_[flanger_slot::Mix];
    // Tested after both taps have run, so their lines stay current and raising the mix brings in a
    // continuous wet signal.
    if (mix == 0.0) {
        return {left, right};
    }
    return {static_cast<float>(left * (1.0 - mix) + wet_left * mix),
            static_cast<float>(right * (1.0 - mix) + wet_right * mix)};
}

// The settings and their derived coefficients are kept. The sweep restarts at phase 0, where the
// left delay sits at its base.
void Flanger::reset() noexcept {
    left_.reset();
    right_.reset();
    phase_ = 0.0;
}

bool Flanger::is_silent() const noexcept {
    return left_.is_silent() && right_.is_silent();
}

} // namespace fx_core
