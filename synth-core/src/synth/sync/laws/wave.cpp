// The wave law: breakpoints, the piecewise-linear integrals against the
// cubic kernel pieces and a linear weight, and the sine in closed form.
#include <synth_core/synth/sync/laws/wave.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace synth_core::sync::wave {
namespace wave_law_detail {

constexpr double two_pi = 2.0 * std::numbers::pi;

// The cubic B-spline pieces times 6, as coefficients of 1, x, x², x³ on
// [0, 1]: B0 feeds this output, B1 the next, B2 the one after, B3 the third
// ahead. Whole numbers, so that re-expanding them about a midpoint rounds
// little; the 6 is divided out of each piece's weights.
constexpr std::array<std::array<double, 4>, 4> kernel_pieces{{
    {1.0, -3.0, 3.0, -1.0},
    {4.0, 0.0, -6.0, 3.0},
    {1.0, 3.0, 3.0, -3.0},
    {0.0, 0.0, 0.0, 1.0},
}};
constexpr double kernel_scale = 6.0;

// Below these |θ| the moments take their series.
constexpr double first_series_bound = 0.125;
constexpr double second_series_bound = 0.5;

// The slope of the shape per unit of phase at phase d (the sine's is never
// read: it integrates in closed form).
[[nodiscard]] double shape_slope(OscillatorShape shape, double phase) noexcept {
    switch (shape) {
    case OscillatorShape::Saw:
        return 2.0;
    case OscillatorShape::Triangle:
        return phase < 0.5 ? 4.0 : -4.0;
    default:
        return 0.0;
    }
}

// The phases at which the shape steps or kinks, as seen from a segment's
// start phase in [0, 1) moving less than half a cycle either way.
struct Candidates {
    std::array<double, 5> phases{};
    std::size_t count = 0;
};

[[nodiscard]] Candidates candidates_of(OscillatorShape shape, double width) noexcept {
    switch (shape) {
    case OscillatorShape::Saw:
        return {{0.0, 1.0}, 2};
    case OscillatorShape::Pulse:
        return {{0.0, 1.0, width - 1.0, width, 1.0 + width}, 5};
    case OscillatorShape::Triangle:
        return {{0.0, 1.0, -0.5, 0.5, 1.5}, 5};
    default:
        return {};
    }
}

// The segment's begin and end with the breakpoints strictly between them,
// ascending (at most seven times).
struct Breakpoints {
    std::array<double, 7> times{};
    std::size_t count = 0;
};

[[nodiscard]] Breakpoints breakpoints_of(OscillatorShape shape, const MotionSegment& segment,
                                         double start, double width) noexcept {
    Breakpoints points;
    points.times[points.count++] = segment.begin;
    if (segment.increment != 0.0) {
        const Candidates candidates = candidates_of(shape, width);
        for (std::size_t i = 0; i < candidates.count; ++i) {
            const double t = segment.begin + (candidates.phases[i] - start) / segment.increment;
            if (t > segment.begin && t < segment.end) {
                points.times[points.count++] = t;
            }
        }
    }
    points.times[points.count++] = segment.end;
    // Insertion sort: at most seven times.
    for (std::size_t i = 1; i < points.count; ++i) {
        const double time = points.times[i];
        std::size_t j = i;
        for (; j > 0 && points.times[j - 1] > time; --j) {
            points.times[j] = points.times[j - 1];
        }
        points.times[j] = time;
    }
    return points;
}

// The polynomial c re-expanded about m with scale h: coefficients of 1, u,
// u², u³ of c(m + h·u).
[[nodiscard]] std::array<double, 4> reexpanded(const std::array<double, 4>& c, double m,
                                               double h) noexcept {
    const double value = c[0] + m * (c[1] + m * (c[2] + m * c[3]));
    const double first = c[1] + m * (2.0 * c[2] + m * 3.0 * c[3]);
    const double second = c[2] + m * 3.0 * c[3];
    return {value, h * first, h * h * second, h * h * h * c[3]};
}

// The moments of cos(θu) and sin(θu) over u in [−1, 1] against 1, u, u²,
// u³ (the vanishing odd and even ones left out): ∫cos, ∫u·sin, ∫u²·cos,
// ∫u³·sin.
struct Moments {
    double c0 = 0.0;
    double s1 = 0.0;
    double c2 = 0.0;
    double s3 = 0.0;
};

// Σ over n < terms of (−1)^n θ^(2n + odd) / ((2n + odd)! · (2n + odd + power + 1)),
// twice: the moment 2∫₀¹ u^power · (cos or sin)(θu) du as its series.
[[nodiscard]] double moment_series(double theta, int odd, int power, int terms) noexcept {
    const double square = theta * theta;
    double term = odd == 1 ? theta : 1.0; // θ^(2n + odd) / (2n + odd)!
    double sum = 0.0;
    for (int n = 0; n < terms; ++n) {
        const int order = 2 * n + odd;
        sum += term / static_cast<double>(order + power + 1);
        term = -term * square / static_cast<double>((order + 1) * (order + 2));
    }
    return 2.0 * sum;
}

[[nodiscard]] Moments moments_of(double theta) noexcept {
    Moments moments;
    const double magnitude = std::abs(theta);
    if (magnitude < first_series_bound) {
        // sin θ / θ through θ¹², (sin θ − θ cos θ) / θ² through θ¹¹.
        moments.c0 = moment_series(theta, 0, 0, 7);
        moments.s1 = moment_series(theta, 1, 1, 6);
    } else {
        const double sine = std::sin(theta);
        const double cosine = std::cos(theta);
        moments.c0 = 2.0 * sine / theta;
        moments.s1 = 2.0 * (sine - theta * cosine) / (theta * theta);
    }
    if (magnitude < second_series_bound) {
        moments.c2 = moment_series(theta, 0, 2, 8);
        moments.s3 = moment_series(theta, 1, 3, 8);
    } else {
        const double sine = std::sin(theta);
        const double cosine = std::cos(theta);
        const double square = theta * theta;
        moments.c2 = 2.0 * ((square - 2.0) * sine + 2.0 * theta * cosine) / (square * theta);
        moments.s3 = 2.0 * ((3.0 * square - 6.0) * sine + (6.0 * theta - square * theta) * cosine) /
                     (square * square);
    }
    return moments;
}

// A sine segment: its half-width h, the phase angle at its midpoint α and
// the moments of θ = 2π·k·h.
struct SineSegment {
    double midpoint = 0.0;
    double half = 0.0;
    double sine = 0.0;   // sin α
    double cosine = 0.0; // cos α
    Moments moments;
};

[[nodiscard]] SineSegment sine_segment(const MotionSegment& segment, double start) noexcept {
    SineSegment s;
    s.midpoint = (segment.begin + segment.end) / 2.0;
    s.half = (segment.end - segment.begin) / 2.0;
    const double angle = two_pi * (start + (s.midpoint - segment.begin) * segment.increment);
    s.sine = std::sin(angle);
    s.cosine = std::cos(angle);
    s.moments = moments_of(two_pi * segment.increment * s.half);
    return s;
}

// Calls piece(t0, t1, m, A, S) for every linear piece of the non-sine
// shapes, and sine(segment, start) for every sine segment.
template <typename Piece, typename Sine>
void for_each_piece(OscillatorShape shape, const PhaseMotion& motion, double width, double offset,
                    Piece&& piece, Sine&& sine) {
    const bool is_sine = shape != OscillatorShape::Saw && shape != OscillatorShape::Pulse &&
                         shape != OscillatorShape::Triangle;
    for (std::uint64_t k = 0; k < std::min<std::uint64_t>(motion.segment_count, 2); ++k) {
        const MotionSegment& segment = motion.segments[k];
        if (!(segment.begin < segment.end)) {
            continue;
        }
        const double start = wrap_unit(segment.phase + offset);
        if (is_sine) {
            sine(segment, start);
            continue;
        }
        const Breakpoints points = breakpoints_of(shape, segment, start, width);
        for (std::size_t i = 0; i + 1 < points.count; ++i) {
            const double t0 = points.times[i];
            const double t1 = points.times[i + 1];
            if (!(t0 < t1)) {
                continue;
            }
            const double m = (t0 + t1) / 2.0;
            const double phase = wrap_unit((m - segment.begin) * segment.increment + start);
            piece(t0, t1, m, shape_value(shape, phase, width),
                  shape_slope(shape, phase) * segment.increment);
        }
    }
}

// Adds the integrals of the line A + S·(x − m) over [t0, t1] against the
// kernel pieces: h ∫(A + S·h·u)·Σ dᵢuⁱ du over [−1, 1] / 6 with the kernel
// re-expanded about m. The weights of A and S are formed first and are
// below 1, so no finite wave value overflows on the way.
void add_piece(std::array<double, 4>& pieces, double t0, double t1, double m, double a,
               double s) noexcept {
    const double h = (t1 - t0) / 2.0;
    for (std::size_t j = 0; j < 4; ++j) {
        const std::array<double, 4> d = reexpanded(kernel_pieces[j], m, h);
        const double level_weight = h * (2.0 * d[0] + 2.0 * d[2] / 3.0) / kernel_scale;
        const double slope_weight = h * h * (2.0 * d[1] / 3.0 + 2.0 * d[3] / 5.0) / kernel_scale;
        pieces[j] += level_weight * a + slope_weight * s;
    }
}

} // namespace wave_law_detail

