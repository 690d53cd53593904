// The resonance suppressor: its detection clamps, persistence, tracking and
// release of notches, the cut it makes, its mix and listen, and its
// silence.
#include <fx_core/resonance/suppressor.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace resonance_suppressor_test {
namespace {

using fx_core::ResonancePlan;
using fx_core::ResonanceSuppressor;

// The 11 values in descriptor order, at their defaults.
struct Settings {
    // The defaults give a known starting point, and each test changes only the values it is about.
    double low_hz = 1400.0;
    double high_hz = 5800.0;
    double maximum_cut_db = 10.0;
    double prominence_db = 9.0;
    double floor_db = -48.0;
    double q = 14.0;
    double persistence_ms = 18.0;
    double attack_ms = 7.0;
    double release_ms = 100.0;
    // At mix 1 the output is the notched signal and at mix 0 it is the input.
    double mix = 1.0;
    // At listen 1 the output is what was removed, the input less the mixed signal, so with mix 0
    // it is silence.
    double listen = 0.0;

    // The order is the contract with the suppressor, which receives bare numbers. Two swapped
    // entries would still compile and would set the wrong parameters.
    [[nodiscard]] std::array<double, 11> values() const {
        return {low_hz,         high_hz,   maximum_cut_db, prominence_db, floor_db, q,
                persistence_ms, attack_ms, release_ms,     mix,           listen};
    }
};

// The plan and the suppressor get the same rate, so the rate is passed once and used for both.
ResonanceSuppressor suppressor_at(float rate, const Settings& settings) {
    const auto plan = ResonancePlan::of(rate);
    EXPECT_TRUE(plan.has_value());
    const auto values = settings.values();
    return ResonanceSuppressor(*plan, rate, values);
}

// The phase comes straight from the frame number, so no rounding error builds up over a long run.
// Changing `hz` between calls makes the phase jump, so a tone that moves needs its own running
// phase.
double sine(double hz, std::int64_t n, double rate = 48000.0) {
    return std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
}

// Pink noise (a three-pole approximation of a -3 dB an octave slope) over
// a reproducible white noise.
class PinkNoise {
public:
    // The 24 bits left by the shift become white noise from -1 up to but not including 1. Three
    // one-pole low-passes with slow, middle and fast decay are added to a little of the white
    // noise, and their overlapping slopes form the pink one. Each call moves the state on by one
    // sample.
    double next() {
        state_ = state_ * 1664525U + 1013904223U;
        const double white = static_cast<double>(state_ >> 8) / static_cast<double>(1U << 23) - 1.0;
        b0_ = 0.99765 * b0_ + white * 0.0990460;
        b1_ = 0.96300 * b1_ + white * 0.2965164;
        b2_ = 0.57000 * b2_ + white * 1.0526913;
        return b0_ + b1_ + b2_ + white * 0.1848;
    }

private:
    // With a fixed start, each new instance repeats the same sequence, so cases that make their
    // own generator hear the same noise.
    std::uint32_t state_ = 777;
    double b0_ = 0.0;
    double b1_ = 0.0;
    double b2_ = 0.0;
};

TEST(ResonanceSuppressor, TheDetectionRangeStaysInsideTheRateAndASemitoneWide) {
    struct Case {
        const char* name;
        float rate;
        double low;
        double high;
        double expected_low;
        double expected_high;
    };
    // The upper limit is the lower of 12500 Hz and 0.42 times the rate, which is 3360 Hz at 8 kHz.
    // In the semitone case the low moves down, from 5000 to about 4813.8 Hz, and the high stays.
    const Case cases[] = {
        {"high limited to 12500 Hz", 48000.0F, 1400.0, 13000.0, 1400.0, 12500.0},
        {"low limited to 10 kHz", 48000.0F, 12400.0, 13000.0, 10000.0, 12500.0},
        {"high limited to 0.42 x 8000", 8000.0F, 1400.0, 5800.0, 1400.0, 3360.0},
        {"low a semitone below high", 48000.0F, 5000.0, 5100.0, 5100.0 / 1.059463094359, 5100.0},
        {"lowest range", 48000.0F, 10.0, 20.0, 90.0, 300.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.low_hz = c.low;
        s.high_hz = c.high;
        const ResonanceSuppressor suppressor = suppressor_at(c.rate, s);
        // The comparison is exact, so the expected low is written as the same division by the same
        // rounded semitone ratio and not as a decimal result.
        EXPECT_EQ(suppressor.settings().low_hz, c.expected_low);
        EXPECT_EQ(suppressor.settings().high_hz, c.expected_high);
    }
}

TEST(ResonanceSuppressor, ASteadyResonanceIsCutOnlyOnceItHasPersisted) {
    // At 48 kHz an analysis every 512 frames adds 250 x 2048 / 48000 =
    // 10.67 ms of persistence; the first analysis (frame 2113) assigns the
    // notch with none.
    struct Case {
        double persistence_ms;
        std::int64_t first_cut; // the frame, 1-based
    };
    // 10 ms is reached after one more analysis (10.67), 18 ms after two (21.33) and 25 ms after
    // three (32.0). Each adds 512 frames to 2113, so 18 ms gives 2113 + 1024 = 3137.
    const Case cases[] = {{0.0, 2113}, {10.0, 2625}, {18.0, 3137}, {25.0, 3649}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.persistence_ms);
        Settings s;
        s.persistence_ms = c.persistence_ms;
        ResonanceSuppressor suppressor = suppressor_at(48000.0F, s);
        EXPECT_DOUBLE_EQ(suppressor.analysis_step_ms(), 250.0 * 2048.0 / 48000.0);
        std::int64_t assigned = 0;
        std::int64_t cut = 0;
        for (std::int64_t n = 1; n <= 5000 && cut == 0; ++n) {
            const auto x = static_cast<float>(0.5 * sine(3000.0, n));
            (void)suppressor.process_frame(x, x);
            const auto& notch = suppressor.notch(0);
            // A target frequency of 0 marks a notch that has no peak yet.
            if (assigned == 0 && notch.target_frequency != 0.0) {
                assigned = n;
            }
            if (notch.target_depth > 0.0) {
                cut = n;
                // Together the two checks say that the cut came at the first analysis that reached
                // the threshold: the time is enough now and was not one step earlier.
                EXPECT_GE(notch.persistence_ms, c.persistence_ms);
                EXPECT_LT(notch.persistence_ms - suppressor.analysis_step_ms(), c.persistence_ms);
            }
        }
        EXPECT_EQ(assigned, 2113);
        EXPECT_EQ(cut, c.first_cut);
        EXPECT_NEAR(suppressor.notch(0).target_frequency, 3000.0, 12.0);
        // The cut is the picked one.
        const double picked = suppressor.candidates().slots[0].cut_db;
        // The loop ended on the frame of the cut, so the candidates are still the ones that set
        // this depth.
        EXPECT_GT(picked, 0.0);
        // The depth is one minus the linear gain: a cut of 10 dB is a gain of 0.316 and a depth of
        // 0.684.
        EXPECT_DOUBLE_EQ(suppressor.notch(0).target_depth, 1.0 - std::pow(10.0, -picked / 20.0));
    }
}

// The amplitude of the `hz` component of `signal` (whole cycles).
double amplitude(const std::vector<double>& signal, double hz) {
    double in_phase = 0.0;
    double quadrature = 0.0;
    for (std::size_t n = 0; n < signal.size(); ++n) {
        in_phase += signal[n] * sine(hz, static_cast<std::int64_t>(n));
        quadrature += signal[n] * std::cos(2.0 * std::numbers::pi * hz * n / 48000.0);
    }
    return 2.0 * std::hypot(in_phase, quadrature) / static_cast<double>(signal.size());
}

TEST(ResonanceSuppressor, ASineOverPinkNoiseLosesAboutThePickedCut) {
    for (const double maximum_cut : {6.0, 10.0, 18.0}) {
        SCOPED_TRACE(maximum_cut);
        Settings s;
        s.maximum_cut_db = maximum_cut;
        ResonanceSuppressor suppressor = suppressor_at(48000.0F, s);
        PinkNoise noise;
        std::vector<double> in;
        std::vector<double> out;
        for (std::int64_t n = 0; n < 72000; ++n) {
            const double x = 0.25 * sine(3000.0, n) + 0.02 * noise.next();
            const auto y = suppressor.process_frame(static_cast<float>(x), static_cast<float>(x));
            // The last half second: 1500 whole cycles of 3 kHz.
            if (n >= 48000) {
                // Kept as the float that the suppressor was given, so input and output are
                // compared at the same precision.
                in.push_back(static_cast<float>(x));
                out.push_back(y[0]);
            }
        }
        const double cut = suppressor.candidates().slots[0].cut_db;
        // With 0.65 dB of cut for each dB over the prominence of 9, the full 18 dB needs a peak
        // about 36.7 dB above its background.
        EXPECT_NEAR(cut, maximum_cut, 1e-9); // a resonance far above its background
        const double lost = 20.0 * std::log10(amplitude(in, 3000.0) / amplitude(out, 3000.0));
        EXPECT_NEAR(lost, cut, 0.5);
        // Away from the notch the noise passes: 1 kHz keeps its level.
        EXPECT_NEAR(amplitude(out, 1000.0), amplitude(in, 1000.0), 0.1 * amplitude(in, 1000.0));
    }
}

TEST(ResonanceSuppressor, TheMixAndTheDifferenceListen) {
    struct Case {
        double mix;
        double listen;
    };
    // Each case beside a twin at mix 1 and listen 0, whose output is the
    // notched signal.
    for (const Case c : {Case{0.0, 1.0}, Case{1.0, 1.0}, Case{0.0, 0.0}}) {
        // The trace number tells the cases apart: 1, 11 and 0 in this order.
        SCOPED_TRACE(c.mix * 10 + c.listen);
        Settings s;
        s.persistence_ms = 0.0;
        s.mix = c.mix;
        s.listen = c.listen;
        ResonanceSuppressor suppressor = suppressor_at(48000.0F, s);
        // Copied after the persistence is set, so both suppressors detect alike and their notches
        // move together. Otherwise the input less the twin's output would not match the listened
        // signal.
        Settings twin = s;
        twin.mix = 1.0;
        twin.listen = 0.0;
        ResonanceSuppressor notched = suppressor_at(48000.0F, twin);
        double removed_energy = 0.0;
        for (std::int64_t n = 0; n < 12000; ++n) {
            const auto x = static_cast<float>(0.5 * sine(2500.0, n) + 0.1 * sine(800.0, n));
            // The channels are opposite, so a mono sum would be zero. The depth check at the end
            // therefore also shows that detection does not depend on such a sum.
            const auto out = suppressor.process_frame(x, -x);
            const auto kept = notched.process_frame(x, -x);
            if (c.mix == 0.0 && c.listen == 1.0) {
                // Nothing is removed in parallel: silence.
                ASSERT_EQ(out[0], 0.0F);
                ASSERT_EQ(out[1], 0.0F);
            } else if (c.mix == 0.0) {
                // Exact equality: with mix 0 the input must come through without even a rounding
                // difference.
                ASSERT_EQ(out[0], x);
                ASSERT_EQ(out[1], -x);
            } else {
                // Only what the notches removed.
                ASSERT_NEAR(out[0], x - kept[0], 1e-6);
                ASSERT_NEAR(out[1], -x - kept[1], 1e-6);
                // Without a notch, the output and the difference would both be zero and the checks
                // above would pass. The energy shows that something was really removed.
                removed_energy += static_cast<double>(out[0]) * out[0];
            }
        }
        if (c.mix == 1.0) {
            EXPECT_GT(removed_energy, 1.0);
        }
        // This holds for mix 0 as well: the notches keep following the signal while they are not
        // heard.
        EXPECT_GT(suppressor.notch(0).depth, 0.1);
    }
}

TEST(ResonanceSuppressor, AMovingPeakStaysOnItsNotchAndItGlides) {
    Settings s;
    s.persistence_ms = 0.0;
    ResonanceSuppressor suppressor = suppressor_at(48000.0F, s);
    double phase = 0.0;
    const auto run = [&](double hz, int frames) {
        for (int n = 0; n < frames; ++n) {
            // The phase runs on across both calls, so the step from 3000 to 3060 Hz has no jump. A
            // click would spread over the spectrum and disturb the detection.
            phase += hz / 48000.0;
            const auto x = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * phase));
            (void)suppressor.process_frame(x, x);
        }
    };
    run(3000.0, 8000);
    // The second half means nothing unless the notch has first settled here, so a failure ends the
    // test.
    ASSERT_NEAR(suppressor.notch(0).frequency, 3000.0, 12.0);
    // 60 Hz is within 3000 / (2 x 14) = 107 Hz: the same notch follows.
    run(3060.0, 6000);
    EXPECT_TRUE(suppressor.notch(0).tracked);
    EXPECT_NEAR(suppressor.notch(0).target_frequency, 3060.0, 12.0);
    // `frequency` is where the notch is now and `target_frequency` where it is going; after 6000
    // frames, 125 ms, the glide must be all but finished.
    EXPECT_NEAR(suppressor.notch(0).frequency, suppressor.notch(0).target_frequency, 1.0);
    // The second notch is still unassigned, so the moved peak was followed and not taken as a new
    // one.
    EXPECT_EQ(suppressor.notch(1).target_frequency, 0.0);
}

