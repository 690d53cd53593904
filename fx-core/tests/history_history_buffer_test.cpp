// The history buffer: where a sample written k frames ago sits, and the
// count of its non-zero entries.
#include <fx_core/history/delay_line_plan.hpp>
#include <fx_core/history/history_buffer.hpp>
#include <fx_core/history/subnormal.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace history_history_buffer_test {
namespace {

using fx_core::HistoryBuffer;

// Seven writes into five slots leave 6, 7, 3, 4, 5, with the next write due at slot 2. A sample
// written k frames ago sits k slots behind that position, modulo the length.
TEST(HistoryBuffer, SamplesAreFoundByHowLongAgoTheyWereWritten) {
    HistoryBuffer line(5);
    for (int n = 1; n <= 7; ++n) {
        line.write(static_cast<float>(n));
    }
    EXPECT_EQ(line.position(), 2U);
    // ago(0) is the slot the next write will overwrite, so it gives the oldest sample, 3, just as
    // ago(5) does. Past the length the count wraps: 12 mod 5 is 2, so ago(12) is ago(2).
    const struct {
        std::uint64_t ago;
        float sample;
    } cases[] = {{1, 7.0F}, {2, 6.0F}, {3, 5.0F}, {4, 4.0F},
                 {5, 3.0F}, {0, 3.0F}, {6, 7.0F}, {12, 6.0F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ago);
        EXPECT_EQ(line.ago(c.ago), c.sample);
    }
}

// The count has to allow for the sample a write replaces as well as the one it stores. NaN counts
// as non-zero and -0.0 as zero.
TEST(HistoryBuffer, TheNonZeroCountFollowsEveryWrite) {
    HistoryBuffer line(3);
    EXPECT_EQ(line.nonzero_count(), 0U);
    const struct {
        float write;
        std::uint64_t count;
    } steps[] = {{1.0F, 1},          {0.0F, 1},  {-2.0F, 2}, {0.0F, 1}, // overwrites the 1
                 {std::nanf(""), 2}, {-0.0F, 1}, {0.0F, 1},  {0.0F, 0}};
    // From the fourth step on, each write replaces an earlier one: the NaN lands on a 0 and lifts
    // the count to 2, -0.0 replaces the -2, and the last 0 removes the NaN.
    for (const auto& step : steps) {
        line.write(step.write);
        EXPECT_EQ(line.nonzero_count(), step.count);
    }
}

TEST(HistoryBuffer, ResetZeroesAndRewinds) {
    HistoryBuffer line(4);
    line.write(1.0F);
    line.write(2.0F);
    line.reset();
    EXPECT_EQ(line.nonzero_count(), 0U);
    EXPECT_EQ(line.position(), 0U);
    for (const float s : line.samples()) {
        EXPECT_EQ(s, 0.0F);
    }
}

// A line whose sample j frames ago is j x slope + offset: every read of a
// straight line is exact.
HistoryBuffer ramp(std::uint64_t length, double slope = 1.0, double offset = 0.0) {
    HistoryBuffer line(length);
    // Written from the oldest to the newest, so the last write, n = 1, is the sample one frame
    // ago. Reads that wrap past the length leave the straight line.
    for (std::uint64_t n = length; n >= 1; --n) {
        line.write(static_cast<float>(static_cast<double>(n) * slope + offset));
    }
    return line;
}

TEST(HistoryBuffer, ReadsReproduceAStraightLineAndHitEverySample) {
    const HistoryBuffer line = ramp(64, 0.5, -3.0);
    // A cubic read with whole part k needs samples k - 1 to k + 2, so in a line of 64 these delays
    // touch nothing beyond 63 frames back, short of the wrap. At 40.875 both reads give 17.4375.
    for (const double delay : {2.0, 2.25, 7.5, 13.0, 40.875, 61.0}) {
        SCOPED_TRACE(delay);
        EXPECT_DOUBLE_EQ(line.read_cubic(delay).value, delay * 0.5 - 3.0);
        EXPECT_DOUBLE_EQ(line.read_linear(delay), delay * 0.5 - 3.0);
    }
    // At a whole delay the cubic read is that sample exactly, whatever the
    // neighbours.
    HistoryBuffer bumpy(16);
    const float samples[] = {0.3F, -1.7F, 4.25F, 0.0F, 9.5F, -0.125F, 2.0F, 1e-3F};
    for (const float s : samples) {
        bumpy.write(s);
    }
    // For k from 2 to 5 the four samples lie 1 to 7 frames back, all among the eight written.
    for (std::uint64_t k = 2; k <= 5; ++k) {
        SCOPED_TRACE(k);
        const auto read = bumpy.read_cubic(static_cast<double>(k));
        EXPECT_EQ(read.value, static_cast<double>(bumpy.ago(k)));
        EXPECT_EQ(read.floor_sample, static_cast<double>(bumpy.ago(k)));
    }
    EXPECT_EQ(bumpy.read_cubic(3.5).floor_sample, static_cast<double>(bumpy.ago(3)));
}

TEST(HistoryBuffer, TheReadsOneFrameBackAndDownToNoDelay) {
    const HistoryBuffer line = ramp(32, 2.0, 1.0); // y(j) = 2 j + 1
    // This read looks one frame further back than the delay it is given: 4.25 reads at 5.25, which
    // is 11.5 on this ramp.
    EXPECT_DOUBLE_EQ(line.read_linear_plus_one(4.25), 2.0 * 5.25 + 1.0);
    EXPECT_EQ(line.read_linear_plus_one(6.0), line.read_linear(7.0));
    struct Case {
        double delay;
        double value;
        double fraction;
    };
    // The incoming sample is 10; the newest stored one, y(1), is 3.
    const Case cases[] = {
        {0.0, 10.0, 0.0},          // no delay: the incoming sample itself
        {0.25, 10.0 - 1.75, 0.25}, // a quarter of the way to y(1)
        {1.0, 3.0, 0.0},           // from a frame on: the linear read
        {2.5, 6.0, 0.5},           {12.0, 25.0, 0.0},
    };
    // Below one frame the incoming sample stands in as y(0): at 0.25 the value is 10 - 0.25 x (10
    // - 3) = 8.25. From 1 on it no longer counts, and 2.5 gives 2 x 2.5 + 1 = 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        const fx_core::BlendRead read = line.read_blend(10.0, c.delay);
        EXPECT_DOUBLE_EQ(read.value, c.value);
        EXPECT_DOUBLE_EQ(read.fraction, c.fraction);
    }
}

