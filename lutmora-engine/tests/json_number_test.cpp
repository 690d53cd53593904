// Numbers read correctly rounded from decimals of any length, and written as
// the shortest text that reads back: the typed binary64 and binary32 codecs
// and the untyped value, each held to std::from_chars on the same text.
#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/json/value.hpp>

#include <base_core/testing/decimal_reference.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace json_number_test {

namespace json = lutmora_engine::json;
namespace json_value = lutmora_engine::json_value;
using base_core::testing::bits_of;
using base_core::testing::reference_reading;
using base_core::testing::shortest_round_trip_fault;

constexpr float inf32 = std::numeric_limits<float>::infinity();

// The exact decimal of 2^-n (every digit, no exponent): 5^n shifted n places.
std::string exact_power_of_two_below_one(int n) {
    std::vector<int> digits{1}; // 5^n, least significant digit first
    for (int i = 0; i < n; ++i) {
        int carry = 0;
        for (int& digit : digits) {
            const int product = digit * 5 + carry;
            digit = product % 10;
            carry = product / 10;
        }
        if (carry > 0) {
            digits.push_back(carry);
        }
    }
    std::string text = "0.";
    text.append(static_cast<std::size_t>(n) - digits.size(), '0');
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        text += static_cast<char>('0' + *digit);
    }
    return text;
}

// `text` with `zeros` zero digits after it and then a 1: a value a hair above
// it, told apart from it only by the last of many digits.
std::string then_one(std::string text, std::size_t zeros) {
    text.append(zeros, '0');
    return text + "1";
}

struct Case {
    std::string name;
    std::string text;
    // The nearest binary64, or nullopt for "number out of range".
    std::optional<double> binary64;
    // The nearest binary32, or nullopt when the number is refused outright.
    std::optional<float> binary32;
};

// The expected values were rounded by hand from the exact decimal (the hex
// literals); std::from_chars must agree wherever it gives a value.
std::vector<Case> cases() {
    const std::string binary64_half_subnormal = exact_power_of_two_below_one(1075);
    const std::string binary32_half_subnormal = exact_power_of_two_below_one(150);
    const double binary64_subnormal = std::numeric_limits<double>::denorm_min();
    const float binary32_subnormal = std::numeric_limits<float>::denorm_min();
    return {
        {"a short fraction", "0.72", 0x1.70a3d70a3d70ap-1, 0x1.70a3d8p-1F},
        {"negative zero", "-0.0", -0.0, -0.0F},
        {"negative integer zero", "-0", -0.0, -0.0F},
        {"zero under a huge exponent", "0e999999999999999999999", 0.0, 0.0F},
        {"beyond binary64", "1e400", std::nullopt, std::nullopt},
        {"below binary64's lowest", "-1e400", std::nullopt, std::nullopt},
        {"an integer of 800 digits", "1" + std::string(799, '0'), std::nullopt, std::nullopt},
        {"a mantissa of 800 digits", "0." + std::string(800, '3'), 0x1.5555555555555p-2,
         0x1.555556p-2F},
        {"far below the smallest subnormal", "1e-400", 0.0, 0.0F},
        {"far below, negative", "-1e-400", -0.0, -0.0F},
        {"below half the smallest binary64 subnormal", "1e-324", 0.0, 0.0F},
        {"the smallest binary64 subnormal", "4.9406564584124654e-324", binary64_subnormal, 0.0F},
        {"just above half of it", "2.4703282292062328e-324", binary64_subnormal, 0.0F},
        {"just below half of it", "2.4703282292062327e-324", 0.0, 0.0F},
        {"exactly half of it, to even", binary64_half_subnormal, 0.0, 0.0F},
        {"half of it and a 1 far after", then_one(binary64_half_subnormal, 40), binary64_subnormal,
         0.0F},
        {"negative half of it and a 1 far after", "-" + then_one(binary64_half_subnormal, 40),
         -binary64_subnormal, -0.0F},
        {"below half the smallest binary32 subnormal", "7.0064923e-46", 0x1.ffffffe57d2bcp-151,
         0.0F},
        {"above half of it", "7.0064924e-46", 0x1.000000300b57p-150, binary32_subnormal},
        {"exactly half the smallest binary32 subnormal, to even", binary32_half_subnormal, 0x1p-150,
         0.0F},
        {"that half and a 1 far after", then_one(binary32_half_subnormal, 800), 0x1p-150,
         binary32_subnormal},
        {"the smallest binary32 subnormal", "1.4012985e-45", 0x1.0000006d58181p-149,
         binary32_subnormal},
        {"tiny in binary32, not in binary64", "-1e-50", -0x1.dee7a4ad4b81fp-167, -0.0F},
        {"the largest binary32", "3.4028234663852886e38", 0x1.fffffep+127, 0x1.fffffep+127F},
        // Rounded to binary64 first this would be the exact halfway point
        // above the largest binary32, and from there to even: an infinity.
        {"just below the binary32 overflow boundary", "3.4028235677973366e38", 0x1.ffffffp+127,
         0x1.fffffep+127F},
        {"one below the boundary, as an integer", "340282356779733661637539395458142568447",
         0x1.ffffffp+127, 0x1.fffffep+127F},
        {"the boundary itself, to even", "340282356779733661637539395458142568448", 0x1.ffffffp+127,
         inf32},
        {"just beyond the boundary, negative", "-3.4028235677973367e38", -0x1.ffffffp+127, -inf32},
        {"the largest binary64", "1.7976931348623157e308", std::numeric_limits<double>::max(),
         inf32},
        {"just below the binary64 overflow boundary", "1.7976931348623158e308",
         std::numeric_limits<double>::max(), inf32},
        {"just beyond it", "1.7976931348623159e308", std::nullopt, std::nullopt},
        {"2^53 + 1, to even", "9007199254740993", 0x1p+53, 0x1p+53F},
        {"2^53 + 1 with 800 zeros", "9007199254740993." + std::string(800, '0'), 0x1p+53, 0x1p+53F},
        {"2^53 + 1 with 800 zeros and a 1", then_one("9007199254740993.", 800),
         0x1.0000000000001p+53, 0x1p+53F},
        {"1 + 2^-24: a binary32 halfway point, to even", "1.00000005960464477539062500",
         0x1.000001p+0, 1.0F},
        {"the halfway point and a 1 far after", then_one("1.000000059604644775390625", 800),
         0x1.000001p+0, 0x1.000002p+0F},
        // An integer within 64 bits whose binary64 rounding is a binary32
        // halfway point: the binary32 field must round the digits themselves.
        {"2^60 + 2^36 + 1", "1152921573326323713", 0x1.000001p+60, 0x1.000002p+60F},
        {"2^24 + 1, to even", "16777217", 0x1.000001p+24, 0x1p+24F},
        {"2^64, just beyond 64 bits", "18446744073709551616", 0x1p+64, 0x1p+64F},
    };
}

