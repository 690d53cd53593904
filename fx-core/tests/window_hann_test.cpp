// The periodic Hann window.
#include <fx_core/window/hann.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace window_hann_test {
namespace {

// Checks that the window divides its cycle by the length itself, so four points peak at index 2
// and end on 0.5, not zero.
TEST(HannWindow, FourPointsAreZeroHalfOneHalf) {
    EXPECT_EQ(fx_core::window::hann(4), (std::vector<float>{0.0F, 0.5F, 1.0F, 0.5F}));
    EXPECT_TRUE(fx_core::window::hann(0).empty());
    EXPECT_EQ(fx_core::window::hann(1), (std::vector<float>{0.0F}));
}

TEST(HannWindow, ThePeriodicFormPeaksAtTheMiddleAndMirrorsAboutIt) {
    const auto w = fx_core::window::hann(1024);
    ASSERT_EQ(w.size(), 1024U);
    EXPECT_EQ(w[0], 0.0F);
    EXPECT_EQ(w[512], 1.0F);
    // Starts at 1 because index 0 has no mirror partner: w[w.size()] lies past the end.
    for (std::size_t i = 1; i < w.size(); ++i) {
        EXPECT_NEAR(w[i], w[w.size() - i], 1e-7F);
        // Frames overlapped by half sum to one.
        if (i < 512) {
            EXPECT_NEAR(w[i] + w[i + 512], 1.0F, 1e-6F);
        }
    }
}

} // namespace
} // namespace window_hann_test
