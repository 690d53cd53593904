// The Simplified Chinese column of the application catalog, read as a whole:
// every row translated, each translation faithful to its key's placeholders,
// line breaks, joining white space and symbols, and every character drawable
// with the fonts the window bakes.
#include "i18n/app_catalog.hpp"
#include "i18n/translate.hpp"

#include <quira_kit/fonts/cjk_font.hpp>
#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/i18n/catalog_format.hpp>

#include <base_core/utf8.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace app_catalog_test {

using lutmora::i18n::Language;
using lutmora::i18n::tr;

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        out.push_back(base_core::decode_at(text, at, length));
        at += length;
    }
    return out;
}

bool is_han(char32_t c) {
    return (c >= 0x3400 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff);
}

std::vector<std::string_view> sorted_placeholders(std::string_view text) {
    std::vector<std::string_view> names = quira_kit::placeholder_names(text);
    std::ranges::sort(names);
    return names;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::pair<std::string_view, std::string_view> ends_of(std::string_view text) {
    const std::string_view inner = base_core::trim_white_space(text);
    const auto before = static_cast<std::size_t>(inner.data() - text.data());
    return {text.substr(0, before), text.substr(before + inner.size())};
}

// The rows whose Chinese text has no Chinese word: nothing in them is
// English prose (values, a format name, a language's own name).
const std::map<std::string_view, std::string_view> rows_without_chinese_words{
    {"{before_tonic} {before_mode} → {after_tonic} {after_mode}",
     "{before_tonic} {before_mode} → {after_tonic} {after_mode}"},
    {"{target}: {action}", "{target}: {action}"},
    {"{target}: {before} → {after}", "{target}: {before} → {after}"},
    {"{value} {unit}", "{value} {unit}"},
    {"MIDI", "MIDI"},
    {"English", "English"},
};

TEST(SimplifiedChineseCatalog, TranslatesEveryRowInTableOrder) {
    const auto english = lutmora::i18n::app_catalog_english();
    const auto chinese = lutmora::i18n::app_catalog_simplified_chinese();
    ASSERT_EQ(english.size(), 531U);
    ASSERT_EQ(chinese.size(), english.size());
    for (std::size_t i = 0; i < english.size(); ++i) {
        ASSERT_EQ(chinese[i].key, english[i].key) << "row " << i + 1;
        // Each key reaches its own Chinese row, so none falls back to English;
        // the twelve shared words are the kit's and never reach theirs.
        if (lutmora::i18n::kit_key_for(english[i].key) == english[i].key) {
            EXPECT_EQ(tr(Language::zh_cn, english[i].key).data(), chinese[i].text.data())
                << english[i].key;
        }
    }
}

TEST(SimplifiedChineseCatalog, EachTextKeepsWhatItsKeyCarries) {
    const auto english = lutmora::i18n::app_catalog_english();
    const auto chinese = lutmora::i18n::app_catalog_simplified_chinese();
    ASSERT_EQ(chinese.size(), english.size());
    // Symbols the English shows and the Chinese must show as often: the
    // ellipsis of a label that opens more, arrows of a change, weights and
    // ranges.
    const std::string_view carried[] = {"…",    "→",   "×",   "–",    "S6–S1", "BPM", "Hz",
                                        "MIDI", "WAV", "SVG", "HTML", "C1",    "C7"};
    // ASCII punctuation directly after a Chinese character: Chinese
    // sentences take the full-width forms.
    const std::string_view half_width = ",.:;?!()";
    std::size_t without_words = 0;
    for (std::size_t i = 0; i < english.size(); ++i) {
        const std::string_view key = english[i].key;
        const std::string_view shown = english[i].text;
        const std::string_view text = chinese[i].text;
        SCOPED_TRACE(std::string(key));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(sorted_placeholders(text), sorted_placeholders(key));
        EXPECT_EQ(occurrences(text, "\n"), occurrences(key, "\n"));
        EXPECT_EQ(ends_of(text), ends_of(key));
        EXPECT_EQ(occurrences(text, "..."), 0U);
        for (const std::string_view symbol : carried) {
            EXPECT_EQ(occurrences(text, symbol), occurrences(shown, symbol)) << symbol;
        }

        const std::vector<char32_t> points = code_points(text);
        for (std::size_t at = 1; at < points.size(); ++at) {
            EXPECT_FALSE(is_han(points[at - 1]) && points[at] < 0x80 &&
                         half_width.find(static_cast<char>(points[at])) != std::string_view::npos)
                << "half-width '" << static_cast<char>(points[at]) << "' after a Chinese word";
        }
        const bool has_word = std::ranges::any_of(points, is_han);
        if (const auto listed = rows_without_chinese_words.find(key);
            listed != rows_without_chinese_words.end()) {
            EXPECT_EQ(text, listed->second);
            EXPECT_FALSE(has_word);
            ++without_words;
        } else {
            EXPECT_TRUE(has_word) << text;
        }
    }
    EXPECT_EQ(without_words, rows_without_chinese_words.size()) << "every listed key is a row";
}

TEST(SimplifiedChineseCatalog, GivenTextsStandAsWritten) {
    const struct {
        std::string_view key;
        std::string_view chinese;
    } given[] = {
        {"Add to progression", "添加到和弦进行"},
        {"Step {number}", "第 {number} 步"},
        {"{fret} fr", "{fret} 品"},
        {"{target}, string {string}: {reason}", "{target}，第 {string} 弦：{reason}"},
        {"String {number}: {pitch} · {key_fit} · {harmony_fit}",
         "第 {number} 弦：{pitch} · {key_fit} · {harmony_fit}"},
        {"mode.major", "大调"},
        {"quality.major", "大三和弦"},
        {"in key", "调内"},
        {"Export cancelled", "已取消导出"},
        {"Rest", "休止"},
        {"Custom shape", "音符组合"},
        // Rows the English shows under another text translate that text.
        {"Arrange voices", "比较指法…"},
        {"Proposed arrangement", "建议指法"},
        {"tone.muted", "静音"},
        // The kit's shared word wins over the catalog's own row.
        {"Save", "保存"},
    };
    for (const auto& row : given) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_EQ(tr(Language::zh_cn, row.key), row.chinese);
    }
}

