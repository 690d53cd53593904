// The prepared FFT: its storage, twiddles, transforms and budgeted slices that match one run bit
// for bit.
#include <fft_core/prepared/fft.hpp>

#include "prepared/kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace {
namespace prepared_fft_test {

using fft_core::FftCursor;
using fft_core::FftStorageShape;
using fft_core::prepare_fft;
using fft_core::PreparedFft;

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

struct Signal {
    std::vector<float> re;
    std::vector<float> im;
};

Signal noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
    Signal s{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        s.re[i] = unit(random);
        s.im[i] = unit(random);
    }
    return s;
}

// `s` after one call with an unlimited budget, which must complete it.
Signal transformed(const PreparedFft& plan, Signal s) {
    FftCursor cursor;
    EXPECT_TRUE(plan.transform(s.re, s.im, cursor, unlimited));
    return s;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
            return false;
        }
    }
    return true;
}

TEST(PreparedFft, StorageShapeAndSwapList) {
    using Pairs = std::vector<PreparedFft::SwapPair>;
    struct Case {
        std::uint64_t n;
        FftStorageShape shape;
        Pairs swaps; // checked when not empty or when the shape says none
    };
    const Case cases[] = {
        {2, {1, 1, 0}, {}},
        {4, {3, 3, 1}, {{1, 2}}},
        {8, {7, 7, 2}, {{1, 4}, {3, 6}}},
        {16, {15, 15, 6}, {{1, 8}, {2, 4}, {3, 12}, {5, 10}, {7, 14}, {11, 13}}},
        {1024, {1023, 1023, 496}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(PreparedFft::storage_shape(c.n), c.shape);
        const PreparedFft plan = prepare_fft(c.n);
        EXPECT_EQ(plan.size(), c.n);
        EXPECT_EQ(plan.cos().size(), c.shape.cos_entries);
        EXPECT_EQ(plan.sin().size(), c.shape.sin_entries);
        EXPECT_EQ(plan.swaps().size(), c.shape.swap_pairs);
        if (!c.swaps.empty()) {
            EXPECT_EQ(Pairs(plan.swaps().begin(), plan.swaps().end()), c.swaps);
        }
    }
    const std::uint64_t largest = std::uint64_t{1} << 32;
    EXPECT_EQ(PreparedFft::storage_shape(largest),
              (FftStorageShape{largest - 1, largest - 1, (largest - (1U << 16)) / 2}));
}

TEST(PreparedFft, TwiddleBlocksPerStage) {
    const std::uint64_t n = 64;
    const PreparedFft plan = prepare_fft(n);
    for (std::uint64_t i = 0; i < n / 2; ++i) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
        EXPECT_NEAR(plan.cos()[i], std::cos(angle), 1e-6);
        EXPECT_NEAR(plan.sin()[i], std::sin(angle), 1e-6);
    }
    for (std::uint64_t h = n / 4, stride = 2; h >= 1; h /= 2, stride *= 2) {
        SCOPED_TRACE(h);
        for (std::uint64_t v = 0; v < h; ++v) {
            EXPECT_EQ(plan.cos()[n - 2 * h + v], plan.cos()[v * stride]);
            EXPECT_EQ(plan.sin()[n - 2 * h + v], plan.sin()[v * stride]);
        }
    }
    const PreparedFft two = prepare_fft(2);
    EXPECT_EQ(two.cos()[0], 1.0F);
    EXPECT_EQ(two.sin()[0], 0.0F);
}

TEST(PreparedFft, ImpulseTransformsToAllOnes) {
    for (const std::uint64_t n : {2U, 8U, 1024U}) {
        SCOPED_TRACE(n);
        Signal impulse{std::vector<float>(n, 0.0F), std::vector<float>(n, 0.0F)};
        impulse.re[0] = 1.0F;
        const Signal spectrum = transformed(prepare_fft(n), impulse);
        EXPECT_EQ(spectrum.re, std::vector<float>(n, 1.0F));
        EXPECT_EQ(spectrum.im, std::vector<float>(n, 0.0F));
    }
}

