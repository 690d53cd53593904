// The ladder's slope blend between neighbouring taps.
#include <filter_core/ladder/response.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace filter_core::ladder {
namespace {
namespace ladder_response_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Results are compared exactly in both precisions, so every expected value has to be representable
// in binary32 as well as in binary64.
struct SlopeCase {
    const char* name;
    SlopeMode mode;
    double slope;
    double expected;
};

// Low-pass taps 1, 2, 4, 8; high-pass taps -1, -3, -5, -7.
constexpr SlopeCase slope_cases[] = {
    {"6 dB tap", SlopeMode::LowPass, 6.0, 1.0},
    {"12 dB tap", SlopeMode::LowPass, 12.0, 2.0},
    {"18 dB tap", SlopeMode::LowPass, 18.0, 4.0},
    {"24 dB tap", SlopeMode::LowPass, 24.0, 8.0},
    {"9 dB is the midpoint of 6 and 12", SlopeMode::LowPass, 9.0, 1.5},
    {"15 dB is the midpoint of 12 and 18", SlopeMode::LowPass, 15.0, 3.0},
    {"22.5 dB is three quarters from 18 to 24", SlopeMode::LowPass, 22.5, 7.0},
    {"NaN is 24 dB", SlopeMode::LowPass, nan, 8.0},
    {"minus infinity is 24 dB", SlopeMode::LowPass, -inf, 8.0},
    {"100 is clamped to 24 dB", SlopeMode::LowPass, 100.0, 8.0},
    {"0 is clamped to 6 dB", SlopeMode::LowPass, 0.0, 1.0},
    {"high-pass 6 dB", SlopeMode::HighPass, 6.0, -1.0},
    {"high-pass 9 dB", SlopeMode::HighPass, 9.0, -2.0},
    {"high-pass 24 dB", SlopeMode::HighPass, 24.0, -7.0},
    {"unknown mode reads the low-pass row", static_cast<SlopeMode>(5), 12.0, 2.0},
};

TEST(SlopeResponse, BlendsNeighbouringTaps) {
    LadderOutputs wide;
    wide.low_pass = {1.0, 2.0, 4.0, 8.0};
    wide.high_pass = {-1.0, -3.0, -5.0, -7.0};
    // These values lie far outside every expected result, so a blend that read the band-pass row
    // by mistake would fail visibly.
    wide.band_pass = {100.0, 200.0};
    LadderOutputs32 narrow;
    narrow.low_pass = {1.0f, 2.0f, 4.0f, 8.0f};
    narrow.high_pass = {-1.0f, -3.0f, -5.0f, -7.0f};
    narrow.band_pass = {100.0f, 200.0f};
    for (const SlopeCase& c : slope_cases) {
        SCOPED_TRACE(c.name);
        // The expected blend is linear in dB: 22.5 dB gives a weight of (22.5 - 18) / 6 = 0.75,
        // hence 4 + 0.75 * (8 - 4) = 7. The weights in the table are all multiples of a quarter,
        // so plain equality suffices.
        EXPECT_EQ(slope_response(wide, c.mode, c.slope), c.expected);
        // NaN and infinity survive the narrowing and the finite slopes are exact in binary32, so
        // one table serves both functions.
        const auto slope = static_cast<float>(c.slope);
        EXPECT_EQ(slope_response_f32(narrow, c.mode, slope), static_cast<float>(c.expected));
    }
}

} // namespace ladder_response_test
} // namespace
} // namespace filter_core::ladder
