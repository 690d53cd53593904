// Reading and checking the interface text catalog's data file.
#include "i18n/catalog_source.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {
namespace catalog_source_test {

using lutmora::i18n::catalog_source::parse;

TEST(CatalogSource, ReadsRowsWithTheirDefaultsAndEscapes) {
    // The tab-separated columns are the key, the English display and the Simplified Chinese text.
    // The doubled backslashes of the last row reach parse as single ones, so it sees the
    // two-character escapes for a line feed and for a backslash.
    const auto parsed = parse("t.tsv", "# a comment\n"
                                       "\n"
                                       "More\n"
                                       "{fret} fr\tFr {fret}\t{fret} 品\n"
                                       "Rest\t\t休止\n"
                                       "Line\\none\\\\two\t\t行\\n一\n");
    // The message may call front() because it is evaluated only when the check fails, that is when
    // the list has an entry.
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    ASSERT_EQ(parsed.rows.size(), 4U);
    EXPECT_EQ(parsed.rows[0].key, "More");
    EXPECT_EQ(parsed.rows[0].english, "More");
    // A missing Chinese text stays empty, while a missing English display takes the key, as the
    // line above shows.
    EXPECT_EQ(parsed.rows[0].simplified_chinese, "");
    EXPECT_EQ(parsed.rows[0].line, 3U);
    EXPECT_EQ(parsed.rows[1].english, "Fr {fret}");
    EXPECT_EQ(parsed.rows[1].simplified_chinese, "{fret} 品");
    EXPECT_EQ(parsed.rows[2].english, "Rest");
    EXPECT_EQ(parsed.rows[2].simplified_chinese, "休止");
    EXPECT_EQ(parsed.rows[3].key, "Line\none\\two");
    EXPECT_EQ(parsed.rows[3].simplified_chinese, "行\n一");
}

TEST(CatalogSource, RefusesRowsThatWouldShowWrongTexts) {
    struct Case {
        const char* label;
        std::string content;
        std::string problem;
    };
    // Placeholders are compared with their number of uses, so {a} twice does not match {a} once.
    // The control character's literal is split in two because the hex escape would otherwise take
    // in the following b.
    const Case cases[] = {
        {"a key given twice", "More\nLess\nMore\t\t更多\n",
         "t.tsv:3: the key is given already on line 1"},
        {"a lost placeholder", "Step {number}\t\t第步\n",
         "t.tsv:1: the Simplified Chinese text has the placeholders none where the key has "
         "{number}"},
        {"a renamed placeholder", "{fret} fr\tFr {f}\n",
         "t.tsv:1: the English display has the placeholders {f} where the key has {fret}"},
        {"a doubled placeholder", "{a} b\t\t{a}{a}\n",
         "t.tsv:1: the Simplified Chinese text has the placeholders {a}, {a} where the key has "
         "{a}"},
        {"a lost leading space", " beats\t\t拍\n",
         "t.tsv:1: the Simplified Chinese text must begin and end with the same white space as "
         "the key"},
        {"an added trailing space", "Rest\t\t休止 \n",
         "t.tsv:1: the Simplified Chinese text must begin and end with the same white space as "
         "the key"},
        {"four columns", "a\tb\tc\td\n", "t.tsv:1: a row has at most three columns"},
        {"an empty key", "\tdisplay\n", "t.tsv:1: a row starts with its key, which is not empty"},
        {"an unknown escape", "a\\tb\n", "t.tsv:1: a backslash starts"},
        {"a trailing backslash", "ab\\\n", "t.tsv:1: a backslash starts"},
        {"a control character",
         "a\x01"
         "b\n",
         "t.tsv:1: a control character stands in a text"},
        {"CR LF", "More\r\n", "t.tsv:1: lines end in LF alone"},
        {"invalid UTF-8", "Mo\xffre\n", "t.tsv: is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto parsed = parse("t.tsv", c.content);
        // Exactly one problem is wanted, so a single mistake must not be reported a second time by
        // another check. Stopping here also keeps front() off an empty list.
        ASSERT_EQ(parsed.problems.size(), 1U);
        // Only the beginning is compared, which lets rows such as the backslash ones leave out the
        // rest of the message.
        EXPECT_TRUE(parsed.problems.front().starts_with(c.problem)) << parsed.problems.front();
    }
}

TEST(CatalogSource, TheCheckedInCatalogReadsWithoutProblems) {
    // Binary mode hands parse the bytes as stored, so a CR before a line feed is not removed on
    // the way.
    std::ifstream in(LUTMORA_CATALOG_FILE, std::ios::binary);
    ASSERT_TRUE(in);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto parsed = parse("app_catalog.tsv", content);
    EXPECT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    // The count is exact: adding or removing a catalog row means changing it here as well.
    ASSERT_EQ(parsed.rows.size(), 531U);
    std::size_t differing = 0;
    std::size_t translated = 0;
    for (const auto& row : parsed.rows) {
        differing += row.english != row.key ? 1 : 0;
        translated += row.simplified_chinese.empty() ? 0 : 1;
    }
    // The number of rows with their own English display is exact, while the translated count is a
    // lower bound, so new translations need no change here.
    EXPECT_EQ(differing, 18U);
    EXPECT_GE(translated, 11U);
    EXPECT_EQ(parsed.rows.front().key, "Add to progression");
    EXPECT_EQ(parsed.rows.back().key, "Rest");
}

} // namespace catalog_source_test
} // namespace
