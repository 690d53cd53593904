// The kit's texts as compiled in: complete tables in ten languages, English
// as written, the translations' placeholders, plural families and
// typography; and the data-file checks that guard them at build time.
#include "i18n/catalog_source.hpp"

#include <quira_kit/i18n/catalog.hpp>
#include <quira_kit/i18n/catalog_format.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quira_kit {
namespace {
namespace catalog_data_test {

// Checks the kit's texts at two stages. The KitCatalogData tests read the compiled tables: first
// their shape against English, then chosen texts word for word, then plural forms, quotation marks
// and punctuation for each language. The CatalogSource tests run the data-file checks, on the
// shipped files and on small made-up ones, and compare the messages they give. English is the
// reference throughout: its keys, their order and its placeholders decide what a translation must
// have. Both stages are held to the same row count, so a new key changes the count here as well as
// the data.
constexpr std::size_t keyed_row_count = 121;

// A set drops order and repeats, because a translation may move its placeholders: "{start}–{end}
// of {total}" and "{total} 件中 {start}–{end} 件" give the same three names. The names are views into
// the text, so the text has to outlive the set.
std::set<std::string_view> names_of(std::string_view text) {
    const std::vector<std::string_view> names = placeholder_names(text);
    return {names.begin(), names.end()};
}

// A key that is not found reads as "<missing>", so the comparison fails with a readable text and
// the optional is never read while empty.
std::string_view keyed(Language language, std::string_view key) {
    return Catalog::find(kit_catalog_table(language), key).value_or("<missing>");
}

TEST(KitCatalogData, EveryLanguageHasEveryKeyInOrderAndEveryDialogText) {
    const CatalogTable english = kit_catalog_table(Language::en);
    // Fatal, like the size check in the loop below, because the rows are then compared by index.
    ASSERT_EQ(english.size(), keyed_row_count);
    for (const Language language : Language::all()) {
        SCOPED_TRACE(std::string(language.code()));
        const CatalogTable table = kit_catalog_table(language);
        ASSERT_EQ(table.size(), english.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            SCOPED_TRACE(std::string(english[i].key));
            // Comparing position by position checks the order as well as the presence of each key.
            // The loop also runs for English itself, which adds only the check for empty texts.
            EXPECT_EQ(table[i].key, english[i].key);
            EXPECT_FALSE(table[i].text.empty());
            EXPECT_EQ(names_of(table[i].text), names_of(english[i].text));
        }
        const DialogTexts& texts = dialog_texts(language);
        for (std::size_t i = 0; i < dialog_text_count; ++i) {
            SCOPED_TRACE("@" + std::to_string(i));
            EXPECT_FALSE(texts.texts[i].empty());
            EXPECT_EQ(names_of(texts.texts[i]), names_of(dialog_texts(Language::en).texts[i]));
        }
        // This line is the one dialog text that must stay the same in every language.
        EXPECT_EQ(texts[DialogText::AboutFooterLine],
                  dialog_texts(Language::en)[DialogText::AboutFooterLine]);
    }
}

TEST(KitCatalogData, EnglishReadsAsWrittenWithItsTypography) {
    const CatalogTable english = kit_catalog_table(Language::en);
    // The first, sixteenth and last keys pin the order of the English table, which the test above
    // then carries over to the other languages.
    EXPECT_EQ(english.front().key, "window.close");
    EXPECT_EQ(english[15].key, "page.summary");
    EXPECT_EQ(english.back().key, "roll.strip");
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"window.close", "Close"},
        {"search.placeholder", "Search…"},
        {"page.summary", "{start}–{end} of {total}"},
        {"value.edit_hint", "Click the number to type a value. Drag to adjust, or hold Shift while "
                            "dragging for finer control."},
        {"sparkline.summary", "Latest: {latest}  (min {min} · max {max})"},
        {"settings.save_failed",
         "This machine would not keep the choice, so {product} opens the way it did before."},
        {"transport.starting", "Starting..."},
        {"roll.reset_zoom", "Reset horizontal & vertical zoom"},
        {"roll.strip", "1/16 triplet"},
    };
    for (const auto& [key, text] : rows) {
        SCOPED_TRACE(std::string(key));
        EXPECT_EQ(keyed(Language::en, key), text);
    }
    const DialogTexts& dialog = dialog_texts(Language::en);
    EXPECT_EQ(dialog[DialogText::DontAskAgain], "Don’t ask again");
    EXPECT_EQ(dialog[DialogText::SaveBeforeSwitching],
              "Save changes before switching to “{target}”?");
    EXPECT_EQ(dialog[DialogText::SaveAndClose], "Save & Close");
    EXPECT_EQ(dialog[DialogText::Recent], "RECENT");
    EXPECT_EQ(dialog[DialogText::TypeToConfirm], "Type “{token}” to confirm");
    EXPECT_EQ(dialog[DialogText::CopyDiagnostics], "Copy Diagnostics");
    // Three separate entries that happen to read alike in English, so each is checked by itself.
    for (const DialogText clear :
         {DialogText::Clear, DialogText::ClearRecent, DialogText::ClearConfirm}) {
        EXPECT_EQ(dialog[clear], "Clear");
    }
}

