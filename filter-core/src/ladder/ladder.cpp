// The ladder's parameter handling and its per-sample implicit solve.
#include <filter_core/ladder/ladder.hpp>

#include "../sanitize.hpp"

#include <base_core/saturating.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace filter_core {
namespace {

using detail::ParamRange;

template <typename T>
struct LadderRanges {
    T default_cutoff_hz;
    ParamRange<T> resonance;
    ParamRange<T> drive_db;
    ParamRange<T> saturation;
    ParamRange<T> passband_compensation;
};

template <typename T>
constexpr LadderRanges<T> ranges{
    T{1200}, {T{0.2}, T{0}, T{1.25}}, {T{0}, T{-24}, T{36}}, {T{1}, T{0}, T{1}}, {T{0}, T{0}, T{1}},
};

constexpr double feedback_per_resonance = 4.0; // k = 4 x resonance
constexpr int line_search_trials = 9;          // steps 1, 1/2, ... 1/256
// Convergence of a binary32 solve: max |F_i| <= (max |s_i| + 1) x 1e-10.
constexpr double absolute_tolerance = 1e-10;
// Convergence of a binary64 solve: relative residual <= 2^-46.
constexpr double relative_tolerance = 0x1p-46;
constexpr double infinity = std::numeric_limits<double>::infinity();

using Vector = std::array<double, 4>;

template <typename T>
LadderParamsT<T> sanitised(const LadderParamsT<T>& p, T rate) noexcept {
    const LadderRanges<T>& r = ranges<T>;
    return LadderParamsT<T>{
        detail::sanitize_frequency(p.cutoff_hz, r.default_cutoff_hz, rate),
        detail::sanitize(p.resonance, r.resonance),
        detail::sanitize(p.drive_db, r.drive_db),
        detail::sanitize(p.saturation, r.saturation),
        detail::sanitize(p.passband_compensation, r.passband_compensation),
    };
}

LadderParams widened(const LadderParams32& p) noexcept {
    return LadderParams{p.cutoff_hz, p.resonance, p.drive_db, p.saturation,
                        p.passband_compensation};
}

// The five values the stage equations touch: in0 = x - k y3, then y0 ... y3.
// Stage i reads node i and writes node i + 1, so each tanh and exponential is
// evaluated once per node rather than once per use.
using Nodes = std::array<double, 5>;

// tanh(a) - tanh(b) without cancellation, from the nodes' tanh values ta, tb
// and decays ea = e^(-2|a|), eb = e^(-2|b|). With opposite signs the two
// terms add and the plain difference is exact enough. With equal signs and
// m, h the larger and smaller magnitude,
//   tanh m - tanh h = -2 e^(-2h) expm1(-2(m - h)) / ((1 + e^(-2m)) (1 + e^(-2h))),
// positive when a > b.
double tanh_difference(double a, double b, double ta, double tb, double ea, double eb) noexcept {
    if ((a < 0.0) != (b < 0.0)) {
        return ta - tb;
    }
    const bool a_larger = std::fabs(a) >= std::fabs(b);
    const double m = a_larger ? std::fabs(a) : std::fabs(b);
    const double h = a_larger ? std::fabs(b) : std::fabs(a);
    const double em = a_larger ? ea : eb;
    const double eh = a_larger ? eb : ea;
    const double d = -2.0 * eh * std::expm1(-2.0 * (m - h)) / ((1.0 + em) * (1.0 + eh));
    return a >= b ? d : -d;
}

// |F| / scale with 0/0 as 0 and x/0 or anything non-finite as infinity.
double relative(double f, double scale) noexcept {
    if (!std::isfinite(f) || !std::isfinite(scale)) {
        return infinity;
    }
    if (scale == 0.0) {
        return f == 0.0 ? 0.0 : infinity;
    }
    return std::fabs(f) / scale;
}

// What the solver needs from the filter for one sample.
struct Problem {
    double x; // scaled input
    double g;
    double k;
    double saturation;
    Vector s; // integrator states
};

// The residuals at one solution, their convergence measure in the precision
// P, and the nodes' tanh values and decays for the Jacobian at that point
// (left unset when the filter is linear, where sat(v) = v needs neither).
struct Evaluation {
    Vector f{};
    double measure = infinity;
    Nodes tanh_v{};
    Nodes decay{}; // binary64 operations only
};

template <LadderPrecision P>
Evaluation evaluate(const Problem& p, const Vector& y) noexcept {
    const Nodes v{p.x - p.k * y[3], y[0], y[1], y[2], y[3]};
    const bool linear = p.saturation == 0.0;
    Evaluation e;
    if (!linear) {
        for (std::size_t j = 0; j < v.size(); ++j) {
            e.tanh_v[j] = std::tanh(v[j]);
            if constexpr (P == LadderPrecision::Double) {
                e.decay[j] = std::exp(-2.0 * std::fabs(v[j]));
            }
        }
    }
    // sat(v) = saturation tanh(v) + (1 - saturation) v, which is v itself when linear.
    const auto sat = [&](std::size_t j) {
        return linear ? v[j] : p.saturation * e.tanh_v[j] + (1.0 - p.saturation) * v[j];
    };
    e.measure = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        const double in = v[i];
        const double out = v[i + 1];
        double term = 0.0;
        if constexpr (P == LadderPrecision::Single) {
            e.f[i] = out - p.s[i] - p.g * (sat(i) - sat(i + 1));
            term = std::isfinite(e.f[i]) ? std::fabs(e.f[i]) : infinity;
        } else {
            const double diff =
                linear ? in - out
                       : p.saturation * tanh_difference(in, out, e.tanh_v[i], e.tanh_v[i + 1],
                                                        e.decay[i], e.decay[i + 1]) +
                             (1.0 - p.saturation) * (in - out);
            e.f[i] = std::fma(-p.g, diff, out - p.s[i]);
            const double scale = (std::fabs(sat(i)) + std::fabs(sat(i + 1))) * std::fabs(p.g) +
                                 std::fabs(p.s[i]) + std::fabs(out);
            term = relative(e.f[i], scale);
        }
        e.measure = std::max(e.measure, term);
    }
    return e;
}

