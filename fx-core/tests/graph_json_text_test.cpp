// The quoted strings and band shape names every document writer shares.
#include <fx_core/graph/effect_kind.hpp>
#include <fx_core/graph/json_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {
namespace graph_json_text_test {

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
    const Case cases[] = {
        {FilterBandShape::Peak, R"("peak")"},
        {FilterBandShape::LowShelf, R"("low_shelf")"},
        {FilterBandShape::HighShelf, R"("high_shelf")"},
        {FilterBandShape::Lowpass, R"("lowpass")"},
        {FilterBandShape::Highpass, R"("highpass")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written));
        std::string out;
        fx_core::serialize(c.shape, out);
        EXPECT_EQ(out, c.written);
    }
}

} // namespace