// Spot checks in the languages' own scripts. The shape checks would pass a text that was swapped
// with another of the same placeholders, or damaged in its encoding; an exact comparison does not.
TEST(KitCatalogData, TheTellingTranslations) {
    struct Keyed {
        Language language;
        std::string_view key;
        std::string_view text;
    };
    // The Russian rows show all four suffixes of one family: .one, .few and .many differ, and
    // .other repeats .few. German has one plural, so its .few is simply "Befehle".
    const Keyed keyed_rows[] = {
        {Language::zh_cn, "window.close", "关闭"},
        {Language::ja, "window.close", "閉じる"},
        {Language::ru, "window.close", "Закрыть"},
        {Language::zh_cn, "page.summary", "第 {start}–{end} 项，共 {total} 项"},
        {Language::ja, "page.summary", "{total} 件中 {start}–{end} 件"},
        {Language::de, "page.summary", "{start}–{end} von {total}"},
        {Language::ru, "command.count.one", "{count} команда"},
        {Language::ru, "command.count.few", "{count} команды"},
        {Language::ru, "command.count.many", "{count} команд"},
        {Language::ru, "command.count.other", "{count} команды"},
        {Language::de, "command.count.one", "{count} Befehl"},
        {Language::de, "command.count.few", "{count} Befehle"},
        {Language::ko, "about.title", "{product} 정보"},
        {Language::zh_cn, "action.save", "保存"},
    };
    for (const Keyed& row : keyed_rows) {
        SCOPED_TRACE(std::string(row.language.code()) + " " + std::string(row.key));
        EXPECT_EQ(keyed(row.language, row.key), row.text);
    }

    struct Dialog {
        Language language;
        DialogText index;
        std::string_view text;
    };
    // The texts around {target} and {query} also pin each language's quotation marks, and with
    // French the spaces inside them.
    const Dialog dialog_rows[] = {
        {Language::zh_hant, DialogText::SaveBeforeSwitching, "切換至「{target}」前是否儲存變更？"},
        {Language::fr, DialogText::SaveBeforeSwitching,
         "Enregistrer avant de passer à « {target} » ?"},
        {Language::de, DialogText::SaveBeforeSwitching,
         "Änderungen vor dem Wechsel zu „{target}“ speichern?"},
        {Language::zh_cn, DialogText::SaveBeforeSwitching, "切换到“{target}”前是否保存更改？"},
        {Language::ja, DialogText::SaveBeforeSwitching,
         "「{target}」へ切り替える前に変更を保存しますか？"},
        {Language::ja, DialogText::NoShortcutsMatch,
         "「{query}」に一致するショートカットはありません。"},
        {Language::zh_cn, DialogText::Close, "关闭"},
        {Language::ja, DialogText::Close, "閉じる"},
        {Language::de, DialogText::Close, "Schließen"},
        {Language::fr, DialogText::Close, "Fermer"},
        {Language::zh_cn, DialogText::Copied, "已复制"},
        {Language::ja, DialogText::Copied, "コピーしました"},
        {Language::de, DialogText::Copied, "Kopiert"},
        {Language::fr, DialogText::Copied, "Copié"},
        {Language::zh_cn, DialogText::AboutProduct, "关于 {product}"},
        {Language::ja, DialogText::AboutProduct, "{product} について"},
        {Language::de, DialogText::AboutProduct, "Über {product}"},
        {Language::fr, DialogText::AboutProduct, "À propos de {product}"},
        {Language::zh_cn, DialogText::CopyInfo, "复制版本信息"},
        {Language::ja, DialogText::CopyInfo, "情報をコピー"},
        {Language::de, DialogText::CopyInfo, "Infos kopieren"},
        {Language::fr, DialogText::CopyInfo, "Copier les infos"},
    };
    for (const Dialog& row : dialog_rows) {
        // Dialog texts have no key, so the trace gives the index in the "@" form that the data
        // files use.
        SCOPED_TRACE(std::string(row.language.code()) + " @" +
                     std::to_string(static_cast<int>(row.index)));
        EXPECT_EQ(dialog_texts(row.language)[row.index], row.text);
    }
}

