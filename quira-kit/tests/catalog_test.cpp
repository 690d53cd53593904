// Keyed lookups with their fallbacks, the dialog texts, and the active
// language in the kit's memory.
#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/i18n/active_language.hpp>
#include <quira_kit/i18n/catalog.hpp>
#include <quira_kit/i18n/catalog_format.hpp>

#include <gtest/gtest.h>

#include <string>

namespace quira_kit {
namespace {
namespace catalog_test {

// A catalog of our own: German lacks a key, and French has two tables.
constexpr CatalogRow english[] = {{"a", "A"}, {"b", "B"}, {"dup", "first"}, {"dup", "second"}};
constexpr CatalogRow german[] = {{"a", "A-de"}};
// French is split so that each key is in just one of its tables, which shows whether a lookup goes
// on to the second.
constexpr CatalogRow french_first[] = {{"b", "B-fr"}};
constexpr CatalogRow french_second[] = {{"a", "A-fr"}};
constexpr CatalogTranslation translations[] = {
    {german, Language::de},
    {french_first, Language::fr},
    {french_second, Language::fr},
};

// Each row builds a fresh catalog over the same tables, so that only the language and the key
// vary.
TEST(Catalog, LookupTriesTheLanguageThenEnglishThenTheKey) {
    struct Case {
        Language language;
        std::string_view key;
        std::string_view expected;
    };
    // For fr and "a", the first French table has only "b", so the lookup leaves French and takes
    // "A" from English; "A-fr" in the second table is not reached. For de and "A", neither table
    // has a capital key, so the "A" that comes back is the key itself, not the English text.
    const Case cases[] = {
        {Language::de, "a", "A-de"},
        {Language::de, "b", "B"}, // German lacks it: English
        {Language::en, "a", "A"}, // English searches the base alone
        {Language::ja, "a", "A"}, // no Japanese table
        {Language::fr, "b", "B-fr"},
        {Language::fr, "a", "A"}, // only the first French table is searched
        {Language::de, "missing", "missing"},
        {Language::en, "dup", "first"}, // the first row wins
        {Language::de, "A", "A"},       // keys match case-sensitively
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language.code()) + " " + std::string(c.key));
        const Catalog catalog{english, translations, c.language};
        EXPECT_EQ(catalog.lookup(c.key), c.expected);
    }
    // The static find looks in one table and has no fallback, so a missing key gives nullopt where
    // lookup would return English or the key.
    EXPECT_EQ(Catalog::find(german, "a"), "A-de");
    EXPECT_EQ(Catalog::find(german, "b"), std::nullopt);
    EXPECT_EQ(Catalog::find(german, ""), std::nullopt);
}

TEST(Catalog, TheKitsCatalogSpeaksEachLanguage) {
    EXPECT_EQ(kit_catalog(Language::de).lookup("page.next"), "Nächste Seite");
    EXPECT_EQ(kit_catalog(Language::en).lookup("page.next"), "Next page");
    EXPECT_EQ(kit_catalog(Language::ru).lookup("window.close"), "Закрыть");
    EXPECT_EQ(kit_catalog(Language::zh_cn).lookup("no.such.key"), "no.such.key");
    // Japanese puts the total before the range, so this text comes out right only if values are
    // matched by name and not by their position in the list.
    const std::string summary = catalog_format(kit_catalog(Language::ja).lookup("page.summary"),
                                               {{"start", "1"}, {"end", "20"}, {"total", "57"}});
    EXPECT_EQ(summary, "57 件中 1–20 件");
}

TEST(ActiveLanguage, NoneUntilSetThenTheDialogTextsFollowIt) {
    std::string saved;
    HostConfig config;
    // The callback writes into saved by reference, so saved is declared before the host and
    // outlives it.
    config.save_memory = [&](std::string_view text) {
        saved = std::string(text);
    };
    Host host(config);

    EXPECT_EQ(active_language(host), std::nullopt);
    EXPECT_EQ(dialog_texts(host)[DialogText::Close], "Close");
    // Comparing addresses shows that a host without a language gets the very English table, not an
    // equal copy.
    EXPECT_EQ(&dialog_texts(host), &dialog_texts(Language::en));

    // One call has to update two entries: the language code as persisted text, and a byte from
    // which the active language is read. Both are checked below.
    set_language(host, Language::ja);
    EXPECT_EQ(active_language(host), Language::ja);
    EXPECT_EQ(dialog_texts(host)[DialogText::CopyInfo], "情報をコピー");
    EXPECT_EQ(dialog_texts(host).texts[0], "閉じる");

    const Id selection = entry_id(KitEntry::LanguageSelection);
    EXPECT_EQ(host.memory().persisted_texts().at(selection.value()), "ja");
    host.save_memory();
    char line[32];
    // The saved line is the id as upper-case hex padded to eight digits, then "=", the code and a
    // newline: 12 characters here, which fit the buffer with their terminator.
    std::snprintf(line, sizeof line, "%08X=ja\n", selection.value());
    EXPECT_NE(saved.find(line), std::string::npos) << saved;
    // Pins the byte that stands for Japanese; reordering the languages would change it and fail
    // here.
    EXPECT_EQ(host.memory().get<std::uint8_t>(entry_id(KitEntry::LanguageActive)), 3);

    // A second call replaces the first choice in both entries, and the stored code keeps its mixed
    // case.
    set_language(host, Language::zh_hant);
    EXPECT_EQ(active_language(host), Language::zh_hant);
    EXPECT_EQ(host.memory().persisted_texts().at(selection.value()), "zh-Hant");
}

TEST(ActiveLanguage, AByteThatNamesNoLanguageReadsAsNone) {
    Host host;
    // The byte is stored directly, without set_language, to reach a state in which the entry
    // exists but names no language. It must read the same as no entry, and the texts then fall
    // back to English.
    host.memory().store<std::uint8_t>(entry_id(KitEntry::LanguageActive), Language::none_byte);
    EXPECT_EQ(active_language(host), std::nullopt);
    EXPECT_EQ(dialog_texts(host)[DialogText::Save], "Save");
}

} // namespace catalog_test
} // namespace
} // namespace quira_kit
