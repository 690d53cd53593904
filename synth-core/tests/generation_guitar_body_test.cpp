// The guitar body filter: resonator tuning, band limits and the dry path.
#include <synth_core/synth/generation/guitar_body.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace generation_guitar_body_test {

using namespace synth_core;

TEST(GuitarBody, ResonatorsFollowTheBodyScale) {
    GuitarBody body = GuitarBody::configure(48000.0f, 1.0f);
    EXPECT_FLOAT_EQ(body.filter(0).cutoff_hz, 110.0f);
    EXPECT_FLOAT_EQ(body.filter(1).cutoff_hz, 205.0f);
    EXPECT_FLOAT_EQ(body.filter(2).cutoff_hz, 435.0f);
    // The filter's k is the reciprocal of its Q, so the three resonators have Q 6.5, 8.5 and 7.
    EXPECT_FLOAT_EQ(body.filter(0).k, 1.0f / 6.5f);
    EXPECT_FLOAT_EQ(body.filter(1).k, 1.0f / 8.5f);
    EXPECT_FLOAT_EQ(body.filter(2).k, 1.0f / 7.0f);

    (void)body.process(0.5f, 1.0f);
    // A sample is processed first so that the filters hold some state. Changing the scale then
    // divides only the resonator frequencies by 1.4 and must leave the high-pass cutoff and its
    // memory alone.
    const float highpass_state = body.filter(3).ic1eq;
    body.set_scale(1.4f);
    EXPECT_FLOAT_EQ(body.filter(0).cutoff_hz, 110.0f / 1.4f);
    EXPECT_FLOAT_EQ(body.filter(2).cutoff_hz, 435.0f / 1.4f);
    EXPECT_FLOAT_EQ(body.filter(3).cutoff_hz, 48.0f);
    EXPECT_EQ(body.filter(3).ic1eq, highpass_state);
}

TEST(GuitarBody, BandLimitsDependOnTheRate) {
    struct Case {
        float rate;
        float lowpass_hz;
    };
    // At 16 kHz the low-pass sits at 0.32 of the rate, 5120 Hz. At 48 kHz that fraction would be
    // 15360 Hz, so the fixed 8500 Hz stands.
    const Case cases[] = {{48000.0f, 8500.0f}, {16000.0f, 5120.0f}, {96000.0f, 8500.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const GuitarBody body = GuitarBody::configure(c.rate, 1.0f);
        EXPECT_FLOAT_EQ(body.filter(3).cutoff_hz, 48.0f);
        EXPECT_FLOAT_EQ(body.filter(3).k, 1.0f / 0.7f);
        EXPECT_FLOAT_EQ(body.filter(4).cutoff_hz, c.lowpass_hz);
    }
}

TEST(GuitarBody, AtMixZeroOnlyTheBandLimitedDryPathRemains) {
    GuitarBody body = GuitarBody::configure(48000.0f, 1.0f);
    filter_core::Svf32 highpass(48000.0f);
    highpass.set_cutoff_q(48.0f, 0.7f);
    filter_core::Svf32 lowpass(48000.0f);
    lowpass.set_cutoff_q(8500.0f, 0.7f);
    for (int i = 0; i < 500; ++i) {
        // Flipping the sign of every seventh sample adds high frequencies, so both band limits
        // have something to remove.
        const float x = std::sin(0.05f * static_cast<float>(i)) * (i % 7 == 0 ? -1.0f : 1.0f);
        // The comparison is exact, so gain, high-pass and low-pass must come in this order.
        const float expected = lowpass.step(highpass.step(0.72f * x).high).low;
        ASSERT_EQ(body.process(x, 0.0f), expected) << "sample " << i;
    }
}

TEST(GuitarBody, ClearZeroesEveryFilterState) {
    GuitarBody body = GuitarBody::configure(48000.0f, 1.0f);
    for (int i = 0; i < 64; ++i) {
        (void)body.process(i % 2 == 0 ? 1.0f : -0.5f, 0.65f);
    }
    body.clear();
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(body.filter(i).ic1eq, 0.0f);
        EXPECT_EQ(body.filter(i).ic2eq, 0.0f);
    }
    // With no state left in the resonators, silence in gives exact silence out even at a nonzero
    // mix.
    EXPECT_EQ(body.process(0.0f, 0.65f), 0.0f);
}

} // namespace generation_guitar_body_test
} // namespace
