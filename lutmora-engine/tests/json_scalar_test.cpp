// Scalar, optional and array codecs: what each accepts and how each refuses.
#include "json_failure.hpp"

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/document.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {
namespace json_scalar_test {

namespace json = lutmora_engine::json;

using test_support::failure_text;

// One refused input and the whole message it must give. The message is matched exactly, so a
// change of wording, line or column in the reader shows up here.
struct FailureCase {
    std::string input;
    std::string text;
};

// C stands in no parameter, so callers must name the codec. Reading each input with that codec
// gives one string, which is compared with the expected text.
template <json::Codec C>
void expect_failures(std::initializer_list<FailureCase> cases) {
    for (const FailureCase& c : cases) {
        // All rows share the one check below, so the trace is what tells which input failed.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text<C>(c.input), c.text);
    }
}

TEST(JsonIntegers, ReadEveryValueOfTheirWidthAndSign) {
    EXPECT_EQ(json::from_slice<json::U8>("0"), 0);
    EXPECT_EQ(json::from_slice<json::U8>("255"), 255);
    // A minus sign alone does not make a number unfit for an unsigned codec: -0 is zero and reads
    // as 0, while -1 is refused in the next test.
    EXPECT_EQ(json::from_slice<json::U8>("-0"), 0);
    EXPECT_EQ(json::from_slice<json::U16>("65535"), 65535);
    // White space on both sides of a lone scalar is skipped, not counted as trailing characters.
    EXPECT_EQ(json::from_slice<json::U32>(" 4294967295 "), 4294967295U);
    EXPECT_EQ(json::from_slice<json::U64>("18446744073709551615"),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(json::from_slice<json::Usize>("7"), std::size_t{7});
    EXPECT_EQ(json::from_slice<json::I8>("-128"), -128);
    EXPECT_EQ(json::from_slice<json::I8>("127"), 127);
    // The lowest i64 has a magnitude one above the highest, so a reader that parsed the digits as
    // a positive i64 and then negated them would fail on this row.
    EXPECT_EQ(json::from_slice<json::I64>("-9223372036854775808"),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(json::from_slice<json::I64>("9223372036854775807"),
              std::numeric_limits<std::int64_t>::max());
}

TEST(JsonIntegers, RefuseOtherKindsFractionsAndValuesOutOfRange) {
    // An integer outside the range is an invalid value; any other kind is an invalid type. The
    // spelling decides the kind: 1.0 and 1e2 are floating point although both are whole and would
    // fit. Scalars are reported at their last character, so 256 fails at column 3, but arrays and
    // objects at their opening bracket, column 1. Empty input has no character to point at and
    // gives column 0.
    expect_failures<json::U8>({
        {"256", "invalid value: integer `256`, expected u8 at line 1 column 3"},
        {"-1", "invalid value: integer `-1`, expected u8 at line 1 column 2"},
        {"1.0", "invalid type: floating point `1.0`, expected u8 at line 1 column 3"},
        {"1e2", "invalid type: floating point `100.0`, expected u8 at line 1 column 3"},
        {"0.5", "invalid type: floating point `0.5`, expected u8 at line 1 column 3"},
        {R"("3")", "invalid type: string \"3\", expected u8 at line 1 column 3"},
        {"null", "invalid type: unit value, expected u8 at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected u8 at line 1 column 4"},
        {"[1]", "invalid type: sequence, expected u8 at line 1 column 1"},
        {"{}", "invalid type: map, expected u8 at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
    });
    expect_failures<json::U16>({
        {"65536", "invalid value: integer `65536`, expected u16 at line 1 column 5"},
    });
    expect_failures<json::U32>({
        {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
    });
    // This is 2^64, one above the highest u64. The message must repeat all twenty digits, so the
    // number may not pass through a rounded double on its way to the text.
    expect_failures<json::U64>({
        {"18446744073709551616",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
    });
    expect_failures<json::Usize>({
        {"-3", "invalid value: integer `-3`, expected usize at line 1 column 2"},
    });
    expect_failures<json::I8>({
        {"-129", "invalid value: integer `-129`, expected i8 at line 1 column 4"},
        {"128", "invalid value: integer `128`, expected i8 at line 1 column 3"},
    });
    // Both rows lie one step outside the range. The columns differ because the minus sign counts
    // as a character: 20 against 19.
    expect_failures<json::I64>({
        {"-9223372036854775809",
         "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20"},
        {"9223372036854775808",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
    });
}

TEST(JsonBooleansAndTexts, ReadTheirOwnKindOnly) {
    EXPECT_EQ(json::from_slice<json::Bool>("true"), true);
    EXPECT_EQ(json::from_slice<json::Bool>("false"), false);
    EXPECT_EQ(json::from_slice<json::Text>(R"("E Standard")"), "E Standard");
    // The escape is decoded while reading, so the text holds the two UTF-8 bytes of the letter and
    // not the six characters of the escape.
    EXPECT_EQ(json::from_slice<json::Text>(R"("caf\u00e9")"), "caf\xC3\xA9");
    // Nothing is converted between kinds: the number 1 is not true, and the quoted word is a
    // string.
    expect_failures<json::Bool>({
        {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
        {R"("true")", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
    });
    expect_failures<json::Text>({
        {"1", "invalid type: integer `1`, expected a string at line 1 column 1"},
        {"null", "invalid type: unit value, expected a string at line 1 column 4"},
        {"-2.5", "invalid type: floating point `-2.5`, expected a string at line 1 column 4"},
    });
}

// Each input goes through both codecs, so the binary32 result is checked against its own rounding
// and not against a narrowed binary64.
TEST(JsonFloats, RoundOnceToTheirPrecision) {
    struct Case {
        std::string input;
        float binary32;
        double binary64;
    };
    // Leaving the binary32 range is not an error: 1e39 exceeds the largest float, about 3.4e38,
    // and reads as infinity, while 1e-50 is too small and reads as zero. 1e-400 is too small for
    // both widths.
    const Case cases[] = {
        {"0.72", 0.72F, 0.72},
        {"110", 110.0F, 110.0},
        {"-36.0", -36.0F, -36.0},
        {"1e-3", 0.001F, 0.001},
        // Halfway between two binary32 neighbours after rounding to binary64
        // first; a direct rounding gives the upper neighbour.
        {"1.00000005960464477550", 1.0000001F, 1.0000000596046448},
        {"1e39", std::numeric_limits<float>::infinity(), 1e39},
        {"-1e39", -std::numeric_limits<float>::infinity(), -1e39},
        {"1e-50", 0.0F, 1e-50},
        {"1e-400", 0.0F, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The comparison is exact on purpose. A tolerance would hide the one-step difference that
        // the halfway row exists to catch.
        EXPECT_EQ(json::from_slice<json::F32>(c.input), c.binary32);
        EXPECT_EQ(json::from_slice<json::F64>(c.input), c.binary64);
    }
    // The range check belongs to binary64 even here: 1e400 is refused, though 1e39 above becomes
    // infinity in the same codec.
    expect_failures<json::F32>({
        {R"("1")", "invalid type: string \"1\", expected f32 at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
    });
    expect_failures<json::F64>({
        {"null", "invalid type: unit value, expected f64 at line 1 column 4"},
    });
}

TEST(JsonOptional, TakesNullAsNoneAndAnythingElseAsTheInnerKind) {
    using OptionalU8 = json::Optional<json::U8>;
    // There are two levels to test: the outer result says whether reading worked, the inner
    // optional whether a number was there. A null must pass the first and leave the second empty.
    const auto none = json::from_slice<OptionalU8>("null");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    const auto five = json::from_slice<OptionalU8>(" 5 ");
    ASSERT_TRUE(five);
    EXPECT_EQ(*five, 5);
    // The messages come from the inner codec, so they name u8 and say nothing of an optional. A
    // leading n commits the reader to null, which is why nil fails at its second letter.
    expect_failures<OptionalU8>({
        {R"("x")", "invalid type: string \"x\", expected u8 at line 1 column 3"},
        {"nil", "expected ident at line 1 column 2"},
    });
    EXPECT_EQ(json::to_text<OptionalU8>(std::nullopt, json::Layout::Compact), "null");
    EXPECT_EQ(json::to_text<OptionalU8>(std::uint8_t{9}, json::Layout::Compact), "9");
}

TEST(JsonFixedArray, HoldsExactlyItsLength) {
    using Six = json::FixedArray<json::U8, 6>;
    // The extra parentheses keep the commas of the braced list from splitting it into several
    // macro arguments.
    EXPECT_EQ(json::from_slice<Six>("[40, 45, 50, 55, 59, 64]"),
              (std::array<std::uint8_t, 6>{40, 45, 50, 55, 59, 64}));
    // A short array is noticed at its closing bracket, column 11 for five elements. A long one is
    // refused where the seventh element starts, column 14, as trailing characters and not as a
    // wrong length. A bad element keeps the message of its own codec: 256 starts at column 12 and
    // is reported at its end, 14.
    expect_failures<Six>({
        {"[1,2,3,4,5]", "invalid length 5, expected an array of length 6 at line 1 column 11"},
        {"[]", "invalid length 0, expected an array of length 6 at line 1 column 2"},
        {"[1,2,3,4,5,6,7]", "trailing characters at line 1 column 14"},
        {"[1,2,3,4,5,6,]", "trailing comma at line 1 column 14"},
        {"[1,2,3,4,5,6", "EOF while parsing a list at line 1 column 12"},
        {"{}", "invalid type: map, expected an array of length 6 at line 1 column 1"},
        {"null", "invalid type: unit value, expected an array of length 6 at line 1 column 4"},
        {"[1,2,3,4,5,256]", "invalid value: integer `256`, expected u8 at line 1 column 14"},
    });
}

TEST(JsonList, HoldsAnyLength) {
    using Bytes = json::List<json::U8>;
    // An empty array is a valid list, whereas the fixed array above refuses it as length 0.
    EXPECT_EQ(json::from_slice<Bytes>("[]"), std::vector<std::uint8_t>{});
    EXPECT_EQ(json::from_slice<Bytes>("[3, 1, 2]"), (std::vector<std::uint8_t>{3, 1, 2}));
    // Comma and bracket mistakes give the same kind of message as for the fixed array; only the
    // text for a wrong kind differs, naming a sequence without a length.
    expect_failures<Bytes>({
        {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
    });
}

} // namespace json_scalar_test
} // namespace
