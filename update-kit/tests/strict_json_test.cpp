// Strict JSON: one value, white space only after it, no key given twice.
#include "support/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace strict_json_test {

using update_kit::parse_strict_json;

// Feeds text to parse_strict_json and checks both sides of its result: a value for accepted text,
// an error with a kind and a detail for refused text. The kind tells broken syntax from a repeated
// key; the detail holds the parser's message or the key itself. Each sample is traced, so a
// failure names its text.
TEST(StrictJson, AcceptsOneValueFollowedOnlyByWhiteSpace) {
    const std::string accepted[] = {
        R"({"a":1})",
        " {\"a\":1} \r\n\t ",
        R"([1,2,{"a":{"a":1}}])",
        R"({"a":{"b":1},"b":{"b":2}})",
        R"("text")",
    };
    for (const std::string& text : accepted) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parse_strict_json(text));
    }
}

TEST(StrictJson, RefusesTrailingCommasSecondValuesAndComments) {
    const std::string refused[] = {
        R"({"a":1,})", R"([1,2,])", R"({"a":1}{"b":2})", R"({"a":1} 2)", R"({"a":1} x)",
        R"(// c
{"a":1})",       "",          R"({"a":"\ud800"})",
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        const auto value = parse_strict_json(text);
        // Ends the test at once, since error() may be read only when there is no value.
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().kind, update_kit::StrictJsonError::Kind::Syntax);
        EXPECT_NE(value.error().detail.find("parse error"), std::string::npos)
            << value.error().detail;
    }
}

TEST(StrictJson, RefusesAKeyGivenTwiceAtAnyDepth) {
    struct Case {
        std::string text;
        std::string key;
    };
    // In the last case the first element's "k" is no repeat: keys count per object, and only the
    // second element holds two.
    const Case cases[] = {
        {R"({"size":1,"size":1})", "size"},
        {R"({"a":1,"download":{"url":"x","url":"y"}})", "url"},
        {R"([{"k":1},{"k":2,"k":3}])", "k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = parse_strict_json(c.text);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().kind, update_kit::StrictJsonError::Kind::DuplicateKey);
        EXPECT_EQ(value.error().detail, c.key);
    }
}

} // namespace strict_json_test
} // namespace
