// Filling placeholders: names in braces, escaped braces, everything else
// copied, and values never expanded.
#include <quira_kit/i18n/catalog_format.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quira_kit {
namespace {
namespace catalog_format_test {

// Each row calls catalog_format with its own values, and a brace pair whose content is no fillable
// name must come back unchanged, braces included.
TEST(CatalogFormat, FillsTemplatesAndCopiesWhatIsNoPlaceholder) {
    const std::vector<FormatArg> page{{"start", "1"}, {"end", "20"}, {"total", "57"}};
    struct Case {
        std::string_view text;
        std::vector<FormatArg> args;
        std::string_view expected;
    };
    // With "{{{name}}}" the first two braces become one "{", then "{name}" becomes x, then "}}"
    // becomes "}", giving "{x}". The rows for "{}", "{1}" and "{two words}" supply a value under
    // that very name, so it is the form of the name that stops the filling, not a lack of a value.
    const Case cases[] = {
        {"{start}–{end} of {total}", page, "1–20 of 57"},
        {"{start}–{end} of {total}", {}, "{start}–{end} of {total}"},
        {"{{name}}", {{"name", "x"}}, "{name}"},
        {"{{{name}}}", {{"name", "x"}}, "{x}"},
        {"{}", {{"", "x"}}, "{}"},
        {"{1}", {{"1", "x"}}, "{1}"},
        {"{two words}", {{"two words", "x"}}, "{two words}"},
        {"{ name}", {{"name", "x"}}, "{ name}"},
        {"a}b", {}, "a}b"},
        {"}}", {}, "}"},
        {"ends in {", {}, "ends in {"},
        {"{a{total}", page, "{a57"},
        {"{x", {{"x", "v"}}, "{x"},
        {"{_id9} and {_id9}", {{"_id9", "v"}}, "v and v"},
        {"{Name}", {{"name", "lower"}}, "{Name}"},
        {"{count} of {count}", {{"count", "first"}, {"count", "second"}}, "first of first"},
        {"", page, ""},
        {"第 {start}–{end} 项，共 {total} 项", page, "第 1–20 项，共 57 项"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(catalog_format(c.text, c.args), c.expected);
    }
}

// Output is not scanned again: a second pass would turn the first result, "{b} B", into "B B", and
// would shrink the doubled braces that a value brought along.
TEST(CatalogFormat, ValuesAreInsertedAsTheyAre) {
    EXPECT_EQ(catalog_format("{a} {b}", {{"a", "{b}"}, {"b", "B"}}), "{b} B");
    EXPECT_EQ(catalog_format("{a}", {{"a", "{{x}}"}}), "{{x}}");
    EXPECT_EQ(catalog_format("[{a}]", {{"a", "}{"}}), "[}{]");
}

// No values are passed here, so names are reported by form alone, in text order and with repeats
// kept: "{count} of {count}" gives two entries.
TEST(PlaceholderNames, ListsEachPlaceholderAsItStands) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> names;
    };
    const Case cases[] = {
        {"{start}–{end} of {total}", {"start", "end", "total"}},
        {"{count} of {count}", {"count", "count"}},
        {"{{escaped}} {} {1} {a b}", {}},
        {"{a{total}", {"total"}},
        {"plain", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(placeholder_names(c.text), c.names);
    }
}

} // namespace catalog_format_test
} // namespace
} // namespace quira_kit