using namespace wave_law_detail;

double shape_value(OscillatorShape shape, double phase, double width) noexcept {
    switch (shape) {
    case OscillatorShape::Saw:
        return 2.0 * phase - 1.0;
    case OscillatorShape::Pulse:
        return phase < width ? 1.0 : -1.0;
    case OscillatorShape::Triangle:
        return 1.0 - 4.0 * std::abs(phase - 0.5);
    default:
        return std::sin(two_pi * phase);
    }
}

CubicIntegrals integrate_cubic_whole(OscillatorShape shape, const PhaseMotion& motion, double width,
                                     double offset) noexcept {
    CubicIntegrals out;
    const auto piece = [&out](double t0, double t1, double m, double a, double s) {
        add_piece(out.pieces, t0, t1, m, a, s);
        out.whole += (t1 - t0) * a;
    };
    const auto sine = [&out](const MotionSegment& segment, double start) {
        const SineSegment s = sine_segment(segment, start);
        for (std::size_t j = 0; j < 4; ++j) {
            const std::array<double, 4> d = reexpanded(kernel_pieces[j], s.midpoint, s.half);
            out.pieces[j] += s.half *
                             (s.sine * (d[0] * s.moments.c0 + d[2] * s.moments.c2) +
                              s.cosine * (d[1] * s.moments.s1 + d[3] * s.moments.s3)) /
                             kernel_scale;
        }
        out.whole += s.half * (s.sine * s.moments.c0);
    };
    for_each_piece(shape, motion, width, offset, piece, sine);
    return out;
}

std::array<double, 4> integrate_cubic(OscillatorShape shape, const PhaseMotion& motion,
                                      double width, double offset) noexcept {
    return integrate_cubic_whole(shape, motion, width, offset).pieces;
}

CubicIntegrals cubic_piece(double t0, double t1, double a, double s) noexcept {
    CubicIntegrals out;
    add_piece(out.pieces, t0, t1, (t0 + t1) / 2.0, a, s);
    out.whole = (t1 - t0) * a;
    return out;
}

double integrate_linear(OscillatorShape shape, const PhaseMotion& motion, double width,
                        double offset, double c, double d) noexcept {
    double out = 0.0;
    const auto piece = [&out, c, d](double t0, double t1, double m, double a, double s) {
        const double length = t1 - t0;
        out += length * ((c + d * m) * a + s * d * length * length / 12.0);
    };
    const auto sine = [&out, c, d](const MotionSegment& segment, double start) {
        const SineSegment s = sine_segment(segment, start);
        out += s.half * ((c + d * s.midpoint) * s.sine * s.moments.c0 +
                         d * s.half * s.cosine * s.moments.s1);
    };
    for_each_piece(shape, motion, width, offset, piece, sine);
    return out;
}

} // namespace synth_core::sync::wave
