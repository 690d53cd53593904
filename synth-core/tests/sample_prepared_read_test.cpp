// Reads of prepared samples: the level choice, wrapping and clamping, the
// crossfade between levels, the batched reads against the single read, the
// sinc calls each read makes, and reads that allocate nothing.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/sample/prepared/prepared_sample.hpp>
#include <synth_core/synth/sample/prepared/read/sinc_reader.hpp>

#include <dsp_core/sample_sinc/window/addressing.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
namespace sample_prepared_read_test {

using namespace synth_core;
namespace ss = dsp_core::sample_sinc;

// Drives prepared samples through single, per-level and batched reads and compares the results
// exactly with reads made straight through dsp-core. The samples are prepared with a kernel that
// bumps thread-local counters and then forwards to the shared one, so a test can check both the
// value and how many kernel calls it took. Expected values come from direct(), which bypasses the
// counters, and from mixed() where two levels blend. The counters accumulate, so a test resets
// them immediately before the read it measures.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The shared kernels, counted.
struct Calls {
    // These count kernel calls, not lanes: one batch of eight adds 1 to eight and leaves one
    // unchanged.
    int one = 0;
    int four = 0;
    int eight = 0;
};
// Each thread has its own counters, so only reads made on the test's own thread show up here.
thread_local Calls calls;

// Counting does not touch the window or the result, which is why counted reads can be compared for
// equality with uncounted ones.
ss::StereoSample counted_one(const ss::SincWindowRead& read) noexcept {
    ++calls.one;
    return weigh_sinc_window(read);
}
void counted_four(std::span<const ss::SincWindowRead, 4> reads,
                  std::span<ss::StereoSample, 4> out) noexcept {
    ++calls.four;
    shared_sinc_kernel().read4(reads, out);
}
void counted_eight(std::span<const ss::SincWindowRead, 8> reads,
                   std::span<ss::StereoSample, 8> out) noexcept {
    ++calls.eight;
    shared_sinc_kernel().read8(reads, out);
}
// Built on first call and kept until program exit, so samples prepared with it do not outlive it.
// It takes its table from the shared kernel, so both weigh with the same numbers.
const ss::SincKernel& counting_kernel() {
    static const ss::SincKernel kernel{shared_sinc_kernel().table, &counted_one, &counted_four,
                                       &counted_eight, nullptr};
    return kernel;
}

// A stereo sample of `frames` frames whose channels differ, so that a read
// of the wrong frames or level shows.
std::shared_ptr<const PreparedSample> sample_of(std::size_t frames, SampleLoopMode edge) {
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    for (std::size_t j = 0; j < frames; ++j) {
        // The left channel sums waves of about 126 and 8.8 frames per cycle; the right channel's
        // cosine takes about 483.
        left[j] = static_cast<float>(0.6 * std::sin(0.05 * static_cast<double>(j)) +
                                     0.3 * std::sin(0.71 * static_cast<double>(j)));
        right[j] = static_cast<float>(0.5 * std::cos(0.013 * static_cast<double>(j)));
    }
    auto buffer = SampleBuffer::create(std::move(left), std::move(right), 48000);
    // The local buffer handle is dropped on return, so the prepared sample has to be readable
    // without it.
    return PreparedSample::prepare(*buffer, edge, counting_kernel()).value();
}

// Any mode other than Periodic maps to Clamp, so a new loop mode would need its own case here.
ss::EdgeMode sinc_edge(SampleLoopMode edge) {
    return edge == SampleLoopMode::Periodic ? ss::EdgeMode::Periodic : ss::EdgeMode::Clamp;
}

// The sinc read of one level, straight from dsp-core.
StereoFrame direct(const PreparedSample& sample, std::size_t level, double q, double rate) {
    // Position and rate are already in the frames of this level: level-0 position 10 at rate 1.5
    // must be passed as 5 and 0.75 for level 1. Nothing here halves or limits them for the caller.
    const LevelFrames& f = sample.level_frames(level);
    return ss::read_one(shared_sinc_kernel(), f.left, f.right, sinc_edge(sample.edge()), q, rate);
}

// Blends in double and rounds to float once at the end, because the tests compare with equality
// and an extra rounding could change the last bit. With a = 1.0, b = 0.5 and w = 0.25 the result
// is 0.75 + 0.125 = 0.875.
StereoFrame mixed(StereoFrame a, StereoFrame b, double w) {
    return {static_cast<float>(double(a.left) * (1.0 - w) + double(b.left) * w),
            static_cast<float>(double(a.right) * (1.0 - w) + double(b.right) * w)};
}

TEST(PreparedSampleRead, ChoosesTheLevelAndWeightFromTheRate) {
    const auto sample = sample_of(4096, SampleLoopMode::Clamp);
    const std::size_t top = sample->level_count();
    // 4096 is 2 to the 12th, so halving down to one frame gives 12 levels above level 0. The count
    // is therefore also the index of the top level.
    ASSERT_EQ(top, 12U);
    struct Case {
        double rate;
        LevelChoice choice;
    };
    // The level is the largest power of two not above the rate's magnitude, and the weight is how
    // far the rate lies towards the next one: 3000 / 2048 - 1 = 952 / 2048 at level 11. Magnitudes
    // below 1 stay at level 0. A finite rate beyond the top takes the top level with weight 0,
    // while an infinite one falls back to level 0.
    const Case cases[] = {
        {0.0, {0, 0.0}},
        {0.5, {0, 0.0}},
        {std::numeric_limits<double>::denorm_min(), {0, 0.0}},
        {1.0, {0, 0.0}},
        {1.5, {0, 0.5}},
        {-1.5, {0, 0.5}},
        {1.75, {0, 0.75}},
        {2.0, {1, 0.0}},
        {3.0, {1, 0.5}},
        {4.0, {2, 0.0}},
        {4096.0, {12, 0.0}},
        {3000.0, {11, 952.0 / 2048.0}},
        {1.0e9, {top, 0.0}},
        {nan, {0, 0.0}},
        {inf, {0, 0.0}},
        {-inf, {0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(sample->choose_level(c.rate), c.choice);
    }
}

TEST(PreparedSampleRead, LocatesWithinLevelPositionsAndRates) {
    const auto sample = sample_of(4096, SampleLoopMode::Clamp);
    const std::size_t top = sample->level_count();
    struct Case {
        std::size_t level;
        double position;
        double rate;
        LevelRead where;
    };
    // Position and rate are both divided by 2 to the level, then limited. In the top-level case
    // 8192 / 4096 = 2 lies past the only frame and clamps to 0, and 1.0e9 / 4096 is cut to 2. A
    // rate that is not finite becomes 0.
    const Case cases[] = {
        {0, 10.0, 1.5, {0, 10.0, 1.5}},
        {1, 10.0, 1.5, {1, 5.0, 0.75}}, // level-0 position 10 is level-1 position 5
        {1, 10.0, 2.0, {1, 5.0, 1.0}},
        {0, 10.0, 3.0, {0, 10.0, 2.0}},        // within-level rate at most 2
        {top, 8192.0, 1.0e9, {top, 0.0, 2.0}}, // a one-frame top level
        {0, 7.0, nan, {0, 7.0, 0.0}},
        {0, 7.0, -inf, {0, 7.0, 0.0}},
        {0, nan, 1.0, {0, 0.0, 1.0}}, // a position that is not finite reads at 0
        {0, inf, 1.0, {0, 0.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " " << c.position << " " << c.rate);
        EXPECT_EQ(sample->locate(c.level, c.position, c.rate), c.where);
    }
}

TEST(PreparedSampleRead, WrapsPeriodicAndClampsClampPositions) {
    const auto periodic = sample_of(100, SampleLoopMode::Periodic);
    const auto clamp = sample_of(100, SampleLoopMode::Clamp);
    struct Case {
        const PreparedSample* sample;
        double position;
        double reads;
    };
    // Periodic positions are taken modulo 100, so 250.5 gives 50.5 and -0.25 gives 99.75, between
    // the last frame and the first. Clamped positions stay within 0 to 99, the last frame, so even
    // 99.5 becomes 99.
    const Case cases[] = {
        {periodic.get(), -0.25, 99.75}, {periodic.get(), 100.0, 0.0}, {periodic.get(), 250.5, 50.5},
        {periodic.get(), -200.0, 0.0},  {periodic.get(), 42.5, 42.5}, {clamp.get(), 150.7, 99.0},
        {clamp.get(), -3.0, 0.0},       {clamp.get(), 99.5, 99.0},    {clamp.get(), 42.5, 42.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.sample->edge()) << " " << c.position);
        EXPECT_EQ(c.sample->locate(0, c.position, 1.0).position, c.reads);
        // read_level must apply the same wrapping or clamping as locate, so the direct read is
        // given the position already folded.
        EXPECT_EQ(c.sample->read_level(0, c.position, 1.0), direct(*c.sample, 0, c.reads, 1.0));
    }
}

TEST(PreparedSampleRead, ReadsOneOrTwoLevelsAsTheRateAsks) {
    const auto sample = sample_of(4096, SampleLoopMode::Periodic);
    const std::size_t top = sample->level_count();
    // The fraction is 3/8, so dividing by 2 or by 4096 is exact in binary and the expected
    // positions carry no rounding.
    const double p = 1234.375;
    struct Case {
        double rate;
        int sinc_calls;
        StereoFrame expected;
    };
    // At 1.5 the read blends level 0 at rate 1.5 with level 1 at rate 0.75, half each, for two
    // sinc calls. Weight 0 must skip the second level, as at 2.0. At 1.0e9 the one-frame top level
    // wraps at 1.0, hence the fmod.
    const Case cases[] = {
        {1.5, 2, mixed(direct(*sample, 0, p, 1.5), direct(*sample, 1, p / 2.0, 0.75), 0.5)},
        {-1.5, 2, mixed(direct(*sample, 0, p, 1.5), direct(*sample, 1, p / 2.0, 0.75), 0.5)},
        {2.0, 1, direct(*sample, 1, p / 2.0, 1.0)},
        {1.0, 1, direct(*sample, 0, p, 1.0)},
        {0.25, 1, direct(*sample, 0, p, 0.25)},
        {nan, 1, direct(*sample, 0, p, 0.0)},
        {inf, 1, direct(*sample, 0, p, 0.0)},
        {1.0e9, 1, direct(*sample, top, std::fmod(p / 4096.0, 1.0), 2.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        calls = {};
        EXPECT_EQ(sample->read_stereo(p, c.rate), c.expected);
        EXPECT_EQ(calls.one, c.sinc_calls);
    }
    // If both levels gave the same frame, the blended cases could pass with only one level read,
    // so this shows that the second level matters.
    EXPECT_NE(sample->read_stereo(p, 1.5), direct(*sample, 0, p, 1.5));
}

TEST(PreparedSampleRead, EveryLaneOfABatchIsItsStereoRead) {
    const auto sample = sample_of(3000, SampleLoopMode::Periodic);
    // The lanes mix ordinary and odd input: lane 2 starts before the sample, lane 5 has a position
    // that is not finite, lane 6 such a rate, and lane 7 lies far past the end. Lanes 1, 5 and 7
    // crossfade, at rates 1.5, 6.0 and 2.75.
    const std::array<double, 8> positions{0.0, 17.25, -3.5, 2999.9, 1500.0, nan, 777.7, 1.0e7};
    const std::array<double, 8> rates{1.0, 1.5, -2.0, 0.3, 1.0e9, 6.0, inf, 2.75};
    const std::array<StereoFrame, 8> eight = sample->read_lanes8(positions, rates);
    const std::array<StereoFrame, 4> four =
        sample->read_lanes4(std::span<const double, 4>(positions.data(), 4),
                            std::span<const double, 4>(rates.data(), 4));
    for (std::size_t lane = 0; lane < 8; ++lane) {
        SCOPED_TRACE(lane);
        const StereoFrame single = sample->read_stereo(positions[lane], rates[lane]);
        EXPECT_EQ(eight[lane], single);
        if (lane < 4) {
            EXPECT_EQ(four[lane], single);
        }
    }
}

TEST(PreparedSampleRead, ASecondBatchRunsOnlyForACrossfadingLane) {
    const auto sample = sample_of(3000, SampleLoopMode::Clamp);
    std::array<double, 8> positions{};
    for (std::size_t lane = 0; lane < 8; ++lane) {
        positions[lane] = 100.0 + 250.5 * static_cast<double>(lane);
    }
    // Exact level rates (and below 1) read one level each.
    std::array<double, 8> rates{1.0, 2.0, 4.0, 8.0, 0.5, 16.0, 1.0, 2.0};
    calls = {};
    const std::array<StereoFrame, 8> exact = sample->read_lanes8(positions, rates);
    // One call serves all eight lanes although they read different levels, so a lane's level must
    // not split the batch.
    EXPECT_EQ(calls.eight, 1);
    EXPECT_EQ(calls.one, 0);

    rates[3] = 12.0; // between levels 3 and 4, half each
    calls = {};
    const std::array<StereoFrame, 8> one_mixed = sample->read_lanes8(positions, rates);
    // The second call fetches the upper level for lane 3 alone; the lanes with weight 0 must come
    // out unchanged, as the loop below checks.
    EXPECT_EQ(calls.eight, 2);
    for (std::size_t lane = 0; lane < 8; ++lane) {
        SCOPED_TRACE(lane);
        if (lane == 3) {
            // Lane 3 sits at 100 + 3 * 250.5 = 851.5, which is 106.4375 in level 3 and 53.21875 in
            // level 4. Rate 12 becomes 12 / 8 = 1.5 and 12 / 16 = 0.75.
            const StereoFrame a = direct(*sample, 3, positions[3] / 8.0, 1.5);
            const StereoFrame b = direct(*sample, 4, positions[3] / 16.0, 0.75);
            EXPECT_EQ(one_mixed[lane], mixed(a, b, 0.5));
            EXPECT_NE(one_mixed[lane], exact[lane]);
        } else {
            EXPECT_EQ(one_mixed[lane], exact[lane]);
        }
    }

    const std::array<double, 4> four_positions{10.0, 20.0, 30.0, 40.0};
    // The last rate is past the top level, where the weight is 0, so it does not ask for a second
    // batch either.
    const std::array<double, 4> four_rates{1.0, 2.0, 4.0, 1.0e9};
    calls = {};
    (void)sample->read_lanes4(four_positions, four_rates);
    EXPECT_EQ(calls.four, 1);
}

TEST(PreparedSampleRead, ReadsAllocateNothing) {
    const auto sample = sample_of(2000, SampleLoopMode::Periodic);
    std::array<double, 8> positions{};
    std::array<double, 8> rates{};
    float sink = 0.0f;
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int i = 0; i < 200; ++i) {
            // Positions run from 1990 to about 2063.6, so the single reads cross the 2000-frame
            // loop point from i = 28 onwards and wrapping is measured too.
            const double p = 1990.0 + 0.37 * i;
            sink += sample->read_stereo(p, 0.5 + 0.05 * i).left;
            for (std::size_t lane = 0; lane < 8; ++lane) {
                positions[lane] = p + 13.0 * static_cast<double>(lane);
                // Rates spread from 1.0 to about 5.1 across lanes and rounds, so crossfading
                // batches are part of the count.
                rates[lane] = 1.0 + 0.3 * static_cast<double>(lane) + 0.01 * i;
            }
            sink += sample->read_lanes8(positions, rates)[7].right;
            sink += sample
                        ->read_lanes4(std::span<const double, 4>(positions.data(), 4),
                                      std::span<const double, 4>(rates.data(), 4))[0]
                        .left;
        }
    });
    EXPECT_EQ(allocations, 0U);
    // Using the sum keeps the reads from being dead code.
    EXPECT_TRUE(std::isfinite(sink));
}

TEST(PreparedSampleReadDeathTest, ALevelAboveTheTopIsAProgramFault) {
    // The threadsafe style runs the test binary again for the dying statement instead of
    // continuing in a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sample = sample_of(16, SampleLoopMode::Clamp);
    ASSERT_EQ(sample->level_count(), 4U);
    // With 16 frames, level 4 is the top and still valid, so 5 is the first index that must end
    // the program.
    EXPECT_DEATH((void)sample->read_level(5, 0.0, 1.0),
                 "a prepared sample is read at one of its levels");
}

} // namespace sample_prepared_read_test
} // namespace