template <LadderPrecision P>
bool converged(const Problem& p, double measure) noexcept {
    if constexpr (P == LadderPrecision::Single) {
        double largest = 0.0;
        for (const double s : p.s) {
            largest = std::max(largest, std::fabs(s));
        }
        return measure <= (largest + 1.0) * absolute_tolerance;
    } else {
        return measure <= relative_tolerance;
    }
}

// sat'(v) at node j: saturation tanh'(v) + (1 - saturation). The binary32
// operations take tanh' = 1 - tanh^2 directly; the binary64 ones use
// 4w/(1 + w)^2 with w = e^(-2|v|), which keeps its precision where tanh v is
// close to 1.
template <LadderPrecision P>
double sat_slope(const Problem& p, const Evaluation& e, std::size_t j) noexcept {
    double slope = 0.0;
    if constexpr (P == LadderPrecision::Single) {
        slope = 1.0 - e.tanh_v[j] * e.tanh_v[j];
    } else {
        const double w = e.decay[j];
        slope = 4.0 * w / ((1.0 + w) * (1.0 + w));
    }
    return p.saturation * slope + (1.0 - p.saturation);
}

// Solves J delta = -F for the ladder's Jacobian at the evaluated point:
// diagonal 1 + g sat'(y_i), sub-diagonal -g sat'(y_(i-1)) and the feedback
// corner g k sat'(in0) in row 0, column 3. Each unknown is carried as
// offset_i + coupling_i delta_3 down the chain, which leaves one scalar
// equation for delta_3; the diagonal is at least 1 and the couplings keep
// their sign, so the pivot never vanishes.
template <LadderPrecision P>
Vector newton_step(const Problem& p, const Evaluation& e) noexcept {
    Vector diagonal{};
    Vector lower{}; // lower[i]: dF_i/dy_(i-1), unused for i = 0
    for (std::size_t i = 0; i < 4; ++i) {
        diagonal[i] = 1.0 + p.g * sat_slope<P>(p, e, i + 1);
        if (i > 0) {
            lower[i] = -p.g * sat_slope<P>(p, e, i);
        }
    }
    const double corner = p.g * p.k * sat_slope<P>(p, e, 0);
    const Vector& f = e.f;
    Vector offset{};
    Vector coupling{};
    offset[0] = -f[0] / diagonal[0];
    coupling[0] = -corner / diagonal[0];
    for (std::size_t i = 1; i < 3; ++i) {
        offset[i] = (-f[i] - lower[i] * offset[i - 1]) / diagonal[i];
        coupling[i] = -lower[i] * coupling[i - 1] / diagonal[i];
    }
    const double d3 = (-f[3] - lower[3] * offset[2]) / (diagonal[3] + lower[3] * coupling[2]);
    return Vector{offset[0] + coupling[0] * d3, offset[1] + coupling[1] * d3,
                  offset[2] + coupling[2] * d3, d3};
}

