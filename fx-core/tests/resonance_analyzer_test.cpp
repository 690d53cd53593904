// The resonance analyser: its plan and storage, when it delivers, how the
// packed transform separates the channels, and the spreading of its work.
#include <fx_core/resonance/analyzer.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace resonance_analyzer_test {
namespace {

using fx_core::ResonanceAnalyzer;
using fx_core::ResonancePeaks;
using fx_core::ResonancePickSettings;
using fx_core::ResonancePlan;

// EXPECT_TRUE records a failure but does not stop, and the plan is read right after it. Pass only
// rates that ResonancePlan::of accepts; a rate of 0 gives an error instead of a plan.
ResonancePlan plan_at(float rate) {
    const auto plan = ResonancePlan::of(rate);
    EXPECT_TRUE(plan.has_value());
    return *plan;
}

// The default detection of the suppressor.
ResonancePickSettings defaults() {
    // Filled by position: low and high of the range in Hz, prominence, floor, maximum cut, Q. The
    // suppressor's own value list has the maximum cut third, so the two orders must not be
    // swapped.
    return {1400.0, 5800.0, 9.0, -48.0, 10.0, 14.0};
}

TEST(ResonanceAnalyzer, ThePlanKeepsTheBinsAtMost38HzApart) {
    struct Case {
        float rate;
        std::uint32_t decimation;
        double analysis_rate;
        std::uint64_t size;
    };
    // 44100 / 1024 would be 43 Hz a bin, so that rate needs 2048 points; 38400 / 1024 is 37.5 Hz
    // and just fits. The analysis rate is the rate over the decimation, as in 192000 / 5 = 38400.
    const Case cases[] = {
        {48000.0F, 1, 48000.0, 2048}, {96000.0F, 2, 48000.0, 2048},  {44100.0F, 1, 44100.0, 2048},
        {8000.0F, 1, 8000.0, 256},    {192000.0F, 5, 38400.0, 1024}, {384000.0F, 10, 38400.0, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const ResonancePlan plan = plan_at(c.rate);
        EXPECT_EQ(plan.decimation(), c.decimation);
        EXPECT_EQ(plan.analysis_rate(), c.analysis_rate);
        EXPECT_EQ(plan.fft_size(), c.size);
        EXPECT_LE(plan.analysis_rate() / static_cast<double>(plan.fft_size()), 38.0);
    }
}

TEST(ResonanceAnalyzer, ItsStorageIsItsBuffersAndTheTransformsTables) {
    // N = 2048: 16 N ring, 4 N window, 8 N transform, 8 x 1025 power,
    // 8 x 1026 sums; 2047 cosines and 2047 sines of 4 bytes and 992 swap
    // pairs of 8.
    const auto storage = ResonanceAnalyzer::storage_size(2048);
    // The value is dereferenced next, so a missing one has to end the test here.
    ASSERT_TRUE(storage.has_value());
    // The terms add up as 32768 + 8192 + 16384 + 8200 + 8208 + 16376 + 7936 = 98064 bytes. There
    // is one more running sum than there are bins because the sums begin with a 0.
    EXPECT_EQ(*storage, (dsp_core::StorageSize{98064, 9}));
    EXPECT_EQ(plan_at(48000.0F).storage(), *storage);
    // The analyser allocates exactly that.
    std::optional<ResonanceAnalyzer> analyzer;
    // The optional keeps the analyser object itself off the heap, so only its buffers are counted.
    // The plan is also made inside the counted call, so the equality needs that step to allocate
    // nothing.
    const auto allocations =
        base_core::testing::allocations_in([&] { analyzer.emplace(plan_at(48000.0F), 48000.0F); });
    EXPECT_EQ(allocations, storage->allocations);
    EXPECT_EQ(ResonanceAnalyzer::storage_size(3).error(),
              dsp_core::StorageLayoutError::InvalidShape);
    EXPECT_EQ(ResonancePlan::of(0.0F).error(), dsp_core::StorageLayoutError::InvalidShape);
}

// The 1-based numbers of the pushed frames that delivered an analysis.
std::vector<std::uint64_t> deliveries(float rate, std::uint64_t frames) {
    // The plan and the analyser must be given the same rate. The sine is only filler, since the
    // tests look at when an analysis arrives and not at what it holds.
    ResonanceAnalyzer analyzer(plan_at(rate), rate);
    ResonancePeaks sink;
    std::vector<std::uint64_t> at;
    for (std::uint64_t n = 1; n <= frames; ++n) {
        const auto x = static_cast<float>(std::sin(0.1 * static_cast<double>(n)));
        if (analyzer.push(x, x, defaults(), sink)) {
            at.push_back(n);
        }
    }
    return at;
}

TEST(ResonanceAnalyzer, TheFirstAnalysisAfterTheWindowItsCopyAndAFrameThenEveryHop) {
    struct Case {
        float rate;
        std::uint64_t first; // (N + N/32 + 1) x D
        std::uint64_t hop;   // N/4 x D
    };
    // For 48 kHz: 2048 + 64 + 1 = 2113 frames, then every 512. At 96 kHz both double, because two
    // input frames make one analysed frame.
    const Case cases[] = {{48000.0F, 2113, 512}, {8000.0F, 265, 64}, {96000.0F, 4226, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // The run ends exactly on the fifth delivery, frame 4161 at 48 kHz, so a delivery that
        // comes even one frame late leaves only four.
        const auto at = deliveries(c.rate, c.first + 4 * c.hop);
        ASSERT_EQ(at.size(), 5U);
        EXPECT_EQ(at[0], c.first);
        for (std::size_t i = 1; i < at.size(); ++i) {
            EXPECT_EQ(at[i] - at[i - 1], c.hop);
        }
    }
}

TEST(ResonanceAnalyzer, NoFrameBothCopiesAndTransforms) {
    ResonanceAnalyzer analyzer(plan_at(48000.0F), 48000.0F);
    ResonancePeaks sink;
    int copies = 0;
    int transforms = 0;
    for (int n = 0; n < 20000; ++n) {
        // Stage and progress are read before the push because the push changes both; the checks
        // below compare the state before with the state after.
        const auto stage = analyzer.stage();
        const auto progress = analyzer.copy_progress();
        const bool delivered = analyzer.push(0.3F, -0.2F, defaults(), sink);
        // A copy moves the progress forward, by at most 32 frames.
        const bool copied = analyzer.copy_progress() > progress;
        ASSERT_FALSE(delivered && copied) << n;
        if (delivered) {
            ASSERT_EQ(stage, ResonanceAnalyzer::Stage::Ready) << n;
            ++transforms;
        }
        if (copied) {
            ASSERT_EQ(stage, ResonanceAnalyzer::Stage::Copying) << n;
            ASSERT_LE(analyzer.copy_progress() - progress, 32U) << n;
            ++copies;
        }
    }
    // 20000 frames give 35 analyses: the first at 2113, then 34 more hops of 512.
    EXPECT_GT(transforms, 30);
    // A window of 2048 frames copied at most 32 at a time takes at least 64 pushes, so the bound
    // is 29 whole copies.
    EXPECT_GT(copies, 30 * 64 - 64);
}

TEST(ResonanceAnalyzer, AMonoInputHasEqualPowersInBothChannels) {
    ResonanceAnalyzer analyzer(plan_at(48000.0F), 48000.0F);
    ResonancePeaks sink;
    std::uint32_t state = 99;
    bool analysed = false;
    for (int n = 0; n < 4000 && !analysed; ++n) {
        state = state * 1664525U + 1013904223U;
        // The shift leaves 24 bits, which a float holds exactly, so the noise lies from -0.5 up to
        // but not including 0.5. The fixed seed makes each run the same.
        const float noise = static_cast<float>(state >> 8) / static_cast<float>(1U << 24) - 0.5F;
        const auto x = static_cast<float>(0.4 * std::sin(0.3 * n)) + noise;
        analysed = analyzer.push(x, x, defaults(), sink);
    }
    ASSERT_TRUE(analysed);
    // The tolerance is relative to the loudest bin, so that bin has to be found before the
    // channels are compared. A limit relative to each bin would be too strict for quiet bins,
    // whose rounding error comes from the loud ones.
    double loudest = 0.0;
    for (std::uint64_t j = 0; j <= 1024; ++j) {
        loudest = std::max(loudest, analyzer.channel_power(j)[0]);
    }
    for (std::uint64_t j = 0; j <= 1024; ++j) {
        SCOPED_TRACE(j);
        const auto [left, right] = analyzer.channel_power(j);
        EXPECT_NEAR(left, right, 1e-6 * loudest);
    }
}

TEST(ResonanceAnalyzer, AFullScaleSineReadsZeroDecibelsInItsBin) {
    // 3000 Hz at 48 kHz sits on bin 128.
    ResonanceAnalyzer analyzer(plan_at(48000.0F), 48000.0F);
    ResonancePeaks sink;
    bool analysed = false;
    for (int n = 0; n < 4000 && !analysed; ++n) {
        const auto x = static_cast<float>(std::sin(2.0 * std::numbers::pi * 3000.0 * n / 48000.0));
        // The right channel has a sixteenth of the left's power. Bin 128 must still read 1.0,
        // where a sum of the channels would give 1.0625 and a mean about 0.53.
        analysed = analyzer.push(x, 0.25F * x, defaults(), sink);
    }
    ASSERT_TRUE(analysed);
    EXPECT_NEAR(analyzer.power()[128], 1.0, 1e-3);
    EXPECT_EQ(analyzer.running_sums()[0], 0.0);
    // The sum at j covers the bins below j, so the difference of two neighbouring sums is the
    // power of one bin.
    EXPECT_DOUBLE_EQ(analyzer.running_sums()[129] - analyzer.running_sums()[128],
                     analyzer.power()[128]);
    // Half a bin, about 11.7 Hz, is the furthest the interpolated peak may lie from its bin.
    EXPECT_NEAR(sink.slots[0].frequency_hz, 3000.0, 0.5 * 48000.0 / 2048.0);
    EXPECT_GT(sink.slots[0].cut_db, 0.0);
}

TEST(ResonanceAnalyzer, PushNeverAllocatesAndResetStartsOver) {
    ResonanceAnalyzer analyzer(plan_at(96000.0F), 96000.0F);
    ResonancePeaks sink;
    int delivered = 0;
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 20000; ++n) {
            const auto x = static_cast<float>(std::sin(0.05 * n));
            delivered += analyzer.push(x, -x, defaults(), sink) ? 1 : 0;
        }
        // The reset is inside the counted call, so it must not allocate either.
        analyzer.reset();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_GT(delivered, 10);
    EXPECT_EQ(analyzer.stage(), ResonanceAnalyzer::Stage::Idle);
    // After the reset the first analysis is again a whole window away.
    int first = 0;
    // The limit of 5000 lies beyond the expected 4226. Window frames or a decimation phase left
    // over from before the reset would bring the first delivery forward.
    for (int n = 1; n <= 5000 && first == 0; ++n) {
        if (analyzer.push(0.1F, 0.1F, defaults(), sink)) {
            first = n;
        }
    }
    EXPECT_EQ(first, 4226);
}

} // namespace
} // namespace resonance_analyzer_test