TEST(HistoryBuffer, AModulatedReadStaysWithinTwoAndTwiceTheBaseLessTwo) {
    // A 1 ms delay at 48 kHz (48 frames) swept by 6 ms (288 frames).
    const HistoryBuffer line = ramp(400);
    struct Case {
        double offset;
        double delay;
    };
    // The offset is held to the base less two either way, here 46, so 288 ends at 48 + 46 = 94 and
    // -288 at 48 - 46 = 2. On this ramp the value read is the delay itself.
    const Case cases[] = {{288.0, 94.0}, {-288.0, 2.0}, {10.5, 58.5}, {-46.0, 2.0}, {46.0, 94.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const auto read = line.read_modulated(48.0, c.offset);
        EXPECT_DOUBLE_EQ(read.cubic, c.delay);
        EXPECT_DOUBLE_EQ(read.linear, c.delay);
    }
}

// The cubic read through y(k - 1) ... y(k + 2) as ago() gives them, at every
// write position of a short line and every whole delay, those whose four
// samples lie side by side and those that wrap round or past the length;
// the modulated read's linear half is the linear read at its delay.
TEST(HistoryBuffer, CubicReadsTakeTheirFourSamplesAtEveryPosition) {
    constexpr std::uint64_t length = 7;
    HistoryBuffer line(length);
    const float samples[] = {0.3F, -1.7F, 4.25F, 0.0F, 9.5F, -0.125F, 2.0F, 1e-3F, 6.5F};
    // Twice the length in writes visits each write position twice, first while the line is filling
    // and then when it is full. The factor written + 1 makes repeats of the non-zero samples
    // differ, so that a read from a wrong slot shows.
    for (std::uint64_t written = 0; written < 2 * length; ++written) {
        line.write(samples[written % std::size(samples)] * static_cast<float>(written + 1));
        for (std::uint64_t k = 0; k <= length + 2; ++k) {
            for (const double t : {0.0, 0.25, 0.875}) {
                SCOPED_TRACE(::testing::Message()
                             << "position " << line.position() << " k " << k << " t " << t);
                // At k = 0 there is no newer stored sample, so ago(0) serves as its own neighbour
                // and the slope m0 becomes (y1 - y0) / 2.
                const double before = line.ago(k == 0 ? 0 : k - 1);
                const double y0 = line.ago(k);
                const double y1 = line.ago(k + 1);
                const double y2 = line.ago(k + 2);
                // A cubic with central differences as its slopes: t = 0 gives y0 and t = 1 would
                // give y1. The grouping of the terms matters, because the comparison below is by
                // bits and another order can round differently.
                const double m0 = (y1 - before) / 2.0;
                const double m1 = (y2 - y0) / 2.0;
                const double expected = y0 + t * (m0 + t * (3.0 * (y1 - y0) - 2.0 * m0 - m1 +
                                                            t * (2.0 * (y0 - y1) + m0 + m1)));
                const double delay = static_cast<double>(k) + t;
                const fx_core::CubicRead read = line.read_cubic(delay);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(read.value),
                          std::bit_cast<std::uint64_t>(expected));
                EXPECT_EQ(read.floor_sample, y0);
            }
        }
    }
    HistoryBuffer swept(40);
    for (std::uint64_t n = 0; n < 57; ++n) {
        swept.write(static_cast<float>(n % 5) - 1.5F);
    }
    // With a base of 20 the limit is 18 either way, so the end offsets land on delays 2 and 38.
    // The modulated read must equal the two separate reads exactly.
    for (const double offset : {-18.0, -7.25, 0.0, 3.5, 18.0}) {
        SCOPED_TRACE(offset);
        const fx_core::ModulatedRead read = swept.read_modulated(20.0, offset);
        const double delay = 20.0 + std::clamp(offset, -18.0, 18.0);
        EXPECT_EQ(read.cubic, swept.read_cubic(delay).value);
        EXPECT_EQ(read.linear, swept.read_linear(delay));
    }
}