// The linear filter (saturation 0) in closed form: with G = g/(1+g) and
// b_i = s_i/(1+g) every stage is y_i = G in_i + b_i, so y3 = G^4 in0 + S and
// the feedback equation in0 = x - k y3 solves to in0 = (x - k S)/(1 + k G^4).
Vector linear_solution(const Problem& p) noexcept {
    const double one_plus_g = 1.0 + p.g;
    const double big_g = p.g / one_plus_g;
    Vector b{};
    for (std::size_t i = 0; i < 4; ++i) {
        b[i] = p.s[i] / one_plus_g;
    }
    const double sum = ((b[0] * big_g + b[1]) * big_g + b[2]) * big_g + b[3];
    const double g2 = big_g * big_g;
    const double in0 = (p.x - p.k * sum) / (1.0 + p.k * (g2 * g2));
    Vector y{};
    y[0] = big_g * in0 + b[0];
    for (std::size_t i = 1; i < 4; ++i) {
        y[i] = big_g * y[i - 1] + b[i];
    }
    return y;
}

// Damped Newton from `y`: each step tries the full correction, then half,
// quarter ... 1/256, keeping the first trial that lowers the measure (the
// last one when none does). Returns the number of steps taken.
template <LadderPrecision P>
std::uint8_t newton_solve(const Problem& p, Vector& y, Evaluation& e) noexcept {
    std::uint8_t steps = 0;
    while (steps < ladder_maximum_newton_steps && !converged<P>(p, e.measure)) {
        const Vector delta = newton_step<P>(p, e);
        double lambda = 1.0;
        Vector trial{};
        Evaluation trial_e;
        for (int t = 0; t < line_search_trials; ++t) {
            for (std::size_t i = 0; i < 4; ++i) {
                trial[i] = y[i] + lambda * delta[i];
            }
            trial_e = evaluate<P>(p, trial);
            if (trial_e.measure < e.measure) {
                break;
            }
            lambda *= 0.5;
        }
        y = trial;
        e = trial_e;
        ++steps;
    }
    return steps;
}

template <std::size_t N>
void bound_all(std::array<double, N>& values) noexcept {
    for (double& v : values) {
        v = detail::bound_signal(v);
    }
}

template <std::size_t N>
std::array<float, N> narrowed(const std::array<double, N>& values) noexcept {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = static_cast<float>(values[i]);
    }
    return out;
}

} // namespace

Ladder::Ladder(float rate) noexcept
    : sample_rate_(static_cast<double>(detail::sanitize(rate, ladder_default_sample_rate,
                                                        ladder_minimum_sample_rate,
                                                        ladder_maximum_sample_rate))) {
    LadderParams32 defaults;
    defaults.cutoff_hz =
        std::min(0.45f * static_cast<float>(sample_rate_), ranges<float>.default_cutoff_hz);
    params_ = widened(defaults);
    precision_ = LadderPrecision::Single;
    derive_tuning();
    derive_gains();
}

