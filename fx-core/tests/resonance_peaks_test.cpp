// The resonance peak picker: what counts as a resonance, how deep its cut
// is, where it lies between bins and how nearby and extra peaks are kept.
#include <fx_core/resonance/peaks.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace resonance_peaks_test {
namespace {

using fx_core::ResonancePeak;
using fx_core::ResonancePeaks;
using fx_core::ResonancePickSettings;

constexpr double bin_hz = 48000.0 / 2048.0;
constexpr std::size_t bins = 1025;

// A spectrum of `bins` at the background power 10^(-4) (-40 dB) with its
// running sums.
struct Spectrum {
    std::vector<double> power = std::vector<double>(bins, 1e-4);

    // Bin `k` `db` above the background.
    Spectrum& peak(std::size_t k, double db) {
        power[k] = 1e-4 * std::pow(10.0, db / 10.0);
        return *this;
    }
    [[nodiscard]] std::vector<double> prefix() const {
        std::vector<double> sums{0.0};
        for (const double p : power) {
            sums.push_back(sums.back() + p);
        }
        return sums;
    }
    [[nodiscard]] ResonancePeaks pick(const ResonancePickSettings& settings) const {
        const std::vector<double> sums = prefix();
        return ResonancePeaks::pick(power, sums, settings, bin_hz);
    }
};

// The detection over the whole spectrum, prominence 9 dB, floor -48 dBFS,
// maximum cut 18 dB, Q 14.
ResonancePickSettings wide() {
    return {0.0, 24000.0, 9.0, -48.0, 18.0, 14.0};
}

std::size_t filled(const ResonancePeaks& peaks) {
    std::size_t count = 0;
    for (const ResonancePeak& slot : peaks.slots) {
        count += slot.is_empty() ? 0 : 1;
    }
    return count;
}

TEST(ResonancePeaks, AFlatSpectrumHasNoResonance) {
    EXPECT_EQ(Spectrum{}.pick(wide()), ResonancePeaks{});
}

TEST(ResonancePeaks, TheCutIsTheExcessOverTheProminenceLimitedAndWeighed) {
    // Bin 128 (3000 Hz) 20 dB above the background: with prominence 9 a
    // depth of 0.65 x 11 = 7.15 dB.
    struct Case {
        const char* name;
        double floor_db;
        double maximum_cut_db;
        double cut_db;
    };
    const Case cases[] = {
        {"well above the floor", -48.0, 18.0, 7.15},
        {"limited to the maximum cut", -48.0, 5.0, 5.0},
        {"6 dB above the floor: half the cut", -26.0, 18.0, 7.15 / 2.0},
        {"no cut at all", -48.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResonancePickSettings settings = wide();
        settings.floor_db = c.floor_db;
        settings.maximum_cut_db = c.maximum_cut_db;
        const ResonancePeaks peaks = Spectrum{}.peak(128, 20.0).pick(settings);
        EXPECT_NEAR(peaks.slots[0].cut_db, c.cut_db, 1e-9);
        EXPECT_EQ(peaks.slots[0].frequency_hz, c.cut_db > 0.0 ? 128 * bin_hz : 0.0);
        EXPECT_EQ(filled(peaks), c.cut_db > 0.0 ? 1U : 0U);
    }
}

TEST(ResonancePeaks, PeaksBelowTheFloorOrOutsideTheRangeAreNotResonances) {
    ResonancePickSettings settings = wide();
    settings.floor_db = -15.0; // the peak stands at -20 dB
    EXPECT_EQ(Spectrum{}.peak(128, 20.0).pick(settings), ResonancePeaks{});
    // Too little prominence.
    EXPECT_EQ(Spectrum{}.peak(128, 8.0).pick(wide()), ResonancePeaks{});
    // Outside the detection range.
    ResonancePickSettings narrow = wide();
    narrow.low_hz = 3100.0;
    narrow.high_hz = 6000.0;
    EXPECT_EQ(Spectrum{}.peak(128, 20.0).pick(narrow), ResonancePeaks{});
    // A low of 0 starts at bin 1; a high beyond the spectrum stops at the
    // second to last bin.
    EXPECT_EQ(Spectrum{}.peak(1, 20.0).pick(wide()).slots[0].frequency_hz, bin_hz);
    EXPECT_EQ(Spectrum{}.peak(1023, 20.0).pick(wide()).slots[0].frequency_hz, 1023 * bin_hz);
}

TEST(ResonancePeaks, TheInterpolatedPeakStaysWithinHalfABin) {
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525U + 1013904223U;
        return static_cast<double>(state >> 8) / static_cast<double>(1U << 24);
    };
    for (int trial = 0; trial < 500; ++trial) {
        Spectrum spectrum;
        const std::size_t k = 100 + static_cast<std::size_t>(next() * 300.0);
        spectrum.peak(k, 30.0);
        // Neighbours anywhere below the peak, from barely to 60 dB down.
        spectrum.power[k - 1] = spectrum.power[k] * std::pow(10.0, -6.0 * next() - 1e-6);
        spectrum.power[k + 1] = spectrum.power[k] * std::pow(10.0, -6.0 * next() - 1e-6);
        const ResonancePeaks peaks = spectrum.pick(wide());
        ASSERT_FALSE(peaks.slots[0].is_empty()) << trial;
        EXPECT_LE(std::fabs(peaks.slots[0].frequency_hz / bin_hz - static_cast<double>(k)), 0.5)
            << trial;
    }
    // Neighbours alike: the peak is at the bin.
    Spectrum even;
    even.peak(200, 30.0).peak(199, 20.0).peak(201, 20.0);
    EXPECT_EQ(even.pick(wide()).slots[0].frequency_hz, 200 * bin_hz);
}

TEST(ResonancePeaks, NearbyCandidatesKeepTheDeepest) {
    // Bins 128 and 130 are 47 Hz apart, inside the merge width at 3 kHz
    // (3000 / (1.6 x 14) = 134 Hz); bin 300 is far from both.
    const double first = 0.65 * (20.0 - 9.0);
    const double deeper = 0.65 * (24.0 - 9.0);
    const double far = 0.65 * (16.0 - 9.0);
    {
        SCOPED_TRACE("a deeper later candidate empties the slot and takes the weakest");
        const ResonancePeaks peaks =
            Spectrum{}.peak(128, 20.0).peak(130, 24.0).peak(300, 16.0).pick(wide());
        EXPECT_NEAR(peaks.slots[0].cut_db, deeper, 1e-9);
        EXPECT_EQ(peaks.slots[0].frequency_hz, 130 * bin_hz);
        EXPECT_NEAR(peaks.slots[1].cut_db, far, 1e-9);
        EXPECT_EQ(filled(peaks), 2U);
    }
    {
        SCOPED_TRACE("a shallower later candidate is dropped");
        const ResonancePeaks peaks =
            Spectrum{}.peak(128, 20.0).peak(130, 16.0).peak(300, 16.0).pick(wide());
        EXPECT_NEAR(peaks.slots[0].cut_db, first, 1e-9);
        EXPECT_EQ(peaks.slots[0].frequency_hz, 128 * bin_hz);
        EXPECT_EQ(peaks.slots[1].frequency_hz, 300 * bin_hz);
        EXPECT_EQ(filled(peaks), 2U);
    }
}

TEST(ResonancePeaks, AFifthPeakReplacesTheWeakestOnlyIfDeeper) {
    // Five peaks far enough apart that none is in another's background.
    const auto four = [] {
        Spectrum s;
        s.peak(60, 20.0).peak(140, 18.0).peak(260, 14.0).peak(440, 16.0);
        return s;
    };
    const ResonancePeaks deeper = four().peak(700, 15.0).pick(wide());
    EXPECT_EQ(deeper.slots[2].frequency_hz, 700 * bin_hz);
    EXPECT_NEAR(deeper.slots[2].cut_db, 0.65 * 6.0, 1e-9);
    EXPECT_EQ(deeper.slots[3].frequency_hz, 440 * bin_hz);
    const ResonancePeaks shallower = four().peak(700, 13.0).pick(wide());
    EXPECT_EQ(shallower.slots[2].frequency_hz, 260 * bin_hz);
    EXPECT_EQ(shallower, four().pick(wide()));
}

TEST(ResonancePeaksDeathTest, ANegativeOrNaNMaximumCutIsAProgramFault) {
    ResonancePickSettings settings = wide();
    settings.maximum_cut_db = -1.0;
    EXPECT_DEATH((void)Spectrum{}.pick(settings), "a resonance maximum cut is not negative");
    settings.maximum_cut_db = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DEATH((void)Spectrum{}.pick(settings), "a resonance maximum cut is not negative");
}

} // namespace
} // namespace resonance_peaks_test
