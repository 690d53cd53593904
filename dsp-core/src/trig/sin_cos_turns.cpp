// Rigorous sine and cosine in turns: exact reduction, a fixed Taylor series
// with its truncation bound, quarter rotation and the width term.
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dsp_core::trig {

namespace {

using interval::add;
using interval::clamp;
using interval::div;
using interval::magnitude;
using interval::mul;
using interval::neg;
using interval::point;

// The two patterns differ by one in the last bit, so they are neighbouring doubles and give the
// tightest enclosure of π that doubles allow.
constexpr std::uint64_t pi_below_bits = 0x400921FB54442D18;
constexpr std::uint64_t pi_above_bits = 0x400921FB54442D19;

// sin and cos at the quarter turns 0, 1, 2, 3.
constexpr std::array<double, 4> quarter_sine{0.0, 1.0, 0.0, -1.0};
constexpr std::array<double, 4> quarter_cosine{1.0, 0.0, -1.0, 0.0};

// The rounds of the series run i = 3, 5, ..., 31.
constexpr int first_round = 3;
constexpr int last_round = 31;
// The divisors of the first omitted terms: 33·32 for the sine, 32·31 for the
// cosine.
constexpr double sine_remainder_divisor = 1056.0;
constexpr double cosine_remainder_divisor = 992.0;

// Passes its argument through, so the finiteness check can sit inside the term recurrence.
Enclosure checked_finite(Enclosure e) noexcept {
    LUTMORA_INVARIANT(interval::is_finite(e), "a series term of the rigorous sine is finite");
    return e;
}

// Turns the last term added into the first omitted one and widens the sum by its magnitude on both
// sides. The series alternates with shrinking terms for θ² <= 1, so the truncation error is no
// larger than that term.
Enclosure widen_by_remainder(Enclosure sum, Enclosure term, Enclosure theta_squared,
                             double divisor) noexcept {
    const Enclosure next = checked_finite(div(mul(term, theta_squared), point(divisor)));
    const double e = magnitude(next);
    LUTMORA_INVARIANT(e >= 0.0, "a series remainder magnitude is not negative");
    return clamp(add(sum, {-e, e}), -1.0, 1.0);
}

// Sine and cosine of the angle θ (radians, |θ| <= π/4).
SinCos series(Enclosure theta) noexcept {
    // The enclosure of |θ| is formed first, so that its square cannot reach below zero: θ in
    // [-0.2, 0.1] gives [0, 0.2], not a product with a negative lower end.
    Enclosure absolute{theta.lower, theta.upper};
    if (theta.upper <= 0.0) {
        absolute = {-theta.upper, -theta.lower};
    } else if (theta.lower < 0.0) {
        absolute = {0.0, std::max(-theta.lower, theta.upper)};
    }
    // (π/4)² is about 0.617, so the upper limit of 1 cuts off nothing that a reduced angle can
    // produce.
    const Enclosure theta_squared = clamp(mul(absolute, absolute), 0.0, 1.0);

    Enclosure sine_term = theta;
    Enclosure sine_sum = theta;
    Enclosure cosine_term{1.0, 1.0};
    Enclosure cosine_sum{1.0, 1.0};
    for (int i = first_round; i <= last_round; i += 2) {
        // At i = 3 the divisors are 3·2 = 6 and 2·1 = 2, giving θ³/6 and θ²/2. At i = 31 they are
        // 930 and 870, so the next pair would be exactly the two remainder divisors.
        const auto sine_divisor = static_cast<double>(i * (i - 1));
        const auto cosine_divisor = static_cast<double>((i - 1) * (i - 2));
        // The sign change is carried in the term itself, so the sums are only ever added to.
        sine_term = neg(checked_finite(div(mul(sine_term, theta_squared), point(sine_divisor))));
        sine_sum = add(sine_sum, sine_term);
        cosine_term =
            neg(checked_finite(div(mul(cosine_term, theta_squared), point(cosine_divisor))));
        cosine_sum = add(cosine_sum, cosine_term);
    }
    return {widen_by_remainder(sine_sum, sine_term, theta_squared, sine_remainder_divisor),
            widen_by_remainder(cosine_sum, cosine_term, theta_squared, cosine_remainder_divisor)};
}

// Adds whole quarter turns to the angle: one quarter turns the sine into the cosine and the cosine
// into minus the sine. The default branch stands for 3, because the caller masks the quarter to
// two bits.
SinCos rotate(SinCos v, unsigned quarter) noexcept {
    using interval::neg_checked;
    switch (quarter) {
    case 0:
        return v;
    case 1:
        return {v.cosine, neg_checked(v.sine)};
    case 2:
        return {neg_checked(v.sine), neg_checked(v.cosine)};
    default:
        return {neg_checked(v.cosine), v.sine};
    }
}

// q = round(4f) as a 32-bit integer, saturating, NaN 0.
std::int32_t nearest_quarter(double f) noexcept {
    // Rounding to the nearest quarter leaves at most 1/8 turn, which is the π/4 radians that the
    // series requires. A tie goes away from zero: f = 0.125 gives q = 1.
    const double q = std::round(4.0 * f);
    // NaN has to be caught before the cast, since clamp would let it through and converting it to
    // an integer is undefined.
    if (std::isnan(q)) {
        return 0;
    }
    // Both 32-bit limits are exact as doubles, so a clamped value always fits the integer type.
    constexpr auto top = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    constexpr auto bottom = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    return static_cast<std::int32_t>(std::clamp(q, bottom, top));
}

} // namespace

// The bounds are built on the first call and live until the program ends, so the returned
// reference stays valid.
const std::optional<Enclosure>& ensure_pi_bounds() noexcept {
    static const std::optional<Enclosure> pi =
        Enclosure{std::bit_cast<double>(pi_below_bits), std::bit_cast<double>(pi_above_bits)};
    return pi;
}

std::optional<Enclosure> two_pi_bounds() noexcept {
    const std::optional<Enclosure>& pi = ensure_pi_bounds();
    if (!pi) {
        return std::nullopt;
    }
    return interval::outward(2.0 * pi->lower, 2.0 * pi->upper);
}

// Evaluates the point a alone and then covers the rest of [a, b] by the slope bound: sine and
// cosine change by at most 2π per turn. Ends that are not finite give no result.
std::optional<SinCos> sin_cos_turns(double a, double b) noexcept {
    if (!std::isfinite(a) || !std::isfinite(b)) {
        return std::nullopt;
    }
    const std::optional<Enclosure> two_pi = two_pi_bounds();
    if (!two_pi) {
        return std::nullopt;
    }
    // Taking off the whole turns is exact in floating point and keeps the sign: a = -2.75 gives f
    // = -0.75.
    const double f = a - std::trunc(a);
    const std::int32_t q = nearest_quarter(f);
    // Masking also reduces negative counts modulo 4: q = -3 becomes 1, and -270 degrees has the
    // sine 1 and cosine 0 of a quarter turn.
    const auto quarter = static_cast<unsigned>(q) & 3U;
    const double quarter_turn = static_cast<double>(q) * 0.25;

    SinCos result;
    // On an exact quarter turn the table gives point values, so no series error widens 0, 1 or -1.
    if (f == quarter_turn) {
        result = {point(quarter_sine[quarter]), point(quarter_cosine[quarter])};
    } else {
        // The residue is still in turns; the enclosure of 2π converts it to radians and carries
        // the uncertainty of π into the series.
        const Enclosure r = interval::sub(point(f), point(quarter_turn));
        result = rotate(series(mul(r, *two_pi)), quarter);
    }

    if (a == b) {
        return result;
    }
    // The upper end of b - a is used so that the width is not underestimated. From a quarter turn
    // on, the slope bound exceeds 1 (0.25·2π is about 1.57), and an overflowing width is treated
    // the same way: both enclosures become [-1, 1].
    const double w = interval::sub(point(b), point(a)).upper;
    if (!std::isfinite(w) || w >= 0.25) {
        return SinCos{{-1.0, 1.0}, {-1.0, 1.0}};
    }
    // Both products are formed and the larger is stepped up by one double, so u is not below w·2π.
    // A width of 0.01 gives u of about 0.063.
    const double p = w * two_pi->lower;
    const double s = w * two_pi->upper;
    const double u =
        std::isnan(p) || std::isnan(s) ? interval::infinity : interval::next_up(std::max(p, s));
    // A negative u comes from ends given in reverse order; it is refused, because {-u, u} would
    // then be an inverted interval.
    if (std::isnan(u) || std::isinf(u) || u < 0.0) {
        return std::nullopt;
    }
    return SinCos{clamp(add(result.sine, {-u, u}), -1.0, 1.0),
                  clamp(add(result.cosine, {-u, u}), -1.0, 1.0)};
}

std::optional<SinCos> sin_cos_turns(Enclosure turns) noexcept {
    return sin_cos_turns(turns.lower, turns.upper);
}

} // namespace dsp_core::trig