// Against a direct evaluation of the transform's sum in binary64 (angles
// reduced exactly as k * t mod n), at sizes that cover the narrow stages
// alone, the first wide one, the tiled reversal with no middle bits (256) and
// with some, and many stages, up to the largest sizes the transform is
// measured at. Above 4096 points 64 bins spread over the spectrum are
// summed, not all n. The error stays within a few binary32 roundings per
// stage (about a quarter of these bounds on this data).
TEST(PreparedFft, MatchesTheDiscreteFourierTransform) {
    for (const std::uint64_t n : {2U, 4U, 8U, 16U, 64U, 256U, 512U, 4096U, 16384U, 65536U}) {
        SCOPED_TRACE(n);
        const PreparedFft plan = prepare_fft(n);
        const Signal input = noise(n, 7);
        const Signal s = transformed(plan, input);
        std::vector<std::uint64_t> bins;
        const std::uint64_t sampled = 64;
        for (std::uint64_t j = 0; j < std::min(n, sampled); ++j) {
            bins.push_back(n <= 4096 ? j : (j * (n / sampled + 1)) % n);
        }
        for (std::uint64_t k = sampled; n <= 4096 && k < n; ++k) {
            bins.push_back(k);
        }
        // The reference's factors are the n-th roots of unity, each computed
        // once rather than once per bin and sample.
        std::vector<std::complex<double>> root(n);
        for (std::uint64_t j = 0; j < n; ++j) {
            root[j] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(j) / n);
        }
        double error = 0.0;
        double energy = 0.0;
        double worst = 0.0;
        for (const std::uint64_t k : bins) {
            std::complex<double> sum;
            for (std::uint64_t t = 0; t < n; ++t) {
                sum += std::complex<double>(input.re[t], input.im[t]) * root[(k * t) % n];
            }
            const double miss = std::abs(std::complex<double>(s.re[k], s.im[k]) - sum);
            error += miss * miss;
            energy += std::norm(sum);
            worst = std::max(worst, miss);
        }
        const double stages = std::log2(static_cast<double>(n));
        const double rms_in_signal = std::sqrt(energy / static_cast<double>(bins.size()));
        EXPECT_LE(std::sqrt(error / energy), 1e-7 * stages);
        EXPECT_LE(worst, 4e-7 * stages * rms_in_signal);
    }
}

// Butterflies [first, stop) of the stage of half-span h, exactly as the
// transform is defined: the bits every loop form must give.
void reference_stage(const PreparedFft& plan, Signal& s, std::uint64_t h, std::uint64_t first,
                     std::uint64_t stop) {
    const std::uint64_t n = plan.size();
    for (std::uint64_t m = first; m < stop; ++m) {
        const std::uint64_t v = m % h;
        const std::uint64_t top = 2 * m - v;
        const std::uint64_t bottom = top + h;
        const float c = plan.cos()[n - 2 * h + v];
        const float sn = plan.sin()[n - 2 * h + v];
        const float t_re = c * s.re[bottom] + sn * s.im[bottom];
        const float t_im = c * s.im[bottom] - sn * s.re[bottom];
        s.re[bottom] = s.re[top] - t_re;
        s.im[bottom] = s.im[top] - t_im;
        s.re[top] = s.re[top] + t_re;
        s.im[top] = s.im[top] + t_im;
    }
}

