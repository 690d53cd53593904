// State-variable filters: construction, the setters' sanitising and caching,
// the step on exact values and the three responses against the prototype.
#include <filter_core/svf.hpp>

#include "spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace filter_core {
namespace {
namespace svf_test {

using testing::Complex;

// Checks the same filter in double (`Svf`) and in float (`Svf32`) by reading its public
// coefficients and state. The table-driven tests build a filter, call a setter and compare the
// stored fields with formulas written out here, while the caching tests plant a marker value and
// see whether a setter overwrites it. `step` is checked on exact numbers first, then driven with
// an impulse whose spectrum is compared with an analog transfer function built from the filter's
// own `g` and `k`. EXPECT_EQ on floating-point values demands exact equality, so the expected
// expressions must round just as the filter's arithmetic does.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct RateCase {
    const char* name;
    float rate;
    double expected;
};

// Shared by both constructors. Finite rates below 8000 are raised to it, while non-finite ones
// become 48000 instead of the nearest limit, so negative infinity does not end up at 8000. Each
// expected rate is exact in float, so `Svf32` can narrow it without loss.
constexpr RateCase rate_cases[] = {
    {"8000 kept", 8000.0f, 8000.0},         {"96000 kept", 96000.0f, 96000.0},
    {"100 raised to 8000", 100.0f, 8000.0}, {"NaN", nan_f, 48000.0},
    {"infinite", inf_f, 48000.0},           {"negative infinite", -inf_f, 48000.0},
    {"no upper clamp", 1e7f, 1e7},
};

TEST(Svf, NewStartsAtOneKilohertzWithUnitDamping) {
    for (const RateCase& c : rate_cases) {
        SCOPED_TRACE(c.name);
        const Svf f(c.rate);
        EXPECT_EQ(f.sample_rate, c.expected);
        EXPECT_EQ(f.cutoff_hz, 1000.0);
        EXPECT_EQ(f.k, 1.0);
        // At 8000 Hz this is tan(pi/8), about 0.414, which gives an `a1` of 1 / (1 + 0.414 *
        // 1.414), about 0.631.
        EXPECT_EQ(f.g, std::tan(std::numbers::pi * 1000.0 / c.expected));
        EXPECT_EQ(f.a1, 1.0 / (1.0 + f.g * (f.g + f.k)));
        EXPECT_EQ(f.a2, f.g * f.a1);
        EXPECT_EQ(f.a3, f.g * f.a2);
        EXPECT_EQ(f.ic1eq, 0.0);
        EXPECT_EQ(f.ic2eq, 0.0);
    }
}

// A damping of 2 is what `set_cutoff_resonance` stores for resonance 0, whereas the double filter
// starts at the damping for Q 1.
TEST(Svf32, NewStartsAtOneKilohertzWithDampingTwo) {
    for (const RateCase& c : rate_cases) {
        SCOPED_TRACE(c.name);
        const Svf32 f(c.rate);
        const auto rate = static_cast<float>(c.expected);
        EXPECT_EQ(f.sample_rate, rate);
        EXPECT_EQ(f.cutoff_hz, 1000.0f);
        EXPECT_EQ(f.k, 2.0f);
        // The float literals select the float overload of `std::tan`; a double pi here would round
        // differently and break the exact comparison.
        EXPECT_EQ(f.g, std::tan(3.1415927f * 1000.0f / rate));
        EXPECT_EQ(f.a1, 1.0f / (1.0f + f.g * (f.g + f.k)));
        EXPECT_EQ(f.a2, f.g * f.a1);
        EXPECT_EQ(f.a3, f.g * f.a2);
        EXPECT_EQ(f.ic1eq, 0.0f);
        EXPECT_EQ(f.ic2eq, 0.0f);
        EXPECT_EQ(f.response, SvfResponse::LowPass);
    }
}

// `expected_k` is the reciprocal of the sanitised Q, so the Q range 0.25 to 32 appears as k from 4
// down to 1/32.
struct SetterCase {
    const char* name;
    double cutoff;
    double q;
    double expected_cutoff;
    double expected_k;
};

// Non-finite input is handled before clamping: a Q of negative infinity gives k = 1, not the 4
// that the lower limit would give, and an infinite cutoff gives 1000 Hz, not 21600.
TEST(Svf, SetCutoffQSanitises) {
    const SetterCase cases[] = {
        {"NaN cutoff and Q", nan, nan, 1000.0, 1.0},
        {"1 Hz raised to 20", 1.0, 1.0, 20.0, 1.0},
        {"above 0.45 x rate", 1e9, 2.0, 0.45 * 48000.0, 0.5},
        {"Q below 0.25", 500.0, 0.1, 500.0, 4.0},
        {"Q above 32", 500.0, 100.0, 500.0, 1.0 / 32.0},
        {"infinite Q", 500.0, -inf, 500.0, 1.0},
        {"infinite cutoff", inf, 4.0, 1000.0, 0.25},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Svf f(48000.0f);
        f.set_cutoff_q(c.cutoff, c.q);
        EXPECT_EQ(f.cutoff_hz, c.expected_cutoff);
        EXPECT_EQ(f.k, c.expected_k);
        EXPECT_EQ(f.g, std::tan(c.expected_cutoff * std::numbers::pi / 48000.0));
        // The operands are swapped compared with the constructor test, but addition and
        // multiplication commute in floating point, so the rounded result is the same.
        EXPECT_EQ(f.a1, 1.0 / ((f.k + f.g) * f.g + 1.0));
    }
}

// Inputs are float but expectations are double, because this setter stores into the double fields
// of `Svf`.
struct SetterCase32 {
    const char* name;
    float cutoff;
    float q;
    double expected_cutoff;
    double expected_k;
};

TEST(Svf, SetCutoffQF32ReplacesAndClampsQInBinary32) {
    const SetterCase32 cases[] = {
        {"NaN cutoff and Q", nan_f, nan_f, 1000.0, 1.0},
        {"Q above 32, cutoff above the limit", 1e9f, 100.0f, 0.45 * 48000.0, 1.0 / 32.0},
        // 1/Q is taken in binary64 of the binary32 value.
        {"Q 0.3", 700.0f, 0.3f, 700.0, 1.0 / static_cast<double>(0.3f)},
        {"cutoff 1.5", 1.5f, 1.0f, 20.0, 1.0},
    };
    for (const SetterCase32& c : cases) {
        SCOPED_TRACE(c.name);
        Svf f(48000.0f);
        f.set_cutoff_q_f32(c.cutoff, c.q);
        EXPECT_EQ(f.cutoff_hz, c.expected_cutoff);
        EXPECT_EQ(f.k, c.expected_k);
    }
}

TEST(Svf, UnchangedRequestStoresNothing) {
    Svf f(48000.0f);
    f.a1 = 42.0; // a recomputation would overwrite it
    // NaN compares unequal to everything, so a check against the raw arguments would recompute and
    // lose the marker. The request has to be compared after it is sanitised to 1000 Hz and Q 1.
    f.set_cutoff_q(nan, nan);
    EXPECT_EQ(f.a1, 42.0);
    f.set_cutoff_q(1000.0, 1.0);
    EXPECT_EQ(f.a1, 42.0);
    // 1000 and 1 are exact in float, so the widened request equals the stored values.
    f.set_cutoff_q_f32(1000.0f, 1.0f);
    EXPECT_EQ(f.a1, 42.0);
}

// There are two levels of caching: a new Q recomputes `k` and `a1` to `a3` from the stored `g`,
// and only a new cutoff evaluates the tangent. With the planted `g` of 0.5, `a1` is 1/1.5, and
// `a2` and `a3` each halve the one before.
TEST(Svf, NewDampingAloneKeepsTheTangent) {
    Svf f(48000.0f);
    f.g = 0.5; // a tangent evaluation would overwrite it
    f.set_cutoff_q(1000.0, 2.0);
    EXPECT_EQ(f.g, 0.5);
    EXPECT_EQ(f.k, 0.5);
    EXPECT_EQ(f.a1, 1.0 / ((0.5 + 0.5) * 0.5 + 1.0));
    EXPECT_EQ(f.a2, f.a1 * 0.5);
    EXPECT_EQ(f.a3, f.a2 * 0.5);
    // Same Q, new cutoff: the planted `g` must now give way to a real tangent.
    f.set_cutoff_q(2000.0, 2.0);
    EXPECT_EQ(f.g, std::tan(2000.0 * std::numbers::pi / 48000.0));
}

TEST(Svf32, NewDampingAloneKeepsTheTangent) {
    Svf32 f(48000.0f);
    f.g = 0.5f; // a tangent evaluation would overwrite it
    f.set_cutoff_resonance(1000.0f, 0.5f);
    EXPECT_EQ(f.g, 0.5f);
    EXPECT_EQ(f.k, 2.0f - 1.9f * 0.5f);
    EXPECT_EQ(f.a1, 1.0f / ((f.k + 0.5f) * 0.5f + 1.0f));
    // Changing from the resonance setter to the Q setter at the same cutoff must not evaluate the
    // tangent either, so the planted `g` survives both calls.
    f.set_cutoff_q(1000.0f, 8.0f);
    EXPECT_EQ(f.g, 0.5f);
    EXPECT_EQ(f.k, 0.125f);
}

// `expected_a` is A = 10^(dB/40), the square root of the linear gain at the centre, and
// `expected_q` is the Q after sanitising.
struct BellCase {
    const char* name;
    double q;
    double gain_db;
    double expected_a;
    double expected_q;
};

// The setter returns A^2 - 1 and stores k = 1/(Q A). For 6 dB and Q 1, A is about 1.413, so the
// factor is about 0.995 and k about 0.708. A NaN gain counts as 0 dB, giving a factor of 0, and a
// cut gives a negative factor.
TEST(Svf, SetCutoffQGainReturnsTheBellFactor) {
    const BellCase cases[] = {
        {"6 dB", 1.0, 6.0, std::pow(10.0, 6.0 * 0.025), 1.0},
        {"NaN gain", 1.0, nan, 1.0, 1.0},
        {"gain above 48 dB", 2.0, 100.0, std::pow(10.0, 48.0 * 0.025), 2.0},
        {"gain below -48 dB", 0.5, -60.0, std::pow(10.0, -48.0 * 0.025), 0.5},
        {"NaN Q", nan, -6.0, std::pow(10.0, -6.0 * 0.025), 1.0},
    };
    for (const BellCase& c : cases) {
        SCOPED_TRACE(c.name);
        Svf f(48000.0f);
        const double factor = f.set_cutoff_q_gain(1000.0, c.q, c.gain_db);
        EXPECT_EQ(factor, c.expected_a * c.expected_a - 1.0);
        EXPECT_EQ(f.k, 1.0 / (c.expected_q * c.expected_a));
        // Unchanged values still return the factor.
        EXPECT_EQ(f.set_cutoff_q_gain(1000.0, c.q, c.gain_db), factor);
    }
    Svf f(48000.0f);
    EXPECT_NEAR(f.set_cutoff_q_gain(1000.0, 1.0, 6.0), 0.995, 1e-3);
}

// Used by two tests: `resonance` holds a resonance for `set_cutoff_resonance`, but a Q for
// `set_cutoff_q`.
struct ResonanceCase {
    const char* name;
    float cutoff;
    float resonance;
    float expected_cutoff;
    float expected_k;
};

// Resonance is clamped to 0..1 and mapped to k = 2 - 1.9 r, so full resonance still leaves a
// damping of about 0.1. NaN counts as no resonance.
TEST(Svf32, SetCutoffResonanceSanitises) {
    const ResonanceCase cases[] = {
        {"resonance 2 clamped to 1", 1000.0f, 2.0f, 1000.0f, 2.0f - 1.9f},
        {"resonance NaN", 1000.0f, nan_f, 1000.0f, 2.0f},
        {"resonance below 0", 1000.0f, -1.0f, 1000.0f, 2.0f},
        {"resonance 0.5", 1000.0f, 0.5f, 1000.0f, 2.0f - 1.9f * 0.5f},
        {"NaN cutoff", nan_f, 0.0f, 1000.0f, 2.0f},
        {"1 Hz", 1.0f, 0.0f, 20.0f, 2.0f},
        {"above the limit", 30000.0f, 0.0f, 0.45f * 48000.0f, 2.0f},
    };
    for (const ResonanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Svf32 f(48000.0f);
        f.set_cutoff_resonance(c.cutoff, c.resonance);
        EXPECT_EQ(f.cutoff_hz, c.expected_cutoff);
        EXPECT_EQ(f.k, c.expected_k);
        EXPECT_EQ(f.g, std::tan(c.expected_cutoff * 3.1415927f / 48000.0f));
    }
}

TEST(Svf32, SetCutoffQSanitises) {
    const ResonanceCase cases[] = {
        {"1 Hz, Q 1", 1.0f, 1.0f, 20.0f, 1.0f},
        {"above the limit, Q 0", 1e9f, 0.0f, 0.45f * 48000.0f, 4.0f},
        {"NaN, NaN", nan_f, nan_f, 1000.0f, 1.0f},
        {"Q 64", 300.0f, 64.0f, 300.0f, 1.0f / 32.0f},
    };
    for (const ResonanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Svf32 f(48000.0f);
        f.set_cutoff_q(c.cutoff, c.resonance);
        EXPECT_EQ(f.cutoff_hz, c.expected_cutoff);
        EXPECT_EQ(f.k, c.expected_k);
    }
}

// `ic1` and `ic2` are the state before the step, `next_ic1` and `next_ic2` the state after it.
// There is no `g`: the coefficients are set directly and need not belong to a real cutoff.
struct StepCase {
    const char* name;
    double a1, a2, a3, k;
    double ic1, ic2, x;
    double low, band, high;
    double next_ic1, next_ic2;
};

TEST(Svf, StepOnExactValues) {
    // Dyadic coefficients keep every intermediate exact in both precisions.
    const StepCase cases[] = {
        // e = 2, band = 0.5 + 0.5, low = 2 + 0.25 + 0.25, high = 4 - 1 - 2.5
        {"charged", 0.5, 0.25, 0.125, 1.0, 1.0, 2.0, 4.0, 2.5, 1.0, 0.5, 1.0, 3.0},
        // e = 1, band = 0.5, low = 0.25, high = 1 - 1 - 0.25
        {"from rest", 0.5, 0.5, 0.25, 2.0, 0.0, 0.0, 1.0, 0.25, 0.5, -0.25, 1.0, 0.5},
        // e = -1, band = 0.75 - 0.25, low = 1 + 0.25 - 0.125
        {"negative drive", 0.75, 0.25, 0.125, 0.5, 1.0, 1.0, 0.0, 1.125, 0.5, -1.375, 0.0, 1.25},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Svf f(48000.0f);
        f.a1 = c.a1, f.a2 = c.a2, f.a3 = c.a3, f.k = c.k, f.ic1eq = c.ic1, f.ic2eq = c.ic2;
        EXPECT_EQ(f.step(c.x), (SvfOutputs{c.low, c.band, c.high}));
        // Each new state is twice the matching output less the old state; for "charged", 2 * 1 - 1
        // = 1 and 2 * 2.5 - 2 = 3.
        EXPECT_EQ(f.ic1eq, c.next_ic1);
        EXPECT_EQ(f.ic2eq, c.next_ic2);

        Svf32 g(48000.0f);
        const auto n = [](double v) {
            return static_cast<float>(v);
        };
        g.a1 = n(c.a1), g.a2 = n(c.a2), g.a3 = n(c.a3), g.k = n(c.k);
        g.ic1eq = n(c.ic1), g.ic2eq = n(c.ic2);
        EXPECT_EQ(g.step(n(c.x)), (SvfOutputs32{n(c.low), n(c.band), n(c.high)}));
        EXPECT_EQ(g.ic1eq, n(c.next_ic1));
        EXPECT_EQ(g.ic2eq, n(c.next_ic2));
    }
}

// Impulse responses of the three outputs, long enough to have died away.
struct ImpulseResponses {
    // `bell` is mixed from the input and the band output; the filter has no such output itself.
    std::vector<double> low, band, high, bell;
};

// The filter is taken by value, so the caller's copy keeps its state. It must arrive at rest, or
// leftover state would be added to the impulse response.
template <typename Filter>
ImpulseResponses impulse_responses(Filter f, double bell_factor) {
    ImpulseResponses r;
    using Value = decltype(f.k);
    // The slowest decay among the cases is 250 Hz at Q 4, with a time constant of Q / (pi f),
    // about 5.1 ms or 244 samples. 8192 samples cover some 33 of these, leaving a tail near 1e-15.
    for (int n = 0; n < 8192; ++n) {
        const double x = n == 0 ? 1.0 : 0.0;
        const auto out = f.step(static_cast<Value>(x));
        r.low.push_back(out.low);
        r.band.push_back(out.band);
        r.high.push_back(out.high);
        r.bell.push_back(x + bell_factor * f.k * out.band);
    }
    return r;
}

struct ResponseCase {
    const char* name;
    double cutoff;
    double q;
};

// Q 0.7 and Q 4 give complex poles and Q 0.3 two real ones, so ringing and overdamped filters are
// both covered.
constexpr ResponseCase response_cases[] = {
    {"1 kHz, Q 0.7", 1000.0, 0.7},
    {"250 Hz, Q 4", 250.0, 4.0},
    {"6 kHz, Q 0.3", 6000.0, 0.3},
};
// These must stay below half the 48000 Hz rate, where the tangent in `bilinear_s` diverges.
constexpr double probe_hz[] = {60.0, 700.0, 1000.0, 1500.0, 8000.0, 17000.0};

// The prototype uses the `g` and `k` the filter stored, so only `step` is judged here, not the
// setters. Low, band and high are 1/d, s/d and s^2/d. At the cutoff s = j, so d = jk and all three
// have magnitude 1/k, 0.7 for the first case at 1000 Hz. Dividing by the expected value makes the
// tolerance relative.
void expect_prototype(const ImpulseResponses& r, double g, double k, double rate,
                      double tolerance) {
    for (const double hz : probe_hz) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        const double w = testing::radians_per_sample(hz, rate);
        const Complex s = testing::bilinear_s(w, g);
        const Complex d = s * s + k * s + 1.0;
        EXPECT_NEAR(testing::dtft_magnitude(r.low, w) / std::abs(1.0 / d), 1.0, tolerance);
        EXPECT_NEAR(testing::dtft_magnitude(r.band, w) / std::abs(s / d), 1.0, tolerance);
        EXPECT_NEAR(testing::dtft_magnitude(r.high, w) / std::abs(s * s / d), 1.0, tolerance);
    }
}