// Installing with the system's CJK collection takes a while: done once.
TEST(SimplifiedChineseCatalog, EveryCharacterIsBakedIntoEveryFontFamily) {
    const auto cjk = std::make_shared<const quira_kit::CjkFont>(quira_kit::find_cjk_font());
    ASSERT_FALSE(cjk->empty()) << "fonts-noto-cjk provides the CJK collection";
    const std::vector<std::string_view> texts = lutmora::i18n::app_catalog_font_texts();
    ASSERT_EQ(texts.size(), 2 * lutmora::i18n::app_catalog_english().size());

    const std::vector<char32_t> baked = quira_kit::font_code_points(texts);
    const std::vector<char32_t> kit_alone = quira_kit::font_code_points({});
    quira_kit::Host host;
    const quira_kit::FontSet& fonts = quira_kit::install_fonts(host, cjk, texts);
    ASSERT_TRUE(fonts.covers_texts());

    bool needs_the_catalog = false;
    for (const auto& row : lutmora::i18n::app_catalog_simplified_chinese()) {
        SCOPED_TRACE(std::string(row.key));
        for (const char32_t c : code_points(row.text)) {
            if (c >= 0x20) {
                EXPECT_TRUE(std::ranges::binary_search(baked, c)) << static_cast<unsigned>(c);
                needs_the_catalog = needs_the_catalog || !std::ranges::binary_search(kit_alone, c);
            }
        }
        for (const quira_kit::FamilyFonts& family : fonts.families()) {
            for (const quira_kit::BakedFont& size : family.baked) {
                EXPECT_TRUE(quira_kit::missing_glyphs(*size.font, row.text).empty())
                    << family.name << " " << size.size << "px";
            }
        }
    }
    // Without the catalog's texts some of its characters would be boxes.
    EXPECT_TRUE(needs_the_catalog);
}

} // namespace app_catalog_test
} // namespace
