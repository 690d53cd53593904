// The fewest digits that read back, and the notations they are written in.
#include <base_core/shortest_decimal.hpp>

#include <base_core/testing/decimal_reference.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>

namespace {
namespace shortest_decimal_test {

using base_core::DecimalNotation;
using base_core::plain_decimal;
using base_core::ShortestDecimal;
using base_core::testing::shortest_round_trip_fault;

using Number = std::variant<float, double>;

// Checks the shortest decimal digits of floats and doubles and the ways they are written out.
// Values travel in a variant, so one table can mix both widths, and decimal_of visits it so that
// each value is converted at its own width. Results are compared with literal expectations, and
// most are also passed to shortest_round_trip_fault, which returns an empty text when it finds
// nothing wrong. The last test checks that reference itself with texts it must accept or reject.
ShortestDecimal decimal_of(Number number) {
    return std::visit([](auto value) { return ShortestDecimal::of(value); }, number);
}

// The digits and exponent in exponent form, which every notation agrees on.
std::string scientific(const ShortestDecimal& decimal) {
    std::string text;
    // With the lowest plain exponent above the highest, no exponent falls in the plain range, so
    // even 120 takes the exponent form.
    decimal.append_to(text, DecimalNotation{.lowest_plain = 1, .highest_plain = 0});
    return text;
}

TEST(ShortestDecimal, DigitsAreTheFewestThatReadBackAtTheValuesOwnWidth) {
    struct Case {
        const char* name;
        Number value;
        std::string_view digits;
        // The power of ten of the first digit: 0.72 has digits 72 and exponent -1, and 120 has
        // digits 12 and exponent 2, its trailing zero dropped.
        int exponent;
        bool negative;
    };
    // Zero keeps one digit and exponent 0, and its sign is reported apart. The same 0.1F gives one
    // digit as a float but seventeen once widened, because a double has much closer neighbours to
    // be told apart from.
    const Case cases[] = {
        {"zero", 0.0, "0", 0, false},
        {"negative zero", -0.0, "0", 0, true},
        {"negative binary32 zero", -0.0F, "0", 0, true},
        {"0.72 in binary32", 0.72F, "72", -1, false},
        {"0.72 in binary64", 0.72, "72", -1, false},
        // Never the digits of the binary64 widening.
        {"0.1 in binary32", 0.1F, "1", -1, false},
        {"0.1 in binary32 widened", static_cast<double>(0.1F), "10000000149011612", -1, false},
        {"the smallest binary64 subnormal", std::numeric_limits<double>::denorm_min(), "5", -324,
         false},
        {"the smallest binary32 subnormal", std::numeric_limits<float>::denorm_min(), "1", -45,
         false},
        {"the largest binary64", std::numeric_limits<double>::max(), "17976931348623157", 308,
         false},
        {"the largest binary32", std::numeric_limits<float>::max(), "34028235", 38, false},
        {"the lowest binary32", std::numeric_limits<float>::lowest(), "34028235", 38, true},
        {"2^53 + 2", 9007199254740994.0, "9007199254740994", 15, false},
        {"1e23, which binary64 holds inexactly", 1e23, "1", 23, false},
        {"the smallest binary64 normal", std::numeric_limits<double>::min(), "22250738585072014",
         -308, false},
        {"an integral value", 120.0, "12", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShortestDecimal decimal = decimal_of(c.value);
        EXPECT_EQ(decimal.digits(), c.digits);
        EXPECT_EQ(decimal.exponent(), c.exponent);
        EXPECT_EQ(decimal.negative(), c.negative);
        // The check needs the value in its original type, since reading back as a double would
        // demand more digits of a float.
        std::visit(
            [&](auto value) {
                EXPECT_EQ(shortest_round_trip_fault(scientific(decimal), value), "");
            },
            c.value);
    }
}

TEST(ShortestDecimal, NotationsChooseWhereTheExponentFormBegins) {
    // Exponents from -5 to 15 are written plainly, both ends included: 1e-5 becomes 0.00001 and
    // 1e-6 stays 1e-6, while 1e15 is written in full and 1e16 is not. point_zero adds ".0" to
    // plain integral values, not to exponent forms.
    constexpr DecimalNotation document{
        .lowest_plain = -5, .highest_plain = 15, .plus_sign = false, .point_zero = true};
    // The plus sign appears before positive exponents alone, as in 1e+13; 2.5e-7 is unaffected.
    constexpr DecimalNotation signed_exponent{
        .lowest_plain = -6, .highest_plain = 12, .plus_sign = true, .point_zero = true};
    // The defaults write 1e16 in full and add no ".0", so negative zero is "-0".
    constexpr DecimalNotation plain{};
    struct Case {
        Number value;
        DecimalNotation notation;
        std::string_view written;
    };
    const Case cases[] = {
        {120.0, document, "120.0"},
        {0.35, document, "0.35"},
        {1.5, document, "1.5"},
        {0.00025, document, "0.00025"},
        {1e-5, document, "0.00001"},
        {1e-6, document, "1e-6"},
        {1.5e-7, document, "1.5e-7"},
        {1e15, document, "1000000000000000.0"},
        {1e16, document, "1e16"},
        {-0.0, document, "-0.0"},
        {0.0, document, "0.0"},
        {-1.25e-300, document, "-1.25e-300"},
        {1e13F, signed_exponent, "1e+13"},
        {1e12F, signed_exponent, "1000000000000.0"},
        {1e-6F, signed_exponent, "0.000001"},
        {2.5e-7F, signed_exponent, "2.5e-7"},
        {std::numeric_limits<double>::max(), signed_exponent, "1.7976931348623157e+308"},
        {1e16, plain, "10000000000000000"},
        {-0.0, plain, "-0"},
        {123.456, plain, "123.456"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written));
        // The bracket is already in the output, so a version that overwrites instead of appending
        // fails the comparison.
        std::string out = "[";
        decimal_of(c.value).append_to(out, c.notation);
        EXPECT_EQ(out, "[" + std::string(c.written)) << "appends to what is there";
        std::visit([&](auto value) { EXPECT_EQ(shortest_round_trip_fault(c.written, value), ""); },
                   c.value);
    }
}

TEST(PlainDecimal, ShortestTextThatReadsBackWithoutExponent) {
    struct Case {
        // The table stores finished texts, so plain_decimal runs on floats and doubles while the
        // table is built and the loop needs no variant.
        std::string text;
        std::string expected;
    };
    constexpr float inf32 = std::numeric_limits<float>::infinity();
    // 0.8f widened to double shows the digits of the float's real value. NaN and the infinities
    // have no digits and come out as words. The smallest double is 5e-324, which takes 323 zeros
    // after the point before its 5.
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
        {plain_decimal(std::numeric_limits<double>::denorm_min()),
         "0." + std::string(323, '0') + "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
    // The largest double is about 1.8e308, so its plain form has 309 digits: 17 significant ones
    // followed by 292 zeros.
    const std::string largest = plain_decimal(std::numeric_limits<double>::max());
    EXPECT_EQ(largest.size(), 309U);
    EXPECT_EQ(shortest_round_trip_fault(largest, std::numeric_limits<double>::max()), "");
}

// The reference check itself: it must see a text that is one digit too long
// or that reads back as a neighbour, or it proves nothing.
TEST(DecimalReference, ShortnessCheckFindsLongerTextsAndWrongValues) {
    // shortest states whether the text should pass, not why it fails; an over-long text and a
    // wrong value both count as false.
    struct Case {
        std::string_view text;
        double value;
        bool shortest;
    };
    // 0.72000000000000003 reads back as 0.72 but has more digits than needed, whereas
    // 0.7200000000000002 reads back as a different double. The two negative rows for 0.72
    // therefore cover separate faults.
    const Case cases[] = {
        {"0.72", 0.72, true},
        {"0.720", 0.72, true}, // trailing zeros are not significant
        {"0.72000000000000003", 0.72, false},
        {"0.7200000000000002", 0.72, false}, // another value
        {"5e-324", std::numeric_limits<double>::denorm_min(), true},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min(), false},
        {"9007199254740994.0", 9007199254740994.0, true},
        {"-0.0", -0.0, true},
        {"0.0", -0.0, false}, // the sign of zero is part of the bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // An empty fault means the text passed. When the expectation fails, the fault itself is
        // printed.
        EXPECT_EQ(shortest_round_trip_fault(c.text, c.value).empty(), c.shortest)
            << shortest_round_trip_fault(c.text, c.value);
    }
}

} // namespace shortest_decimal_test
} // namespace
