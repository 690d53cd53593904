// Ladder filter: construction, parameter sanitising and caching across the
// two precisions, the linear closed form against the analog ladder, the
// implicit solve of the saturating filter, and the safety nets.
#include <filter_core/ladder/ladder.hpp>

#include "spectrum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace filter_core {
namespace {
namespace ladder_test {

using testing::Complex;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

struct RateCase {
    const char* name;
    float rate;
    double expected;
};

// No parameter setter runs here, so these are the values an unconfigured ladder works with.
TEST(Ladder, NewUsesBinary32Defaults) {
    const RateCase cases[] = {
        {"NaN", nan_f, 48000.0},
        {"1000 raised to 8000", 1000.0f, 8000.0},
        {"above 1536000", 2e6f, 1536000.0},
        {"44100 kept", 44100.0f, 44100.0},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Ladder ladder(c.rate);
        EXPECT_EQ(ladder.sample_rate(), c.expected);
        EXPECT_EQ(ladder.precision(), LadderPrecision::Single);
        // The fields run cutoff, resonance, drive, saturation, compensation. The default resonance
        // is widened from binary32, so it equals 0.2f and not the binary64 0.2, and k below
        // inherits the difference.
        EXPECT_EQ(ladder.params(),
                  (LadderParams{1200.0, static_cast<double>(0.2f), 0.0, 1.0, 0.0}));
        // g follows from the corrected rate, not the requested one: a request of 1000 Hz becomes
        // 8000 Hz, giving tan(pi * 1200 / 8000), about 0.51.
        EXPECT_EQ(ladder.g(), std::tan(std::numbers::pi * 1200.0 / c.expected));
        EXPECT_EQ(ladder.k(), 4.0 * static_cast<double>(0.2f));
        EXPECT_EQ(ladder.input_gain(), 1.0);
        EXPECT_EQ(ladder.states(), (std::array<double, 4>{}));
        EXPECT_EQ(ladder.solution(), (std::array<double, 4>{}));
        EXPECT_EQ(ladder.residual(), 0.0);
        EXPECT_EQ(ladder.unconverged_samples(), 0u);
        EXPECT_EQ(ladder.state_faults(), 0u);
        EXPECT_EQ(ladder.iterations(), 0u);
    }
}

// k is 4 * resonance and the input gain is (1 + k * compensation) * 10^(drive / 20), both taken
// from the sanitised values. Resonance 0.5 with full compensation at 0 dB gives k = 2 and a gain
// of 3. Non-finite fields fall back to their defaults, whereas finite ones out of range move to
// the nearer limit.
struct ParamsCase {
    const char* name;
    LadderParams request;
    LadderParams expected;
    double k;
    double input_gain;
};

TEST(Ladder, SetParamsSanitisesAndDerives) {
    const ParamsCase cases[] = {
        {"defaults", {}, {1200.0, 0.2, 0.0, 1.0, 0.0}, 0.8, 1.0},
        {"every value NaN", {nan, nan, nan, nan, nan}, {1200.0, 0.2, 0.0, 1.0, 0.0}, 0.8, 1.0},
        {"infinite values", {inf, -inf, inf, -inf, inf}, {1200.0, 0.2, 0.0, 1.0, 0.0}, 0.8, 1.0},
        {"resonance 2 clamped to 1.25",
         {1200.0, 2.0, 0.0, 1.0, 0.0},
         {1200.0, 1.25, 0.0, 1.0, 0.0},
         5.0,
         1.0},
        {"negative resonance",
         {1200.0, -1.0, 0.0, 1.0, 0.0},
         {1200.0, 0.0, 0.0, 1.0, 0.0},
         0.0,
         1.0},
        {"drive -40 dB clamped to -24",
         {1200.0, 0.2, -40.0, 1.0, 0.0},
         {1200.0, 0.2, -24.0, 1.0, 0.0},
         0.8,
         std::pow(10.0, -24.0 / 20.0)},
        {"drive 50 dB clamped to 36",
         {1200.0, 0.2, 50.0, 1.0, 0.0},
         {1200.0, 0.2, 36.0, 1.0, 0.0},
         0.8,
         std::pow(10.0, 36.0 / 20.0)},
        {"full compensation", {1200.0, 0.5, 0.0, 1.0, 1.0}, {1200.0, 0.5, 0.0, 1.0, 1.0}, 2.0, 3.0},
        {"compensation 2 clamped to 1",
         {1200.0, 0.25, 6.0, 1.0, 2.0},
         {1200.0, 0.25, 6.0, 1.0, 1.0},
         1.0,
         2.0 * std::pow(10.0, 6.0 / 20.0)},
        {"saturation clamped to 1",
         {1200.0, 0.2, 0.0, 5.0, 0.0},
         {1200.0, 0.2, 0.0, 1.0, 0.0},
         0.8,
         1.0},
        {"saturation clamped to 0",
         {1200.0, 0.2, 0.0, -1.0, 0.0},
         {1200.0, 0.2, 0.0, 0.0, 0.0},
         0.8,
         1.0},
        {"cutoff 1 Hz raised to 20",
         {1.0, 0.2, 0.0, 1.0, 0.0},
         {20.0, 0.2, 0.0, 1.0, 0.0},
         0.8,
         1.0},
        {"cutoff above 0.45 x rate",
         {1e9, 0.2, 0.0, 1.0, 0.0},
         {0.45 * 48000.0, 0.2, 0.0, 1.0, 0.0},
         0.8,
         1.0},
    };
    for (const ParamsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ladder per row starts out in single precision, so the precision check below shows
        // that set_params itself made the switch.
        Ladder ladder(48000.0f);
        ladder.set_params(c.request);
        EXPECT_EQ(ladder.precision(), LadderPrecision::Double);
        EXPECT_EQ(ladder.params(), c.expected);
        EXPECT_EQ(ladder.k(), c.k);
        EXPECT_EQ(ladder.input_gain(), c.input_gain);
        // A request of 1e9 Hz is first held to 0.45 * 48000 = 21600 Hz. That keeps the tangent's
        // argument at 0.45 pi, short of the pole at pi / 2 where g would blow up.
        EXPECT_EQ(ladder.g(), std::tan(std::numbers::pi * c.expected.cutoff_hz / 48000.0));
    }
}

TEST(Ladder, SetParamsF32SanitisesInBinary32) {
    Ladder ladder(48000.0f);
    // Resonance 2 is clamped to 1.25, so k is 5, and drive -40 to -24 dB, so the gain is about 2.5
    // * 0.063 = 0.16. The expected gain is worked out in binary64 from the widened parameters.
    ladder.set_params_f32({nan_f, 2.0f, -40.0f, 0.5f, 0.3f});
    EXPECT_EQ(ladder.precision(), LadderPrecision::Single);
    EXPECT_EQ(ladder.params(), (LadderParams{1200.0, 1.25, -24.0, 0.5, static_cast<double>(0.3f)}));
    EXPECT_EQ(ladder.k(), 5.0);
    EXPECT_EQ(ladder.input_gain(),
              (1.0 + 5.0 * static_cast<double>(0.3f)) * std::pow(10.0, -24.0 / 20.0));
    ladder.set_params_f32({1e9f, 0.2f, 0.0f, 1.0f, 0.0f});
    // The upper cutoff limit is itself formed in binary32, so the expected product must be taken
    // in float before it is widened.
    EXPECT_EQ(ladder.params().cutoff_hz, static_cast<double>(0.45f * 48000.0f));
}

// A cache that looked only at the requested numbers could take the defaults for unchanged and keep
// a stale k. Going single, double, single covers the switch in both directions.
TEST(Ladder, ChangingPrecisionDerivesEverythingAnew) {
    Ladder ladder(48000.0f);
    const double single_k = 4.0 * static_cast<double>(0.2f);
    EXPECT_EQ(ladder.k(), single_k);
    // The same defaults in binary64: k is now 4 x the binary64 0.2.
    ladder.set_params(LadderParams{});
    EXPECT_EQ(ladder.precision(), LadderPrecision::Double);
    EXPECT_EQ(ladder.k(), 0.8);
    ladder.set_params_f32(LadderParams32{});
    EXPECT_EQ(ladder.precision(), LadderPrecision::Single);
    EXPECT_EQ(ladder.k(), single_k);
    // 1200 and 48000 are exact in both formats, so g, unlike k, does not depend on which setter
    // ran last.
    EXPECT_EQ(ladder.g(), std::tan(std::numbers::pi * 1200.0 / 48000.0));
}

// The analog ladder the linear filter is the bilinear image of: four
// one-poles P = 1/(1 + s) with the fourth fed back, u = x/(1 + k P^4).
LadderOutputsT<Complex> analog_taps(Complex s, double k) {
    const Complex p = 1.0 / (1.0 + s);
    const Complex q = 1.0 - p; // s/(1 + s)
    // This solves the feedback loop algebraically. At DC p is 1 and u is 1 / (1 + k), the passband
    // loss that full compensation cancels. At the cutoff, s = j, p^4 is -1/4 and u is 1 / (1 - k /
    // 4), which grows without bound as k nears 4, that is, as resonance nears 1.
    const Complex u = 1.0 / (1.0 + k * p * p * p * p);
    LadderOutputsT<Complex> h;
    for (std::size_t i = 0; i < 4; ++i) {
        // Index i is the tap after i + 1 poles. The high-pass taps swap p for q but share the same
        // loop signal u, so resonance shapes both rows alike.
        h.low_pass[i] = u * std::pow(p, static_cast<int>(i + 1));
        h.high_pass[i] = u * std::pow(q, static_cast<int>(i + 1));
    }
    // At s = j both |p| and |q| are 1 / sqrt(2), so the factors 2 and 4 make each band-pass tap
    // equal to u in magnitude there.
    h.band_pass = {2.0 * u * p * q, 4.0 * u * p * p * q * q};
    return h;
}

// Saturation, the fourth parameter, has to be 0 in each case: only then is the filter linear, so
// that its impulse response describes it fully.
struct LinearCase {
    const char* name;
    LadderParams params;
    float rate;
};

// The measured taps must match within `relative` of the analytic magnitude
// plus `absolute` of the input gain: the high-pass taps far below the cutoff
// are tiny differences of order-one signals.
template <typename Run>
void expect_analog_ladder(const LinearCase& c, Run run, double relative, double absolute) {
    Ladder ladder(c.rate);
    ladder.set_params(c.params);
    const double rate = ladder.sample_rate();
    // Slots 0 to 3 are low-pass, 4 to 7 high-pass, 8 and 9 band-pass. The expected array below
    // must keep the same layout.
    std::array<std::vector<double>, 10> taps;
    // The first 8192 samples of the impulse response are taken for the whole of it, so a new case
    // must ring down well within that length. Resonance close to 1 would leave a tail that is cut
    // off and skews the magnitudes.
    for (int n = 0; n < 8192; ++n) {
        const LadderOutputs out = run(ladder, n == 0 ? 1.0 : 0.0);
        // Zero iterations shows that the closed form was used and the Newton solver stayed out of
        // it.
        ASSERT_EQ(ladder.iterations(), 0u);
        for (std::size_t i = 0; i < 4; ++i) {
            taps[i].push_back(out.low_pass[i]);
            taps[4 + i].push_back(out.high_pass[i]);
        }
        taps[8].push_back(out.band_pass[0]);
        taps[9].push_back(out.band_pass[1]);
    }
    EXPECT_EQ(ladder.unconverged_samples(), 0u);
    // A frequency added here, or a cutoff in the table, must stay below half the lowest rate used,
    // 22050 Hz.
    for (const double hz : {50.0, 400.0, c.params.cutoff_hz, 3000.0, 11000.0}) {
        const double w = testing::radians_per_sample(hz, rate);
        // g and k are read back from the ladder, so this checks the signal path for the
        // coefficients in force. Their derivation is covered by the parameter tests above.
        const LadderOutputsT<Complex> h =
            analog_taps(testing::bilinear_s(w, ladder.g()), ladder.k());
        std::array<Complex, 10> expected{};
        std::copy(h.low_pass.begin(), h.low_pass.end(), expected.begin());
        std::copy(h.high_pass.begin(), h.high_pass.end(), expected.begin() + 4);
        std::copy(h.band_pass.begin(), h.band_pass.end(), expected.begin() + 8);
        for (std::size_t i = 0; i < 10; ++i) {
            SCOPED_TRACE(std::to_string(hz) + " Hz, tap " + std::to_string(i));
            // The analog model knows nothing of drive or compensation, so their combined gain is
            // applied here.
            const double analytic = ladder.input_gain() * std::abs(expected[i]);
            EXPECT_NEAR(testing::dtft_magnitude(taps[i], w), analytic,
                        relative * analytic + absolute * ladder.input_gain());
        }
    }
}

constexpr LinearCase linear_cases[] = {
    {"gentle", {1200.0, 0.2, 0.0, 0.0, 0.0}, 48000.0f},
    {"resonant with compensation and drive", {800.0, 0.6, 6.0, 0.0, 0.5}, 44100.0f},
    {"high cutoff", {5000.0, 0.4, -6.0, 0.0, 1.0}, 96000.0f},
};

TEST(Ladder, LinearFilterIsTheAnalogLadder) {
    for (const LinearCase& c : linear_cases) {
        SCOPED_TRACE(c.name);
        expect_analog_ladder(
            c, [](Ladder& l, double x) { return l.process(x); }, 1e-9, 1e-13);
    }
}

TEST(Ladder, LinearFilterIsTheAnalogLadderInBinary32) {
    for (const LinearCase& c : linear_cases) {
        SCOPED_TRACE(c.name);
        expect_analog_ladder(
            c,
            [](Ladder& l, double x) {
                // The impulse samples 1 and 0 are exact in binary32, so the loss lies in rounding
                // the outputs, up to about 6e-8 relative per sample. That is why this run gets the
                // looser 1e-6 bounds.
                const LadderOutputs32 o = l.process_f32(static_cast<float>(x));
                LadderOutputs wide;
                std::copy(o.low_pass.begin(), o.low_pass.end(), wide.low_pass.begin());
                std::copy(o.high_pass.begin(), o.high_pass.end(), wide.high_pass.begin());
                std::copy(o.band_pass.begin(), o.band_pass.end(), wide.band_pass.begin());
                return wide;
            },
            1e-6, 1e-6);
    }
}

// The curve mixes tanh with a straight line: saturation 0 is linear, 1 is pure tanh, and the slope
// at zero is 1 for any mix. With saturation 0.6, v = 2 gives 0.6 * 0.964 + 0.4 * 2, about 1.38.
double sat(double v, double saturation) {
    return saturation * std::tanh(v) + (1.0 - saturation) * v;
}

// Largest residual of the stage equations F_i = y_i - s_i - g (sat(in_i) - sat(y_i)),
// absolute or relative to the terms that form it.
double stage_residual(const Ladder& ladder, const std::array<double, 4>& s, double x,
                      bool relative) {
    // The solution belongs to the latest processed sample, so s must hold the states from before
    // that sample and x its input with the gain already applied.
    const auto& y = ladder.solution();
    const double sa = ladder.params().saturation;
    const double g = ladder.g();
    // The first stage is fed by y[3] of the same sample, not the previous one. This delay-free
    // loop is what makes the four equations implicit.
    const std::array<double, 4> in{x - ladder.k() * y[3], y[0], y[1], y[2]};
    double worst = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        const double f = y[i] - s[i] - g * (sat(in[i], sa) - sat(y[i], sa));
        // Dividing by the sum of the term magnitudes turns the residual into a measure of rounding
        // error that does not depend on signal level.
        const double scale = (std::fabs(sat(in[i], sa)) + std::fabs(sat(y[i], sa))) * g +
                             std::fabs(s[i]) + std::fabs(y[i]);
        // The argument order matters: a silent sample from rest gives 0 / 0, and std::max returns
        // its first argument when the comparison with NaN is false, so worst stays 0. Swapped, the
        // NaN would win.
        worst = std::max(worst, relative ? std::fabs(f) / scale : std::fabs(f));
    }
    return worst;
}

// The amplitude is that of the sine before the input gain. The self-oscillating case has k = 5,
// above the value of 4 at which the linear loop becomes unstable.
struct DriveCase {
    const char* name;
    LadderParams params;
    double amplitude;
};

TEST(Ladder, SaturatingSolveMeetsTheStageEquations) {
    const DriveCase cases[] = {
        {"mild", {1200.0, 0.2, 0.0, 1.0, 0.0}, 0.5},
        {"driven resonance", {900.0, 1.0, 18.0, 1.0, 0.5}, 1.0},
        {"self-oscillating", {3000.0, 1.25, 30.0, 1.0, 0.0}, 2.0},
        {"partly linear", {2000.0, 0.8, 24.0, 0.6, 1.0}, 1.0},
    };
    for (const DriveCase& c : cases) {
        // The two precisions stop on different tests, relative for binary64 and absolute for
        // binary32, so each run has its own bound below.
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (wide ? ", binary64" : ", binary32"));
            Ladder ladder(48000.0f);
            if (wide) {
                ladder.set_params(c.params);
            } else {
                ladder.set_params_f32(
                    {static_cast<float>(c.params.cutoff_hz), static_cast<float>(c.params.resonance),
                     static_cast<float>(c.params.drive_db), static_cast<float>(c.params.saturation),
                     static_cast<float>(c.params.passband_compensation)});
            }
            int most_steps = 0;
            for (int n = 0; n < 2400; ++n) {
                const double input =
                    c.amplitude * std::sin(2.0 * std::numbers::pi * 220.0 * n / 48000.0);
                // Processing advances the states, so they must be copied first; the stage
                // equations refer to the old ones.
                const std::array<double, 4> before = ladder.states();
                double x = input;
                if (wide) {
                    (void)ladder.process(input);
                } else {
                    // The filter sees the rounded sample here, so the check has to use the rounded
                    // value too, or the narrowing error would count as residual.
                    x = static_cast<float>(input);
                    (void)ladder.process_f32(static_cast<float>(input));
                }
                x *= ladder.input_gain();
                most_steps = std::max<int>(most_steps, ladder.iterations());
                if (wide) {
                    // The bound is 1.5 * 2^-46, about 2.1e-14, or 96 times the binary64 epsilon.
                    ASSERT_LE(stage_residual(ladder, before, x, true), 0x1.8p-46) << n;
                    continue;
                }
                double largest = 0.0;
                for (const double s : before) {
                    largest = std::max(largest, std::fabs(s));
                }
                // The absolute bound grows with the largest state: 1e-10 from rest, 1.1e-9 when a
                // state has reached 10.
                ASSERT_LE(stage_residual(ladder, before, x, false), (largest + 1.0) * 1e-10) << n;
            }
            EXPECT_EQ(ladder.unconverged_samples(), 0u);
            EXPECT_EQ(ladder.state_faults(), 0u);
            // At least one Newton step must have been taken, otherwise the run would say nothing
            // about the iterative solver.
            EXPECT_GT(most_steps, 0);
            EXPECT_LE(most_steps, ladder_maximum_newton_steps);
        }
    }
}

