// Batched windowed-sinc reads: each lane as a single read, silent lanes skipping the kernel.
#include <dsp_core/sample_sinc/batch/reads.hpp>
#include <dsp_core/sample_sinc/window/addressing.hpp>

#include "sinc_test_kernel.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace {
namespace sample_sinc_batch_test {

namespace ss = dsp_core::sample_sinc;
using ss::EdgeMode;

// Each value is first plus its index, so a sample seen by the kernel tells which position it was
// read from.
std::vector<std::int32_t> ramp(std::size_t length, std::int32_t first) {
    std::vector<std::int32_t> v(length);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Addresses every lane at level 5, phase 7, window start 0.
bool address_fixed(std::span<const ss::SincLane, 8>, std::span<ss::SincAddress, 8> out) noexcept {
    for (ss::SincAddress& a : out) {
        // The fields are window start, level, phase, level fraction and phase fraction. The two
        // fractions differ so that swapping them would be noticed.
        a = ss::SincAddress{0, 5, 7, 0.25F, 0.75F};
    }
    return true;
}

// Returns false and leaves the output untouched, so the batch read must do its own addressing for
// all lanes.
bool address_declines(std::span<const ss::SincLane, 8>, std::span<ss::SincAddress, 8>) noexcept {
    return false;
}

// Out-of-range levels for every lane: each lane falls back to its own addressing.
bool address_out_of_range(std::span<const ss::SincLane, 8>,
                          std::span<ss::SincAddress, 8> out) noexcept {
    for (ss::SincAddress& a : out) {
        // Level 40 lies beyond what even the full covering table serves, while the phase is valid,
        // so the level alone makes the address unusable. Returning true means the batch read has
        // to check the contents and not just the result.
        a = ss::SincAddress{0, 40, 0, 0.0F, 0.0F};
    }
    return true;
}

// The recording kernels write to state shared by the whole sinc_test namespace, so each test
// starts from a reset. Member order matters too: the table is built over coefficients, the kernel
// points at the table, and the lanes view the sample vectors, so each must be declared after what
// it refers to.
class SincBatchTest : public ::testing::Test {
protected:
    void SetUp() override { sinc_test::reset(); }

    // What read_one hands the kernel for `lane`, or nothing for a silent read.
    std::optional<sinc_test::Seen> single(const ss::SincLane& lane, EdgeMode edge) {
        // Resetting before and after the read means the helper sees just its own record and leaves
        // none behind. It also wipes whatever the caller had recorded.
        sinc_test::reset();
        (void)ss::read_one(kernel, lane.left, lane.right, edge, lane.position, lane.ratio);
        std::optional<sinc_test::Seen> s;
        if (!sinc_test::seen.empty()) {
            s = sinc_test::seen[0];
        }
        sinc_test::reset();
        return s;
    }

    std::vector<float> coefficients = sinc_test::make_table(ss::covering_levels);
    ss::SincTable table{coefficients};
    ss::SincKernel kernel{&table, &sinc_test::read_one, &sinc_test::read_lanes<4>,
                          &sinc_test::read_lanes<8>, nullptr};
    // The left values start at 0 and the right ones at 5000, so a mix-up of the channels shows in
    // the recorded samples.
    std::vector<std::int32_t> long_left = ramp(1000, 0);
    std::vector<std::int32_t> long_right = ramp(1000, 5000);
    std::vector<std::int32_t> short_left = ramp(10, 0);
    // Longer than the left channel, as the reads permit. The left length is the one that governs
    // addressing.
    std::vector<std::int32_t> short_right = ramp(12, 700);
    std::vector<std::int32_t> none;
    // Lane 0 starts at 100 - 31 = 69 and ends at 132, inside the buffer. Lane 1 starts at -21 and
    // lane 2 ends at 1027, so both leave it. Lane 3 has fewer samples than taps, lane 4 lies
    // beyond the 64-bit integer range, lanes 5 and 6 are silent, and lane 7 has a negative
    // position. Other tests rely on these indices.
    std::array<ss::SincLane, 8> lanes{{
        {long_left, long_right, 100.25, 1.0},
        {long_left, long_right, 10.0, 1.5},
        {long_left, long_right, 995.5, 3.0},
        {short_left, short_right, 5.0, 1.0},
        {long_left, long_right, 1e19, 1.0},
        {none, none, 3.0, 1.0},
        {long_left, long_right, std::nan(""), 1.0},
        {long_left, long_right, -2.0, 1.25},
    }};
};

// Single reads give the expected record and output per lane, then the same lanes go through the
// batch of 8 and the last four through the batch of 4.
TEST_F(SincBatchTest, EachLaneReadsAsTheSingleReadDoes) {
    for (const EdgeMode edge : {EdgeMode::Periodic, EdgeMode::Clamp}) {
        SCOPED_TRACE(edge == EdgeMode::Periodic ? "periodic" : "clamp");
        std::array<std::optional<sinc_test::Seen>, 8> expected;
        std::array<ss::StereoSample, 8> expected_out{};
        for (std::size_t lane = 0; lane < 8; ++lane) {
            expected[lane] = single(lanes[lane], edge);
            expected_out[lane] = ss::read_one(kernel, lanes[lane].left, lanes[lane].right, edge,
                                              lanes[lane].position, lanes[lane].ratio);
        }
        // The last single read above left a record behind, which would otherwise appear in front
        // of the batch's eight.
        sinc_test::reset();

        std::array<ss::StereoSample, 8> out8{};
        ss::read_batch8(out8, kernel, lanes, edge);
        ASSERT_EQ(sinc_test::batch_calls, 1);
        // All eight lanes reach the kernel, the silent ones included, because the batch kernel
        // takes a fixed number of reads.
        ASSERT_EQ(sinc_test::seen.size(), 8U);
        // Copied because the reset before the batch of 4 clears the shared record.
        const std::vector<sinc_test::Seen> seen8 = sinc_test::seen;

        sinc_test::reset();
        std::array<ss::StereoSample, 4> out4{};
        // Takes lanes 4 to 7, so entry i of this batch answers to lane i + 4. These include both
        // silent lanes.
        ss::read_batch4(out4, kernel, std::span<const ss::SincLane, 4>(lanes.data() + 4, 4), edge);
        ASSERT_EQ(sinc_test::batch_calls, 1);
        const std::vector<sinc_test::Seen> seen4 = sinc_test::seen;

        for (std::size_t lane = 0; lane < 8; ++lane) {
            SCOPED_TRACE(testing::Message() << "lane " << lane);
            EXPECT_EQ(out8[lane], expected_out[lane]);
            if (lane >= 4) {
                EXPECT_EQ(out4[lane - 4], expected_out[lane]);
            }
            // A silent lane in a batch with live ones still gets a read, made of zero samples, and
            // its output is zero. The single read made no kernel call, so there is no record to
            // compare further.
            if (!expected[lane]) {
                EXPECT_EQ(out8[lane], ss::StereoSample{});
                EXPECT_EQ(seen8[lane].left, (std::array<std::int32_t, ss::taps>{}));
                continue;
            }
            EXPECT_EQ(seen8[lane].row, expected[lane]->row);
            EXPECT_EQ(seen8[lane].phase_fraction, expected[lane]->phase_fraction);
            EXPECT_EQ(seen8[lane].level_fraction, expected[lane]->level_fraction);
            EXPECT_EQ(seen8[lane].left, expected[lane]->left);
            EXPECT_EQ(seen8[lane].right, expected[lane]->right);
            const std::int32_t* p = seen8[lane].left_pointer;
            // A pointer inside the left buffer means the window was read in place; one outside
            // means it was gathered into other storage.
            const bool in_buffer = p >= long_left.data() && p < long_left.data() + long_left.size();
            EXPECT_EQ(in_buffer, lane == 0) << "only the in-place lane reads the buffer itself";
            if (lane == 0) {
                // Position 100.25 has whole part 100, and the window begins 31 samples before it,
                // at 69.
                EXPECT_EQ(p, long_left.data() + 69);
            }
        }
    }
}

// When no lane has anything to read, the batch kernel is not called at all, unlike a batch with
// some silent lanes. The third lane has a full right channel but an empty left one, which is
// enough for silence.
TEST_F(SincBatchTest, AllSilentLanesSkipTheKernel) {
    const std::array<ss::SincLane, 4> silent{{
        {none, none, 1.0, 1.0},
        {long_left, long_right, std::nan(""), 1.0},
        {none, long_right, 2.0, 1.0},
        {long_left, long_right, -std::numeric_limits<double>::infinity(), 1.0},
    }};
    std::array<ss::StereoSample, 4> out;
    // The outputs start at 1 so that the zeros checked below must have been written by the call.
    out.fill(ss::StereoSample{1.0F, 1.0F});
    ss::read_batch4(out, kernel, silent, EdgeMode::Clamp);
    EXPECT_EQ(sinc_test::batch_calls, 0);
    for (const ss::StereoSample& s : out) {
        EXPECT_EQ(s, ss::StereoSample{});
    }
}

// The addressing hook may be missing, decline, or give unusable addresses, and in each of those
// cases the output must match a read without it. Only usable addresses replace the library's own.
TEST_F(SincBatchTest, OptionalAddressingKernel) {
    struct Case {
        const char* name;
        ss::SincAddress8Kernel address8;
        // True when the lanes that are not silent are expected to use the address given by the
        // hook.
        bool fixed_row;
    };
    const Case cases[] = {
        {"absent", nullptr, false},
        {"declines", &address_declines, false},
        {"out of range falls back per lane", &address_out_of_range, false},
        {"fills every lane", &address_fixed, true},
    };
    std::array<ss::StereoSample, 8> plain{};
    ss::read_batch8(plain, kernel, lanes, EdgeMode::Periodic);
    const std::vector<sinc_test::Seen> plain_seen = sinc_test::seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sinc_test::reset();
        // A copy, so the fixture's kernel keeps its empty addressing slot for the remaining cases.
        ss::SincKernel with = kernel;
        with.address8 = c.address8;
        std::array<ss::StereoSample, 8> out{};
        ss::read_batch8(out, with, lanes, EdgeMode::Periodic);
        ASSERT_EQ(sinc_test::seen.size(), 8U);
        for (std::size_t lane = 0; lane < 8; ++lane) {
            SCOPED_TRACE(testing::Message() << "lane " << lane);
            // The empty lane and the NaN lane stay silent even when the hook fills in a valid
            // address for them.
            const bool silent = lane == 5 || lane == 6;
            if (!c.fixed_row || silent) {
                EXPECT_EQ(out[lane], plain[lane]);
                continue;
            }
            EXPECT_EQ(sinc_test::seen[lane].row, ss::row_of(table, 5, 7));
            EXPECT_EQ(sinc_test::seen[lane].level_fraction, 0.25F);
            EXPECT_EQ(sinc_test::seen[lane].phase_fraction, 0.75F);
            // The hook's window starts at 0, so the first tap is the lane's first sample, whatever
            // the lane's own position says.
            EXPECT_EQ(sinc_test::seen[lane].left[0], lanes[lane].left[0]);
        }
    }
}

} // namespace sample_sinc_batch_test
} // namespace
