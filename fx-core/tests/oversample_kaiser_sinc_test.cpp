// The Kaiser-windowed sinc taps and the two oversampling designs.
#include <fx_core/oversample/kaiser_sinc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace oversample_kaiser_sinc_test {
namespace {

using fx_core::oversample::design_halfband_fir;
using fx_core::oversample::design_kaiser_fir;
using fx_core::oversample::kaiser_i0;
using fx_core::oversample::kaiser_sinc_taps;

TEST(KaiserSinc, TheSeriesIsTheBesselFunctionI0) {
    EXPECT_EQ(kaiser_i0(0.0), 1.0);
    for (const double x : {0.5, 2.0, 7.0, 8.0, 12.0}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(kaiser_i0(x / 2.0), std::cyl_bessel_i(0.0, x),
                    1e-11 * std::cyl_bessel_i(0.0, x));
    }
}

TEST(KaiserSinc, TheHalfbandTapsAreSymmetricAndPassDcWithTheCentre) {
    const auto c = design_halfband_fir();
    ASSERT_EQ(c.size(), 24U);
    for (std::size_t j = 0; j < 12; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(c[j], c[23 - j]);
    }
    // The offsets next to the centre (+-1) carry 1/pi under a window near 1;
    // the ends (+-23) sin(23 pi / 2) / (23 pi) under the window's end value
    // 1/I0(8): both as the design's binary32 steps give them.
    const auto b = static_cast<float>(kaiser_i0(4.0));
    const float end = std::sin(0.5F * 3.1415927F * -23.0F) / (3.1415927F * -23.0F);
    EXPECT_EQ(c[0], end * 1.0F / b);
    EXPECT_NEAR(c[11], 1.0 / std::numbers::pi, 0.01);
    // The odd taps alternate in sign and with the implicit 0.5 sum to a DC
    // gain of 1.
    for (std::size_t j = 0; j + 1 < 12; ++j) {
        EXPECT_LT(c[j] * c[j + 1], 0.0F);
    }
    const double dc = std::accumulate(c.begin(), c.end(), 0.5);
    EXPECT_NEAR(dc, 1.0, 1e-4);
}

TEST(KaiserSinc, TheFinalDesignIsSymmetricWithAnExactCentre) {
    const auto fir = design_kaiser_fir();
    const auto taps = fir.taps();
    ASSERT_EQ(taps.size(), 79U);
    // The centre's window is I0(7) itself, which the normalisation cancels.
    EXPECT_EQ(taps[39], 0.435F);
    for (std::size_t k = 0; k < 39; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(taps[k], taps[78 - k]);
    }
    // At t = -39 and 39 the window is exactly 1 (u = 0): the taps are the
    // sinc part alone over b.
    const auto b = static_cast<float>(kaiser_i0(3.5)); // I0(7)
    const float t = 39.0F;
    const float sinc = std::sin(0.435F * 3.1415927F * t) / (3.1415927F * t);
    EXPECT_EQ(taps[78], sinc * 1.0F / b);
    const double dc = std::accumulate(taps.begin(), taps.end(), 0.0);
    EXPECT_NEAR(dc, 1.0, 0.01);
}

TEST(KaiserSinc, LongerFinalDesignsKeepTheCentreAndTheWindowsEnd) {
    const auto long_fir = design_kaiser_fir(128);
    const auto short_fir = design_kaiser_fir(79);
    ASSERT_EQ(long_fir.size(), 128U);
    // The first 79 taps are the 79-tap design; past 39 from the centre the
    // window stays at its end value instead of falling to 0.
    for (std::size_t n = 0; n < 79; ++n) {
        EXPECT_EQ(long_fir.taps()[n], short_fir.taps()[n]);
    }
    const auto b = static_cast<float>(kaiser_i0(3.5));
    for (const std::size_t n : {79U, 100U, 127U}) {
        SCOPED_TRACE(n);
        const float t = static_cast<float>(n) - 39.0F;
        const float sinc = std::sin(0.435F * 3.1415927F * t) / (3.1415927F * t);
        EXPECT_EQ(long_fir.taps()[n], sinc * 1.0F / b);
    }
    EXPECT_EQ(design_kaiser_fir(0).size(), 0U);
}

TEST(KaiserSinc, TheTableWithBI0Of7IsTheFinalDesign) {
    const auto b = static_cast<float>(kaiser_i0(3.5));
    const auto table = kaiser_sinc_taps(79, 39.0F, b);
    const auto fir = design_kaiser_fir();
    ASSERT_EQ(table.size(), fir.size());
    for (std::size_t k = 0; k < table.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(table[k], fir.taps()[k]);
    }
    // Another normalisation scales the taps; none at all is empty.
    EXPECT_EQ(kaiser_sinc_taps(79, 39.0F, 1.0F)[39], 0.435F * b);
    EXPECT_TRUE(kaiser_sinc_taps(0, 0.0F, 1.0F).empty());
}

} // namespace
} // namespace oversample_kaiser_sinc_test