// Every loop form this processor runs gives the reference bits: for part of
// a stage, over ranges that start and stop off the lane groups the way
// budgeted slices cut them; for whole stages from every half-span on,
// several to a pass; and its tiled bit reversal moves every element where
// the swap list does.
TEST(PreparedFft, EveryLoopFormGivesTheReferenceBits) {
    const std::span<const fft_core::detail::StageForm> forms = fft_core::detail::stage_forms();
    ASSERT_FALSE(forms.empty());
    EXPECT_STREQ(forms.front().name, "portable");
    struct Range {
        std::uint64_t first;
        std::uint64_t stop;
    };
    const std::uint64_t n = 256;
    const PreparedFft plan = prepare_fft(n);
    const Range ranges[] = {{0, n / 2}, {3, 29}, {5, 6}, {8, 16}, {1, n / 2}, {0, 7}};
    for (const fft_core::detail::StageForm& form : forms) {
        SCOPED_TRACE(form.name);
        for (std::uint64_t h = 1; h < n; h *= 2) {
            SCOPED_TRACE(h);
            const float* cos_block = plan.cos().data() + (n - 2 * h);
            const float* sin_block = plan.sin().data() + (n - 2 * h);
            for (const Range& range : ranges) {
                Signal expected = noise(n, 13);
                Signal actual = expected;
                reference_stage(plan, expected, h, range.first, range.stop);
                form.run(actual.re.data(), actual.im.data(), cos_block, sin_block, h, range.first,
                         range.stop);
                EXPECT_TRUE(same_bits(actual.re, expected.re)) << range.first << ".." << range.stop;
                EXPECT_TRUE(same_bits(actual.im, expected.im)) << range.first << ".." << range.stop;
            }
        }
    }

    for (const std::uint64_t size : {2U, 4U, 8U, 16U, 32U, 64U, 2048U}) {
        const PreparedFft whole_plan = prepare_fft(size);
        const auto d = static_cast<std::uint64_t>(std::countr_zero(size));
        for (const fft_core::detail::StageForm& form : forms) {
            for (std::uint64_t h = 1; h < size; h *= 2) {
                const std::uint64_t stages_left = d - std::countr_zero(h);
                for (std::uint64_t stages = 1; stages <= stages_left; ++stages) {
                    SCOPED_TRACE(::testing::Message() << form.name << " n " << size << " from h "
                                                      << h << " stages " << stages);
                    Signal expected = noise(size, 17);
                    Signal actual = expected;
                    for (std::uint64_t j = 0; j < stages; ++j) {
                        reference_stage(whole_plan, expected, h << j, 0, size / 2);
                    }
                    const std::uint64_t done =
                        form.whole(actual.re.data(), actual.im.data(), whole_plan.cos().data(),
                                   whole_plan.sin().data(), size, h, stages);
                    ASSERT_GE(done, 1U);
                    ASSERT_LE(done, stages);
                    for (std::uint64_t j = done; j < stages; ++j) {
                        reference_stage(whole_plan, actual, h << j, 0, size / 2);
                    }
                    EXPECT_TRUE(same_bits(actual.re, expected.re));
                    EXPECT_TRUE(same_bits(actual.im, expected.im));
                }
            }
        }
    }

    for (const std::uint64_t size : {256U, 512U, 1024U, 8192U, 65536U}) {
        const PreparedFft reversal_plan = prepare_fft(size);
        std::vector<float> expected(size);
        for (std::uint64_t i = 0; i < size; ++i) {
            expected[i] = static_cast<float>(i);
        }
        std::vector<float> actual = expected;
        for (const auto& [i, j] : reversal_plan.swaps()) {
            std::swap(expected[i], expected[j]);
        }
        for (const fft_core::detail::StageForm& form : forms) {
            SCOPED_TRACE(::testing::Message() << form.name << " n " << size);
            std::vector<float> reversed = actual;
            form.reverse(reversed.data(), size);
            EXPECT_EQ(reversed, expected);
        }
    }
}

TEST(PreparedFft, SlicedRunEqualsOneCallBitForBit) {
    const std::uint64_t n = 1024;
    const PreparedFft plan = prepare_fft(n);
    const Signal input = noise(n, 11);
    const Signal whole = transformed(plan, input);

    // 496 swaps and 512 * 10 butterflies in all. Budgets of a stage or more
    // run whole stages in shared passes (2544: the swaps and four stages).
    const std::uint64_t units = 496 + 512 * 10;
    for (const std::uint64_t budget : {128U, 1U, 7U, 496U, 1000U, 2544U, 4000U}) {
        SCOPED_TRACE(budget);
        Signal sliced = input;
        FftCursor cursor;
        std::uint64_t calls = 0;
        while (!plan.transform(sliced.re, sliced.im, cursor, budget)) {
            ++calls;
            ASSERT_LT(calls, units + 2) << "every call makes progress";
        }
        EXPECT_EQ(calls + 1, (units + budget - 1) / budget);
        EXPECT_TRUE(same_bits(sliced.re, whole.re));
        EXPECT_TRUE(same_bits(sliced.im, whole.im));
        EXPECT_EQ(cursor, (FftCursor{496, n, 0}));
    }
}