TEST(HistoryBufferDeathTest, ProgramFaults) {
    EXPECT_DEATH(HistoryBuffer(0), "a history buffer holds at least one sample");
    const HistoryBuffer line(16);
    EXPECT_DEATH((void)line.read_modulated(1.5, 0.0),
                 "a modulated read's base delay is at least two frames");
    const double three[] = {1.0, 2.0, 3.0};
    // The plan accepts three lines; it is the bank that refuses the count.
    const auto odd = fx_core::DelayLinePlan::of(three, 8000.0F);
    ASSERT_TRUE(odd.has_value());
    EXPECT_DEATH((void)HistoryBuffer::bank(*odd),
                 "a history bank holds two, four, six or eight lines");
}

TEST(DelayLinePlan, LinesHoldTheirCapacityAndThreeFrames) {
    struct Case {
        const char* name;
        double capacity_ms;
        float rate;
        std::uint64_t frames;
    };
    const Case cases[] = {
        {"the stereo delay's 2006 ms at 48 kHz", 2006.0, 48000.0F, 96291},
        {"the flanger's 20 ms at 48 kHz", 20.0, 48000.0F, 963},
        {"20 ms at 44.1 kHz", 20.0, 44100.0F, 885},
        {"0.1 ms at 8 kHz", 0.1, 8000.0F, 4},
        {"0 ms", 0.0, 48000.0F, 3},
    };
    // A line has its capacity in frames, rounded up, plus three: 0.1 ms at 8 kHz is 0.8 frames,
    // which becomes 1 + 3 = 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = fx_core::DelayLinePlan::stereo(c.capacity_ms, c.capacity_ms, c.rate);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(std::vector(plan->lengths().begin(), plan->lengths().end()),
                  (std::vector<std::uint64_t>{c.frames, c.frames}));
        // Two lines of four-byte samples take 8 bytes a frame; the second number is the count of
        // lines.
        EXPECT_EQ(plan->storage(), (dsp_core::StorageSize{8 * c.frames, 2}));
    }
    const auto stereo_delay = fx_core::DelayLinePlan::stereo(2006.0, 2006.0, 48000.0F);
    EXPECT_EQ(stereo_delay->storage().bytes, 770328U);
}

