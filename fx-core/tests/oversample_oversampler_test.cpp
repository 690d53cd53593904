// The oversamplers: the 4x chain's delay, gain, passband and images, and
// the down path by factor.
#include <fx_core/oversample/oversampler.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace oversample_oversampler_test {
namespace {

using fx_core::oversample::OversampleFactor;
using fx_core::oversample::Oversampler;
using fx_core::oversample::ShaperOversampler;

constexpr auto identity = [](float x) {
    return x;
};

constexpr auto same_float = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
};

// The chain's response to a unit impulse, `length` samples.
std::vector<float> impulse_response(std::size_t length) {
    ShaperOversampler chain;
    std::vector<float> out;
    for (std::size_t n = 0; n < length; ++n) {
        out.push_back(chain.process(n == 0 ? 1.0F : 0.0F, identity));
    }
    return out;
}

// |H| at `cycles` per sample of an impulse response, in dB.
double gain_db(const std::vector<float>& h, double cycles) {
    std::complex<double> sum;
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += static_cast<double>(h[n]) *
               std::polar(1.0, -2.0 * std::numbers::pi * cycles * static_cast<double>(n));
    }
    return 20.0 * std::log10(std::abs(sum));
}

TEST(Oversampler, AnImpulseThroughTheChainPeaks42SamplesLate) {
    const auto h = impulse_response(160);
    const auto peak = std::ranges::max_element(h, {}, [](float x) { return std::fabs(x); });
    EXPECT_EQ(peak - h.begin(), 42);
    // The true delay is 41.75: each decimator aligns its output with the
    // newer sample of its pair, 1/8 and 1/4 of a base sample before the
    // 42.5 the four filters' centres add up to.
    double moment = 0.0;
    double area = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        moment += static_cast<double>(n) * h[n];
        area += h[n];
    }
    EXPECT_NEAR(moment / area, 41.75, 1e-3);
    // Nothing before the chain's first tap can arrive.
    EXPECT_EQ(h[0], 0.0F);
}

TEST(Oversampler, AConstantSettlesToItself) {
    ShaperOversampler chain;
    float out = 0.0F;
    for (int n = 0; n < 400; ++n) {
        out = chain.process(1.0F, identity);
    }
    EXPECT_NEAR(out, 1.0F, 1e-4F);
}

TEST(Oversampler, TheCurveSeesEveryFourTimesSample) {
    ShaperOversampler chain;
    int seen = 0;
    for (int n = 0; n < 10; ++n) {
        (void)chain.process(0.5F, [&](float x) {
            ++seen;
            return x;
        });
    }
    EXPECT_EQ(seen, 40);
}

// The measured figures of the chain with the identity curve (48 kHz base
// rate): the passband is flat within 0.0025 dB up to 18 kHz and lies within
// -0.429 ..= +0.0025 dB up to 0.4 x fs (19.2 kHz); the images that reach the
// curve, at 48 kHz - f, 48 kHz + f and 96 kHz - f, lie 103.4 dB below a
// 1 kHz tone, 90.2 dB below 12 kHz, 82.1 dB below 17 kHz and 56.4 dB below
// 19.2 kHz (its image at 28.8 kHz falls in the halfband's transition).
TEST(Oversampler, PassbandRippleAndImageRejection) {
    const auto h = impulse_response(256);
    double lowest = 0.0;
    double highest = -1000.0;
    for (int k = 0; k <= 400; ++k) {
        const double g = gain_db(h, 0.4 * k / 400.0);
        lowest = std::min(lowest, g);
        highest = std::max(highest, g);
    }
    EXPECT_GT(lowest, -0.43);
    EXPECT_LT(highest, 0.0025);
    // Flat within 0.0025 dB up to 18 kHz.
    for (int k = 0; k <= 375; ++k) {
        EXPECT_LT(std::fabs(gain_db(h, k / 1000.0)), 0.0025) << k;
    }

    // Images: a tone on an exact bin of N base-rate samples, its 4N samples
    // at 4x taken from the curve once the chain has settled.
    constexpr std::size_t n = 960;
    const auto worst_image_db = [&](std::size_t bin) {
        ShaperOversampler chain;
        std::vector<double> fast;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            const double x = std::sin(2.0 * std::numbers::pi * static_cast<double>(bin * i) /
                                      static_cast<double>(n));
            (void)chain.process(static_cast<float>(x), [&](float y) {
                if (i >= n) {
                    fast.push_back(y);
                }
                return y;
            });
        }
        const auto level = [&](std::size_t k) {
            std::complex<double> sum;
            for (std::size_t j = 0; j < fast.size(); ++j) {
                sum +=
                    fast[j] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * j) /
                                                  static_cast<double>(fast.size()));
            }
            return std::abs(sum);
        };
        const double tone = level(bin);
        double worst = 0.0;
        for (const std::size_t image : {n - bin, n + bin, 2 * n - bin}) {
            worst = std::max(worst, level(image));
        }
        return 20.0 * std::log10(worst / tone);
    };

    EXPECT_LT(worst_image_db(20), -103.0); // 1 kHz
    EXPECT_LT(worst_image_db(240), -90.0); // 12 kHz
    EXPECT_LT(worst_image_db(340), -82.0); // 17 kHz
    EXPECT_LT(worst_image_db(384), -56.0); // 19.2 kHz
}

