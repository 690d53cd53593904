// The Linkwitz-Riley split section and the twelfth-order Butterworth
// low-pass: their responses, measured, and their silent states.
#include <fx_core/crossover/butterworth_lowpass12.hpp>
#include <fx_core/crossover/crossover_section.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace crossover_filters_test {
namespace {

using fx_core::ButterworthLowpass12;
using fx_core::CrossoverSection;

// A direct-form second-order all-pass at `cutoff` with damping `k`: the
// bilinear transform (prewarped, g = tan(pi f / fs)) of
// (s^2 - k s + 1) / (s^2 + k s + 1), built without the state-variable form.
class ReferenceAllpass {
public:
    ReferenceAllpass(double cutoff, double k, double rate) {
        const double g = std::tan(std::numbers::pi * cutoff / rate);
        const double a0 = 1.0 + k * g + g * g;
        b0_ = (1.0 - k * g + g * g) / a0;
        b1_ = (2.0 * g * g - 2.0) / a0;
        b2_ = 1.0;
        a1_ = b1_;
        a2_ = b0_;
    }
    double process(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_, b1_, b2_, a1_, a2_;
    double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

// A reproducible noise in -1 ..= 1.
std::vector<double> noise(std::size_t length) {
    std::vector<double> out;
    std::uint32_t state = 0x2545F491U;
    for (std::size_t n = 0; n < length; ++n) {
        state = state * 1664525U + 1013904223U;
        out.push_back(static_cast<double>(state >> 8) / static_cast<double>(1U << 23) - 1.0);
    }
    return out;
}

TEST(CrossoverSection, TheTwoBandsSumToTheSecondOrderAllpass) {
    struct Case {
        double cutoff;
        float rate;
    };
    const Case cases[] = {{800.0, 48000.0F}, {250.0, 44100.0F}, {2400.0, 8000.0F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutoff);
        CrossoverSection section(c.rate);
        section.set(c.cutoff);
        ASSERT_NEAR(section.first().k, std::numbers::sqrt2, 1e-15);
        ReferenceAllpass reference(c.cutoff, section.first().k, c.rate);
        double largest = 0.0;
        for (const double x : noise(4000)) {
            const fx_core::BandPair bands = section.split(x);
            largest = std::max(largest, std::fabs(bands.low + bands.high - reference.process(x)));
        }
        EXPECT_LT(largest, 1e-12);
    }
}

TEST(CrossoverSection, TheLowBandIsTheCascadedLowpassAndTheStatesEndAtZero) {
    CrossoverSection section(48000.0F);
    section.set(1000.0);
    // DC passes the low band whole, and the high band not at all.
    fx_core::BandPair bands{};
    for (int n = 0; n < 48000; ++n) {
        bands = section.split(1.0);
    }
    EXPECT_NEAR(bands.low, 1.0, 1e-12);
    EXPECT_NEAR(bands.high, 0.0, 1e-12);
    // Silence decays into the subnormal range and is stored as 0.
    for (int n = 0; n < 200000 && !section.is_silent(); ++n) {
        (void)section.split(0.0);
    }
    EXPECT_TRUE(section.is_silent());
    (void)section.split(0.5);
    EXPECT_FALSE(section.is_silent());
    section.reset();
    EXPECT_TRUE(section.is_silent());
}

// The gain in dB of `filter` for a sine at `ratio` x rate, measured over
// whole cycles after the start-up has died away.
double gain_db(ButterworthLowpass12& filter, double ratio, int settle, int measured) {
    double in_phase = 0.0;
    double quadrature = 0.0;
    for (int n = 0; n < settle + measured; ++n) {
        const double phase = 2.0 * std::numbers::pi * ratio * n;
        const double y = filter.process(std::sin(phase));
        if (n >= settle) {
            in_phase += y * std::sin(phase);
            quadrature += y * std::cos(phase);
        }
    }
    const double amplitude = 2.0 * std::hypot(in_phase, quadrature) / measured;
    return 20.0 * std::log10(amplitude);
}

TEST(ButterworthLowpass12, FlatAtDcAndThreeDecibelsDownAtTheCutoff) {
    // The resonance analyser's anti-alias filter: 0.39 x rate.
    for (const float rate : {48000.0F, 8000.0F, 96000.0F}) {
        SCOPED_TRACE(rate);
        ButterworthLowpass12 dc(rate, 0.39 * rate);
        double y = 0.0;
        for (int n = 0; n < 20000; ++n) {
            y = dc.process(1.0);
        }
        EXPECT_NEAR(20.0 * std::log10(y), 0.0, 1e-9);
        // 0.39 x rate is 39 cycles in 100 frames: 10,000 frames are whole
        // cycles.
        ButterworthLowpass12 at_cutoff(rate, 0.39 * rate);
        EXPECT_NEAR(gain_db(at_cutoff, 0.39, 20000, 10000), -3.0103, 0.002);
        // Half the cutoff is still flat; an octave above it the order-12
        // response is more than 60 dB down (72 dB in the analog prototype).
        ButterworthLowpass12 below(rate, 0.2 * rate);
        EXPECT_NEAR(gain_db(below, 0.1, 20000, 10000), 0.0, 0.001);
        ButterworthLowpass12 above(rate, 0.1 * rate);
        EXPECT_LT(gain_db(above, 0.2, 20000, 10000), -60.0);
    }
}

TEST(ButterworthLowpass12, SixSectionsAtTheButterworthQs) {
    ButterworthLowpass12 filter(48000.0F, 18720.0);
    for (std::size_t k = 0; k < ButterworthLowpass12::section_count; ++k) {
        SCOPED_TRACE(k);
        const double q =
            1.0 /
            (2.0 * std::cos((2.0 * static_cast<double>(k) + 1.0) * 7.5 * std::numbers::pi / 180.0));
        EXPECT_NEAR(ButterworthLowpass12::section_q[k], q, 1e-14);
        EXPECT_EQ(filter.section(k).cutoff_hz, 18720.0);
        EXPECT_EQ(filter.section(k).k, 1.0 / ButterworthLowpass12::section_q[k]);
    }
    (void)filter.process(1.0);
    EXPECT_FALSE(filter.is_silent());
    for (int n = 0; n < 100000 && !filter.is_silent(); ++n) {
        (void)filter.process(0.0);
    }
    EXPECT_TRUE(filter.is_silent());
}

} // namespace
} // namespace crossover_filters_test