// Each plural family (stem + .one/.few/.many/.other) carries its language's
// forms: Russian's three differ with .other as .few; German, French,
// Spanish and Portuguese single out .one; Chinese, Japanese and Korean have
// one form.
TEST(KitCatalogData, PluralFamiliesCarryEachLanguagesForms) {
    constexpr std::string_view suffixes[] = {".one", ".few", ".many", ".other"};
    std::map<std::string, std::vector<std::string_view>> families; // stem → suffixes present
    for (const CatalogRow& row : kit_catalog_table(Language::en)) {
        for (const std::string_view suffix : suffixes) {
            if (row.key.ends_with(suffix)) {
                // Cuts the suffix off to get the stem, so "command.count.one" and
                // "command.count.few" both land under "command.count". The families are read from
                // English alone; the other languages are then looked up with the same keys.
                families[std::string(row.key.substr(0, row.key.size() - suffix.size()))].push_back(
                    suffix);
            }
        }
    }
    // A new family changes this count, and so does an ordinary key that happens to end in one of
    // the four suffixes.
    ASSERT_EQ(families.size(), 2u) << "search.result and command.count";

    for (const Language language : Language::all()) {
        for (const auto& [stem, present] : families) {
            SCOPED_TRACE(std::string(language.code()) + " " + stem);
            std::map<std::string_view, std::string_view> form;
            for (const std::string_view suffix : present) {
                form[suffix] = keyed(language, stem + std::string(suffix));
            }
            // at() throws when a form is absent, which fails the test, so every family must have
            // at least .one and .other.
            const std::string_view one = form.at(".one");
            const std::string_view other = form.at(".other");
            if (language == Language::zh_cn || language == Language::zh_hant ||
                language == Language::ja || language == Language::ko) {
                // The forms all exist as keys even where the language makes no difference, so they
                // have to repeat one text.
                for (const auto& [suffix, text] : form) {
                    EXPECT_EQ(text, one) << suffix;
                }
            } else if (language == Language::ru) {
                // A family with .few must also have .many, since both are read here. One without
                // .few can only be asked to tell .one from .other.
                if (form.contains(".few")) {
                    EXPECT_NE(one, form.at(".few"));
                    EXPECT_NE(one, form.at(".many"));
                    EXPECT_NE(form.at(".few"), form.at(".many"));
                    EXPECT_EQ(other, form.at(".few"));
                } else {
                    EXPECT_NE(one, other);
                }
            } else {
                // The remaining languages, English among them, have a singular and one plural:
                // with "{count} Befehl" as .one, each other form present has to be the same plural
                // text.
                for (const auto& [suffix, text] : form) {
                    if (suffix != ".one") {
                        EXPECT_NE(text, one) << suffix;
                        EXPECT_EQ(text, other) << suffix;
                    }
                }
            }
        }
    }
}

// Every text of a language, keyed and dialog.
std::vector<std::string_view> texts_of(Language language) {
    // Only views are gathered; the characters stay in the compiled tables.
    std::vector<std::string_view> texts;
    for (const CatalogRow& row : kit_catalog_table(language)) {
        texts.push_back(row.text);
    }
    const auto& dialog = dialog_texts(language).texts;
    texts.insert(texts.end(), dialog.begin(), dialog.end());
    return texts;
}

