// Translating interface texts: shared words, the application catalog and
// filling placeholders after translation.
#include "i18n/app_catalog.hpp"
#include "i18n/translate.hpp"

#include <quira_kit/i18n/catalog.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace {
namespace translate_test {

using lutmora::i18n::FormatArg;
using lutmora::i18n::kit_key_for;
using lutmora::i18n::Language;
using lutmora::i18n::tr;
using lutmora::i18n::tr_format;

TEST(Translate, ShowsEachTextInBothLanguages) {
    struct Case {
        std::string_view text;
        std::string_view english;
        std::string_view chinese;
    };
    const Case cases[] = {
        {"Custom shape", "Notes", "音符组合"},
        {"{fret} fr", "Fr {fret}", "{fret} 品"},
        {"Add to progression", "Add to progression", "添加到和弦进行"},
        {"mode.major", "Major", "大调"},
        {"quality.major", "Major", "大三和弦"},
        {"Rest", "Rest", "休止"},
        // A key the English shows under another text: Chinese translates that text.
        {"Proposed arrangement", "Suggested fingerings", "建议指法"},
        {"More", "More", "更多"},
        // The kit's words, not the application catalog's rows of the same text.
        {"Save", "Save", "保存"},
        // Shared words match by exact bytes only.
        {"save", "save", "save"},
        {"Save ", "Save ", "Save "},
        // In no catalog: shown as written.
        {"Cmaj7#11", "Cmaj7#11", "Cmaj7#11"},
        {"", "", ""},
        // Any text goes to the kit's catalog first, so its keys read as its texts.
        {"action.save", "Save", "保存"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(tr(Language::en, c.text), c.english);
        EXPECT_EQ(tr(Language::zh_cn, c.text), c.chinese);
    }
}

TEST(Translate, EveryLanguageButSimplifiedChineseReadsEnglish) {
    for (const Language language : Language::all()) {
        if (language == Language::zh_cn) {
            continue;
        }
        SCOPED_TRACE(std::string(language.code()));
        EXPECT_EQ(tr(language, "Custom shape"), "Notes");
        EXPECT_EQ(tr(language, "Save"), "Save");
        EXPECT_EQ(tr(language, "Step {number}"), "Step {number}");
    }
    EXPECT_EQ(Language::from_byte(2), Language::zh_hant);
}

// The result may view the argument, so a temporary string is refused at
// compile time rather than left to dangle.
template <typename Text>
concept translatable = requires(Text&& text) {
    tr(Language::en, std::forward<Text>(text));
};
static_assert(!translatable<std::string>);
static_assert(translatable<const std::string&>);
static_assert(translatable<std::string_view>);

TEST(Translate, ReturnsItsOwnArgumentWhenNothingMatches) {
    const std::string text = "Am7/G";
    EXPECT_EQ(tr(Language::zh_cn, text).data(), text.data());
    EXPECT_EQ(kit_key_for(text).data(), text.data());
}

TEST(SharedWords, AreLookedUpUnderTheKitsKeys) {
    struct Case {
        std::string_view text;
        std::string_view key;
        std::string_view chinese;
    };
    const Case cases[] = {
        {"Save", "action.save", "保存"},
        {"Dark", "appearance.dark", "深色"},
        {"Apply", "action.apply", "应用"},
        {"Reset", "action.reset", "重置"},
        {"Light", "appearance.light", "浅色"},
        {"Close", "window.close", "关闭"},
        {"Retry", "action.retry", "重试"},
        {"Cancel", "action.cancel", "取消"},
        {"System", "appearance.system", "跟随系统"},
        {"Language", "language.label", "语言"},
        {"Next page", "page.next", "下一页"},
        {"Previous page", "page.previous", "上一页"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(kit_key_for(c.text), c.key);
        EXPECT_EQ(tr(Language::en, c.text), c.text);
        EXPECT_EQ(tr(Language::zh_cn, c.text), c.chinese);
        EXPECT_EQ(quira_kit::kit_catalog(Language::zh_cn).lookup(c.key), c.chinese);
    }
    // Anything but the exact bytes is not a shared word.
    for (const std::string_view text : {"Next page ", "close", "Sav", "SAVE"}) {
        EXPECT_EQ(kit_key_for(text), text);
    }
}

TEST(TranslateFormat, TranslatesThenFillsPlaceholders) {
    struct Case {
        const char* label;
        Language language;
        std::string_view template_text;
        std::vector<FormatArg> args;
        std::string expected;
    };
    const Case cases[] = {
        {"doubled braces", Language::en, "{x} {{w}}", {{"x", "v"}}, "v {w}"},
        {"no argument keeps the placeholder", Language::en, "{x} {{w}}", {}, "{x} {w}"},
        {"an empty pair stays", Language::en, "{}", {{"x", "v"}}, "{}"},
        {"a value is not expanded", Language::en, "{x}", {{"x", "{x}"}}, "{x}"},
        {"a value's braces are not read",
         Language::en,
         "{x}{y}",
         {{"x", "{y}"}, {"y", "1"}},
         "{y}1"},
        {"the first argument of a name wins", Language::en, "{x}", {{"x", "1"}, {"x", "2"}}, "1"},
        {"English display", Language::en, "{fret} fr", {{"fret", "5"}}, "Fr 5"},
        {"a translation moves its placeholder",
         Language::zh_cn,
         "Step {number}",
         {{"number", "3"}},
         "第 3 步"},
        {"Chinese display",
         Language::zh_cn,
         "{target}, string {string}: {reason}",
         {{"target", "T"}, {"string", "2"}, {"reason", "R"}},
         "T，第 2 弦：R"},
        {"another language reads English",
         Language::ja,
         "Step {number}",
         {{"number", "3"}},
         "Step 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(tr_format(c.language, c.template_text, c.args), c.expected);
    }
}

TEST(AppCatalog, HoldsEveryKeyOnceInBothTables) {
    const auto english = lutmora::i18n::app_catalog_english();
    const auto chinese = lutmora::i18n::app_catalog_simplified_chinese();
    EXPECT_EQ(english.size(), 531U);
    // Each Chinese row translates a key of the base table, in the base order.
    std::size_t at = 0;
    for (const auto& row : chinese) {
        while (at < english.size() && english[at].key != row.key) {
            ++at;
        }
        ASSERT_LT(at, english.size()) << row.key;
    }
    // Every key is found at its own row, so no later row is shadowed.
    for (const auto& row : english) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_EQ(quira_kit::Catalog::find(english, row.key)->data(), row.text.data());
    }
}

} // namespace translate_test
} // namespace