void Ladder::derive_tuning() noexcept {
    g_ = std::tan(std::numbers::pi * params_.cutoff_hz / sample_rate_);
}

void Ladder::derive_gains() noexcept {
    k_ = feedback_per_resonance * params_.resonance;
    input_gain_ =
        (1.0 + k_ * params_.passband_compensation) * std::pow(10.0, params_.drive_db / 20.0);
}

void Ladder::set_params(const LadderParams& params) noexcept {
    store(sanitised(params, sample_rate_), LadderPrecision::Double);
}

void Ladder::set_params_f32(const LadderParams32& params) noexcept {
    store(widened(sanitised(params, static_cast<float>(sample_rate_))), LadderPrecision::Single);
}

void Ladder::store(const LadderParams& p, LadderPrecision precision) noexcept {
    const bool other_precision = precision != precision_;
    const bool retune = other_precision || p.cutoff_hz != params_.cutoff_hz;
    const bool regain = other_precision || p.resonance != params_.resonance ||
                        p.drive_db != params_.drive_db ||
                        p.passband_compensation != params_.passband_compensation;
    params_ = p;
    precision_ = precision;
    if (retune) {
        derive_tuning();
    }
    if (regain) {
        derive_gains();
    }
}

LadderOutputs Ladder::process(double x) noexcept {
    return run<LadderPrecision::Double>(x);
}

LadderOutputs32 Ladder::process_f32(float x) noexcept {
    const LadderOutputs out = run<LadderPrecision::Single>(static_cast<double>(x));
    return LadderOutputs32{narrowed(out.low_pass), narrowed(out.high_pass),
                           narrowed(out.band_pass)};
}

template <LadderPrecision P>
LadderOutputs Ladder::run(double input) noexcept {
    const Problem problem{detail::bound_signal(input) * input_gain_, g_, k_, params_.saturation,
                          s_};
    Vector y = y_;
    Evaluation e;
    std::uint8_t steps = 0;
    if (problem.saturation == 0.0) {
        y = linear_solution(problem);
        e = evaluate<P>(problem, y);
    } else {
        e = evaluate<P>(problem, y);
        steps = newton_solve<P>(problem, y, e);
    }
    if (!converged<P>(problem, e.measure)) {
        unconverged_ = base_core::saturating_add(unconverged_, std::uint64_t{1});
    }
    residual_ = e.measure;
    iterations_ = steps;

    const double limit = detail::signal_limit;
    for (std::size_t i = 0; i < 4; ++i) {
        double yi = y[i];
        double next = 2.0 * yi - s_[i];
        bool fault = false;
        if (!std::isfinite(yi)) {
            fault = true;
            yi = 0.0;
        } else {
            fault = std::fabs(yi) > limit || !std::isfinite(next) || std::fabs(next) > limit;
            yi = std::clamp(yi, -limit, limit);
        }
        next = std::isfinite(next) ? std::clamp(next, -limit, limit) : 0.0;
        if constexpr (P == LadderPrecision::Single) {
            yi = detail::flush_tiny(yi);
            next = detail::flush_tiny(next);
        }
        if (fault) {
            state_faults_ = base_core::saturating_add(state_faults_, std::uint64_t{1});
        }
        y_[i] = yi;
        s_[i] = next;
    }

    const double u = problem.x - k_ * y_[3];
    const auto& v = y_;
    LadderOutputs out;
    out.low_pass = {v[0], v[1], v[2], v[3]};
    out.high_pass = {u - v[0], u - 2.0 * v[0] + v[1], u - 3.0 * v[0] + 3.0 * v[1] - v[2],
                     u - 4.0 * v[0] + 6.0 * v[1] - 4.0 * v[2] + v[3]};
    out.band_pass = {2.0 * (v[0] - v[1]), 4.0 * (v[1] - 2.0 * v[2] + v[3])};
    bound_all(out.low_pass);
    bound_all(out.high_pass);
    bound_all(out.band_pass);
    return out;
}

} // namespace filter_core