// Looks first for the language's own marks around {target} and {token}, then for marks that do not
// belong in any of its texts. The second part erases the allowed pair from a copy and expects no
// quotation mark in the rest.
TEST(KitCatalogData, EachLanguageQuotesAndPunctuatesItsOwnWay) {
    struct Rule {
        Language language;
        std::string_view open;
        std::string_view close;
    };
    // A mark can open in one language and close in another: “ opens in English and closes in
    // German. The French marks include their inner space, so « without a space after it is not
    // erased and counts as stray.
    const Rule rules[] = {
        {Language::en, "“", "”"},   {Language::zh_cn, "“", "”"}, {Language::zh_hant, "「", "」"},
        {Language::ja, "「", "」"}, {Language::ko, "“", "”"},    {Language::de, "„", "“"},
        {Language::fr, "« ", " »"}, {Language::es, "«", "»"},    {Language::ru, "«", "»"},
        {Language::pt, "“", "”"},
    };
    // The straight apostrophe is listed, so no text may use it. The curly ’ is left out, because
    // it is the apostrophe of words such as "Don’t".
    const std::string_view quote_marks[] = {"\"", "'",  "“",  "”", "„", "«",
                                            "»",  "「", "」", "‘", "‚"};
    for (const Rule& rule : rules) {
        SCOPED_TRACE(std::string(rule.language.code()));
        const std::string quoted_target =
            std::string(rule.open) + "{target}" + std::string(rule.close);
        EXPECT_NE(dialog_texts(rule.language)[DialogText::SaveBeforeSwitching].find(quoted_target),
                  std::string_view::npos);
        EXPECT_NE(dialog_texts(rule.language)[DialogText::TypeToConfirm].find(
                      std::string(rule.open) + "{token}" + std::string(rule.close)),
                  std::string_view::npos);
        for (const std::string_view text : texts_of(rule.language)) {
            SCOPED_TRACE(std::string(text));
            std::string rest(text);
            for (const std::string_view mark : {rule.open, rule.close}) {
                // The marks take several bytes each in UTF-8, so size() is the number of bytes to
                // cut. Each pass removes one mark, which brings the loop to an end; "„{target}“"
                // is left as "{target}".
                for (std::size_t at; (at = rest.find(mark)) != std::string::npos;) {
                    rest.erase(at, mark.size());
                }
            }
            for (const std::string_view mark : quote_marks) {
                EXPECT_EQ(rest.find(mark), std::string::npos) << "stray " << mark;
            }
            // English is let off because its "transport.starting" is written "Starting..." with
            // three dots.
            if (rule.language != Language::en) {
                EXPECT_EQ(text.find("..."), std::string_view::npos) << "an ellipsis is “…”";
            }
        }
    }
}

TEST(KitCatalogData, ChineseAndJapaneseSentencesUseFullWidthPunctuation) {
    for (const Language language : {Language::zh_cn, Language::zh_hant, Language::ja}) {
        for (const std::string_view text : texts_of(language)) {
            SCOPED_TRACE(std::string(language.code()) + " " + std::string(text));
            // The search goes byte by byte for ASCII marks. Full-width marks such as ？ and ， are
            // made of bytes above the ASCII range in UTF-8, so they cannot match by accident. The
            // braces of placeholders are not in the list and stay allowed.
            EXPECT_EQ(text.find_first_of(",.?!:;()"), std::string_view::npos);
        }
    }
}

TEST(KitCatalogData, SpanishQuestionsOpenAndFrenchOnesAreSpaced) {
    for (const std::string_view text : texts_of(Language::es)) {
        // Only a question mark that ends the text counts, and the opening mark must then be the
        // very first character, so the whole text has to be one question.
        if (text.ends_with("?")) {
            EXPECT_TRUE(text.starts_with("¿")) << text;
        }
    }
    for (const std::string_view text : texts_of(Language::fr)) {
        // Visits every ? and : in the text, not just the last one, and starts again one byte past
        // each find.
        for (std::size_t at = text.find_first_of("?:"); at != std::string_view::npos;
             at = text.find_first_of("?:", at + 1)) {
            // The test for at > 0 comes first because a mark at the very start has no byte before
            // it to read. The byte has to be a plain space: a non-breaking space ends in another
            // byte in UTF-8 and would fail.
            EXPECT_TRUE(at > 0 && text[at - 1] == ' ') << text;
        }
    }
}

