// The sample-peak guard: the instant attack, the hold, the recovery and its
// snap to unity, and its sanitised settings.
#include <fx_core/dynamics/peak_guard.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dynamics_peak_guard_test {
namespace {

using fx_core::PeakGuardConfig;
using fx_core::SamplePeakGuard;

// At 48 frames per millisecond, a release of t ms has the coefficient 1 - exp(-1 / (48 t)), the
// form the expected values below use.
constexpr float rate = 48000.0F;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The call to set comes after construction, so it replaces the ceiling and release of `config`
// with a linear 0.5 and 60 ms. Only the hold and the program release still come from `config`.
SamplePeakGuard half_ceiling(PeakGuardConfig config = {}) {
    SamplePeakGuard guard(config, rate);
    guard.set(0.5F, 60.0F);
    return guard;
}

TEST(SamplePeakGuard, APeakOnOneChannelScalesBothAtOnce) {
    struct Case {
        const char* name;
        float left;
        float right;
    };
    for (const Case c :
         {Case{"over on the left", 0.8F, 0.3F}, Case{"over on the right", -0.3F, -0.8F}}) {
        SCOPED_TRACE(c.name);
        SamplePeakGuard guard = half_ceiling();
        const auto out = guard.process(c.left, c.right);
        // The louder magnitude sets one gain for both channels. The quotient is taken in float, as
        // the exact comparison with the double gain requires.
        EXPECT_EQ(guard.gain(), 0.5F / 0.8F);
        EXPECT_FLOAT_EQ(static_cast<float>(guard.gain()), 0.625F);
        EXPECT_FLOAT_EQ(out[0], c.left * 0.625F);
        EXPECT_FLOAT_EQ(out[1], c.right * 0.625F);
        EXPECT_LE(std::fabs(out[0]), 0.5F);
        EXPECT_LE(std::fabs(out[1]), 0.5F);
    }
}

TEST(SamplePeakGuard, WithoutHoldOrProgramItRecoversOnTheFastCoefficientAndSnapsToOne) {
    SamplePeakGuard guard = half_ceiling();
    (void)guard.process(0.8F, 0.0F);
    double gain = guard.gain();
    int frames = 0;
    while (guard.gain() != 1.0) {
        // About 37000 frames are expected, so two seconds' worth is a bound that only a gain stuck
        // below 1 can reach.
        ASSERT_LT(++frames, 96000);
        (void)guard.process(0.1F, -0.1F);
        // Each frame closes the fraction k of the remaining distance to 1, in double and in this
        // order of operations, because the comparison is exact. Past 0.999999 the gain becomes
        // exactly 1, which lets the loop end.
        const double expected = gain + (1.0 - gain) * guard.fast_coefficient();
        ASSERT_EQ(guard.gain(), expected > 0.999999 ? 1.0 : expected) << frames;
        gain = guard.gain();
    }
    // ln(1e-6 / 0.375) / ln(1 - k) frames of the 60 ms release, then
    // exactly 1.
    EXPECT_NEAR(frames, std::log(1e-6 / 0.375) / std::log1p(-guard.fast_coefficient()), 1.0);
    // At a gain of exactly 1 the samples come back unchanged, so equality is exact.
    const auto out = guard.process(0.25F, -0.25F);
    EXPECT_EQ(out[0], 0.25F);
    EXPECT_EQ(out[1], -0.25F);
}

TEST(SamplePeakGuard, AHoldKeepsTheGainThenItRecovers) {
    // 10 ms at 48 kHz: 480 frames.
    SamplePeakGuard guard = half_ceiling({PeakGuardConfig::ceiling_095_db, 60.0F, 10.0F, 0.0F});
    ASSERT_EQ(guard.hold_frames(), 480U);
    (void)guard.process(1.0F, 0.0F);
    EXPECT_EQ(guard.gain(), 0.5);
    // The peak's own frame is not part of the hold: 480 further frames keep 0.5 and the next one
    // recovers. At 0.1 the input stays under the ceiling and does not start the hold again.
    for (int n = 0; n < 480; ++n) {
        (void)guard.process(0.1F, 0.1F);
        ASSERT_EQ(guard.gain(), 0.5) << n;
    }
    (void)guard.process(0.1F, 0.1F);
    EXPECT_GT(guard.gain(), 0.5F);
}

TEST(SamplePeakGuard, ProgramReleaseSlowsTheRecoveryUnderPressure) {
    // A dense passage drives the program level up; the recovery then moves
    // towards the slow coefficient.
    SamplePeakGuard fast = half_ceiling();
    SamplePeakGuard slow = half_ceiling({PeakGuardConfig::ceiling_095_db, 60.0F, 0.0F, 100.0F});
    // Half a second is five times the 100 ms program release, long enough for the level to pass
    // 0.95. With a program release of 0 the level stays at 0.
    for (int n = 0; n < 24000; ++n) {
        (void)fast.process(1.0F, 0.0F);
        (void)slow.process(1.0F, 0.0F);
    }
    EXPECT_GT(slow.program_level(), 0.95F);
    EXPECT_EQ(fast.program_level(), 0.0F);
    for (int n = 0; n < 480; ++n) {
        (void)fast.process(0.0F, 0.0F);
        (void)slow.process(0.0F, 0.0F);
    }
    // Both guards leave the passage at a gain of 0.5, so the lower gain after 480 frames shows the
    // slower recovery. The slow coefficient belongs to six times the release, here 360 ms.
    EXPECT_LT(slow.gain(), fast.gain());
    EXPECT_FLOAT_EQ(slow.slow_coefficient(), 1.0F - std::exp(-1.0F / (6.0F * 60.0F * 48.0F)));
}

TEST(SamplePeakGuard, ANonFiniteSampleIsSilence) {
    SamplePeakGuard guard = half_ceiling();
    // The NaN counts as 0 in the peak as well as in the output, so 0.4 alone decides and stays
    // under the ceiling. With the infinity below, 0.9 alone sets the gain to 0.5 / 0.9.
    const auto out = guard.process(nan, 0.4F);
    EXPECT_EQ(out[0], 0.0F);
    EXPECT_EQ(out[1], 0.4F);
    EXPECT_EQ(guard.gain(), 1.0);
    const auto inf = guard.process(std::numeric_limits<float>::infinity(), 0.9F);
    EXPECT_EQ(inf[0], 0.0F);
    EXPECT_FLOAT_EQ(inf[1], 0.5F);
}

TEST(SamplePeakGuard, SettingsAreSanitised) {
    // A NaN field takes its default. The next two cases pin the limits: -18 to 0 dB, 5 to 1000 ms
    // of release, and 0 to 100 ms for the hold and the program release.
    EXPECT_EQ((PeakGuardConfig{nan, nan, nan, nan}.sanitize()), PeakGuardConfig{});
    EXPECT_EQ((PeakGuardConfig{-40.0F, 1.0F, 500.0F, 300.0F}.sanitize()),
              (PeakGuardConfig{-18.0F, 5.0F, 100.0F, 100.0F}));
    EXPECT_EQ((PeakGuardConfig{6.0F, 9000.0F, -1.0F, -5.0F}.sanitize()),
              (PeakGuardConfig{0.0F, 1000.0F, 0.0F, 0.0F}));
    // The construction ceiling of exactly -0.445528 dB is 0.95; another is
    // its power of ten.
    EXPECT_EQ(SamplePeakGuard({}, rate).ceiling(), 0.95F);
    EXPECT_FLOAT_EQ(SamplePeakGuard({-6.0F, 60.0F, 0.0F, 0.0F}, rate).ceiling(),
                    std::pow(10.0F, -0.3F));
    // A NaN rate becomes 48000, while a finite one that is too low is raised to 1000.
    SamplePeakGuard guard({}, nan);
    EXPECT_EQ(guard.sample_rate(), 48000.0F);
    EXPECT_EQ(SamplePeakGuard({}, 100.0F).sample_rate(), 1000.0F);
    guard.set(nan, nan);
    EXPECT_EQ(guard.ceiling(), 0.95F);
    EXPECT_FLOAT_EQ(guard.fast_coefficient(), 1.0F - std::exp(-1.0F / (60.0F * 48.0F)));
    // The limits of set differ from those of the config: the ceiling is linear with a floor of
    // 0.01, and the release may go down to 1 ms instead of 5.
    guard.set(0.0F, 0.0F);
    EXPECT_EQ(guard.ceiling(), 0.01F);
    EXPECT_FLOAT_EQ(guard.fast_coefficient(), 1.0F - std::exp(-1.0F / 48.0F));
}

TEST(SamplePeakGuard, ResetRestoresUnity) {
    // The hold and the program release are switched on so that the frame can move their state too,
    // not just the gain.
    SamplePeakGuard guard = half_ceiling({PeakGuardConfig::ceiling_095_db, 60.0F, 5.0F, 50.0F});
    (void)guard.process(1.0F, 1.0F);
    ASSERT_LT(guard.gain(), 1.0F);
    guard.reset();
    EXPECT_EQ(guard.gain(), 1.0);
    EXPECT_EQ(guard.hold_counter(), 0U);
    EXPECT_EQ(guard.program_level(), 0.0F);
}

} // namespace
} // namespace dynamics_peak_guard_test