TEST(Svf, ResponsesMatchTheAnalogPrototype) {
    for (const ResponseCase& c : response_cases) {
        SCOPED_TRACE(c.name);
        Svf f(48000.0f);
        f.set_cutoff_q(c.cutoff, c.q);
        expect_prototype(impulse_responses(f, 0.0), f.g, f.k, 48000.0, 1e-9);
    }
}

TEST(Svf32, ResponsesMatchTheAnalogPrototype) {
    for (const ResponseCase& c : response_cases) {
        SCOPED_TRACE(c.name);
        Svf32 f(48000.0f);
        f.set_cutoff_q(static_cast<float>(c.cutoff), static_cast<float>(c.q));
        // The tolerance is far wider than for `Svf` because the float state is rounded at every
        // step.
        expect_prototype(impulse_responses(f, 0.0), f.g, f.k, 48000.0, 1e-4);
    }
}

TEST(Svf, BellOutputIsThePeakingPrototype) {
    const double gains_db[] = {6.0, -9.0, 15.0};
    for (const double gain : gains_db) {
        SCOPED_TRACE(gain);
        Svf f(48000.0f);
        const double factor = f.set_cutoff_q_gain(2000.0, 1.5, gain);
        const ImpulseResponses r = impulse_responses(f, factor);
        const double a = std::pow(10.0, gain * 0.025);
        for (const double hz : probe_hz) {
            SCOPED_TRACE(std::to_string(hz) + " Hz");
            const double w = testing::radians_per_sample(hz, 48000.0);
            const Complex s = testing::bilinear_s(w, f.g);
            // This follows from 1 + (A^2 - 1) k s / d: with k = 1/(Q A), the s term of the
            // numerator becomes A^2 k = A/Q, while the denominator keeps 1/(A Q).
            const Complex h = (s * s + s * (a / 1.5) + 1.0) / (s * s + s / (a * 1.5) + 1.0);
            EXPECT_NEAR(testing::dtft_magnitude(r.bell, w) / std::abs(h), 1.0, 1e-9);
        }
        const double centre = testing::radians_per_sample(2000.0, 48000.0);
        // At the centre s = j cancels s^2 + 1, leaving the ratio of the s terms, A^2, which is
        // exactly the requested gain in decibels.
        EXPECT_NEAR(20.0 * std::log10(testing::dtft_magnitude(r.bell, centre)), gain, 1e-9);
    }
}

} // namespace svf_test
} // namespace
} // namespace filter_core