TEST(PreparedFft, BudgetEdges) {
    const PreparedFft eight = prepare_fft(8);
    Signal s = noise(8, 3);
    const Signal input = s;

    FftCursor cursor;
    EXPECT_FALSE(eight.transform(s.re, s.im, cursor, 0));
    EXPECT_EQ(cursor, (FftCursor{0, 1, 0}));
    EXPECT_TRUE(same_bits(s.re, input.re) && same_bits(s.im, input.im));

    EXPECT_FALSE(eight.transform(s.re, s.im, cursor, 3)); // two swaps and one butterfly
    EXPECT_EQ(cursor, (FftCursor{2, 1, 1}));
    EXPECT_FALSE(eight.transform(s.re, s.im, cursor, 3)); // finishes stage 1
    EXPECT_EQ(cursor, (FftCursor{2, 2, 0}));
    EXPECT_TRUE(eight.transform(s.re, s.im, cursor, unlimited));
    EXPECT_EQ(cursor, (FftCursor{2, 8, 0}));

    const Signal done = s;
    EXPECT_TRUE(eight.transform(s.re, s.im, cursor, unlimited))
        << "a finished cursor stays finished";
    EXPECT_TRUE(same_bits(s.re, done.re) && same_bits(s.im, done.im));

    const PreparedFft two = prepare_fft(2);
    std::vector<float> re{3.0F, 1.0F};
    std::vector<float> im{0.5F, 0.25F};
    FftCursor pair;
    EXPECT_TRUE(two.transform(re, im, pair, 1));
    EXPECT_EQ(re, (std::vector<float>{4.0F, 2.0F}));
    EXPECT_EQ(im, (std::vector<float>{0.75F, 0.25F}));
}

TEST(PreparedFftDeathTest, PreconditionsAreProgramFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::uint64_t n :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{24}}) {
        SCOPED_TRACE(n);
        EXPECT_DEATH((void)prepare_fft(n), "FFT size must be a power of two >= 2");
        EXPECT_DEATH((void)PreparedFft::storage_shape(n), "FFT size must be a power of two >= 2");
    }
    const std::uint64_t too_large = std::uint64_t{1} << 33;
    EXPECT_DEATH((void)prepare_fft(too_large), "FFT size must fit the bit-reversal table");
    EXPECT_DEATH((void)PreparedFft::storage_shape(too_large),
                 "FFT size must fit the bit-reversal table");

    const PreparedFft plan = prepare_fft(8);
    std::vector<float> eight(8);
    std::vector<float> seven(7);
    FftCursor cursor;
    EXPECT_DEATH((void)plan.transform(seven, eight, cursor, unlimited),
                 "FFT buffers have the plan's length \\(left: 7, right: 8\\)");
    EXPECT_DEATH((void)plan.transform(eight, seven, cursor, unlimited),
                 "FFT buffers have the plan's length \\(left: 7, right: 8\\)");

    // Eight points have two swap pairs. While swaps remain, only half-span 1
    // with no butterfly is reachable: a finished or later stage there would
    // redo the swaps over a spectrum.
    const FftCursor unreachable[] = {{3, 0, 0}, {0, 3, 0}, {2, 16, 0}, {2, 2, 4}, {0, 0, 1},
                                     {0, 8, 0}, {0, 4, 0}, {1, 2, 0},  {1, 1, 1}, {1, 0, 0}};
    for (const FftCursor& bad : unreachable) {
        FftCursor copy = bad;
        EXPECT_DEATH((void)plan.transform(eight, eight, copy, unlimited),
                     "an FFT cursor belongs to a transform of its plan's size");
    }
}

} // namespace prepared_fft_test
} // namespace
