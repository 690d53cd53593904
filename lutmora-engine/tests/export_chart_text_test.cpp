// The charts' text primitives: XML escaping, rows of characters and the
// `text` element.
#include <lutmora_engine/service/export/charts/practice_sheet.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace export_chart_text_test {

using namespace lutmora_engine;

// Literal strings go through the three text helpers and the exact output is compared. Escaping
// comes first, since the element test at the end expects its content escaped the same way. Row
// cutting counts characters rather than bytes. The constant below is what the escape cases expect
// wherever a character or byte is not passed through.
const std::string replacement = "\uFFFD";

TEST(EscapeXml, MarkupCharactersBecomeEntities) {
    EXPECT_EQ(charts::escape_xml(R"(Tom & "Jerry's" <riff>)"),
              "Tom &amp; &quot;Jerry&#39;s&quot; &lt;riff&gt;");
    // An ampersand is escaped even where it already starts an entity, so escaping a text twice
    // changes it.
    EXPECT_EQ(charts::escape_xml("&amp;"), "&amp;amp;");
}

TEST(EscapeXml, CharactersXmlCannotCarryBecomeTheReplacementCharacter) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The explicit length of 3 keeps the NUL inside the first string, which would otherwise end at
    // "a". A lone lead byte at the end of a text counts as one bad byte.
    const Case cases[] = {
        {std::string("a\0b", 3), "a" + replacement + "b"},
        {"\x01\x1F", replacement + replacement},
        {"\t\n\r", "\t\n\r"}, // the white space XML keeps
        {"\x7F", replacement},
        {"\u0080\u0085\u009F", replacement + replacement + replacement},
        {"\u00A0\u00C9\u00B7", "\u00A0\u00C9\u00B7"}, // just past the C1 controls
        {"\uFFFE\uFFFF", replacement + replacement},
        {"\uFFFD\uFFFC", "\uFFFD\uFFFC"},
        {"\U0001F3B8 \u4E2D", "\U0001F3B8 \u4E2D"},
        {"bad \xFF byte \xC3", "bad " + replacement + " byte " + replacement},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(charts::escape_xml(c.text), c.expected);
    }
}

TEST(ChunkRows, CutsEveryNCharactersWithoutBreakingOne) {
    struct Case {
        std::string text;
        std::size_t n;
        std::vector<std::string> expected;
    };
    // An empty text still gives one empty row, and spaces stay at row ends. The literal holding
    // \xFF is split because a following b would be read as another hex digit.
    const Case cases[] = {
        {"", 3, {""}},
        {"abc", 3, {"abc"}},
        {"abcd", 3, {"abc", "d"}},
        {"abcdef", 3, {"abc", "def"}},
        {"a b c", 2, {"a ", "b ", "c"}}, // no word breaking
        {"\u00C5\u00C5\u00C5", 2, {"\u00C5\u00C5", "\u00C5"}},
        {"\U0001F3B8x\U0001F3B8", 1, {"\U0001F3B8", "x", "\U0001F3B8"}},
        {"a\xFF"
         "b",
         2,
         {"a\xFF", "b"}}, // an ill-formed byte is one character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(charts::chunk_rows(c.text, c.n), c.expected);
    }
}

TEST(ChunkRowsDeathTest, ARowOfNoCharactersIsAProgramFault) {
    EXPECT_DEATH((void)charts::chunk_rows("abc", 0), "chunk size must be non-zero");
}

TEST(SvgText, WritesPositionSizeAndEscapedContent) {
    // The expected string fixes the attribute order and shows that a negative coordinate is
    // written as it is.
    EXPECT_EQ(charts::svg_text(15, -4, 11, "C&D <"),
              R"(<text x="15" y="-4" font-size="11">C&amp;D &lt;</text>)");
}

} // namespace export_chart_text_test
} // namespace