TEST(ResonanceSuppressor, BusyNotchesAreReleasedForNewPeaks) {
    Settings s;
    s.persistence_ms = 0.0;
    s.release_ms = 1000.0; // slow: only the release frees them in time
    ResonanceSuppressor suppressor = suppressor_at(48000.0F, s);
    // All eight tones lie on bin centres, such as 1500 Hz on bin 64. The new tones are at least
    // 375 Hz from the old ones, far beyond the reach of f / (2 x 14), so no notch can simply
    // follow.
    const std::array<double, 4> first{1500.0, 2250.0, 3375.0, 4687.5};
    const std::array<double, 4> second{1875.0, 2812.5, 3937.5, 5250.0};
    const auto chord = [](const std::array<double, 4>& tones, std::int64_t n) {
        double x = 0.0;
        for (const double hz : tones) {
            x += 0.15 * sine(hz, n);
        }
        return static_cast<float>(x);
    };
    // The count runs on through both loops, so the second chord starts at frame 12000.
    std::int64_t n = 0;
    for (; n < 12000; ++n) {
        const float x = chord(first, n);
        (void)suppressor.process_frame(x, x);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_GT(suppressor.notch(k).depth, 0.1) << k;
    }
    bool released = false;
    for (; n < 12000 + 24000; ++n) {
        const float x = chord(second, n);
        (void)suppressor.process_frame(x, x);
        for (std::size_t k = 0; k < 4; ++k) {
            // Gathered over each frame and notch, because a notch that is given a new peak need
            // not still show the flag at the end.
            released = released || suppressor.notch(k).released;
        }
    }
    EXPECT_TRUE(released);
    // Every notch now sits on one of the new peaks.
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const double f = suppressor.notch(k).target_frequency;
        double nearest = 1e9;
        for (const double hz : second) {
            nearest = std::min(nearest, std::fabs(f - hz));
        }
        // 12 Hz is just over half a bin, the most by which interpolation can shift a peak.
        EXPECT_LT(nearest, 12.0);
        EXPECT_GT(suppressor.notch(k).depth, 0.1);
    }
}

