// One-pole parameter smoother: glides a control value towards its target.
//
// Per frame the value covers a fixed fraction c of the remaining distance:
//     y[n+1] = y[n] + c * (T - y[n]),   c = 1 - e^(-1/N),
// where N = rate * time is the smoothing time in frames (the time constant:
// after N frames 1/e of a step remains). A one-pole glide has no overshoot,
// costs one multiply-add per frame and can be advanced over k frames in
// closed form, y[k] = T - (T - y[0]) * (1 - c)^k, which lets a caller skip a
// silent span in one call. Every value is binary64 so that long glides do not
// stall on rounding. Used for the engine's master and track gains and every
// smoothed control of the synthesis side.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace fx_core::smoothing {

// The smoothing time of the engine's master gain and of every track gain.
inline constexpr double gain_smoothing_ms = 15.0;

// One frame of the one-pole glide on bare values: the target when the
// coefficient is exactly 1, else current + coefficient x (target - current),
// or target x coefficient + (1 - coefficient) x current when the difference
// overflows. Every smoothed value of the effect side steps by this rule.
[[nodiscard]] inline double one_pole_step(double current, double target,
                                          double coefficient) noexcept {
    if (coefficient == 1.0) {
        return target;
    }
    const double distance = target - current;
    if (std::isfinite(distance)) {
        return current + coefficient * distance;
    }
    return target * coefficient + (1.0 - coefficient) * current;
}

class ParameterSmoother {
public:
    // A smoother at rest on `initial`. The coefficient is 1 - e^(-1/N) with
    // N = max(sample_rate, 1) * max(time_ms, 0) * 0.001 frames; it is exactly
    // 1 (every step jumps to the target) when the time or the rate is not
    // finite, or N is not finite or not above 2^-52. A non-finite `initial`
    // becomes 0.
    ParameterSmoother(double initial, double time_ms, double sample_rate) noexcept;

    [[nodiscard]] double current() const noexcept { return current_; }
    [[nodiscard]] double target() const noexcept { return target_; }
    [[nodiscard]] double coefficient() const noexcept { return coefficient_; }

    // Makes `target` the value to glide to from the next step on, and returns
    // true. A non-finite target is refused: nothing changes and the result is
    // false, so the smoother's values stay finite.
    bool set_target(double target) noexcept;

    // The current value takes the target at once: the glide is skipped.
    void settle() noexcept { current_ = target_; }

    // One frame: moves the current value by the coefficient's fraction of the
    // remaining distance (jumps when the coefficient is 1) and returns it.
    // When the distance overflows the same step is taken without forming it.
    double advance_one() noexcept {
        if (rests_on_target()) {
            return current_;
        }
        current_ = one_pole_step(current_, target_, coefficient_);
        return current_;
    }

    // One frame of the glide that lands: when the target is finite and the
    // step ends within 1e-7 of it, the value becomes the target exactly.
    // Returns the value in binary32, the form the processors that glide
    // their gains and weights this way compute with.
    float step_snapped() noexcept {
        if (rests_on_target()) {
            return static_cast<float>(current_);
        }
        current_ = one_pole_step(current_, target_, coefficient_);
        if (std::isfinite(target_) && std::fabs(current_ - target_) <= snap_distance) {
            current_ = target_;
        }
        return static_cast<float>(current_);
    }

    // One frame of a glide towards silence: when the target is exactly 0
    // and the step ends closer to 0 than 1e-9, value and target become 0,
    // so a gain that fades out ends on an exact zero. Returns the value.
    double step_to_zero() noexcept {
        if (rests_on_target()) {
            return current_;
        }
        current_ = one_pole_step(current_, target_, coefficient_);
        if (target_ == 0.0 && std::fabs(current_) < zero_snap_distance) {
            current_ = 0.0;
            target_ = 0.0;
        }
        return current_;
    }

    // Whether advance_one would leave the state exactly as it is (the value
    // has reached the target, or the step no longer moves it by a bit): then
    // every further step returns the current value, until set_target.
    [[nodiscard]] bool at_rest() const noexcept {
        if (coefficient_ == 1.0) {
            return std::bit_cast<std::uint64_t>(current_) == std::bit_cast<std::uint64_t>(target_);
        }
        const double distance = target_ - current_;
        return std::isfinite(distance) &&
               std::bit_cast<std::uint64_t>(current_ + coefficient_ * distance) ==
                   std::bit_cast<std::uint64_t>(current_);
    }

    // `frames` frames at once, and returns the new current value. Equal to
    // `frames` calls of advance_one in exact arithmetic; costs one log1p and
    // one expm1 whatever the count. A remaining distance that underflows
    // lands exactly on the target.
    double advance(std::uint64_t frames) noexcept;

    friend bool operator==(const ParameterSmoother&, const ParameterSmoother&) = default;

private:
    static constexpr double snap_distance = 1e-7;

    // The value on its target bit for bit, but for -0: then each step above
    // leaves value and target exactly as they are and returns the value
    // (the distance is +0 and the coefficient, in (0, 1], keeps it +0), so
    // the steps skip their arithmetic. At -0 the step's sum would give +0.
    [[nodiscard]] bool rests_on_target() const noexcept {
        const auto bits = std::bit_cast<std::uint64_t>(current_);
        return bits == std::bit_cast<std::uint64_t>(target_) &&
               bits != std::bit_cast<std::uint64_t>(-0.0);
    }

    static constexpr double zero_snap_distance = 1e-9;

    double current_;
    double target_;
    double coefficient_;
};

} // namespace fx_core::smoothing
