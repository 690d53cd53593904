// Preparation of samples: the refusal, level 0's frames, the decimated
// levels and their filter, and the process-wide sinc table's rows.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/sample/prepared/prepared_sample.hpp>
#include <synth_core/synth/sample/prepared/read/sinc_reader.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {
namespace sample_prepared_levels_test {

using namespace synth_core;
namespace ss = dsp_core::sample_sinc;

// |H(f)| in dB of taps h at f cycles per sample.
double response_db(std::span<const double> h, double f) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        // Each tap is turned by the phase of frequency f at its index. At f = 0 no tap is turned
        // and the result is the plain sum of the taps.
        sum += h[n] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n));
    }
    // A sum of exactly zero gives minus infinity, which still passes the stop band checks below.
    return 20.0 * std::log10(std::abs(sum));
}

std::vector<double> row_of(std::uint32_t level, std::uint32_t phase) {
    const std::span<const float> table = shared_sinc_table();
    // The table is one flat run of floats, ordered by level, then phase, then tap. Level 1, phase
    // 0 therefore begins phase_rows × taps floats in. The row is copied out and widened to double.
    const std::size_t first = (level * ss::phase_rows + phase) * ss::taps;
    return {table.begin() + static_cast<std::ptrdiff_t>(first),
            table.begin() + static_cast<std::ptrdiff_t>(first + ss::taps)};
}

std::shared_ptr<const PreparedSample> prepared(std::vector<float> left, std::vector<float> right,
                                               SampleLoopMode edge) {
    auto buffer = SampleBuffer::create(std::move(left), std::move(right), 44100);
    auto sample = PreparedSample::prepare(*buffer, edge);
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns one. The
    // helper therefore gives back a null pointer on refusal, and its callers assert on that before
    // they read.
    EXPECT_TRUE(sample.has_value());
    return sample.value_or(nullptr);
}

TEST(PreparedSampleLevels, RefusesABufferWithoutFrames) {
    const auto buffer = SampleBuffer::create({}, {}, 48000);
    const auto sample = PreparedSample::prepare(*buffer, SampleLoopMode::Periodic);
    // The error may be read only when there is no value, so the test must stop here otherwise.
    ASSERT_FALSE(sample.has_value());
    EXPECT_EQ(sample.error(), PreparedSampleError::NoFrames);
    EXPECT_EQ(message(sample.error()), "a sample without frames cannot be prepared");
}

TEST(PreparedSampleLevels, FramesAreStoredAsScaledIntegers) {
    struct Case {
        double value;
        std::int32_t stored;
    };
    constexpr auto top = std::numeric_limits<std::int32_t>::max();
    constexpr auto bottom = std::numeric_limits<std::int32_t>::min();
    // One unit is 16777216 steps, so 32 bits reach from -128 to just under 128. Finite values
    // beyond that stop at the nearest end, but NaN and infinity become 0, not an end of the range.
    const Case cases[] = {
        {0.0, 0},
        {1.0, 16777216},
        {-1.0, -16777216},
        {0.25, 4194304},
        {2.5 / frame_scale, 2}, // to nearest, ties to even
        {3.5 / frame_scale, 4},
        {127.99999994039536, 2147483647},
        {1000.0, top},
        {-1000.0, bottom},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(to_prepared_frame(c.value), c.stored);
    }
}