struct InputCase {
    const char* name;
    double input;
    double equivalent;
};

TEST(Ladder, InputIsSanitisedBeforeTheGain) {
    const InputCase cases[] = {
        {"NaN is silence", nan, 0.0},
        {"infinity is silence", inf, 0.0},
        {"1e9 is clamped to 1e6", 1e9, 1e6},
        {"-1e9 is clamped to -1e6", -1e9, -1e6},
    };
    for (const InputCase& c : cases) {
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (wide ? ", binary64" : ", binary32"));
            Ladder a(48000.0f);
            // The -20 dB drive, a gain of 0.1, reveals the order of the steps: clamping 1e9 first
            // feeds 1e5 to the stages, while clamping after the gain would feed 1e6.
            a.set_params({2000.0, 0.7, -20.0, 1.0, 0.0});
            // The warm-up leaves the states non-zero, so resetting the filter on a bad sample
            // would not pass for silence.
            for (int n = 0; n < 16; ++n) {
                (void)a.process(0.25 * n);
            }
            // The copy is taken after the warm-up, so both ladders enter the compared sample with
            // identical states.
            Ladder b = a;
            if (wide) {
                EXPECT_EQ(a.process(c.input), b.process(c.equivalent));
            } else {
                EXPECT_EQ(a.process_f32(static_cast<float>(c.input)),
                          b.process_f32(static_cast<float>(c.equivalent)));
            }
            // Equal states show that the replaced sample leaves no trace for later ones either.
            EXPECT_EQ(a.states(), b.states());
        }
    }
}