TEST(DelayLinePlan, FourSixAndEightLinesAddUpTheirBytes) {
    // The rotary speaker's 2.57 m of sound, the room's diffusers and its
    // network (2 tau + 2 ms) at 48 kHz.
    const std::array<double, 4> rotary{7.49271137026239, 7.49271137026239, 7.49271137026239,
                                       7.49271137026239};
    const auto four = fx_core::DelayLinePlan::four(rotary, 48000.0F);
    ASSERT_TRUE(four.has_value());
    EXPECT_EQ(std::vector(four->lengths().begin(), four->lengths().end()),
              (std::vector<std::uint64_t>{363, 363, 363, 363}));
    EXPECT_EQ(four->storage(), (dsp_core::StorageSize{4 * 4 * 363, 4}));

    const std::array<double, 6> diffusers{2.31, 4.93, 8.17, 2.83, 5.59, 9.71};
    // 8.17 ms is 392.16 frames, which rounds up to 393 and gives 396; rounding to nearest would
    // give 395. The six lengths add up to 1631.
    const auto six = fx_core::DelayLinePlan::six(diffusers, 48000.0F);
    ASSERT_TRUE(six.has_value());
    EXPECT_EQ(std::vector(six->lengths().begin(), six->lengths().end()),
              (std::vector<std::uint64_t>{114, 240, 396, 139, 272, 470}));
    EXPECT_EQ(six->storage(), (dsp_core::StorageSize{4 * 1631, 6}));

    const std::array<double, 8> network{44.96, 53.54, 64.46, 74.2, 85.3, 99.46, 113.8, 127.96};
    const auto eight = fx_core::DelayLinePlan::eight(network, 48000.0F);
    ASSERT_TRUE(eight.has_value());
    EXPECT_EQ(eight->storage(), (dsp_core::StorageSize{4 * 31886, 8}));
    // One capacity too large to count refuses the whole plan, even with seven lines that would
    // fit.
    const std::array<double, 8> overflowing{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1e300};
    EXPECT_EQ(fx_core::DelayLinePlan::eight(overflowing, 48000.0F).error(),
              dsp_core::StorageLayoutError::CapacityOverflow);
}

TEST(DelayLinePlan, PlansThatCannotBeLaidOutAreRefused) {
    using dsp_core::StorageLayoutError;
    // Each of the nine zeros is valid alone, as 0 ms is a line of three frames, so it is the
    // number of lines that is refused.
    const double nine[9] = {};
    const double huge[] = {1e300};
    const double negative[] = {5.0, -1.0};
    const double nan[] = {std::nan("")};
    EXPECT_EQ(fx_core::DelayLinePlan::of({}, 48000.0F).error(), StorageLayoutError::InvalidShape);
    EXPECT_EQ(fx_core::DelayLinePlan::of(nine, 48000.0F).error(), StorageLayoutError::InvalidShape);
    EXPECT_EQ(fx_core::DelayLinePlan::of(negative, 48000.0F).error(),
              StorageLayoutError::InvalidShape);
    EXPECT_EQ(fx_core::DelayLinePlan::of(nan, 48000.0F).error(), StorageLayoutError::InvalidShape);
    EXPECT_EQ(fx_core::DelayLinePlan::of(huge, 48000.0F).error(),
              StorageLayoutError::CapacityOverflow);
}

TEST(HistoryBuffer, ABankHasOneZeroedLineAPlannedLength) {
    const double capacities[] = {1.0, 2.0, 3.0, 4.0};
    const auto plan = fx_core::DelayLinePlan::of(capacities, 8000.0F);
    ASSERT_TRUE(plan.has_value());
    fx_core::HistoryBank bank = HistoryBuffer::bank(*plan);
    ASSERT_EQ(bank.size(), 4U);
    // At 8 kHz a millisecond is 8 frames, so the lengths are 11, 19, 27 and 35.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bank[i].length(), 8 * (i + 1) + 3);
        EXPECT_EQ(bank[i].nonzero_count(), 0U);
        EXPECT_EQ(bank[i].position(), 0U);
    }
    // Taking a line moves it out: its place in the bank stays, with length 0, and the line after
    // it does not move down.
    const HistoryBuffer taken = bank.take(2);
    EXPECT_EQ(taken.length(), 27U);
    EXPECT_EQ(bank[2].length(), 0U);
}

TEST(FlushSubnormal, SubnormalResultsBecomeZero) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    EXPECT_EQ(fx_core::flush_subnormal(tiny), 0.0F);
    EXPECT_EQ(fx_core::flush_subnormal(-std::numeric_limits<float>::min() / 2.0F), 0.0F);
    EXPECT_EQ(fx_core::flush_subnormal(std::numeric_limits<float>::min()),
              std::numeric_limits<float>::min());
    // Doubles are judged by their own range: 4.9e-324 is subnormal and goes to zero, while
    // -1e-300, far below what binary32 holds, is a normal double and stays.
    EXPECT_EQ(fx_core::flush_subnormal(4.9e-324), 0.0);
    EXPECT_EQ(fx_core::flush_subnormal(-1e-300), -1e-300);
    EXPECT_TRUE(std::isnan(fx_core::flush_subnormal(std::nan(""))));
}

} // namespace
} // namespace history_history_buffer_test