template <class Float>
void expect_reference_agrees(const std::string& text, Float expected) {
    const auto reference = reference_reading<Float>(text);
    if (reference) {
        EXPECT_EQ(bits_of(*reference), bits_of(expected)) << "std::from_chars reads another value";
    } else {
        EXPECT_TRUE(expected == 0 || std::isinf(expected))
            << "std::from_chars finds it out of range, which is only a zero or an infinity";
    }
}

// The value's own text is the shortest, and reads back with the same bits.
template <class C>
void expect_round_trip(typename C::Value value) {
    const std::string written = json::to_text<C>(value, json::Layout::Compact);
    SCOPED_TRACE("written " + written);
    EXPECT_EQ(shortest_round_trip_fault(written, value), "");
    const auto reread = json::from_slice<C>(written);
    ASSERT_TRUE(reread.has_value()) << reread.error().message();
    EXPECT_EQ(bits_of(*reread), bits_of(value));
}

std::string out_of_range_at_end(const std::string& text) {
    return "number out of range at line 1 column " + std::to_string(text.size());
}

TEST(JsonNumbers, Binary64ReadsTheNearestValueAndWritesItsShortestText) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto read = json::from_slice<json::F64>(c.text);
        if (!c.binary64) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().message(), out_of_range_at_end(c.text));
            EXPECT_FALSE(reference_reading<double>(c.text).has_value());
            continue;
        }
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(bits_of(*read), bits_of(*c.binary64));
        expect_reference_agrees(c.text, *c.binary64);
        expect_round_trip<json::F64>(*read);
    }
}

TEST(JsonNumbers, Binary32ReadsTheNearestValueRoundedOnceAndWritesItsShortestText) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto read = json::from_slice<json::F32>(c.text);
        if (!c.binary32) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().message(), out_of_range_at_end(c.text));
            continue;
        }
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(bits_of(*read), bits_of(*c.binary32));
        expect_reference_agrees(c.text, *c.binary32);
        if (std::isinf(*read)) {
            // What the records' validation refuses; a writer can only say null.
            EXPECT_EQ(json::to_text<json::F32>(*read, json::Layout::Compact), "null");
            continue;
        }
        expect_round_trip<json::F32>(*read);
    }
}

TEST(JsonNumbers, UntypedValuesHoldTheNearestBinary64AndReadBackFromTheirText) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto read = json_value::from_slice(c.text);
        if (!c.binary64) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().message(), out_of_range_at_end(c.text));
            continue;
        }
        ASSERT_TRUE(read.has_value()) << read.error().message();
        const json_value::Number* number = read->as_number();
        ASSERT_NE(number, nullptr);
        if (number->kind() == json_value::Number::Kind::Float) {
            EXPECT_EQ(bits_of(number->as_f64()), bits_of(*c.binary64));
        } else {
            // An integer (of 64 bits) has no negative zero.
            EXPECT_EQ(number->as_f64(), *c.binary64);
        }
        const std::string written = json_value::to_text(*read, json::Layout::Compact);
        SCOPED_TRACE("written " + written);
        const auto reread = json_value::from_slice(written);
        ASSERT_TRUE(reread.has_value()) << reread.error().message();
        EXPECT_EQ(*reread, *read);
        EXPECT_EQ(bits_of(reread->as_number()->as_f64()), bits_of(number->as_f64()));
        if (number->kind() == json_value::Number::Kind::Float) {
            EXPECT_EQ(shortest_round_trip_fault(written, number->as_f64()), "");
        }
    }
}

// A binary32 value widened into an untyped value is written as its exact
// binary64 digits, which a binary32 field reads back as the same value.
TEST(JsonNumbers, Binary32ValuesPassThroughTheUntypedFormUnchanged) {
    for (const Case& c : cases()) {
        if (!c.binary32 || std::isinf(*c.binary32)) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const std::string through_value =
            json_value::to_text(json::to_value<json::F32>(*c.binary32), json::Layout::Compact);
        SCOPED_TRACE("written " + through_value);
        const auto reread = json::from_slice<json::F32>(through_value);
        ASSERT_TRUE(reread.has_value()) << reread.error().message();
        EXPECT_EQ(bits_of(*reread), bits_of(*c.binary32));
    }
}

} // namespace json_number_test
} // namespace
