// Rendered samples in every device format.
#include <audio_io_core/device/callback/sample_conversion.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace audio_io_core::callback {
namespace {
namespace sample_conversion_test {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// One rendered sample and what it must become in each device format.
struct Row {
    float in;
    float f32;
    double f64;
    std::int8_t i8;
    std::int16_t i16;
    std::int32_t i32;
    std::int64_t i64;
    std::uint8_t u8;
    std::uint16_t u16;
    std::uint32_t u32;
    std::uint64_t u64;
};

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

// Signed full scale is 2 to the power of (bits - 1), and +1.0 just misses fitting: in 8 bits it
// would be 128 and is held at 127, while -1.0 reaches -128. Unsigned values are the signed ones
// moved up by half the range: -0.25 gives -32 and 128 - 32 = 0x60. Infinities become silence,
// unlike 1.5, which is limited to full scale.
const Row rows[] = {
    {1.5f, 1.0f, 1.0, 127, 32767, 2147483647, i64_max, 0xFF, 0xFFFF, 0xFFFFFFFFu, UINT64_MAX},
    {1.0f, 1.0f, 1.0, 127, 32767, 2147483647, i64_max, 0xFF, 0xFFFF, 0xFFFFFFFFu, UINT64_MAX},
    {-1.0f, -1.0f, -1.0, -128, -32768, INT32_MIN, i64_min, 0x00, 0x0000, 0u, 0u},
    {-7.0f, -1.0f, -1.0, -128, -32768, INT32_MIN, i64_min, 0x00, 0x0000, 0u, 0u},
    {0.0f, 0.0f, 0.0, 0, 0, 0, 0, 0x80, 0x8000, 0x80000000u, 0x8000000000000000u},
    {nan, 0.0f, 0.0, 0, 0, 0, 0, 0x80, 0x8000, 0x80000000u, 0x8000000000000000u},
    {inf, 0.0f, 0.0, 0, 0, 0, 0, 0x80, 0x8000, 0x80000000u, 0x8000000000000000u},
    {-inf, 0.0f, 0.0, 0, 0, 0, 0, 0x80, 0x8000, 0x80000000u, 0x8000000000000000u},
    // Truncated toward zero: 0.5 x 256 / 2 = 64.
    {0.5f, 0.5f, 0.5, 64, 16384, 1073741824, 4611686018427387904, 0xC0, 0xC000, 0xC0000000u,
     0xC000000000000000u},
    {-0.25f, -0.25f, -0.25, -32, -8192, -536870912, -2305843009213693952, 0x60, 0x6000, 0x60000000u,
     0x6000000000000000u},
    // 0.001 x 128 = 0.128 truncates to 0; x 32768 = 32.768 to 32.
    {0.001f, 0.001f, static_cast<double>(0.001f), 0, 32, 2147483, 9223372474941440, 0x80, 0x8020,
     0x8020C49Bu, 0x8020C49BC0000000u},
    {-0.001f, -0.001f, static_cast<double>(-0.001f), 0, -32, -2147483, -9223372474941440, 0x80,
     0x7FE0, 0x7FDF3B65u, 0x7FDF3B6440000000u},
};

TEST(SampleConversion, EveryFormatFromOneValue) {
    // The 64-bit results for 0.001 show the float's own rounding: the nearest float is slightly
    // above 0.001, hence 9223372474941440 rather than 9223372036854775.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        // Exact comparison also works for the NaN row, since the expected output there is 0.
        EXPECT_EQ(convert_sample<float>(row.in), row.f32);
        EXPECT_EQ(convert_sample<double>(row.in), row.f64);
        EXPECT_EQ(convert_sample<std::int8_t>(row.in), row.i8);
        EXPECT_EQ(convert_sample<std::int16_t>(row.in), row.i16);
        EXPECT_EQ(convert_sample<std::int32_t>(row.in), row.i32);
        EXPECT_EQ(convert_sample<std::int64_t>(row.in), row.i64);
        EXPECT_EQ(convert_sample<std::uint8_t>(row.in), row.u8);
        EXPECT_EQ(convert_sample<std::uint16_t>(row.in), row.u16);
        EXPECT_EQ(convert_sample<std::uint32_t>(row.in), row.u32);
        EXPECT_EQ(convert_sample<std::uint64_t>(row.in), row.u64);
    }
}

// Silence must equal what 0.0 converts to, or switching between rendered and silent buffers would
// make a step. In 8 unsigned bits that is 128, the middle of 0 to 255, while 0 would be the lowest
// level.
TEST(SampleConversion, SilenceSitsInTheMiddleOfUnsignedRanges) {
    EXPECT_EQ(sample_silence<std::uint8_t>(), 0x80);
    EXPECT_EQ(sample_silence<std::uint16_t>(), 0x8000);
    EXPECT_EQ(sample_silence<std::uint32_t>(), 0x80000000u);
    EXPECT_EQ(sample_silence<std::uint64_t>(), 0x8000000000000000u);
    EXPECT_EQ(sample_silence<std::int16_t>(), 0);
    EXPECT_EQ(sample_silence<float>(), 0.0f);
}

} // namespace sample_conversion_test
} // namespace
} // namespace audio_io_core::callback
