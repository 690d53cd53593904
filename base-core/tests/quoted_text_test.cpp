// Quoting of texts and paths inside failure sentences.
#include <base_core/quoted_text.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace quoted_text_test {

TEST(QuotedText, EscapesQuotesControlsAndIllFormedBytes) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // The text with the NUL needs its length of 13, or construction would stop at the NUL. Its
    // literal is split after \x07 because the following "de" would be read as more hex digits.
    const Case cases[] = {
        {"", R"("")"},
        {"/home/u/updates.json", R"("/home/u/updates.json")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\nfeed\rtab\t", R"("line\nfeed\rtab\t")"},
        {std::string("nul\0bell\x07"
                     "del\x7f",
                     13),
         R"("nul\u{0}bell\u{7}del\u{7f}")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"bad\xff\xc3", R"("bad\xff\xc3")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(base_core::quoted_text(c.text), c.quoted);
    }
}

} // namespace quoted_text_test
} // namespace
