// The numbers, quoted strings and band shape names every document writer
// shares.
#include <fx_core/graph/effect_kind.hpp>
#include <fx_core/graph/json_text.hpp>

#include <base_core/testing/decimal_reference.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <variant>

namespace {
namespace graph_json_text_test {

// The string starts empty, so the result is exactly what append_quoted added, with both quotation
// marks included.
std::string quoted(std::string_view text) {
    std::string out;
    fx_core::json::append_quoted(out, text);
    return out;
}

} // namespace graph_json_text_test
using namespace graph_json_text_test;

TEST(JsonText, QuotedStringsUseTheStandardEscapes) {
    struct Case {
        std::string_view text;
        std::string_view written;
    };
    using namespace std::string_view_literals;
    // Expected texts are raw literals where possible: R"("a\nb")" is six characters, with a real
    // backslash followed by n. The DEL and UTF-8 rows use ordinary literals instead, because a raw
    // literal would leave \x7f as four characters. The null row needs the sv suffix, since a view
    // built from a plain char pointer ends at the first null and would test empty text.
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"a\nb", R"("a\nb")"},
        {"\b\t\f\r", R"("\b\t\f\r")"},
        {"\x01", R"("\u0001")"},
        {"\x1f", R"("\u001f")"},
        {"\0"sv, R"("\u0000")"},
        {"\x7f", "\"\x7f\""},                             // DEL is not below 0x20: as it is
        {"gr\xc3\xbc\xc3\x9f", "\"gr\xc3\xbc\xc3\x9f\""}, // UTF-8 passes through
        {"/", R"("/")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written));
        EXPECT_EQ(quoted(c.text), c.written);
    }
}

// Each number is written in its width's shortest digits, which
// std::from_chars (the reference) reads back to the same bits: the extremes
// of both widths, subnormals, the halfway-prone neighbours of 2^53, zeros.
TEST(JsonText, NumbersAreTheShortestTextThatReadsBackAtTheirWidth) {
    using base_core::testing::shortest_round_trip_fault;
    // The variant keeps the width of each literal. Were 0.1F widened to double, its shortest text
    // would be 0.10000000149011612 rather than 0.1.
    struct Case {
        std::variant<float, double> value;
        std::string_view written;
    };
    // Whole numbers in plain notation keep a ".0", and negative zero keeps its sign. The switch to
    // an exponent depends on the width as well as the size: one millionth is 0.000001 as a float
    // but 1e-6 as a double. After 2^53 the next double is two higher, hence 9007199254740994.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-0.0F, "-0.0"},
        {0.1F, "0.1"},
        {0.72F, "0.72"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-std::numeric_limits<double>::denorm_min(), "-5e-324"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::lowest(), "-3.4028235e+38"},
        {9007199254740992.0, "9007199254740992.0"},
        {9007199254740994.0, "9007199254740994.0"},
        {1e16, "1e+16"},
        {16777216.0F, "16777216.0"},
        {1.0000001F, "1.0000001"},
        {1e-6F, "0.000001"},
        {1e-7F, "1e-7"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written));
        // The generic lambda is instantiated for float and for double, so append_number and the
        // reference check both receive the value at its own width.
        std::visit(
            [&](auto value) {
                std::string out;
                fx_core::json::append_number(out, value);
                EXPECT_EQ(out, c.written);
                // An empty fault text is the pass result. This check is independent of the table,
                // so a wrongly typed expected text cannot hide a number that fails to read back.
                EXPECT_EQ(shortest_round_trip_fault(out, value), "");
            },
            c.value);
    }
}

// Writers build a document in one growing string, so the brace already in out must survive in
// front of the quoted key.
TEST(JsonText, QuotingAppendsToWhatIsThere) {
    std::string out = "{";
    fx_core::json::append_quoted(out, "k");
    EXPECT_EQ(out, R"({"k")");
}

TEST(JsonText, EveryBandShapeWritesItsName) {
    using fx_core::FilterBandShape;
    struct Case {
        FilterBandShape shape;
        std::string_view written;
    };
    // The raw literals include the quotation marks, so serialize has to produce a complete JSON
    // string and not the bare name.
    const Case cases[] = {
        {FilterBandShape::Peak, R"("peak")"},
        {FilterBandShape::LowShelf, R"("low_shelf")"},
        {FilterBandShape::HighShelf, R"("high_shelf")"},
        {FilterBandShape::Lowpass, R"("lowpass")"},
        {FilterBandShape::Highpass, R"("highpass")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written));
        // A fresh string for each shape keeps the text of the previous case out of the comparison.
        std::string out;
        fx_core::serialize(c.shape, out);
        EXPECT_EQ(out, c.written);
    }
}

} // namespace