TEST(Ladder, RunawayStateIsClampedAndCounted) {
    // Linear, full drive: the stages would leave +-1e6 within a few samples.
    Ladder ladder(48000.0f);
    // With resonance 0, k is 0 and compensation adds nothing, so the gain is that of 36 dB, about
    // 63. An input of 1e6 then pulls the low-pass stages towards 6.3e7, far past the limit.
    ladder.set_params({4000.0, 0.0, 36.0, 0.0, 1.0});
    for (int n = 0; n < 32; ++n) {
        const LadderOutputs out = ladder.process(1e6);
        for (const auto* row : {out.low_pass.data(), out.high_pass.data()}) {
            for (std::size_t i = 0; i < 4; ++i) {
                ASSERT_TRUE(std::isfinite(row[i]));
                ASSERT_LE(std::fabs(row[i]), 1e6);
            }
        }
        ASSERT_LE(std::fabs(out.band_pass[0]), 1e6);
        ASSERT_LE(std::fabs(out.band_pass[1]), 1e6);
    }
    // Bounded outputs alone do not prove a clamp; the counter shows that the limit was in fact
    // hit.
    EXPECT_GT(ladder.state_faults(), 0u);
    for (const double s : ladder.states()) {
        EXPECT_LE(std::fabs(s), 1e6);
    }
    for (const double y : ladder.solution()) {
        EXPECT_LE(std::fabs(y), 1e6);
    }
}