TEST(ResonanceSuppressor, ItFallsSilentAndNeverAllocates) {
    Settings s;
    s.persistence_ms = 0.0;
    ResonanceSuppressor suppressor = suppressor_at(48000.0F, s);
    EXPECT_TRUE(suppressor.is_silent());
    Settings changed = s;
    changed.q = 6.0;
    changed.listen = 1.0;
    const auto values = changed.values();
    // Adding up the output lets one check cover the whole run, since a NaN or an infinity stays in
    // the sum.
    float sink = 0.0F;
    const auto allocations = base_core::testing::allocations_in([&] {
        for (std::int64_t n = 0; n < 9600; ++n) {
            const auto x = static_cast<float>(0.4 * sine(4000.0, n));
            sink += suppressor.process_frame(x, 0.5F * x)[0];
            // By frame 6000 the notch is already at work, so the change of Q and listen meets a
            // live filter. The 3600 frames after it include further analyses with the new values.
            if (n == 6000) {
                suppressor.set_parameters(values);
            }
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
    EXPECT_FALSE(suppressor.is_silent());
    // Silence: the notches let go, fade, and clear their states.
    std::int64_t frames = 0;
    // The limit of ten seconds keeps a suppressor that never falls silent from hanging the test;
    // the check after the loop tells which condition ended it.
    while (!suppressor.is_silent() && frames < 48000 * 10) {
        (void)suppressor.process_frame(0.0F, 0.0F);
        ++frames;
    }
    EXPECT_TRUE(suppressor.is_silent());
    (void)suppressor.process_frame(0.5F, 0.5F);
    // The frame before puts signal into the suppressor again, so the reset has something to clear.
    // It must give silence at once, with no fade, and leave the notch unassigned.
    suppressor.reset();
    EXPECT_TRUE(suppressor.is_silent());
    EXPECT_EQ(suppressor.notch(0).target_frequency, 0.0);
}

} // namespace
} // namespace resonance_suppressor_test