// The data-file checks, on texts of our own and on the shipped files.

std::string read(const std::string& path) {
    // Binary mode keeps CR LF as it is on platforms that would turn it into LF, which would hide a
    // fault that the parser reports. A file that cannot be opened reads as an empty string, so a
    // wrong path shows up as missing rows.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts one problem on each line for the failure message; no problems give an empty string.
std::string joined(const catalog_source::Problems& problems) {
    std::string out;
    for (const std::string& problem : problems) {
        out += problem + "\n";
    }
    return out;
}

TEST(CatalogSource, TheShippedFilesPassEveryCheck) {
    const std::string directory = LUTMORA_TEST_FIXTURES "/../../data/i18n/";
    const catalog_source::Parsed english =
        catalog_source::parse("en.tsv", read(directory + "en.tsv"));
    // Fatal, because every translation below is measured against this source.
    ASSERT_TRUE(english.problems.empty()) << joined(english.problems);
    EXPECT_EQ(english.source.keyed.size(), keyed_row_count);
    EXPECT_TRUE(catalog_source::check_english(english.source).empty());
    // Skips the first language, which is English: it is the reference and has had its own check
    // above.
    for (const Language language : Language::all().subspan(1)) {
        const std::string name = std::string(language.code()) + ".tsv";
        SCOPED_TRACE(name);
        const catalog_source::Parsed parsed = catalog_source::parse(name, read(directory + name));
        EXPECT_TRUE(parsed.problems.empty()) << joined(parsed.problems);
        EXPECT_TRUE(catalog_source::check_translation(english.source, parsed.source).empty());
    }
}

TEST(CatalogSource, ARenamedPlaceholderFails) {
    const std::string directory = LUTMORA_TEST_FIXTURES "/i18n/renamed_placeholder/";
    const auto english = catalog_source::parse("en.tsv", read(directory + "en.tsv"));
    const auto german = catalog_source::parse("de.tsv", read(directory + "de.tsv"));
    ASSERT_TRUE(english.problems.empty() && german.problems.empty());
    // Compares the whole list, so the renamed placeholder must be the only problem. The two
    // literals join into one message, and the names stand in alphabetical order, not in the order
    // of the text.
    EXPECT_EQ(
        catalog_source::check_translation(english.source, german.source),
        (catalog_source::Problems{"de.tsv:2: page.summary has the placeholders {begin}, "
                                  "{end}, {total} where English has {end}, {start}, {total}"}));
}

// Each case breaks one thing in a four-row translation of a four-row English file. A fault in a
// row is reported with its line number, while something that is absent, or bytes that are not
// UTF-8, is reported for the file as a whole.
TEST(CatalogSource, EveryFaultOfAFileIsNamed) {
    const std::string english = "a\tA {x}\nb\tB\n@0\tZero\n@1\tOne\n";
    struct Case {
        std::string_view what;
        std::string translation;
        std::string problem;
    };
    // The two cases with an empty problem have to pass: they show that comments, blank lines and a
    // last line without LF are accepted, and that a text equal to the English, as B is, is no
    // fault. In the UTF-8 case \xC3 starts a two-byte character, and \x28 is not a byte that can
    // continue one.
    const Case cases[] = {
        {"complete", "a\tÄ {x}\nb\tB\n@0\tNull\n@1\tEins\n", ""},
        {"comments and blank lines", "# note\n\na\tÄ {x}\nb\tB\n@0\tNull\n@1\tEins", ""},
        {"a key missing", "a\tÄ {x}\n@0\tNull\n@1\tEins\n", "t.tsv: lacks b"},
        {"an index missing", "a\tÄ {x}\nb\tB\n@0\tNull\n", "t.tsv: lacks @1"},
        {"an empty text", "a\tÄ {x}\nb\t\n@0\tNull\n@1\tEins\n", "t.tsv:2: b has an empty text"},
        {"a key not in English", "a\tÄ {x}\nb\tB\nc\tC\n@0\tNull\n@1\tEins\n",
         "t.tsv:3: c is not in English"},
        {"a key twice", "a\tÄ {x}\nb\tB\nb\tB\n@0\tNull\n@1\tEins\n", "t.tsv:3: b is given twice"},
        {"keys out of order", "b\tB\na\tÄ {x}\n@0\tNull\n@1\tEins\n",
         "t.tsv:1: b is out of the English order, where a belongs"},
        {"a placeholder dropped", "a\tÄ\nb\tB\n@0\tNull\n@1\tEins\n",
         "t.tsv:1: a has the placeholders none where English has {x}"},
        {"a placeholder added", "a\tÄ {x}\nb\tB {y}\n@0\tNull\n@1\tEins\n",
         "t.tsv:2: b has the placeholders {y} where English has none"},
        {"CR LF", "a\tÄ {x}\r\nb\tB\n@0\tNull\n@1\tEins\n",
         "t.tsv:1: lines end in LF alone, not CR LF"},
        {"no tab", "a Ä {x}\nb\tB\n@0\tNull\n@1\tEins\n",
         "t.tsv:1: a row is a key, a tab and the text"},
        {"a tab in the text", "a\tÄ\t{x}\nb\tB\n@0\tNull\n@1\tEins\n",
         "t.tsv:1: a has a tab or another control character in its text"},
        {"an index past the table", "a\tÄ {x}\nb\tB\n@0\tNull\n@1\tEins\n@69\tX\n",
         "t.tsv:5: \"@69\" is not a dialog index from @0 to @68"},
        {"an index with a leading zero", "a\tÄ {x}\nb\tB\n@0\tNull\n@01\tEins\n",
         "t.tsv:4: \"@01\" is not a dialog index from @0 to @68"},
        {"a key in capitals", "A\tÄ {x}\nb\tB\n@0\tNull\n@1\tEins\n",
         "t.tsv:1: \"A\" is not a key (lower-case words joined by dots)"},
        {"not UTF-8", "a\t\xC3\x28\nb\tB\n@0\tNull\n@1\tEins\n", "t.tsv: is not valid UTF-8"},
    };
    // This English has only @0 and @1. That works because check_english, which wants every index,
    // is not run on it; translations are asked only for what this source holds.
    const catalog_source::Source source = catalog_source::parse("en.tsv", english).source;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        const catalog_source::Parsed parsed = catalog_source::parse("t.tsv", c.translation);
        catalog_source::Problems problems = parsed.problems;
        // The comparison with English runs only on a file that parsed without problems, so the
        // messages about the form of a row come from the parser, and those about missing or
        // repeated keys from the comparison.
        if (problems.empty()) {
            problems = catalog_source::check_translation(source, parsed.source);
        }
        if (c.problem.empty()) {
            EXPECT_TRUE(problems.empty()) << joined(problems);
        } else {
            // The expected problem has to be among those found; others may stand beside it, as one
            // fault can lead to a second.
            EXPECT_NE(std::ranges::find(problems, c.problem), problems.end()) << joined(problems);
        }
    }
}

TEST(CatalogSource, EnglishMustHoldEveryDialogIndexOnce) {
    std::string content;
    for (std::size_t i = 0; i + 1 < dialog_text_count; ++i) {
        content += "@" + std::to_string(i) + "\tText\n";
    }
    content += "k\tK\nk\tAgain\n";
    const catalog_source::Parsed parsed = catalog_source::parse("en.tsv", content);
    // The parser lets a repeated key through; finding it is left to check_english.
    ASSERT_TRUE(parsed.problems.empty());
    const catalog_source::Problems problems = catalog_source::check_english(parsed.source);
    EXPECT_EQ(problems,
              (catalog_source::Problems{"en.tsv:70: k is given twice", "en.tsv: lacks @68"}));
}

} // namespace catalog_data_test
} // namespace
} // namespace quira_kit
