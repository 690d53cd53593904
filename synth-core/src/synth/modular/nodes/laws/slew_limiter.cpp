// The slew law: control resolution, coefficients and the step.
#include <synth_core/synth/modular/nodes/laws/slew_limiter.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

// Moves a value towards a target sample by sample, with separate speeds for rising and falling.
// Controls are first resolved into the range of the active curve law, then turned into per-sample
// coefficients that are kept until a control changes. Both step functions clean the target and
// pass it to one shared move, which works in binary64 and owns the current value, the gate memory
// and the rounding compensation. Control updates must come before the step they are meant to
// affect.
struct SlewRange {
    float low;
    float high;
    float rise_default;
    float fall_default;
};

// Linear controls are speeds in value units per second, and 0 freezes the value. Exponential
// controls are time constants in milliseconds, and their low bound of 0.01 keeps the division in
// the coefficient away from zero.
constexpr SlewRange linear_range{0.0f, 1e9f, 24.0f, 36.0f};
constexpr SlewRange exponential_range{0.01f, 60000.0f, 120.0f, 250.0f};
constexpr float slew_value_limit = 1'000'000.0f;
constexpr double slew_lowest_rate = 1.0;
constexpr double slew_highest_rate = 1'536'000.0;
constexpr double fallback_rate = 48000.0;

[[nodiscard]] const SlewRange& range_of(CurveLaw law) noexcept {
    return law == CurveLaw::Exponential ? exponential_range : linear_range;
}

[[nodiscard]] float within_range(float control, float fallback, const SlewRange& range) noexcept {
    return std::isfinite(control) ? std::clamp(control, range.low, range.high) : fallback;
}

// A non-finite target becomes 0, so NaN or infinity cannot enter the stored value and stay there.
template <typename Number>
[[nodiscard]] Number safe_target(Number target) noexcept {
    constexpr auto limit = static_cast<Number>(slew_value_limit);
    return std::isfinite(target) ? std::clamp(target, -limit, limit) : Number{0};
}

// The resolution law, kept inline for the per-frame update: a call that
// returns the three floats in registers costs the slew node most of its
// frame.
[[nodiscard]] inline SlewControls resolve_law(const SlewControls& controls, CurveLaw law) noexcept {
    const SlewRange& range = range_of(law);
    return SlewControls{
        .rise = within_range(controls.rise, range.rise_default, range),
        .fall = within_range(controls.fall, range.fall_default, range),
        .reset_value = std::isfinite(controls.reset_value)
                           ? std::clamp(controls.reset_value, -slew_value_limit, slew_value_limit)
                           : 0.0f,
    };
}

} // namespace

SlewControls SlewControls::resolve(SlewControls controls, CurveLaw law) noexcept {
    return resolve_law(controls, law);
}

// The law and the sample rate are set in the initializer list because the coefficient calls in the
// body read both. The value starts at the reset value.
SlewLimiter::SlewLimiter(CurveLaw law, SlewControls controls, float sample_rate) noexcept
    : sample_rate_(std::isfinite(sample_rate) ? std::clamp(static_cast<double>(sample_rate),
                                                           slew_lowest_rate, slew_highest_rate)
                                              : fallback_rate),
      law_(law) {
    const SlewControls resolved = SlewControls::resolve(controls, law);
    rise_control_ = rise_ = resolved.rise;
    fall_control_ = fall_ = resolved.fall;
    reset_value_ = resolved.reset_value;
    rise_coefficient_ = coefficient(rise_control_);
    fall_coefficient_ = coefficient(fall_control_);
    value_ = static_cast<double>(reset_value_);
}

// Exponential: the share of the remaining distance covered per sample, 1 - exp(-1000 / (ms ×
// rate)). At 120 ms and 48000 Hz the exponent is about -0.000174, where expm1 keeps digits that 1
// - exp would lose. Linear: the largest step per sample, so 24 at 48000 Hz gives 0.0005.
double SlewLimiter::coefficient(float control) const noexcept {
    if (law_ == CurveLaw::Exponential) {
        return -std::expm1(-1000.0 / (static_cast<double>(control) * sample_rate_));
    }
    return static_cast<double>(control) / sample_rate_;
}

