// The band-limited oscillators: the frequency law of both, the PolyBLEP
// waveforms (a pinned saw sample, the square's antisymmetry with both edges
// corrected, the triangle held within its bounds at the highest frequency),
// the aliasing of a 3100 Hz saw measured against the naive one, the exact
// phase accumulator's reads, wraps and long-run accuracy, the still precise
// oscillator at 0 Hz, the binary64 oscillator's frequency, phase and shape
// setters, and that a sample allocates nothing.
#include <synth_core/synth/oscillator/blep_oscillator.hpp>
#include <synth_core/synth/oscillator/exact_phase_accumulator.hpp>
#include <synth_core/synth/oscillator/precise_blep_oscillator.hpp>

#include <base_core/testing/real_time_probe.hpp>
#include <fft_core/prepared/fft.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace oscillator_blep_test {
namespace {

using namespace synth_core;

constexpr float rate = 48000.0f;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

TEST(BlepOscillator, FrequencyIsClampedBelowHalfTheRateAndSetsTheLeak) {
    struct Case {
        std::string label;
        float frequency;
        float increment;
    };
    const std::vector<Case> cases{
        {"30000 Hz is cut to 0.45 × rate", 30000.0f, 0.45f},
        {"−5 Hz is raised to 0", -5.0f, 0.0f},
        {"NaN plays 440 Hz", nan_f, 440.0f / 48000.0f},
        {"infinity plays 440 Hz", std::numeric_limits<float>::infinity(), 440.0f / 48000.0f},
        {"440 Hz", 440.0f, 440.0f / 48000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BlepOscillator single(rate);
        single.set_frequency(c.frequency);
        EXPECT_FLOAT_EQ(single.increment, c.increment);
        EXPECT_EQ(single.leak, 1.0f - std::max(1.0f / (0.15f * rate), single.increment * 0.25f));
        PreciseBlepOscillator precise(48000.0);
        precise.set_frequency(static_cast<double>(c.frequency));
        EXPECT_NEAR(precise.increment, static_cast<double>(c.increment), 1e-7);
        EXPECT_EQ(precise.frequency, precise.increment * 48000.0);
    }
    BlepOscillator a(rate);
    a.set_frequency(440.0f);
    // 1 − max(1 / 7200, 0.0022916…): the increment's quarter wins.
    EXPECT_NEAR(a.leak, 0.99770833, 1e-7);
    PreciseBlepOscillator b(48000.0);
    b.set_frequency(440.0);
    EXPECT_NEAR(1.0 - b.leak_loss, 0.997708333333, 1e-12);
}

TEST(BlepOscillator, StartsAsTheSubtractiveVoiceWantsIt) {
    const BlepOscillator at_rate(rate);
    EXPECT_EQ(at_rate.shape, OscillatorShape::Saw);
    EXPECT_EQ(at_rate.phase, 0.0f);
    EXPECT_EQ(at_rate.pulse_width, 0.5f);
    EXPECT_EQ(at_rate.triangle_state, -1.0f);
    EXPECT_EQ(at_rate.increment, 440.0f / rate);
    // At 800 Hz the 440 Hz start is above 0.45 × rate: it is cut there.
    EXPECT_EQ(BlepOscillator(800.0f).increment, 0.45f);
}

TEST(BlepOscillator, SawSubtractsTheResidualJustAfterTheStep) {
    BlepOscillator osc(rate);
    osc.increment = 0.01f;
    osc.phase = 0.005f;
    // (2 × 0.005 − 1) − (2 × 0.5 − 0.25 − 1)
    EXPECT_NEAR(osc.next_sample(), -0.74f, 1e-6f);
    EXPECT_FLOAT_EQ(osc.phase, 0.015f);
    osc.phase = 0.5f; // far from the step: the naive value
    EXPECT_EQ(osc.next_sample(), 0.0f);
}

TEST(BlepOscillator, SquareIsAntisymmetricWithBothEdgesCorrected) {
    constexpr float dt = 0.01f;
    // Dyadic phases keep p + 0.5 and p − 0.5 + 1 the same number.
    for (const float p : {0.0f, 0.00390625f, 0.0078125f, 0.25f, 0.4921875f, 0.49609375f}) {
        SCOPED_TRACE(p);
        BlepOscillator first(rate);
        first.shape = OscillatorShape::Pulse;
        first.increment = dt;
        first.phase = p;
        BlepOscillator second = first;
        second.phase = p + 0.5f;
        const float a = first.next_sample();
        const float b = second.next_sample();
        EXPECT_EQ(a, -b);
        // Within dt of an edge the naive ±1 is corrected.
        const bool near_edge = p < dt || p > 0.5f - dt;
        EXPECT_EQ(std::fabs(a) < 1.0f, near_edge);
    }
}

TEST(BlepOscillator, TriangleSweptToTheTopStaysWithinItsBounds) {
    // From its natural start, and from a state an owner left far off, which
    // the first frames drive into the clamp.
    for (const float start : {-1.0f, 1.99f}) {
        SCOPED_TRACE(start);
        BlepOscillator single(rate);
        single.shape = OscillatorShape::Triangle;
        single.triangle_state = start;
        PreciseBlepOscillator precise(48000.0);
        precise.shape = OscillatorShape::Triangle;
        precise.triangle_state = start;
        float worst_state = 0.0f;
        double worst_precise_state = 0.0;
        float top = 0.0f;
        for (int i = 0; i <= 96000; ++i) {
            // Up from 20 Hz to 0.45 × rate and back down, exponentially.
            const int from_middle = std::abs(48000 - i);
            const double f = std::max(20.0, 21600.0 * std::pow(0.9998, from_middle));
            single.set_frequency(static_cast<float>(f));
            precise.set_frequency(f);
            const float y = single.next_sample();
            const double z = precise.next_sample();
            ASSERT_LE(std::fabs(y), 1.0f);
            ASSERT_LE(std::fabs(z), 1.0);
            ASSERT_LE(std::fabs(single.triangle_state), 2.0f);
            ASSERT_LE(std::fabs(precise.triangle_state), 2.0);
            worst_state = std::max(worst_state, std::fabs(single.triangle_state));
            worst_precise_state = std::max(worst_precise_state, std::fabs(precise.triangle_state));
            top = std::max(top, single.increment);
        }
        EXPECT_EQ(top, 0.45f);
        EXPECT_EQ(worst_state == 2.0f, start > 1.0f);
        EXPECT_EQ(worst_precise_state == 2.0, start > 1.0f);
    }
}

TEST(PreciseBlepOscillator, BothFrequencySettersFollowOneBinary32Limit) {
    struct Case {
        std::string label;
        double hz;
        double played;
    };
    const std::vector<Case> cases{
        {"30000 Hz at 48 kHz is lowered to 0.45 × 48000", 30000.0, 21600.0},
        {"−5 Hz is raised to 0", -5.0, 0.0},
        {"NaN plays 440", std::numeric_limits<double>::quiet_NaN(), 440.0},
        {"−infinity plays 440", -std::numeric_limits<double>::infinity(), 440.0},
        {"1000 Hz", 1000.0, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PreciseBlepOscillator wide(48000.0);
        wide.set_frequency(c.hz);
        PreciseBlepOscillator narrow(48000.0);
        narrow.set_frequency_binary32(static_cast<float>(c.hz));
        for (const PreciseBlepOscillator* osc : {&wide, &narrow}) {
            EXPECT_EQ(osc->frequency, c.played);
            EXPECT_EQ(osc->increment, c.played / 48000.0);
            EXPECT_EQ(osc->leak_loss, std::max(1.0 / (0.15 * 48000.0), osc->increment * 0.25));
        }
    }
    // The limit is formed in binary32 from the rate rounded to binary32: at
    // 44101 Hz it is 0.45f × 44101f, not the binary64 product.
    PreciseBlepOscillator odd(44101.0);
    odd.set_frequency(1e6);
    EXPECT_EQ(odd.frequency, static_cast<double>(0.45f * 44101.0f));
    EXPECT_NE(odd.frequency, 0.45 * 44101.0);
    // A binary32 frequency below the limit is stored as it was given.
    PreciseBlepOscillator narrow(48000.0);
    narrow.set_frequency_binary32(440.1f);
    EXPECT_EQ(narrow.frequency, static_cast<double>(440.1f));
}

TEST(PreciseBlepOscillator, SettingThePhaseSeedsTheTriangleWhereItIs) {
    struct Case {
        double given;
        double stored; // of the period
        double seeded;
    };
    const std::vector<Case> cases{
        {-0.25, 0.75, 0.0},
        {1.25, 0.25, 0.0},
        {0.0, 0.0, -1.0},
        {0.5, 0.5, 1.0},
        {0.125, 0.125, -0.5},
        {0.625, 0.625, 0.5},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        PreciseBlepOscillator osc(48000.0);
        osc.triangle_state = 1.7;
        osc.triangle_compensation = 1e-17;
        osc.set_phase(c.given);
        EXPECT_EQ(osc.phase.high() + osc.phase.low(), c.stored * 48000.0);
        EXPECT_EQ(osc.triangle_state, c.seeded);
        EXPECT_EQ(osc.triangle_compensation, 0.0);
        PreciseBlepOscillator narrow(48000.0);
        narrow.set_phase_binary32(static_cast<float>(c.given));
        EXPECT_EQ(narrow.phase, osc.phase);
        EXPECT_EQ(narrow.triangle_state, osc.triangle_state);
    }
    // A tiny negative phase wraps to just below a whole period, not onto it.
    PreciseBlepOscillator osc(48000.0);
    osc.set_phase(-1e-20);
    EXPECT_EQ(osc.phase.high(), 48000.0);
    EXPECT_LT(osc.phase.low(), 0.0);
    EXPECT_LT(osc.phase.offset(1.0), 0.0);
}

TEST(PreciseBlepOscillator, TurningIntoATriangleSeedsItOnce) {
    PreciseBlepOscillator osc(48000.0);
    osc.set_phase(0.1);
    osc.triangle_state = 1.5;
    osc.set_shape(OscillatorShape::Saw);
    EXPECT_EQ(osc.triangle_state, 1.5); // only a triangle is seeded
    osc.set_shape(OscillatorShape::Triangle);
    EXPECT_NEAR(osc.triangle_state, 4.0 * (0.1 - 0.25), 1e-15);
    EXPECT_EQ(osc.shape, OscillatorShape::Triangle);
    osc.triangle_state = 0.3;
    osc.set_shape(OscillatorShape::Triangle); // already one: kept
    EXPECT_EQ(osc.triangle_state, 0.3);
    // From the seed the triangle runs on without a step.
    osc.set_frequency(480.0);
    osc.set_phase(0.375);
    const double first = osc.next_sample();
    // 0.5 + 4 × 0.01 × (+1) − leak_loss 0.0025 × 0.5
    EXPECT_NEAR(first, 0.5 + 0.04 - 0.0025 * 0.5, 1e-15);
}

TEST(PreciseBlepOscillator, TheClampResetsTheTrianglesCompensation) {
    PreciseBlepOscillator osc(48000.0);
    osc.shape = OscillatorShape::Triangle;
    osc.set_frequency(0.45 * 48000.0);
    osc.phase.set(0.25); // the square is +1 here
    osc.triangle_state = 1.9;
    osc.triangle_compensation = 1e-17;
    EXPECT_EQ(osc.next_sample(), 1.0);
    EXPECT_EQ(osc.triangle_state, 2.0);
    EXPECT_EQ(osc.triangle_compensation, 0.0);
}

TEST(PreciseBlepOscillator, AtZeroHertzEveryCallReturnsTheSameValue) {
    for (const OscillatorShape shape : {OscillatorShape::Sine, OscillatorShape::Saw,
                                        OscillatorShape::Pulse, OscillatorShape::Triangle}) {
        SCOPED_TRACE(std::string(serialize(shape)));
        PreciseBlepOscillator osc(48000.0);
        osc.shape = shape;
        osc.pulse_width = 0.3;
        osc.set_frequency(0.0);
        osc.phase.set(0.2);
        // The triangle's leak pulls any state but 0 towards 0.
        osc.triangle_state = 0.0;
        const double first = osc.next_sample();
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(osc.next_sample(), first);
        }
        EXPECT_EQ(osc.phase.phase(), 0.2);
    }
}

TEST(PreciseBlepOscillator, WaveformsMatchTheBinary32OnesAwayFromTheSteps) {
    struct Case {
        OscillatorShape shape;
        double phase;
        double expected;
    };
    const double s = std::sin(2.0 * std::numbers::pi * 0.125);
    const std::vector<Case> cases{
        {OscillatorShape::Sine, 0.125, s},    {OscillatorShape::Sine, 0.625, -s},
        {OscillatorShape::Sine, 0.875, -s},   {OscillatorShape::Saw, 0.25, -0.5},
        {OscillatorShape::Saw, 0.75, 0.5},    {OscillatorShape::Pulse, 0.25, 1.0},
        {OscillatorShape::Pulse, 0.75, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(serialize(c.shape)) + " at " + std::to_string(c.phase));
        PreciseBlepOscillator precise(48000.0);
        precise.shape = c.shape;
        precise.phase.set(c.phase);
        EXPECT_NEAR(precise.next_sample(), c.expected, 1e-15);
        BlepOscillator single(rate);
        single.shape = c.shape;
        single.phase = static_cast<float>(c.phase);
        EXPECT_NEAR(single.next_sample(), c.expected, 1e-6);
    }
    // Just after the saw's step, the same residual as the binary32 form.
    PreciseBlepOscillator precise(48000.0);
    precise.increment = 0.01;
    precise.frequency = 480.0;
    precise.phase.set(0.005);
    EXPECT_NEAR(precise.next_sample(), -0.74, 1e-15);
}

TEST(ExactPhaseAccumulator, SetsReducesAndReadsPhases) {
    struct Case {
        double given;
        double read;
    };
    const std::vector<Case> cases{
        {0.25, 0.25},
        {-0.25, 0.75},
        {2.5, 0.5},
        {1.0, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
        {std::numeric_limits<double>::infinity(), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ExactPhaseAccumulator phase(48000.0);
        phase.set(c.given);
        EXPECT_EQ(phase.phase(), c.read);
        EXPECT_EQ(phase.offset(0.0), c.read);
        EXPECT_EQ(phase.offset(c.read), 0.0);
    }
}

TEST(ExactPhaseAccumulator, ReportsEachWrapWithItsDirectionAndTime) {
    ExactPhaseAccumulator up(48000.0);
    up.set(0.75);
    EXPECT_EQ(up.advance(24000.0, 1.0), (PhaseWrap{true, 1, 0.5}));
    EXPECT_EQ(up.phase(), 0.25);
    EXPECT_EQ(up.advance(-24000.0, 1.0), (PhaseWrap{true, -1, 0.5}));
    EXPECT_EQ(up.phase(), 0.75);
    // Exactly at 1 counts as a wrap.
    EXPECT_EQ(up.advance(12000.0, 1.0), (PhaseWrap{true, 1, 1.0}));
    EXPECT_EQ(up.phase(), 0.0);
    // From exactly 0 backwards: just below 1, without a report.
    EXPECT_EQ(up.advance(-4800.0, 1.0), PhaseWrap{});
    EXPECT_EQ(up.phase(), 0.9);
    EXPECT_EQ(up.advance(1000.0, 0.5), PhaseWrap{});
}

TEST(ExactPhaseAccumulator, KeepsAMillionFramesOfAnAwkwardFrequencyExact) {
    // 440.125 Hz is exact in binary64 but its step of a cycle, 3521 / 384000,
    // is not; the exact phase after k frames is (3521 k mod 384000) / 384000.
    const double frequency = 440.125;
    ExactPhaseAccumulator exact(48000.0);
    double naive = 0.0;
    std::uint64_t k = 0;
    double worst = 0.0;
    double worst_naive = 0.0;
    for (; k < 1000000; ++k) {
        (void)exact.advance(frequency, 1.0);
        naive += frequency / 48000.0;
        naive -= std::floor(naive);
        const auto numerator = static_cast<double>((3521 * (k + 1)) % 384000);
        const double truth = numerator / 384000.0;
        const double error = std::fabs(exact.offset(0.0) - truth);
        worst = std::max(worst, std::min(error, 1.0 - error));
        const double naive_error = std::fabs(naive - truth);
        worst_naive = std::max(worst_naive, std::min(naive_error, 1.0 - naive_error));
    }
    // Each read rounds once; the naive sum drifts orders of magnitude more.
    EXPECT_LT(worst, 2e-16);
    EXPECT_GT(worst_naive, 1e3 * worst);
}

// The largest component below 10 kHz that is not the fundamental or one of
// its harmonics, relative to the fundamental (dB), in a Hann-windowed
// spectrum of `x`.
double worst_alias_db(const std::vector<float>& x, double fundamental) {
    const std::size_t n = x.size();
    std::vector<float> re(n), im(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(n));
        re[i] = static_cast<float>(w * x[i]);
    }
    const fft_core::PreparedFft plan = fft_core::prepare_fft(n);
    fft_core::FftCursor cursor;
    plan.transform(re, im, cursor, std::numeric_limits<std::uint64_t>::max());
    const double bin_hz = 48000.0 / static_cast<double>(n);
    const auto magnitude = [&](std::size_t k) {
        return std::hypot(static_cast<double>(re[k]), static_cast<double>(im[k]));
    };
    double fundamental_peak = 0.0;
    const auto f0 = static_cast<std::size_t>(std::lround(fundamental / bin_hz));
    for (std::size_t k = f0 - 4; k <= f0 + 4; ++k) {
        fundamental_peak = std::max(fundamental_peak, magnitude(k));
    }
    const auto top = static_cast<std::size_t>(10000.0 / bin_hz);
    constexpr double guard_hz = 40.0; // the window's main lobe and near skirts
    double worst = 0.0;
    for (std::size_t k = static_cast<std::size_t>(guard_hz / bin_hz); k < top; ++k) {
        const double hz = static_cast<double>(k) * bin_hz;
        const double harmonic = std::round(hz / fundamental) * fundamental;
        if (std::fabs(hz - harmonic) < guard_hz) {
            continue;
        }
        worst = std::max(worst, magnitude(k));
    }
    return 20.0 * std::log10(worst / fundamental_peak);
}

TEST(BlepOscillator, A3100HzSawKeepsItsAliasesBelow10kHz45dBDown) {
    constexpr std::size_t frames = std::size_t{1} << 15;
    constexpr double f = 3100.0;
    const auto render = [&](const std::function<float()>& next) {
        std::vector<float> x(frames);
        for (float& v : x) {
            v = next();
        }
        return x;
    };
    BlepOscillator single(rate);
    single.set_frequency(static_cast<float>(f));
    PreciseBlepOscillator precise(48000.0);
    precise.set_frequency(f);
    float naive_phase = 0.0f;
    const double single_db = worst_alias_db(render([&] { return single.next_sample(); }), f);
    const double precise_db =
        worst_alias_db(render([&] { return static_cast<float>(precise.next_sample()); }), f);
    const double naive_db = worst_alias_db(render([&] {
                                               const float y = 2.0f * naive_phase - 1.0f;
                                               naive_phase += static_cast<float>(f / 48000.0);
                                               if (naive_phase >= 1.0f) {
                                                   naive_phase -= 1.0f;
                                               }
                                               return y;
                                           }),
                                           f);
    ::testing::Test::RecordProperty("blep_alias_db", std::to_string(single_db));
    ::testing::Test::RecordProperty("precise_alias_db", std::to_string(precise_db));
    ::testing::Test::RecordProperty("naive_alias_db", std::to_string(naive_db));
    EXPECT_LE(single_db, -45.0);
    EXPECT_LE(precise_db, -45.0);
    // The measure itself: the naive saw's 13th harmonic folds to 7700 Hz at
    // 1/13 of the fundamental, about 22 dB down.
    EXPECT_NEAR(naive_db, -22.3, 1.5);
}

TEST(BlepOscillator, ASampleAllocatesNothing) {
    BlepOscillator single(rate);
    PreciseBlepOscillator precise(48000.0);
    float sum = 0.0f;
    const auto counts = base_core::testing::real_time_counts_in([&] {
        for (const OscillatorShape shape : {OscillatorShape::Sine, OscillatorShape::Saw,
                                            OscillatorShape::Pulse, OscillatorShape::Triangle}) {
            single.shape = shape;
            precise.shape = shape;
            for (int i = 0; i < 512; ++i) {
                single.set_frequency(220.0f + static_cast<float>(i));
                sum += single.next_sample() + static_cast<float>(precise.next_sample());
            }
        }
    });
    EXPECT_EQ(counts, base_core::testing::real_time_safe);
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
} // namespace oscillator_blep_test
