// The binary64 curve ramp: its series and coefficients, and each frame's
// value in double-double arithmetic.
#include <synth_core/synth/envelope/wide_curve_ramp.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace synth_core {
namespace {

using exact::Pair;

// The last power of c summed into E(c) for the normaliser.
constexpr int normaliser_power = 13;

constexpr double two_to_512 = 0x1p512;
constexpr double two_to_minus_512 = 0x1p-512;
// Operands at or above this are scaled down, those below its reciprocal up.
constexpr double huge_operand = 0x1p511;
constexpr double tiny_operand = 0x1p-511;

// E(x) = expm1(x) / x, with E(0) = 1.
double relative_expm1(double x) noexcept {
    return x == 0.0 ? 1.0 : std::expm1(x) / x;
}

// A 64-bit count as an exact pair: its high and low 32 bits are each exact
// in binary64, and their sum is split exactly.
Pair count_pair(std::uint64_t count) noexcept {
    const auto high = static_cast<double>(count >> 32) * 0x1p32;
    const auto low = static_cast<double>(count & 0xFFFFFFFFu);
    return exact::two_sum(high, low);
}

// start + (end − start) × progress, rounded once (see the header).
double interpolate(double start, double end, Pair progress) noexcept {
    const double largest = std::max(std::fabs(start), std::fabs(end));
    double scale = 1.0;
    if (largest >= huge_operand) {
        scale = two_to_minus_512;
    } else if (largest < tiny_operand) {
        scale = two_to_512;
    }
    const double a = start * scale;
    const double b = end * scale;
    const Pair difference = exact::two_sum(b, -a);
    const Pair value = exact::add(exact::multiply(difference, progress), a);
    return exact::value(value) / scale;
}

} // namespace

WideCurveRamp WideCurveRamp::make(std::uint64_t frames, double start, double end,
                                  double curvature) noexcept {
    WideCurveRamp ramp;
    ramp.start = start;
    ramp.end = end;
    ramp.frames = std::max<std::uint64_t>(frames, 1);
    ramp.curvature = curvature;
    const auto n = static_cast<double>(ramp.frames);
    const double per_frame = curvature / n;
    ramp.step = std::expm1(per_frame);
    ramp.increment = (1.0 / n) * relative_expm1(per_frame) / relative_expm1(curvature);
    const double magnitude = std::fabs(curvature);
    if (magnitude > 0.0 && magnitude <= series_limit) {
        // term_j = c^j / (j + 1)!, each the previous times c over the next
        // integer; E(c) is their sum through c^13.
        std::array<Pair, normaliser_power + 1> terms{};
        terms[0] = Pair{1.0, 0.0};
        Pair sum = terms[0];
        for (int j = 1; j <= normaliser_power; ++j) {
            terms[j] = exact::divide(exact::multiply(terms[j - 1], curvature),
                                     Pair{static_cast<double>(j + 1), 0.0});
            sum = exact::add(sum, terms[j]);
        }
        for (std::size_t j = 0; j < series_terms; ++j) {
            ramp.series[j] = exact::divide(terms[j], sum);
        }
    }
    return ramp;
}

double WideCurveRamp::next_value() noexcept {
    if (frame < std::numeric_limits<std::uint64_t>::max()) {
        ++frame;
    }
    if (frame >= frames || start == end) {
        return end;
    }
    Pair progress;
    if (std::fabs(curvature) <= series_limit) {
        const Pair t = exact::divide(count_pair(frame), count_pair(frames));
        if (curvature == 0.0) {
            progress = t;
        } else {
            Pair horner = series[series_terms - 1];
            for (std::size_t j = series_terms - 1; j-- > 0;) {
                horner = exact::add(exact::multiply(horner, t), series[j]);
            }
            progress = exact::multiply(t, horner);
        }
    } else {
        accumulator =
            exact::add(exact::add(accumulator, exact::multiply(accumulator, step)), increment);
        progress = accumulator;
    }
    return interpolate(start, end, progress);
}

} // namespace synth_core
