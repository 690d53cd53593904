// Numbers in acceptance sentences and evidence receipts: shortest plain decimal, never exponents.
#include "infra/decimal_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {
namespace infra_decimal_text_test {

using lutmora_engine::plain_decimal;

TEST(PlainDecimal, ShortestTextThatReadsBackWithoutExponent) {
    struct Case {
        std::string text;
        std::string expected;
    };
    constexpr float inf32 = std::numeric_limits<float>::infinity();
    // The argument's type decides how many digits are needed. 0.98f needs only those that tell it
    // from other floats, while 0.8f widened to double needs 0.800000011920929 to read back as the
    // same double. Dropping an f suffix or the cast would therefore test something else.
    const Case cases[] = {
        {plain_decimal(0.0f), "0"},
        {plain_decimal(0.98f), "0.98"},
        {plain_decimal(0.01f), "0.01"},
        {plain_decimal(3.0f), "3"},
        {plain_decimal(1e-7f), "0.0000001"},
        {plain_decimal(1e20f), "100000000000000000000"},
        {plain_decimal(-0.25f), "-0.25"},
        {plain_decimal(-0.0f), "-0"},
        {plain_decimal(123.456), "123.456"},
        {plain_decimal(1e16), "10000000000000000"},
        {plain_decimal(static_cast<double>(0.8f)), "0.800000011920929"},
        {plain_decimal(0.0005), "0.0005"},
        {plain_decimal(1.5e-9), "0.0000000015"},
        {plain_decimal(std::numeric_limits<float>::quiet_NaN()), "NaN"},
        {plain_decimal(inf32), "inf"},
        {plain_decimal(-std::numeric_limits<double>::infinity()), "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
    // The extremes fit the buffer.
    EXPECT_EQ(plain_decimal(std::numeric_limits<double>::max()).size(), 309U);
    // The smallest subnormal is about 4.94e-324, and the single digit 5 is enough to read it back.
    // It stands at decimal place 324, after 323 zeros, which makes 326 characters, more than the
    // 309 of the largest double.
    EXPECT_EQ(plain_decimal(std::numeric_limits<double>::denorm_min()),
              "0." + std::string(323, '0') + "5");
}

} // namespace infra_decimal_text_test
} // namespace
