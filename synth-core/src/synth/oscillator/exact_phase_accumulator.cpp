// The exact phase accumulator: setting, advancing with exact wraps, reading.
#include <synth_core/synth/oscillator/exact_phase_accumulator.hpp>

#include <synth_core/synth/common/exact_pair.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {
namespace {

// The largest binary64 below 1.
constexpr double below_one = 0.99999999999999989;

// The high part decides and the low part only breaks a tie, which relies on low being a small
// correction to high.
bool at_or_above(exact::Pair x, double bound) noexcept {
    return x.high > bound || (x.high == bound && x.low >= 0.0);
}

bool below_zero(exact::Pair x) noexcept {
    return x.high < 0.0 || (x.high == 0.0 && x.low < 0.0);
}

bool at_or_below_zero(exact::Pair x) noexcept {
    return x.high < 0.0 || (x.high == 0.0 && x.low <= 0.0);
}

} // namespace

// The phase is kept as a numerator over this period, so a step is added in the period's own units
// without first rounding a quotient.
ExactPhaseAccumulator::ExactPhaseAccumulator(double period) noexcept : period_(period) {
    LUTMORA_INVARIANT(period > 0.0 && std::isfinite(period),
                      "a phase accumulator runs over a finite, positive period");
}

void ExactPhaseAccumulator::set(double phase) noexcept {
    // fmod keeps the sign of its input, so a negative phase leaves a negative remainder, handled
    // below.
    const double remainder = std::isfinite(phase) ? std::fmod(phase, 1.0) : 0.0;
    if (remainder == 0.0) {
        high_ = 0.0;
        low_ = 0.0;
        return;
    }
    exact::Pair numerator = exact::two_product(remainder, period_);
    if (remainder < 0.0) {
        // The period goes on as a pair sum rather than 1 onto the remainder:
        // a remainder of −1e−20 stays just below the period instead of
        // rounding to a whole cycle.
        numerator = exact::add(numerator, period_);
    }
    high_ = numerator.high;
    low_ = numerator.low;
}

// Adds amount × scale and corrects by one period at most, so a step must be shorter than the
// period. The reported time of the wrap lies in [0, scale]. With period 48000, numerator 47900,
// amount 440 and scale 1, the sum 48340 becomes 340 and the wrap falls at 100 / 440 ≈ 0.227.
PhaseWrap ExactPhaseAccumulator::advance(double amount, double scale) noexcept {
    const exact::Pair old{high_, low_};
    const exact::Pair step = exact::two_product(amount, scale);
    exact::Pair sum = exact::add(old, step);
    PhaseWrap wrap;
    if (step.high > 0.0 && at_or_above(sum, period_)) {
        sum = exact::add(sum, -period_);
        const exact::Pair remaining = exact::add(exact::negate(old), period_);
        wrap = {true, 1, std::clamp(exact::value(remaining) / amount, 0.0, scale)};
    } else if (step.high < 0.0 && at_or_below_zero(sum) && !(old.high == 0.0 && old.low == 0.0)) {
        sum = exact::add(sum, period_);
        wrap = {true, -1, std::clamp(exact::value(old) / -amount, 0.0, scale)};
    } else if (below_zero(sum)) {
        sum = exact::add(sum, period_);
    }
    high_ = sum.high;
    low_ = sum.low;
    return wrap;
}

double ExactPhaseAccumulator::phase() const noexcept {
    const double quotient = high_ / period_;
    // The fused operation recovers what the division rounded away, so that error and the low part
    // both enter the result.
    const double remainder = std::fma(-quotient, period_, high_);
    const double p = quotient + (remainder + low_) / period_;
    // The negated test also turns a NaN into 0. With the cap below, the reading stays in [0, 1).
    if (!(p > 0.0)) {
        return 0.0;
    }
    return p >= 1.0 ? below_one : p;
}

} // namespace synth_core
