// The text writer: layouts, string escapes and number texts.
#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/json/writer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {
namespace json_writer_test {

namespace json = lutmora_engine::json;

// Sends one fixed series of events to whatever sink it is given, so both layout tests describe the
// same value and may differ only in white space. Each value in an object follows its key, and
// begins and ends are paired. Empty containers and containers inside an array are included because
// they are the awkward cases for commas and line breaks.
void write_nested(json::Sink& sink) {
    sink.begin_object();
    sink.key("name");
    sink.string("E Standard");
    sink.key("empty_list");
    sink.begin_array();
    sink.end_array();
    sink.key("empty_map");
    sink.begin_object();
    sink.end_object();
    sink.key("list");
    sink.begin_array();
    sink.unsigned_integer(1);
    sink.begin_array();
    sink.boolean(true);
    sink.null();
    sink.end_array();
    sink.begin_object();
    sink.key("x");
    sink.signed_integer(-2);
    sink.end_object();
    sink.end_array();
    sink.end_object();
}

TEST(JsonWriter, LaysOutPrettyTextWithTwoSpacesPerLevel) {
    std::string out;
    json::TextWriter writer(out, json::Layout::Pretty);
    write_nested(writer);
    // Checked after the outermost object has been closed, when the text forms one whole value.
    EXPECT_TRUE(writer.complete());
    EXPECT_EQ(out, R"({
  "name": "E Standard",
  "empty_list": [],
  "empty_map": {},
  "list": [
    1,
    [
      true,
      null
    ],
    {
      "x": -2
    }
  ]
})");
}

TEST(JsonWriter, LaysOutCompactTextWithoutAnyWhiteSpace) {
    // The writer appends to the string it was given and does not clear it, so the prefix must
    // still be there.
    std::string out = "prefix:";
    json::TextWriter writer(out, json::Layout::Compact);
    write_nested(writer);
    EXPECT_EQ(out, R"(prefix:{"name":"E Standard","empty_list":[],"empty_map":{},)"
                   R"("list":[1,[true,null],{"x":-2}]})");
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharactersOnly) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\0\x01\x1F", 3), R"("\u0000\u0001\u001f")"},
        {"\x7F", "\"\x7F\""},
        {"/", R"("/")"},
        {"C\xE2\x99\xAF \xE4\xBD\xA0", "\"C\xE2\x99\xAF \xE4\xBD\xA0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::to_text<json::Text>(c.text, json::Layout::Compact), c.written);
        // Reading the written form back must give the original, so writer and reader agree on each
        // escape.
        EXPECT_EQ(json::from_slice<json::Text>(c.written), c.text);
    }
}

TEST(JsonWriter, WritesBinary64AsItsShortestRoundTripText) {
    struct Case {
        double value;
        std::string text;
    };
    // Whole numbers get ".0", so that they read back as floating point and not as integers. Plain
    // digits are used up to 1e15 and down to 1e-5; 1e16 and 1e-6 already take an exponent. A
    // widened 0.72F needs many digits because they must identify the binary64 value.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {110.0, "110.0"},
        {123.456, "123.456"},
        {static_cast<double>(0.72F), "0.7200000286102295"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e300, "1.5e300"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {-36.0, "-36.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string written = json::to_text<json::F64>(c.value, json::Layout::Compact);
        EXPECT_EQ(written, c.text);
        const auto reread = json::from_slice<json::F64>(written);
        ASSERT_TRUE(reread);
        // Negative zero equals zero, so the comparison below would miss a lost sign.
        EXPECT_EQ(std::signbit(*reread), std::signbit(c.value));
        EXPECT_EQ(*reread, c.value);
    }
}

TEST(JsonWriter, WritesBinary32AsItsShortestBinary32Text) {
    struct Case {
        float value;
        std::string text;
    };
    // The digits need only single out the right binary32 value, so 0.72 is enough here where
    // binary64 needs 0.7200000286102295. The change to an exponent also comes earlier than for
    // binary64: 1e12 is written out, 1e13 is not.
    const Case cases[] = {
        {0.72F, "0.72"},
        {0.3F, "0.3"},
        {4.5F, "4.5"},
        {0.18F, "0.18"},
        {110.0F, "110.0"},
        {-36.0F, "-36.0"},
        {0.02F, "0.02"},
        {0.4F, "0.4"},
        {16777216.0F, "16777216.0"},
        {1e12F, "1000000000000.0"},
        {1e13F, "1e13"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string written = json::to_text<json::F32>(c.value, json::Layout::Compact);
        EXPECT_EQ(written, c.text);
        EXPECT_EQ(json::from_slice<json::F32>(written), c.value);
    }
}

// JSON has no text for infinity or NaN. Such values do not survive a round trip, because the F64
// codec refuses to read null.
TEST(JsonWriter, WritesNumbersThatAreNotFiniteAsNull) {
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(json::to_text<json::F64>(infinity, json::Layout::Compact), "null");
    EXPECT_EQ(json::to_text<json::F64>(-infinity, json::Layout::Compact), "null");
    EXPECT_EQ(json::to_text<json::F64>(std::nan(""), json::Layout::Compact), "null");
    EXPECT_EQ(
        json::to_text<json::F32>(std::numeric_limits<float>::infinity(), json::Layout::Compact),
        "null");
}

TEST(JsonWriter, WritesIntegersInDecimal) {
    // Both limits lie beyond 2^53, so a writer that went through a double would lose their last
    // digits.
    EXPECT_EQ(
        json::to_text<json::U64>(std::numeric_limits<std::uint64_t>::max(), json::Layout::Compact),
        "18446744073709551615");
    EXPECT_EQ(
        json::to_text<json::I64>(std::numeric_limits<std::int64_t>::min(), json::Layout::Compact),
        "-9223372036854775808");
    // The value is held in a byte type, yet it must come out as the digit 0 and not as a
    // character. Pretty layout adds nothing to a lone scalar.
    EXPECT_EQ(json::to_text<json::U8>(0, json::Layout::Pretty), "0");
}

} // namespace json_writer_test
} // namespace
