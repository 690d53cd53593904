// Language codes, bytes, and reading locales and language tags.
#include <quira_kit/i18n/language.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quira_kit {
namespace {
namespace language_test {

// Pins the order of the languages, in which a position in all() is also the language's byte, and
// checks both ways back from a byte or a code. Codes must match exactly, whereas from_locale
// accepts other cases, separators and suffixes. In both directions an input that names no language
// gives an empty optional.
TEST(Language, CodesAndBytesRunInTheKitsOrder) {
    const char* codes[] = {"en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"};
    // A mismatch ends the test here, before the loop indexes both lists side by side.
    ASSERT_EQ(Language::all().size(), std::size(codes));
    for (std::size_t i = 0; i < Language::count; ++i) {
        const Language language = Language::all()[i];
        SCOPED_TRACE(codes[i]);
        EXPECT_EQ(language.byte(), i);
        EXPECT_EQ(language.code(), codes[i]);
        EXPECT_EQ(Language::from_code(codes[i]), language);
        EXPECT_EQ(Language::from_byte(static_cast<std::uint8_t>(i)), language);
    }
    EXPECT_EQ(Language::from_byte(Language::none_byte), std::nullopt);
    EXPECT_EQ(Language::from_byte(255), std::nullopt);
    EXPECT_EQ(Language::from_code("zh_CN"), std::nullopt) << "codes are exact";
    EXPECT_EQ(Language::from_code("EN"), std::nullopt);
}

TEST(Language, FromLocaleReadsPosixLocalesAndTags) {
    struct Case {
        std::string_view locale;
        std::optional<Language> expected;
    };
    // For Chinese the script decides before the region: ZH-HANT-cn is traditional despite cn, and
    // zh-Hans-TW simplified despite TW. Without a script, TW, HK and MO give traditional and the
    // other regions listed give simplified. An encoding after the dot, a modifier after @ and
    // outer spaces don't count, but an empty or overlong subtag rejects the whole text.
    const Case cases[] = {
        {"zh_CN.UTF-8", Language::zh_cn},
        {"zh", Language::zh_cn},
        {"zh-Hans-TW", Language::zh_cn},
        {"zh_SG", Language::zh_cn},
        {"zh-cmn-Hans-CN", Language::zh_cn},
        {"zh-yue-HK", Language::zh_hant},
        {"zh-a1b2", Language::zh_cn}, // four characters, not all letters: no script
        {"zh-419", Language::zh_cn},
        {"zh_TW", Language::zh_hant},
        {"zh-HK", Language::zh_hant},
        {"zh_MO.UTF-8", Language::zh_hant},
        {"zh-Hant", Language::zh_hant},
        {"ZH-HANT-cn", Language::zh_hant},
        {"de_DE@euro", Language::de},
        {"  de_AT.ISO-8859-1  ", Language::de},
        {"en_US.UTF-8", Language::en},
        {"ja_JP.eucJP", Language::ja},
        {"ko_KR", Language::ko},
        {"fr_CA", Language::fr},
        {"es-419", Language::es},
        {"pt_BR", Language::pt},
        {"ru_RU.KOI8-R", Language::ru},
        {"C", std::nullopt},
        {"posix", std::nullopt},
        {"POSIX", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"en-abcdefghi", std::nullopt}, // a subtag of nine characters
        {"zh-Latn", std::nullopt},
        {"xx_YY", std::nullopt},
        {"eng", std::nullopt},
        {"", std::nullopt},
        {"zh--CN", std::nullopt},
        {"zh-", std::nullopt},
        {"de_DÉ", std::nullopt},
    };
    for (const Case& c : cases) {
        // All rows share one expectation, so the trace is what tells which locale failed.
        SCOPED_TRACE(std::string(c.locale));
        EXPECT_EQ(Language::from_locale(c.locale), c.expected);
    }
}

} // namespace language_test
} // namespace
} // namespace quira_kit
