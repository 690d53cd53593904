// Construction and the closed-form multi-frame advance of the one-pole smoother.
#include <fx_core/smoothing/parameter_smoother.hpp>

#include <algorithm>

namespace fx_core::smoothing {

namespace {

// Below this many frames the time constant is too short to represent and
// the smoother jumps.
constexpr double shortest_smoothing_frames = 0x1p-52;

// c = 1 - e^(-1/N), as -expm1(-1/N): for long times 1/N is tiny and
// 1 - exp(-1/N) would lose most of its digits to cancellation.
double coefficient_for(double time_ms, double sample_rate) noexcept {
    if (!std::isfinite(time_ms) || !std::isfinite(sample_rate)) {
        return 1.0;
    }
    const double frames = std::max(sample_rate, 1.0) * (std::max(time_ms, 0.0) * 0.001);
    if (!std::isfinite(frames) || !(frames > shortest_smoothing_frames)) {
        return 1.0;
    }
    return -std::expm1(-1.0 / frames);
}

} // namespace

ParameterSmoother::ParameterSmoother(double initial, double time_ms, double sample_rate) noexcept
    : current_(std::isfinite(initial) ? initial : 0.0), target_(current_),
      coefficient_(coefficient_for(time_ms, sample_rate)) {}

bool ParameterSmoother::set_target(double target) noexcept {
    if (!std::isfinite(target)) {
        return false;
    }
    target_ = target;
    return true;
}

// With r = (1 - c)^k the value after k frames is T - (T - y) * r, written as
// y - (T - y) * (r - 1). r - 1 = expm1(k * log1p(-c)) keeps its accuracy when
// r is close to 1 (slow glides, small k), where pow would cancel.
double ParameterSmoother::advance(std::uint64_t frames) noexcept {
    if (frames == 0 || current_ == target_) {
        return current_;
    }
    if (coefficient_ == 1.0) {
        current_ = target_;
        return current_;
    }
    const double shrink = std::expm1(std::log1p(-coefficient_) * static_cast<double>(frames));
    if (shrink == -1.0) {
        current_ = target_;
        return current_;
    }
    const double distance = target_ - current_;
    if (std::isfinite(distance)) {
        current_ = current_ - distance * shrink;
    } else {
        current_ = current_ * (shrink + 1.0) - target_ * shrink;
    }
    return current_;
}

} // namespace fx_core::smoothing