TEST(PreparedSampleLevels, LevelZeroHoldsTheBufferAndAMonoPlaneOnBothChannels) {
    const std::vector<float> plane{0.5f, -0.25f, 1.0f, 0.0f, -1.0f};
    const auto mono = prepared(plane, {}, SampleLoopMode::Clamp);
    // A second plane with other values shows whether the channels are swapped or the left one is
    // used twice.
    const std::vector<float> other{0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    const auto stereo = prepared(plane, other, SampleLoopMode::Clamp);
    ASSERT_TRUE(mono && stereo);
    EXPECT_EQ(mono->frames(), 5U);
    EXPECT_EQ(mono->sample_rate(), 44100U);
    EXPECT_EQ(mono->edge(), SampleLoopMode::Clamp);
    for (std::size_t j = 0; j < plane.size(); ++j) {
        EXPECT_EQ(mono->level_frames(0).left[j], to_prepared_frame(plane[j]));
        EXPECT_EQ(mono->level_frames(0).right[j], to_prepared_frame(plane[j]));
        EXPECT_EQ(stereo->level_frames(0).left[j], to_prepared_frame(plane[j]));
        EXPECT_EQ(stereo->level_frames(0).right[j], to_prepared_frame(other[j]));
    }
}

TEST(PreparedSampleLevels, LevelsHalveUntilOneFrameRemains) {
    struct Case {
        std::size_t frames;
        std::vector<std::size_t> level_frames; // levels 1 … N
    };
    const Case cases[] = {
        {1, {}},
        {2, {1}},
        {5, {3, 2, 1}},
        {100, {50, 25, 13, 7, 4, 2, 1}},
        {1024, {512, 256, 128, 64, 32, 16, 8, 4, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const auto sample = prepared(std::vector<float>(c.frames, 0.5f), {}, SampleLoopMode::Clamp);
        ASSERT_TRUE(sample);
        // The loop below indexes the expected sizes by level, so a wrong count must stop the test
        // here.
        ASSERT_EQ(sample->level_count(), c.level_frames.size());
        EXPECT_EQ(sample->factor(0), 1.0);
        for (std::size_t k = 1; k <= sample->level_count(); ++k) {
            // An odd count rounds up: 5 frames become 3, then 2, then 1. A sample of one frame has
            // no further levels.
            EXPECT_EQ(sample->level_frames(k).frames(), c.level_frames[k - 1]);
            EXPECT_EQ(sample->level_frames(k).right.size(), c.level_frames[k - 1]);
            EXPECT_EQ(sample->factor(k), std::ldexp(1.0, static_cast<int>(k)));
        }
    }
}

TEST(PreparedSampleLevels, AConstantSurvivesEveryLevelInBothEdgeModes) {
    for (const SampleLoopMode edge : {SampleLoopMode::Clamp, SampleLoopMode::Periodic}) {
        SCOPED_TRACE(static_cast<int>(edge));
        // 300 frames shrink down to a single one, so on the small levels the filter reaches far
        // past both ends. Clamping and wrapping both find 0.75 there; filling with zeros would
        // pull the level down.
        const auto sample = prepared(std::vector<float>(300, 0.75f), {}, edge);
        ASSERT_TRUE(sample);
        for (std::size_t k = 1; k <= sample->level_count(); ++k) {
            for (const std::int32_t frame : sample->level_frames(k).left) {
                // The values are stored integers, so 2 means two steps of 1/16777216, room for the
                // rounding of the levels.
                EXPECT_NEAR(frame, to_prepared_frame(0.75), 2);
            }
        }
    }
}

TEST(PreparedSampleLevels, TheHalfBandPassesBelowAFifthAndStopsAboveThreeTenths) {
    const std::span<const double> h = halfband_coefficients();
    ASSERT_EQ(h.size(), halfband_taps);
    double sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += h[n];
        // Mirrored taps delay all frequencies equally, so a level is not smeared against the one
        // it came from.
        EXPECT_EQ(h[n], h[h.size() - 1 - n]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-15);
    for (double f = 0.0; f <= 0.2; f += 0.005) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(response_db(h, f), 0.0, 1e-4);
    }
    // Keeping every second frame folds f onto 0.5 - f: 0.3 lands on 0.2 and 0.5 on 0. What is
    // stopped here would otherwise fall into the band that the loop above requires to pass.
    for (double f = 0.3; f <= 0.5; f += 0.005) {
        SCOPED_TRACE(f);
        EXPECT_LT(response_db(h, f), -100.0);
    }
}

TEST(PreparedSampleSincTable, HasTheCoveringSizeAndUnitGainRows) {
    const std::span<const float> table = shared_sinc_table();
    ASSERT_EQ(table.size(), ss::covering_table_size);
    // The pointers are compared, so the kernel must read this very table and not a copy with equal
    // values.
    EXPECT_EQ(shared_sinc_kernel().table->coefficients.data(), table.data());
    for (const std::uint32_t level : {0U, 7U, 16U, 32U}) {
        for (const std::uint32_t phase : {0U, 1U, 255U, 256U, 511U, 512U}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " phase " << phase);
            double sum = 0.0;
            for (const double tap : row_of(level, phase)) {
                // The sum of a row is its gain for a constant signal. If it varied between phases,
                // a steady value would ripple as the position moves.
                sum += tap;
            }
            EXPECT_NEAR(sum, 1.0, 1e-6);
        }
    }
}

TEST(PreparedSampleSincTable, FullBandWholeOffsetsAreExactImpulses) {
    const std::vector<double> at_zero = row_of(0, 0);
    // Phase 512 stands for an offset of one whole frame, so its impulse sits one tap after that of
    // phase 0. A read on a whole position then returns the stored frame without any mixing.
    const std::vector<double> at_one = row_of(0, 512);
    for (std::size_t k = 0; k < ss::taps; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(at_zero[k], k == 31 ? 1.0 : 0.0);
        EXPECT_EQ(at_one[k], k == 32 ? 1.0 : 0.0);
    }
}

TEST(PreparedSampleSincTable, TheLastPhaseRowIsTheFirstOneTapLater) {
    for (const std::uint32_t level : {0U, 1U, 13U, 31U, 32U}) {
        SCOPED_TRACE(level);
        const std::vector<double> first = row_of(level, 0);
        const std::vector<double> last = row_of(level, 512);
        // The shift by one tap leaves tap 0 of the last row without a source and drops tap 63 of
        // the first. Both must be zero for the two rows to hold the same filter.
        EXPECT_EQ(last[0], 0.0);
        EXPECT_EQ(first[63], 0.0);
        for (std::size_t k = 1; k < ss::taps; ++k) {
            // Phase 512 at one frame and phase 0 at the next thus weight the same frames equally,
            // and the output does not jump where the position crosses a whole frame.
            EXPECT_EQ(last[k], first[k - 1]);
        }
    }
}

TEST(PreparedSampleSincTable, TheBandNarrowsFromFullToHalf) {
    // Level 0 (rate 1) at half a frame's offset passes up to 0.4 of the
    // frame rate; level 32 (rate 2) keeps 0.15 and stops 0.35.
    const std::vector<double> full = row_of(0, 256);
    for (double f = 0.0; f <= 0.4; f += 0.01) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(response_db(full, f), 0.0, 0.2);
    }
    const std::vector<double> half = row_of(32, 0);
    EXPECT_NEAR(response_db(half, 0.15), 0.0, 0.1);
    // -6.02 dB is half the amplitude, 20 × log10(0.5). It is expected at 0.25, midway between the
    // kept 0.15 and the stopped 0.35.
    EXPECT_NEAR(response_db(half, 0.25), -6.02, 0.5);
    for (double f = 0.35; f <= 0.5; f += 0.01) {
        SCOPED_TRACE(f);
        // At rate 2 a frequency of 0.35 folds onto 0.15, inside the kept band, so it must be down
        // to less than a thousandth.
        EXPECT_LT(response_db(half, f), -60.0);
    }
}

} // namespace sample_prepared_levels_test
} // namespace
