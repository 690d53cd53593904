// Windowed-sinc addressing: window rows, fractions, the covering table and its preconditions.
#include <dsp_core/sample_sinc/window/addressing.hpp>
#include <dsp_core/sample_sinc/window/clamp.hpp>

#include "sinc_test_kernel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace {
namespace sample_sinc_window_test {

namespace ss = dsp_core::sample_sinc;
using ss::EdgeMode;

// Left sample i is i; right sample i is 10000 + i, and the right channel is
// ten samples longer, so a read that addressed it by its own length shows.
struct Buffers {
    std::vector<std::int32_t> left;
    std::vector<std::int32_t> right;

    // The right channel has ten extra samples even for length 0, so the empty case pairs an empty
    // left channel with a right one that is not empty.
    explicit Buffers(std::size_t length) : left(length), right(length + 10) {
        std::iota(left.begin(), left.end(), 0);
        std::iota(right.begin(), right.end(), 10000);
    }
};

// Holds a table with all covering levels and a kernel set that records what it is given. The
// coefficients come first because the table views them and the kernel points at the table.
class SincReadTest : public ::testing::Test {
protected:
    void SetUp() override { sinc_test::reset(); }

    std::vector<float> coefficients = sinc_test::make_table(ss::covering_levels);
    ss::SincTable table{coefficients};
    ss::SincKernel kernel{&table, &sinc_test::read_one, &sinc_test::read_lanes<4>,
                          &sinc_test::read_lanes<8>, nullptr};
};

TEST_F(SincReadTest, AddressesWindowRowAndFractions) {
    // Above 2^63, about 9.22e18, so it does not fit a signed 64-bit index. Doubles of this size
    // are whole numbers, so the phase is 0.
    const double huge = 1e19;
    struct Case {
        const char* name;
        std::size_t length;
        EdgeMode edge;
        double position;
        double ratio;
        std::uint32_t level;
        float level_fraction;
        std::uint32_t phase;
        float phase_fraction;
        std::int64_t in_place_start;                              // -1 when the window is gathered
        std::vector<std::pair<std::size_t, std::int32_t>> window; // (tap, left sample)
    };
    // The window starts 31 samples before the whole part of the position, and the fraction times
    // 512 gives phase and phase fraction. 100.25 starts at 69 with phase 128; 3.5/512 gives phase
    // 3 and fraction 0.5. At 10.0 the start is -21, so when clamped tap 21 is the first true
    // sample 0. The periodic 1e19 is 0 modulo 1000, so its start -31 wraps to 969. Ratio 3 stops
    // at level 31 with fraction 1, while ratios below 1 and NaN give level 0.
    const Case cases[] = {
        {"inside the buffer",
         1000,
         EdgeMode::Clamp,
         100.25,
         1.0,
         0,
         0.0F,
         128,
         0.0F,
         69,
         {{0, 69}, {63, 132}}},
        {"phase between rows",
         1000,
         EdgeMode::Periodic,
         100.0 + 3.5 / 512.0,
         1.0,
         0,
         0.0F,
         3,
         0.5F,
         69,
         {{0, 69}}},
        {"clamped start",
         1000,
         EdgeMode::Clamp,
         10.0,
         1.0,
         0,
         0.0F,
         0,
         0.0F,
         -1,
         {{0, 0}, {20, 0}, {21, 0}, {22, 1}, {63, 42}}},
        {"periodic end",
         1000,
         EdgeMode::Periodic,
         995.5,
         1.0,
         0,
         0.0F,
         256,
         0.0F,
         -1,
         {{0, 964}, {35, 999}, {36, 0}, {63, 27}}},
        {"short periodic buffer repeats",
         10,
         EdgeMode::Periodic,
         5.0,
         1.0,
         0,
         0.0F,
         0,
         0.0F,
         -1,
         {{0, 4}, {5, 9}, {6, 0}, {15, 9}, {16, 0}, {63, 7}}},
        {"ratio 1.5", 1000, EdgeMode::Clamp, 500.0, 1.5, 16, 0.0F, 0, 0.0F, 469, {}},
        {"ratio 3", 1000, EdgeMode::Clamp, 500.0, 3.0, 31, 1.0F, 0, 0.0F, 469, {}},
        {"ratio below 1", 1000, EdgeMode::Clamp, 500.0, 0.25, 0, 0.0F, 0, 0.0F, 469, {}},
        {"NaN ratio", 1000, EdgeMode::Clamp, 500.0, std::nan(""), 0, 0.0F, 0, 0.0F, 469, {}},
        {"huge periodic position",
         1000,
         EdgeMode::Periodic,
         huge,
         1.0,
         0,
         0.0F,
         0,
         0.0F,
         -1,
         {{0, 969}, {30, 999}, {31, 0}, {63, 32}}},
        {"huge clamped position",
         1000,
         EdgeMode::Clamp,
         huge,
         1.0,
         0,
         0.0F,
         0,
         0.0F,
         -1,
         {{0, 999}, {63, 999}}},
        {"huge negative clamped position",
         1000,
         EdgeMode::Clamp,
         -huge,
         1.0,
         0,
         0.0F,
         0,
         0.0F,
         -1,
         {{0, 0}, {63, 0}}},
        {"far beyond the end, not reduced",
         1000,
         EdgeMode::Clamp,
         4e18,
         1.0,
         0,
         0.0F,
         0,
         0.0F,
         -1,
         {{0, 999}, {63, 999}}},
        {"negative periodic position",
         1000,
         EdgeMode::Periodic,
         -2.0,
         1.0,
         0,
         0.0F,
         0,
         0.0F,
         -1,
         {{0, 967}, {32, 999}, {33, 0}, {63, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sinc_test::reset();
        const Buffers buffers(c.length);
        const ss::StereoSample out =
            ss::read_one(kernel, buffers.left, buffers.right, c.edge, c.position, c.ratio);
        // Exactly one kernel call is expected; a read treated as silent would leave the record
        // empty and make the access below invalid.
        ASSERT_EQ(sinc_test::seen.size(), 1U);
        const sinc_test::Seen& s = sinc_test::seen[0];
        // Rows lie one after another, by phase within a level, with 64 coefficients each. Level 0
        // and phase 128 give an offset of 128 · 64 = 8192.
        EXPECT_EQ(s.row - coefficients.data(),
                  static_cast<std::ptrdiff_t>((c.level * ss::phase_rows + c.phase) * ss::taps));
        EXPECT_EQ(s.level_fraction, c.level_fraction);
        EXPECT_EQ(s.phase_fraction, c.phase_fraction);
        if (c.in_place_start >= 0) {
            EXPECT_EQ(s.left_pointer, buffers.left.data() + c.in_place_start);
            // Left samples equal their own index, so the first value must be the start itself.
            EXPECT_EQ(s.left[0], c.in_place_start);
        } else {
            // A gathered window must come from storage outside the left buffer.
            EXPECT_FALSE(s.left_pointer >= buffers.left.data() &&
                         s.left_pointer < buffers.left.data() + buffers.left.size());
        }
        for (const auto& [tap, sample] : c.window) {
            EXPECT_EQ(s.left[tap], sample) << "tap " << tap;
        }
        // Since right sample i is 10000 + i, equal indices differ by exactly 10000. Had the right
        // channel wrapped at its own 1010 samples, the periodic end case would read 11000 at tap
        // 36 instead of 10000.
        for (std::size_t k = 0; k < ss::taps; ++k) {
            ASSERT_EQ(s.right[k], s.left[k] + 10000) << "both channels share the left length";
        }
        // Rebuilds the read from the recorded samples and weighs it again, which shows that
        // read_one returns the kernel's result unchanged.
        ss::SincWindowRead again{s.row, s.phase_fraction, s.level_fraction, s.left.data(),
                                 s.right.data()};
        EXPECT_EQ(out, sinc_test::weigh(again));
    }
}

// Covers the inputs that give a zero sample without a kernel call: an empty left channel, a
// position that is not finite, and a table that lacks a row the kernel would need.
TEST_F(SincReadTest, ReadsSilenceWithoutTheKernel) {
    const Buffers empty(0);
    const Buffers buffers(1000);
    const std::vector<float> short_coefficients = sinc_test::make_table(ss::addressed_levels);
    const ss::SincTable short_table{short_coefficients};
    const ss::SincKernel short_kernel{&short_table, &sinc_test::read_one, &sinc_test::read_lanes<4>,
                                      &sinc_test::read_lanes<8>, nullptr};
    struct Case {
        const char* name;
        const ss::SincKernel* kernel;
        const Buffers* buffers;
        EdgeMode edge;
        double position;
        double ratio;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // In the last row ratio 2 selects the top addressed level, and blending needs the level above
    // it, which this shorter table does not hold. The read becomes silence instead of going past
    // the end of the coefficients.
    const Case cases[] = {
        {"empty periodic buffer", &kernel, &empty, EdgeMode::Periodic, 3.0, 1.0},
        {"empty clamped buffer", &kernel, &empty, EdgeMode::Clamp, 3.0, 1.0},
        {"NaN position", &kernel, &buffers, EdgeMode::Periodic, std::nan(""), 1.0},
        {"infinite position", &kernel, &buffers, EdgeMode::Clamp, inf, 1.0},
        {"next level beyond a 32-level table", &short_kernel, &buffers, EdgeMode::Clamp, 50.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sinc_test::reset();
        EXPECT_EQ(
            ss::read_one(*c.kernel, c.buffers->left, c.buffers->right, c.edge, c.position, c.ratio),
            ss::StereoSample{});
        EXPECT_TRUE(sinc_test::seen.empty());
    }
    // The short table still serves every level whose next level it holds.
    (void)ss::read_one(short_kernel, buffers.left, buffers.right, EdgeMode::Clamp, 50.0, 1.9);
    // There is no reset before this read, so the count of 1 relies on the last case above having
    // left the record empty.
    EXPECT_EQ(sinc_test::seen.size(), 1U);
}

// Coverage takes in the neighbouring rows a kernel blends with, not just the addressed one.
TEST(SincTable, CoversTheRowsAKernelMayRead) {
    std::vector<float> coefficients(ss::covering_table_size);
    const ss::SincTable full{coefficients};
    // Dropping a single float is the smallest shortfall there can be, so it tests the size
    // comparison right at its edge.
    const ss::SincTable one_short{
        std::span<const float>(coefficients).first(coefficients.size() - 1)};
    struct Case {
        const ss::SincTable* table;
        std::uint32_t level;
        std::uint32_t phase;
        bool covered;
    };
    // Level 31 with phase 511 is the highest address and needs the very last coefficient, so the
    // shortened table loses it but keeps phase 510. Level 32 and phase 512 are refused even by the
    // full table, because they are outside the address range.
    const Case cases[] = {
        {&full, 31, 511, true}, {&one_short, 31, 511, false}, {&one_short, 31, 510, true},
        {&full, 32, 0, false},  {&full, 0, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << "/" << c.phase);
        EXPECT_EQ(ss::table_covers(*c.table, c.level, c.phase), c.covered);
    }
}

TEST(SincWindow, GatherTakesAnyStart) {
    const std::vector<std::int32_t> samples{5, 6, 7};
    std::array<std::int32_t, ss::taps> out{};
    // With the largest start, start + tap would overflow a signed 64-bit integer from tap 1 on, so
    // the gather has to reduce or clamp without forming that sum.
    const std::int64_t far = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t start;
        EdgeMode edge;
        std::int32_t first;
        std::int32_t last;
    };
    // The expected values are those of tap 0 and tap 63. In the last row tap 0 is index -1,
    // clamped to sample 5, and tap 63 is index 62, clamped to sample 7.
    const Case cases[] = {
        {far, EdgeMode::Clamp, 7, 7},         {-far - 1, EdgeMode::Clamp, 5, 5},
        {far, EdgeMode::Periodic, 6, 6},      // 2^63 - 1 = 1 (mod 3); tap 63 is (1 + 63) mod 3
        {-far - 1, EdgeMode::Periodic, 6, 6}, // -2^63 = 1 (mod 3)
        {-1, EdgeMode::Clamp, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        ss::gather_window(samples, c.start, c.edge, out);
        EXPECT_EQ(out.front(), c.first);
        EXPECT_EQ(out.back(), c.last);
    }
}

// Broken preconditions end the process instead of returning silence, and each test matches the
// message printed on the way out.
TEST_F(SincReadTest, PreconditionsAreProgramFaults) {
    // In this style the child process runs the test again from its start instead of carrying on
    // from a fork, which makes it dependable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::int32_t> left(100, 1);
    // One sample shorter than the left channel, the smallest breach of the length rule.
    const std::vector<std::int32_t> right(99, 1);
    EXPECT_DEATH((void)ss::read_one(kernel, left, right, EdgeMode::Clamp, 50.0, 1.0),
                 "the right channel of a sample read is at least as long as the left");
    // A copy with one entry removed. Its call passes left for both channels, so the length rule
    // holds and only the missing kernel can end the process.
    ss::SincKernel incomplete = kernel;
    incomplete.read_one = nullptr;
    EXPECT_DEATH((void)ss::read_one(incomplete, left, left, EdgeMode::Clamp, 50.0, 1.0),
                 "a sinc kernel set supplies its table and its read kernels");
}

} // namespace sample_sinc_window_test
} // namespace
