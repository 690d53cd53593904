// The Kaiser-windowed sinc taps of the oversampling filters.
#include <fx_core/oversample/kaiser_sinc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace oversample_kaiser_sinc_test {
namespace {

using fx_core::oversample::kaiser_i0;
using fx_core::oversample::kaiser_sinc_taps;

TEST(KaiserSinc, TheSeriesIsTheBesselFunctionI0) {
    EXPECT_EQ(kaiser_i0(0.0), 1.0);
    for (const double x : {0.5, 2.0, 7.0, 12.0}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(kaiser_i0(x / 2.0), std::cyl_bessel_i(0.0, x),
                    1e-11 * std::cyl_bessel_i(0.0, x));
    }
}

TEST(KaiserSinc, The79TapDesignIsSymmetricWithAnExactCentre) {
    const auto b = static_cast<float>(kaiser_i0(3.5)); // I0(7)
    const auto taps = kaiser_sinc_taps(79, 39.0F, b);
    ASSERT_EQ(taps.size(), 79U);
    // The centre's window is I0(7) itself, which the normalisation cancels.
    EXPECT_EQ(taps[39], 0.435F);
    for (std::size_t k = 0; k < 39; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(taps[k], taps[78 - k]);
    }
    // At t = -39 and 39 the window is exactly 1 (u = 0): the taps are the
    // sinc part alone over b.
    const float t = 39.0F;
    const float sinc = std::sin(t * 1.3665929F) / (t * 3.1415927F);
    EXPECT_EQ(taps[0], sinc / b);
    EXPECT_EQ(taps[78], sinc / b);
    // A low-pass: the taps sum to a DC gain of about 1.
    double dc = 0.0;
    for (const float tap : taps) {
        dc += tap;
    }
    EXPECT_NEAR(dc, 1.0, 0.01);
}

TEST(KaiserSinc, ZeroTapsIsEmpty) {
    EXPECT_TRUE(kaiser_sinc_taps(0, 0.0F, 1.0F).empty());
}

} // namespace
} // namespace oversample_kaiser_sinc_test
