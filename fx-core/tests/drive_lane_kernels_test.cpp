// The drive kinds' vector kernels against their portable forms: the fused
// 4x chain of two channels against the stages' own pair calls, and the
// curves over eight 4x samples against the curves lane by lane, bit for bit
// over inputs that a reordered or contracted operation would betray.
#include <fx_core/drive/curves.hpp>
#include <fx_core/oversample/kaiser_sinc.hpp>
#include <fx_core/oversample/rate_stages.hpp>

#include "lane_bits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
namespace drive_lane_kernels_test {

namespace oversample = fx_core::oversample;
using fx_core::drive::CurveLanes;

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float quiet_nan = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bits(float x) {
    return std::bit_cast<std::uint32_t>(x);
}

bool same_bits(std::span<const float> a, std::span<const float> b) {
    return std::ranges::equal(a, b, [](float x, float y) { return bits(x) == bits(y); });
}

constexpr auto same_value = fx_core::testing::same_lane_value<float>;

bool same_values(std::span<const float> a, std::span<const float> b) {
    return std::ranges::equal(a, b, same_value);
}

// Inputs where an added zero, a lost sign, a reordered sum or a clamp that
// mishandles a NaN shows: NaNs of both signs, the infinities, signed zeros,
// subnormals, the smallest normal, values whose square overflows, the
// clamp's edges and their neighbours, and ordinary values.
const std::vector<float>& special_inputs() {
    static const std::vector<float> values{
        quiet_nan,
        -quiet_nan,
        infinity,
        -infinity,
        0.0F,
        -0.0F,
        std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(),
        1e-39F,
        -3e-39F,
        std::numeric_limits<float>::min(),
        3.0e38F,
        -3.0e38F,
        2.0e19F,
        -5.0e19F,
        1.0F,
        -1.0F,
        std::nextafter(1.0F, 2.0F),
        std::nextafter(-1.0F, 0.0F),
        -0.42F,
        0.5F,
        -0.731F,
        2.5F,
        -7.0F,
        1e-7F,
    };
    return values;
}

// Every run of eight consecutive inputs (wrapping), so that each value
// meets every lane and lanes that take a shortcut sit beside lanes that
// cannot.
std::vector<CurveLanes> lane_runs() {
    const auto& values = special_inputs();
    std::vector<CurveLanes> runs;
    for (std::size_t start = 0; start < values.size(); ++start) {
        CurveLanes run{};
        for (std::size_t k = 0; k < run.size(); ++k) {
            run[k] = values[(start + k) % values.size()];
        }
        runs.push_back(run);
    }
    // All ordinary values: the runs where a shortcut can hold in every lane.
    runs.push_back({0.1F, -0.2F, 0.3F, -0.45F, 0.9F, -1.5F, 3.0F, -0.01F});
    runs.push_back({1e-3F, 2e-3F, -4e-3F, 8e-3F, -0.05F, 0.25F, -0.75F, 12.0F});
    return runs;
}

TEST(CurveLanes, TheSaturationCurveInAvx2GivesThePortableBits) {
    if (!fx_core::drive::detail::curve_lanes_avx2_available()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    struct Case {
        float drive;
        float bias;
        float shape;
    };
    const Case cases[] = {
        {1.0F, 0.0F, 0.25F},   {2.2387211F, 0.0F, 0.25F}, {63.0F, 0.3F, 1.0F},
        {0.25F, -0.65F, 0.0F}, {1.0F, 0.65F, 0.7F},
    };
    for (const Case& c : cases) {
        const float offset = fx_core::drive::saturation_blend(c.bias, c.shape);
        for (const CurveLanes& run : lane_runs()) {
            CurveLanes portable = run;
            CurveLanes vector = run;
            fx_core::drive::detail::saturate_lanes_portable(portable, c.drive, c.bias, c.shape,
                                                            offset);
            fx_core::drive::detail::saturate_lanes_avx2(vector, c.drive, c.bias, c.shape, offset);
            ASSERT_TRUE(same_bits(vector, portable))
                << "drive " << c.drive << " bias " << c.bias << " shape " << c.shape
                << " first input " << run[0];
        }
    }
}

TEST(CurveLanes, TheWeightedCurvesInAvx2GiveThePortableBits) {
    if (!fx_core::drive::detail::curve_lanes_avx2_available()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    // One curve alone (the shortcut), a glide between curves, a negative
    // zero among the weights, none at all, and a weight other than 1 alone.
    const std::array<std::array<float, 3>, 9> weight_cases{{
        {1.0F, 0.0F, 0.0F},
        {0.0F, 1.0F, 0.0F},
        {0.0F, 0.0F, 1.0F},
        {0.3F, 0.7F, 0.0F},
        {0.2F, 0.3F, 0.5F},
        {-0.0F, 1.0F, 0.0F},
        {0.0F, -0.0F, 0.6F},
        {0.0F, 0.0F, 0.0F},
        {1e-30F, 0.0F, 1.0F},
    }};
    for (const auto& weights : weight_cases) {
        for (const float drive : {1.0F, 1.4125376F, 63.095734F}) {
            for (const CurveLanes& run : lane_runs()) {
                CurveLanes portable = run;
                CurveLanes vector = run;
                fx_core::drive::detail::weight_lanes_portable(portable, drive, weights);
                fx_core::drive::detail::weight_lanes_avx2(vector, drive, weights);
                ASSERT_TRUE(same_bits(vector, portable))
                    << "weights " << weights[0] << " " << weights[1] << " " << weights[2]
                    << " drive " << drive << " first input " << run[0];
            }
        }
    }
}

// Both channels' stages of the 4x chain.
struct ChainPair {
    oversample::HalfbandStage one_a;
    oversample::HalfbandStage two_a;
    oversample::FirDecimator fir_a{oversample::design_kaiser_fir()};
    oversample::HalfbandStage one_b;
    oversample::HalfbandStage two_b;
    oversample::FirDecimator fir_b{oversample::design_kaiser_fir()};
};

bool same_rings(const ChainPair& p, const ChainPair& q) {
    return same_values(p.one_a.interpolation(), q.one_a.interpolation()) &&
           same_values(p.one_b.interpolation(), q.one_b.interpolation()) &&
           same_values(p.two_a.interpolation(), q.two_a.interpolation()) &&
           same_values(p.two_b.interpolation(), q.two_b.interpolation()) &&
           same_values(p.two_a.decimation(), q.two_a.decimation()) &&
           same_values(p.two_b.decimation(), q.two_b.decimation()) &&
           same_values(p.fir_a.ring(), q.fir_a.ring()) &&
           same_values(p.fir_b.ring(), q.fir_b.ring());
}

TEST(ChainPairKernels, TheFusedChainGivesTheStagesBitsAndRings) {
    if (!oversample::detail::run_dot_avx2_available()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    const oversample::HalfbandCoefficients c = oversample::design_halfband_fir();
    const oversample::FirCoefficients fir = oversample::design_kaiser_fir();
    const auto lanes = oversample::detail::LaneTaps::of(c, fir.taps());
    // The curve between the halves bends, and turns a few samples into
    // NaNs and infinities of its own, as a drive curve can.
    const auto bend = [](float s) {
        return s > 1e30F ? -infinity : s - 0.2F * s * s;
    };
    const auto& specials = special_inputs();
    ChainPair by_stages;
    ChainPair fused;
    // Long enough for every ring to wrap several times; the special values
    // enter both channels at different frames, with ordinary frames between
    // so that each leaves the rings again.
    for (std::size_t n = 0; n < 700; ++n) {
        const auto t = static_cast<float>(n);
        float x = 0.8F * std::sin(0.05F * t);
        float y = 0.3F * std::cos(0.21F * t);
        if (n % 23 == 5) {
            x = specials[(n / 23) % specials.size()];
        }
        if (n % 31 == 7) {
            y = specials[(n / 31 + 3) % specials.size()];
        }
        std::array<float, 8> fast = oversample::detail::rise_pair_portable(
            by_stages.one_a, by_stages.two_a, by_stages.one_b, by_stages.two_b, x, y, c);
        std::array<float, 8> fast_fused = oversample::detail::rise_pair_avx2(
            fused.one_a, fused.two_a, fused.one_b, fused.two_b, x, y, lanes);
        for (std::size_t k = 0; k < 8; ++k) {
            ASSERT_PRED2(same_value, fast_fused[k], fast[k])
                << "rise, frame " << n << " lane " << k;
        }
        for (float& s : fast) {
            s = bend(s);
        }
        const auto out = oversample::detail::fall_pair_portable(
            by_stages.two_a, by_stages.fir_a, by_stages.two_b, by_stages.fir_b, fast, c);
        const auto out_fused = oversample::detail::fall_pair_avx2(
            fused.two_a, fused.fir_a, fused.two_b, fused.fir_b, fast, lanes);
        ASSERT_PRED2(same_value, out_fused[0], out[0]) << "fall, frame " << n;
        ASSERT_PRED2(same_value, out_fused[1], out[1]) << "fall, frame " << n;
        ASSERT_TRUE(same_rings(fused, by_stages)) << "rings, frame " << n;
    }
}

TEST(ChainPairKernels, LaneTapsReverseEachRunOfEight) {
    const oversample::HalfbandCoefficients c = oversample::design_halfband_fir();
    const oversample::FirCoefficients fir = oversample::design_kaiser_fir();
    const auto lanes = oversample::detail::LaneTaps::of(c, fir.taps());
    for (std::size_t j = 0; j < c.size(); ++j) {
        EXPECT_EQ(bits(lanes.halfband[8 * (j / 8) + 7 - j % 8]), bits(c[j])) << j;
    }
    for (std::size_t j = 0; j < fir.size(); ++j) {
        EXPECT_EQ(bits(lanes.fir[8 * (j / 8) + 7 - j % 8]), bits(fir.taps()[j])) << j;
    }
    // The lane past the last of the 79 taps holds no tap.
    EXPECT_EQ(bits(lanes.fir[72]), 0U);
}

} // namespace drive_lane_kernels_test
} // namespace
