// The three-band crossover: its split frequencies, the bands' sum and its
// silence.
#include <fx_core/crossover/band_split_crossover.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace crossover_band_split_crossover_test {
namespace {

using fx_core::BandSplitCrossover;
using fx_core::SplitFrequencies;

// Checks the three-band crossover from the outside. The first test compares the sanitised split
// frequencies with a table, the second measures the bands' spectra from an impulse response, and
// the third follows the filter states from silence through a signal and back. The magnitude helper
// serves the second test.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(BandSplitCrossover, TheSplitsStayApartAndInsideTheRate) {
    struct Case {
        const char* name;
        double rate;
        double low;
        double high;
        SplitFrequencies expected;
    };
    // Two to the power 1/6, the smallest ratio allowed between the high and the low split.
    const double sixth = 1.122462048309373;
    const Case cases[] = {
        {"as asked", 48000.0, 180.0, 2800.0, {180.0, 2800.0}},
        {"low lowered a sixth of an octave below high",
         48000.0,
         2000.0,
         2100.0,
         {2100.0 / sixth, 2100.0}},
        {"high held to 0.45 x 8000", 8000.0, 180.0, 5000.0, {180.0, 3600.0}},
        {"a rate below 8000 counts as 8000", 4000.0, 180.0, 5000.0, {180.0, 3600.0}},
        {"high at most 20 kHz", 96000.0, 180.0, 30000.0, {180.0, 20000.0}},
        {"low a sixth of an octave below the highest high",
         96000.0,
         19500.0,
         20000.0,
         {20000.0 / sixth, 20000.0}},
        {"no rate: 20 kHz", nan, 180.0, 30000.0, {180.0, 20000.0}},
        {"non-finite splits take their defaults", 48000.0, nan, inf, {180.0, 2800.0}},
        {"lowest splits", 48000.0, 1.0, 2.0, {30.0, 80.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BandSplitCrossover::frequencies(c.rate, c.low, c.high), c.expected);
    }
    // A figure worked out apart from the constant above, which the table's expected values share:
    // 2100 / 1.12246 is about 1870.9.
    EXPECT_NEAR(BandSplitCrossover::frequencies(48000.0, 2000.0, 2100.0).low, 1870.9, 0.05);
}

// The magnitude of the impulse response `h` at `cycles` per sample.
double magnitude(const std::vector<double>& h, double cycles) {
    // Sums the Fourier series at a single frequency, so any frequency can be asked for; 0 is DC
    // and 0.5 is half the sample rate.
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += h[n] * std::polar(1.0, -2.0 * std::numbers::pi * cycles * static_cast<double>(n));
    }
    return std::abs(sum);
}

TEST(BandSplitCrossover, TheThreeBandsOfAnImpulseSumToAFlatMagnitude) {
    struct Case {
        float rate;
        SplitFrequencies split;
    };
    // A wide pair, a pair only 1.17 apart and a high split at the 0.45 x rate limit.
    const Case cases[] = {
        {48000.0F, {180.0, 2800.0}}, {44100.0F, {600.0, 700.0}}, {8000.0F, {100.0, 3600.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.split.low);
        BandSplitCrossover crossover(c.rate, c.split);
        std::vector<double> sum;
        std::vector<double> low;
        std::vector<double> high;
        // The run has to outlast the ringing, since whatever is cut off counts as an error against
        // the 1e-9 bound.
        for (int n = 0; n < 16384; ++n) {
            const fx_core::ThreeBands bands = crossover.split(n == 0 ? 1.0 : 0.0);
            sum.push_back(bands.low + bands.mid + bands.high);
            low.push_back(bands.low);
            high.push_back(bands.high);
        }
        double largest = 0.0;
        for (int i = 0; i <= 200; ++i) {
            const double cycles = 0.4999 * i / 200.0;
            // Only the magnitude is held to 1; the summed bands may still shift the phase.
            largest = std::max(largest, std::fabs(magnitude(sum, cycles) - 1.0));
        }
        EXPECT_LT(largest, 1e-9);
        // Each band alone: the low band passes DC, the high band the top.
        EXPECT_NEAR(magnitude(low, 0.0), 1.0, 1e-9);
        EXPECT_NEAR(magnitude(high, 0.5), 1.0, 1e-6);
        // At a high split far above the low one the high band is 6 dB
        // down.
        if (c.split.high > 8.0 * c.split.low) {
            EXPECT_NEAR(magnitude(high, c.split.high / c.rate), 0.5, 2e-3);
        }
    }
}

TEST(BandSplitCrossover, SettingAndSilence) {
    BandSplitCrossover crossover(48000.0F, {180.0, 2800.0});
    EXPECT_TRUE(crossover.is_silent());
    (void)crossover.split(0.8);
    EXPECT_FALSE(crossover.is_silent());
    // The frame limit, about 8.3 s, lets a state that never reaches 0 fail the test instead of
    // hanging it.
    for (int n = 0; n < 400000 && !crossover.is_silent(); ++n) {
        (void)crossover.split(0.0);
    }
    EXPECT_TRUE(crossover.is_silent());
    crossover.set({400.0, 5000.0});
    // Reads one section of each split, to see that the new frequencies arrive unchanged.
    EXPECT_EQ(crossover.low_split().first().cutoff_hz, 400.0);
    EXPECT_EQ(crossover.high_split().second().cutoff_hz, 5000.0);
    (void)crossover.split(1.0);
    // The sample before this fills the states, so the reset has something to clear.
    crossover.reset();
    EXPECT_TRUE(crossover.is_silent());
}

} // namespace
} // namespace crossover_band_split_crossover_test