void SlewLimiter::update_controls(const SlewControls& controls) noexcept {
    const SlewControls next = resolve_law(controls, law_);
    const auto changed = [](float resolved_control, float stored) {
        return resolved_control != stored || std::isnan(resolved_control) || std::isnan(stored);
    };
    // The coefficient is recomputed only when the resolved control differs, which spares the expm1
    // call on frames with steady controls.
    if (changed(next.rise, rise_control_)) {
        rise_control_ = next.rise;
        rise_coefficient_ = coefficient(rise_control_);
    }
    if (changed(next.fall, fall_control_)) {
        fall_control_ = next.fall;
        fall_coefficient_ = coefficient(fall_control_);
    }
    rise_ = next.rise;
    fall_ = next.fall;
    reset_value_ = next.reset_value;
}

void SlewLimiter::update_controls_with_law(CurveLaw law, SlewControls controls) noexcept {
    if (law == law_) {
        update_controls(controls);
        return;
    }
    // The law must change before the coefficients are computed, since they depend on it. The
    // current value is kept, so the output carries on from where it was, but rounding error
    // gathered under the old law is dropped.
    law_ = law;
    const SlewControls resolved = SlewControls::resolve(controls, law_);
    rise_control_ = rise_ = resolved.rise;
    fall_control_ = fall_ = resolved.fall;
    reset_value_ = resolved.reset_value;
    rise_coefficient_ = coefficient(rise_control_);
    fall_coefficient_ = coefficient(fall_control_);
    compensation_ = 0.0;
}

// Controls are updated first so the value restarts from the new reset value. Clearing the gate
// memory lets a gate that is high on the next move count as a rising edge.
void SlewLimiter::restart(SlewControls controls) noexcept {
    update_controls(controls);
    value_ = static_cast<double>(reset_value_);
    compensation_ = 0.0;
    reset_gate_high_ = false;
}

SlewMove SlewLimiter::move(double target, bool reset_gate, bool hold, bool jump) noexcept {
    const double previous = value_;
    // Only the rising edge resets, and it takes precedence over jump and hold. While the gate
    // stays high, later moves follow the target as usual.
    if (reset_gate && !reset_gate_high_) {
        reset_gate_high_ = true;
        compensation_ = 0.0;
        value_ = static_cast<double>(reset_value_);
        return SlewMove{value_, value_ - previous};
    }
    reset_gate_high_ = reset_gate;
    double next = previous;
    if (jump) {
        compensation_ = 0.0;
        next = target;
    } else if (!hold) {
        const double distance = target - previous;
        // The direction is judged anew on each move, so a target that crosses the value switches
        // between rise and fall at once.
        const double coefficient = previous <= target ? rise_coefficient_ : fall_coefficient_;
        const double low = std::min(previous, target);
        const double high = std::max(previous, target);
        if (distance == 0.0) {
            next = target;
        } else if (law_ == CurveLaw::Exponential) {
            next = std::clamp(previous + distance * coefficient, low, high);
        } else if (coefficient == 0.0) {
            next = previous;
        } else if (coefficient >= std::fabs(distance)) {
            next = target;
            compensation_ = 0.0;
        } else {
            // Compensated summation: the part of the step lost when adding to a large value is
            // measured as (moved - previous) - step and taken off the next step. Without it, small
            // steps would drift from the set speed.
            const double step = std::copysign(coefficient, distance) - compensation_;
            const double moved = previous + step;
            compensation_ = (moved - previous) - step;
            next = std::clamp(moved, low, high);
            // On arrival, or when the clamp altered the result, the stored error no longer
            // describes the value and is cleared.
            if (next == target || next != moved) {
                compensation_ = 0.0;
            }
        }
    }
    value_ = next;
    return SlewMove{value_, value_ - previous};
}

SlewMove SlewLimiter::step_binary64(const SlewStep& step) noexcept {
    return move(safe_target(step.target), step.reset_gate, step.hold, step.jump);
}

SlewMove32 SlewLimiter::step_binary32(float target, bool reset_gate, bool hold,
                                      bool jump) noexcept {
    // The move runs in binary64 and only the returned value is rounded, so binary32 rounding never
    // feeds back into the stored state.
    const SlewMove moved = move(static_cast<double>(safe_target(target)), reset_gate, hold, jump);
    return SlewMove32{moved.change, static_cast<float>(moved.value)};
}

} // namespace synth_core::modular
