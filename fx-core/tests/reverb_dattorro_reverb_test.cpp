// The plate reverb: its buffer lengths at a rate, its settings, mix 0, and
// the tail of an impulse running down to exact silence.
#include <fx_core/reverb/dattorro_reverb.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace reverb_dattorro_reverb_test {
namespace {

using fx_core::DattorroLayout;
using fx_core::DattorroReverb;

DattorroLayout layout_at(float rate) {
    const auto layout = DattorroReverb::layout(rate);
    EXPECT_TRUE(layout.has_value());
    return *layout;
}

TEST(DattorroReverb, LengthsAt48kHz) {
    const DattorroLayout layout = layout_at(48000.0F);
    using Lengths = std::array<std::uint64_t, 4>;
    // The 9600 frames are 200 ms at 48 kHz, the longest predelay the settings accept; the other
    // 3072 are a further 64 ms.
    EXPECT_EQ(layout.predelay, 12672U); // 3072 + 9600
    EXPECT_EQ(layout.input_allpasses, (Lengths{147, 112, 384, 282}));
    EXPECT_EQ(layout.tank_allpass_bases, (Lengths{142, 107, 379, 277}));
    EXPECT_EQ(layout.modulation_depth, 4U);
    // Each length is its base plus the modulation depth plus one: 142 + 4 + 1 = 147, 107 + 4 + 1 =
    // 112. Bases, depth and lengths have to change together.
    EXPECT_EQ(layout.tank_allpasses, (Lengths{147, 112, 384, 282}));
    EXPECT_EQ(layout.tank_lines, (Lengths{672, 4453, 1800, 3720}));
    EXPECT_EQ(layout.output_allpasses, (Lengths{677, 913, 677, 913}));
    EXPECT_EQ(layout.lfo_increments, (std::array<float, 4>{5.3e-4F, 8.9e-4F, 1.01e-3F, 1.21e-3F}));
    EXPECT_EQ(layout.storage.allocations, 17U);
    // Four bytes for each binary32 sample of the 17 buffers, one predelay line and four groups of
    // four: 12672 + 925 + 925 + 10645 + 3180 = 28347.
    EXPECT_EQ(layout.storage.bytes, 4U * 28347U);
    EXPECT_EQ(DattorroReverb::history_storage(48000.0F), layout.storage);
}

TEST(DattorroReverb, LengthsAt44100Hz) {
    const DattorroLayout layout = layout_at(44100.0F);
    // The 48 kHz lengths scaled by 44100 / 48000 = 0.91875 and rounded to the nearest frame, not
    // cut: 1800 gives 1653.75 and so 1654, 672 gives 617.4 and so 617.
    EXPECT_EQ(layout.tank_lines, (std::array<std::uint64_t, 4>{617, 4091, 1654, 3418}));
    EXPECT_EQ(layout.predelay, 2822U + 8820U);
    EXPECT_EQ(layout.modulation_depth, 4U);
}

TEST(DattorroReverb, RatesOutsideTheRangeActAsItsEnds) {
    struct Case {
        const char* name;
        float asked;
        float used;
    };
    // Finite rates clamp to the nearer end, 8 kHz or 384 kHz. Infinity does not count as a very
    // high rate: it takes the same 48 kHz fallback as NaN.
    const Case cases[] = {
        {"4000 Hz as 8000", 4000.0F, 8000.0F},
        {"1 MHz as 384 kHz", 1e6F, 384000.0F},
        {"infinity as 48000", std::numeric_limits<float>::infinity(), 48000.0F},
        {"NaN as 48000", std::numeric_limits<float>::quiet_NaN(), 48000.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout_at(c.asked), layout_at(c.used));
        EXPECT_EQ(layout_at(c.asked).sample_rate, c.used);
    }
    // At 8 kHz every length is still at least one sample.
    const DattorroLayout low = layout_at(8000.0F);
    EXPECT_EQ(low.modulation_depth, 1U);
    for (const std::uint64_t length : low.buffer_lengths()) {
        EXPECT_GE(length, 1U);
    }
}

TEST(DattorroReverb, ParametersAreClampedAndNonFiniteValuesIgnored) {
    DattorroReverb reverb(layout_at(48000.0F));
    EXPECT_EQ(reverb.decay(), 0.8F);
    EXPECT_EQ(reverb.damping(), 0.4F);
    EXPECT_EQ(reverb.mix(), 0.3F);
    EXPECT_EQ(reverb.predelay_ms(), 20.0F);
    reverb.apply_parameters(1.0, 2.0, 1.5, 250.0);
    EXPECT_EQ(reverb.decay(), 0.999F);
    EXPECT_EQ(reverb.damping(), 0.999F);
    EXPECT_EQ(reverb.mix(), 1.0F);
    EXPECT_EQ(reverb.predelay_ms(), 200.0F);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN leaves the value last accepted, not the default: decay stays at 0.999 and does not
    // return to 0.8.
    reverb.apply_parameters(nan, nan, nan, nan);
    EXPECT_EQ(reverb.decay(), 0.999F);
    EXPECT_EQ(reverb.predelay_ms(), 200.0F);
    reverb.set_damping(0.0);
    const float pi = 3.14159265F;
    // Damping 0 puts the filter's corner at 11 kHz: 1 - e^(-1.44) is about 0.763. The comparison
    // is exact, so the expected value is computed in binary32 too.
    EXPECT_EQ(reverb.damping_coefficient(), 1.0F - std::exp(-2.0F * pi * 11000.0F / 48000.0F));
    reverb.set_diffusion(-1.0, 3.0);
    // Before the first frame the diffusions take their targets at once.
    EXPECT_EQ(reverb.input_diffusion(), 0.0F);
    EXPECT_EQ(reverb.tank_diffusion(), 1.0F);
    (void)reverb.process_frame(0.0F, 0.0F);
    // Once a frame has run, the setter moves just the target and the value glides after it. The
    // bounds below let the next frame cover less than a tenth of the way from 0 to 1.
    reverb.set_diffusion(1.0, 0.5);
    EXPECT_EQ(reverb.input_diffusion_target(), 1.0F);
    EXPECT_EQ(reverb.input_diffusion(), 0.0F);
    (void)reverb.process_frame(0.0F, 0.0F);
    EXPECT_GT(reverb.input_diffusion(), 0.0F);
    EXPECT_LT(reverb.input_diffusion(), 0.1F);
}

TEST(DattorroReverb, MixZeroReturnsTheInputExactly) {
    DattorroReverb reverb(layout_at(48000.0F));
    // Set before the first frame, mix 0 has to hold from frame 0 on: a glide from the default 0.3
    // would already scale the first right sample, 0.25.
    reverb.apply_parameters(0.9, 0.2, 0.0, 10.0);
    for (int n = 0; n < 4000; ++n) {
        const float l = std::sin(0.01F * static_cast<float>(n));
        const float r = 0.25F * std::cos(0.003F * static_cast<float>(n));
        const auto [out_l, out_r] = reverb.process_frame(l, r);
        ASSERT_EQ(out_l, l);
        ASSERT_EQ(out_r, r);
    }
    EXPECT_FALSE(reverb.is_silent()); // the tank still runs
}

TEST(DattorroReverb, PredelayZeroFeedsTheTankAtOnce) {
    // With all buffers empty the first wet sample needs the input through
    // every allpass and tank line; a predelay of 0 adds nothing to that, a
    // predelay of 10 ms adds 480 frames.
    const auto first_wet = [](double predelay_ms) {
        DattorroReverb reverb(layout_at(48000.0F));
        reverb.apply_parameters(0.8, 0.4, 1.0, predelay_ms);
        for (int n = 0; n < 20000; ++n) {
            const float x = n == 0 ? 1.0F : 0.0F;
            const auto [l, r] = reverb.process_frame(x, x);
            if (l != 0.0F || r != 0.0F) {
                return n;
            }
        }
        // No wet sample came within 20000 frames; the ASSERT_GT below fails on this before it can
        // be taken for a frame number.
        return -1;
    };
    const int direct = first_wet(0.0);
    ASSERT_GT(direct, 0);
    EXPECT_EQ(first_wet(10.0), direct + 480);
}

TEST(DattorroReverb, AnImpulsesTailReachesExactSilence) {
    DattorroReverb reverb(layout_at(48000.0F));
    EXPECT_TRUE(reverb.is_silent());
    (void)reverb.process_frame(1.0F, 1.0F);
    EXPECT_FALSE(reverb.is_silent());
    std::uint64_t frames = 1;
    // One minute of audio bounds the loop, so a tail that does not die fails the test instead of
    // hanging it.
    constexpr std::uint64_t limit = 60 * 48000;
    while (!reverb.is_silent() && frames < limit) {
        const auto [l, r] = reverb.process_frame(0.0F, 0.0F);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
        ++frames;
    }
    RecordProperty("frames_to_silence", std::to_string(frames));
    EXPECT_TRUE(reverb.is_silent());
    // A tail cut off too early fails as well: at the default decay of 0.8 it must outlast one
    // second.
    EXPECT_GT(frames, 48000U);
    EXPECT_LT(frames, limit);
    const auto [l, r] = reverb.process_frame(0.0F, 0.0F);
    EXPECT_EQ(l, 0.0F);
    EXPECT_EQ(r, 0.0F);
}

TEST(DattorroReverb, ResetSilencesAndKeepsTheSettings) {
    DattorroReverb reverb(layout_at(44100.0F));
    reverb.apply_parameters(0.95, 0.1, 0.7, 35.0);
    reverb.set_wet_tone(150.0, 9000.0, 1.4);
    for (int n = 0; n < 3000; ++n) {
        (void)reverb.process_frame(std::sin(0.05F * static_cast<float>(n)), 0.2F);
    }
    // Coming after 3000 frames, this moves the targets alone. The checks below expect 0.3 and 0.6
    // as current values, so reset() has to finish the glide as well as silence the tail.
    reverb.set_diffusion(0.3, 0.6);
    ASSERT_FALSE(reverb.is_silent());
    reverb.reset();
    EXPECT_TRUE(reverb.is_silent());
    EXPECT_FALSE(reverb.wet_stage().active());
    EXPECT_EQ(reverb.input_diffusion(), 0.3F);
    EXPECT_EQ(reverb.tank_diffusion(), 0.6F);
    EXPECT_EQ(reverb.decay(), 0.95F);
    EXPECT_EQ(reverb.mix(), 0.7F);
    const auto [l, r] = reverb.process_frame(0.0F, 0.0F);
    EXPECT_EQ(l, 0.0F);
    EXPECT_EQ(r, 0.0F);
}

} // namespace
} // namespace reverb_dattorro_reverb_test
