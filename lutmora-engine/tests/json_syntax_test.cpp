// The tokenizer's syntax rules, failure texts and positions, seen through the
// untyped reader.
#include "json_failure.hpp"

#include <lutmora_engine/infra/json/value.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace json_syntax_test {

using lutmora_engine::json_value::from_slice;

// Fixes the codec to the untyped one, so the cases below need only an input. The qualified name is
// needed to reach the shared template instead of this function. Accepted input gives the text
// "(read)", which lets one comparison cover success and failure.
std::string failure_text(std::string_view input) {
    return test_support::failure_text<lutmora_engine::json::Untyped>(input);
}

TEST(JsonSyntax, RefusesMalformedTextWithItsMessageAndPosition) {
    struct Case {
        std::string input;
        std::string text;
    };
    // End of input is reported at the last character read, and its message depends on what was
    // awaited: "[1" lacks the rest of a list, "[1," lacks a value. Other faults point at the
    // offending character, and a newline starts the column again at 1. Invalid UTF-8 is reported
    // at its first byte: C0 AF is an overlong form and ED A0 80 encodes a surrogate. A bad
    // surrogate escape is reported at its last hex digit, column 7 or 13. A repeated name is
    // reported at its closing quote.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
        {R"("abc)", "EOF while parsing a value at line 1 column 4"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {"x", "expected value at line 1 column 1"},
        {"[1,}", "expected value at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"trux", "expected ident at line 1 column 4"},
        {"fals", "EOF while parsing a value at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {R"("\q")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 7"},
        {R"("\u12")", "EOF while parsing a value at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\uD800x")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"[] x", "trailing characters at line 1 column 4"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[1,\n2,\n@]", "expected value at line 3 column 1"},
        {"{\n  \"a\": 1,\n  \"a\": 2\n}", "duplicate field `a` at line 3 column 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text(c.input), c.text);
    }
}

// JSON allows space, tab, carriage return and line feed between tokens, and nothing else.
TEST(JsonSyntax, AcceptsOnlyJsonWhiteSpaceAroundTokens) {
    EXPECT_EQ(failure_text(" \t\r\n[ 1 ,\t2 ] \n  "), "(read)");
    // A byte order mark is not skipped; its first byte already fails as the start of a value.
    EXPECT_EQ(failure_text("\xEF\xBB\xBF{}"), "expected value at line 1 column 1");
    EXPECT_EQ(failure_text("\v1"), "expected value at line 1 column 1");
    // The number is complete before the form feed, so the same sort of stray character is now
    // trailing text and not a missing value.
    EXPECT_EQ(failure_text("1\f"), "trailing characters at line 1 column 2");
}

// Gives balanced brackets with an empty innermost array: two levels make "[[]]".
std::string nested_arrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

TEST(JsonSyntax, Opens127LevelsAndRefusesThe128th) {
    EXPECT_EQ(failure_text(nested_arrays(127)), "(read)");
    // The refusal comes at the 128th opening bracket, before any closing one is read, so the
    // column equals the level.
    EXPECT_EQ(failure_text(nested_arrays(128)), "recursion limit exceeded at line 1 column 128");

    std::string objects;
    for (int i = 0; i < 127; ++i) {
        objects += R"({"a":)";
    }
    // The null gives the innermost object a value without opening a further level, so this text
    // stays at exactly 127.
    objects += "null" + std::string(127, '}');
    EXPECT_EQ(failure_text(objects), "(read)");
    // Arrays and objects share one count, so a single bracket around 127 objects is one level too
    // many. The bracket takes column 1 and the first 126 objects five characters each, up to
    // column 631; the brace of the last object is at 632.
    EXPECT_EQ(failure_text("[" + objects + "]"), "recursion limit exceeded at line 1 column 632");
}

TEST(JsonSyntax, DecodesEscapesIntoUtf8) {
    struct Case {
        std::string input;
        std::string decoded;
    };
    // The surrogate pair joins to U+1F3B8, four bytes in UTF-8. The row for the zero character
    // builds its string by length, because a literal would end at the zero and give an empty
    // string. Hex digits may be of either case. 7F is accepted raw, since the refused control
    // characters end at 1F.
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\uD83C\uDFB8")", "\xF0\x9F\x8E\xB8"}, // a guitar, as a surrogate pair
        {R"("\u0000")", std::string(1, '\0')},
        {"\"C\xE2\x99\xAF\"", "C\xE2\x99\xAF"}, // raw UTF-8 passes through
        {"\"\x7F\"", "\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto value = from_slice(c.input);
        ASSERT_TRUE(value) << value.error().message();
        // The pointer is null when the value is not a string, so it must be checked before the
        // next line reads through it.
        ASSERT_NE(value->as_string(), nullptr);
        EXPECT_EQ(*value->as_string(), c.decoded);
    }
}

} // namespace json_syntax_test
} // namespace