TEST(Oversampler, TheDownPathByFactor) {
    // Factor one returns the first sample, whatever came before.
    Oversampler one(OversampleFactor::One, 79);
    EXPECT_EQ(one.process_frame(std::array{0.25F}), 0.25F);
    EXPECT_EQ(one.process_frame(std::array{-3.0F}), -3.0F);

    // Two and four settle a constant to itself; an impulse at 2x appears
    // 39 / 2 base samples late through the final filter alone.
    struct Case {
        OversampleFactor factor;
        std::size_t samples;
    };
    for (const Case c : {Case{OversampleFactor::Two, 2}, Case{OversampleFactor::Four, 4}}) {
        SCOPED_TRACE(c.samples);
        Oversampler down(c.factor, 79);
        const std::array<float, 4> ones{1.0F, 1.0F, 1.0F, 1.0F};
        float out = 0.0F;
        for (int i = 0; i < 300; ++i) {
            out = down.process_frame(std::span(ones).first(c.samples));
        }
        EXPECT_NEAR(out, 1.0F, 1e-4F);
    }
    Oversampler two(OversampleFactor::Two, 79);
    std::vector<float> out;
    for (int i = 0; i < 60; ++i) {
        const std::array<float, 2> frame{i == 0 ? 1.0F : 0.0F, 0.0F};
        out.push_back(two.process_frame(frame));
    }
    // The newest of the pair meets tap 0; the older one tap 1: an impulse in
    // the first slot comes out through the odd taps 1, 3 ... 77.
    const auto fir = fx_core::oversample::design_kaiser_fir();
    for (std::size_t i = 0; i < 39; ++i) {
        EXPECT_EQ(out[i], fir.taps()[2 * i + 1]);
    }
}

TEST(Oversampler, StateCopiesOnlyBetweenEqualFactors) {
    Oversampler two(OversampleFactor::Two, 79);
    Oversampler four(OversampleFactor::Four, 79);
    for (int i = 0; i < 10; ++i) {
        (void)two.process_frame(std::array{0.1F * static_cast<float>(i), 0.3F});
        (void)four.process_frame(std::array{0.2F, -0.1F, 0.4F, 0.5F});
    }
    const Oversampler before = four;
    EXPECT_FALSE(four.copy_state_from(two));
    EXPECT_EQ(four, before);
    EXPECT_FALSE(two.copy_state_from(before));

    Oversampler other(OversampleFactor::Four, 79);
    EXPECT_TRUE(other.copy_state_from(four));
    EXPECT_EQ(other, four);
    const std::array frame{0.7F, 0.1F, -0.2F, 0.3F};
    EXPECT_EQ(other.process_frame(frame), four.process_frame(frame));
}

TEST(Oversampler, ResetClearsTheChain) {
    ShaperOversampler chain;
    EXPECT_TRUE(chain.is_silent());
    for (int n = 0; n < 20; ++n) {
        (void)chain.process(0.5F, identity);
    }
    EXPECT_FALSE(chain.is_silent());
    chain.reset();
    EXPECT_TRUE(chain.is_silent());
    EXPECT_EQ(chain.process(0.0F, identity), 0.0F);
    // A NaN in a ring is sound, not silence.
    ShaperOversampler broken;
    (void)broken.process(std::nanf(""), identity);
    EXPECT_FALSE(broken.is_silent());
}

TEST(Oversampler, TwoChainsSideBySideGiveEachChainsOwnBits) {
    // Two channels of unlike signals (one with a NaN, an infinity and -0 in
    // it) through a curve that bends: each of the pair's outputs, and each
    // chain's rings, as the chain alone gives them.
    const auto curve = [](float s) {
        return std::tanh(3.0F * s) - 0.1F * s * s;
    };
    ShaperOversampler left;
    ShaperOversampler right;
    ShaperOversampler left_alone;
    ShaperOversampler right_alone;
    for (int n = 0; n < 600; ++n) {
        const auto t = static_cast<float>(n);
        float x = 0.8F * std::sin(0.05F * t);
        float y = n % 37 == 0 ? -1.0F : 0.3F * std::cos(0.21F * t);
        if (n == 300) {
            x = std::numeric_limits<float>::infinity();
            y = -0.0F;
        } else if (n == 420) {
            y = std::nanf("");
        }
        const std::array<float, 2> pair = left.process_pair(right, x, y, curve);
        const float l = left_alone.process(x, curve);
        const float r = right_alone.process(y, curve);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(pair[0]), std::bit_cast<std::uint32_t>(l))
            << "frame " << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(pair[1]), std::bit_cast<std::uint32_t>(r))
            << "frame " << n;
    }
    const auto same_rings = [](const ShaperOversampler& a, const ShaperOversampler& b) {
        return std::ranges::equal(a.fir().ring(), b.fir().ring(), same_float) &&
               std::ranges::equal(a.stage_two().decimation(), b.stage_two().decimation(),
                                  same_float) &&
               std::ranges::equal(a.stage_one().interpolation(), b.stage_one().interpolation(),
                                  same_float);
    };
    EXPECT_TRUE(same_rings(left, left_alone));
    EXPECT_TRUE(same_rings(right, right_alone));
}

} // namespace
} // namespace oversample_oversampler_test
