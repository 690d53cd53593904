// UTF-8 helpers: validity, encoding, scalar counts, trimming, prefixes and ASCII case folding.
#include <base_core/utf8.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {
namespace utf8_test {

using base_core::count_scalar_values;
using base_core::trim_white_space;

TEST(Utf8Trim, RemovesEveryWhiteSpaceKindAtBothEnds) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" c# ", "c#"},
        {"\t\n\v\f\rC\r\n", "C"},
        {"\xC2\xA0"
         "Am\xC2\xA0",
         "Am"}, // no-break space
        {"\xE3\x80\x80"
         "G7\xE2\x80\x83",
         "G7"}, // ideographic and em space
        {"\xE2\x80\xA8"
         "D\xE2\x80\xA9",
         "D"}, // line and paragraph separators
        {"\xC2\x85"
         "E\xE1\x9A\x80",
         "E"},          // NEL and ogham space mark
        {"a b", "a b"}, // inner space is kept
        {"\xE2\x80\x8B"
         "F",
         "\xE2\x80\x8B"
         "F"},                          // zero-width space is not White_Space
        {"\xFF x \xFF", "\xFF x \xFF"}, // ill-formed bytes are never trimmed
        {" \xFF ", "\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(trim_white_space(c.input), c.expected);
    }
}

TEST(Utf8Count, CountsScalarValuesAndIllFormedBytesAsOne) {
    struct Case {
        std::string input;
        std::size_t expected;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"E\xE2\x99\xAD", 2},            // E flat sign
        {"\xE4\xBD\xA0\xE5\xA5\xBD", 2}, // two CJK characters
        {"\xF0\x9F\x8E\xB8", 1},         // a four-byte emoji
        {"\xC0\xAF", 2},                 // overlong: two ill-formed bytes
        {"\xED\xA0\x80", 3},             // a surrogate is not a scalar value
        {"\xE2\x99", 2},                 // truncated sequence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(count_scalar_values(c.input), c.expected);
    }
}

TEST(Utf8Prefix, CutsOnlyAtACharacterBoundary) {
    struct Case {
        std::string input;
        std::size_t max_bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"abc", 3, "abc"},           // fits exactly
        {"abcd", 3, "abc"},          // ASCII cut at the limit
        {"ab\xE2\x99\xAD", 3, "ab"}, // a cut inside a character drops it
        {"ab\xE2\x99\xAD", 4, "ab"},
        {"ab\xE2\x99\xAD!", 5, "ab\xE2\x99\xAD"}, // the boundary right after it
        {"\xF0\x9F\x8E\xB8x", 2, ""},             // no boundary above byte 0
        {"a\x80\x80\x80z", 4, "a\x80\x80\x80"},   // stray continuation bytes before a boundary kept
        {"a\xFF\xFEz", 2, "a\xFF"},               // other bytes that are not UTF-8 kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(base_core::utf8_prefix(c.input, c.max_bytes), c.expected);
    }
}

TEST(Utf8Validity, RejectsOverlongSurrogateAndOutOfRange) {
    EXPECT_TRUE(base_core::is_valid_utf8(""));
    EXPECT_TRUE(base_core::is_valid_utf8("Cmaj7 \xE2\x99\xAF"));
    EXPECT_FALSE(base_core::is_valid_utf8("\xC0\x80"));
    EXPECT_FALSE(base_core::is_valid_utf8("\xED\xB0\x80"));
    EXPECT_FALSE(base_core::is_valid_utf8("\xF4\x90\x80\x80"));
    EXPECT_FALSE(base_core::is_valid_utf8("\x80"));
}

TEST(Utf8Encode, RoundTripsAndReplacesInvalidCodePoints) {
    const char32_t values[] = {U'A', 0xE9, 0x266D, 0x1F3B8};
    for (char32_t value : values) {
        std::string out;
        base_core::append_utf8(out, value);
        std::size_t length = 0;
        EXPECT_EQ(base_core::decode_at(out, 0, length), value);
        EXPECT_EQ(length, out.size());
    }
    std::string surrogate;
    base_core::append_utf8(surrogate, 0xD800);
    EXPECT_EQ(surrogate, "\xEF\xBF\xBD");
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(base_core::ascii_lowercase("Drop-D \xC3\x89"), "drop-d \xC3\x89");
    EXPECT_TRUE(base_core::ascii_iequals("WAV", "wav"));
    EXPECT_TRUE(base_core::ascii_iequals("MiDi", "midi"));
    EXPECT_FALSE(base_core::ascii_iequals("mid", "midi"));
    EXPECT_FALSE(base_core::ascii_iequals("\xC3\x89", "\xC3\xA9"));
}

TEST(AsciiHex, DigitsInEitherCaseAndNothingElse) {
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15},
                                          {'g', -1}, {'G', -1}, {'/', -1}, {'\xC3', -1}};
    for (const auto& [digit, value] : cases) {
        SCOPED_TRACE(digit);
        EXPECT_EQ(base_core::ascii_hex_value(digit), value);
    }
}

TEST(Utf8Replace, EveryIllFormedSequenceBecomesOneReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"String 6 \xC2\xB7 open E2", "String 6 \xC2\xB7 open E2"}, // well formed stays
        {"\xF0\x9F\x8E\xB8", "\xF0\x9F\x8E\xB8"},
        {std::string("a\xFF") + "b", "a" + fffd + "b"}, // never a lead byte
        {"\x80\x80", fffd + fffd},                      // stray continuation bytes
        {std::string("\xE2\x99") + "x", fffd + "x"},    // truncated: one maximal subpart
        {"\xE2\x99", fffd},                             // truncated at the end
        {"\xF0\x9F\x8E", fffd},
        {"\xC0\xAF", fffd + fffd},                       // overlong lead, then a continuation
        {"\xE0\x80\xAF", fffd + fffd + fffd},            // overlong three-byte form
        {"\xED\xA0\x80", fffd + fffd + fffd},            // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xE2\x28\xA1", fffd + "(" + fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(base_core::replace_ill_formed_utf8(c.input), c.expected);
    }
}

} // namespace utf8_test
} // namespace