TEST(Ladder, MissedToleranceIsCounted) {
    // From rest, stage outputs in the millions cannot meet the binary32
    // test's absolute 1e-10 (one ulp of 1e6 is 1.2e-10), while the binary64
    // test is relative and passes on the same sample.
    struct Row {
        const char* name;
        bool wide;
        std::uint64_t unconverged;
    };
    const Row rows[] = {{"binary32", false, 1}, {"binary64", true, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Ladder ladder(48000.0f);
        ladder.set_params({4000.0, 0.0, 36.0, 0.0, 1.0});
        // The parameters are set in binary64 for both rows, so the process call alone decides
        // which tolerance applies.
        if (r.wide) {
            (void)ladder.process(1e6);
        } else {
            (void)ladder.process_f32(1e6f);
        }
        EXPECT_EQ(ladder.unconverged_samples(), r.unconverged);
        // Saturation is 0, so the closed form is used with no Newton step, yet its result is still
        // held to the tolerance and counted when it misses.
        EXPECT_EQ(ladder.iterations(), 0u);
        EXPECT_TRUE(std::isfinite(ladder.residual()));
    }
}

TEST(Ladder, Binary32OutputsAreTheBinary64OnesNarrowed) {
    // In the linear case both precisions take the same closed form.
    Ladder wide(48000.0f);
    Ladder narrow(48000.0f);
    wide.set_params({1500.0, 0.5, 3.0, 0.0, 0.0});
    narrow.set_params({1500.0, 0.5, 3.0, 0.0, 0.0});
    for (int n = 0; n < 200; ++n) {
        // The sample is computed in float, and widening it for process is exact, so both ladders
        // receive the same input.
        const float x = std::sin(0.07f * static_cast<float>(n));
        const LadderOutputs a = wide.process(x);
        const LadderOutputs32 b = narrow.process_f32(x);
        // One tap from each group is compared, and over many samples, so a difference carried
        // along in the states would also have a chance to show.
        ASSERT_EQ(b.low_pass[3], static_cast<float>(a.low_pass[3])) << n;
        ASSERT_EQ(b.high_pass[0], static_cast<float>(a.high_pass[0])) << n;
        ASSERT_EQ(b.band_pass[1], static_cast<float>(a.band_pass[1])) << n;
    }
}

// The wrapper and a plain ladder driven through its _f32 calls must stay bit-identical, with the
// same parameters and input.
TEST(Ladder32, IsTheBinary32FaceOfTheLadder) {
    Ladder32 face(44100.0f);
    Ladder core(44100.0f);
    const LadderParams32 p{700.0f, 0.9f, 12.0f, 1.0f, 0.25f};
    face.set_params(p);
    core.set_params_f32(p);
    for (int n = 0; n < 300; ++n) {
        const float x = 0.8f * std::sin(0.02f * static_cast<float>(n));
        ASSERT_EQ(face.process(x), core.process_f32(x)) << n;
    }
    EXPECT_EQ(face.core().params(), core.params());
    EXPECT_EQ(face.core().precision(), LadderPrecision::Single);
}

} // namespace ladder_test
} // namespace
} // namespace filter_core
