// The compensated smoother's step and the correctly rounded reading of its
// scaled pair.
#include <synth_core/synth/modular/nodes/controls/compensated_smoother.hpp>

#include <synth_core/synth/common/exact_pair.hpp>

#include <base_core/same_bits.hpp>

#include <bit>
#include <cmath>
#include <cstdint>

namespace synth_core::modular {
namespace {

using exact::Pair;

constexpr double unscale = 0x1p-512;
// Below this magnitude hi × 2^-512 falls among the subnormals (and the
// smallest normals), where the quantum is 2^-1074.
constexpr double exact_scaling = 0x1p-510;
// The quantum 2^-1074 and half of it, in the scaled pair's units.
constexpr double scaled_half_quantum = 0x1p-563;

} // namespace

double double_double::scale_down_rounded(double hi, double lo) noexcept {
    // c is hi × 2^-512 rounded; d = hi − c × 2^512 is exact (c scaled back is
    // exact, and within half a quantum of hi), so (d + lo) is what c misses,
    // at most one quantum away.
    const double c = hi * unscale;
    const double d = hi - c * 0x1p512;
    const Pair rest = exact::two_sum(d, lo);
    const double quantum = 0x1p-1074;
    const auto above = [&rest](double half) {
        return rest.high > half || (rest.high == half && rest.low > 0.0);
    };
    const auto below = [&rest](double half) {
        return rest.high < -half || (rest.high == -half && rest.low < 0.0);
    };
    if (above(scaled_half_quantum)) {
        return c + quantum;
    }
    if (below(scaled_half_quantum)) {
        return c - quantum;
    }
    const bool tie =
        (rest.high == scaled_half_quantum || rest.high == -scaled_half_quantum) && rest.low == 0.0;
    if (tie) {
        // Halfway between c and its neighbour on the side of the rest: the
        // one with the even last bit.
        const double other = rest.high > 0.0 ? c + quantum : c - quantum;
        const bool c_even = (std::bit_cast<std::uint64_t>(std::fabs(c)) & 1U) == 0;
        return c_even ? c : other;
    }
    return c;
}

double double_double::normalize_scaled(double hi, double lo) noexcept {
    if (lo != 0.0) {
        const double s = hi + lo;
        lo = (lo - (s - hi)) + (hi - (s - (s - hi)));
        hi = s;
    }
    if (std::fabs(hi) > exact_scaling) {
        return hi * unscale;
    }
    return scale_down_rounded(hi, lo);
}

bool CompensatedSmoother::admits(double target) noexcept {
    return std::isfinite(target) && std::fabs(target) <= largest_target;
}

double CompensatedSmoother::advance(PreciseSmoother& smoother) noexcept {
    const double t = smoother.target;
    const double k = smoother.coefficient;
    const bool admitted = admits(t);
    // 1. A coefficient of 1 takes the target at once.
    if (k == 1.0) {
        if (admitted) {
            smoother.scaled_high = t * scale;
            smoother.scaled_low = 0.0;
        }
        return t;
    }
    const double old_high = smoother.scaled_high;
    const double old_low = smoother.scaled_low;
    if (!admitted) {
        return double_double::normalize_scaled(old_high, old_low);
    }
    // 2. Renormalise.
    const Pair current = exact::two_sum(old_high, old_low);
    if (current.high == 0.0 && current.low == 0.0 && t == 0.0) {
        smoother.scaled_high = 0.0;
        smoother.scaled_low = 0.0;
        return t;
    }
    // 3. The scaled distance r + s = T − (d + e).
    const double scaled_target = t * scale;
    const Pair first = exact::two_sum(scaled_target, -current.high);
    const Pair second = exact::two_sum(first.high, -current.low);
    const double r = second.high;
    const double s = first.low + second.low;
    // 4. (d, e) + k × r, every rounding error carried into the low word.
    const double u = k * r;
    const double u_error = std::fma(k, r, -u);
    const Pair moved = exact::two_sum(current.high, u);
    const Pair next = exact::fast_two_sum(moved.high, current.low + moved.low + (u_error + s * k));
    smoother.scaled_high = next.high;
    smoother.scaled_low = next.low;
    // 5. and 6.
    const double value = double_double::normalize_scaled(next.high, next.low);
    if (base_core::same_bits(next.high, old_high) && base_core::same_bits(next.low, old_low) &&
        value == t) {
        smoother.scaled_high = scaled_target;
        smoother.scaled_low = 0.0;
        return t;
    }
    return value;
}

} // namespace synth_core::modular
