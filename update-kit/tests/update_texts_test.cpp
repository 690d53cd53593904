// The updater's texts: the set the kit's active language picks, English
// when none is set, and the typography the translations keep.
#include "texts/update_texts.hpp"

#include <quira_kit/host/host.hpp>
#include <quira_kit/i18n/active_language.hpp>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {
namespace update_texts_test {

using quira_kit::Host;
using quira_kit::Language;
using update_kit::update_texts;
using update_kit::UpdateTexts;

// The thirteen texts in their declared order.
std::array<std::string_view, 13> fields(const UpdateTexts& t) {
    // This order is also that of the `english` table below, which is compared as a whole array, so
    // swapping two entries here breaks that test though every text is right. A text added to
    // UpdateTexts has to be added here too, or the typography loop passes over it.
    return {t.title,          t.automatic_label,   t.check_label,
            t.checking_label, t.up_to_date_text,   t.new_version_label,
            t.download_label, t.downloading_label, t.show_installer_label,
            t.install_label,  t.preparing_label,   t.ready_text,
            t.incomplete_text};
}

// The texts outlive the local Host they were picked through, so callers count on them not pointing
// into it. A fresh Host for each call also keeps one language from carrying over to the next.
UpdateTexts texts_in(Language language) {
    Host host;
    quira_kit::set_language(host, language);
    return update_texts(host);
}

TEST(UpdateTexts, WithNoLanguageSetEveryTextIsEnglish) {
    const Host host;
    // Checks the premise: if a new Host came with a language, the first comparison below would no
    // longer exercise the fallback.
    ASSERT_FALSE(quira_kit::active_language(host));
    const std::array<std::string_view, 13> english{
        "Software Update",
        "Automatically check for updates",
        "Check for updates",
        "Checking…",
        "You are up to date",
        "New version",
        "Download update",
        "Downloading",
        "Show downloaded installer",
        "Install update",
        "Preparing installation…",
        "Update ready. Save your work, quit the app normally, then reopen it.",
        "Update did not complete",
    };
    EXPECT_EQ(fields(update_texts(host)), english);
    // Choosing English explicitly must give the same set as choosing nothing.
    EXPECT_EQ(fields(texts_in(Language::en)), english);
}

TEST(UpdateTexts, EachLanguageHasItsOwnSet) {
    struct Row {
        Language language;
        std::string_view title;
        std::string_view incomplete;
    };
    // The ten titles all differ, so a language wired to the wrong set fails on its title. The
    // second column alone would not show it: both Chinese rows hold the same text there.
    const Row rows[] = {
        {Language::en, "Software Update", "Update did not complete"},
        {Language::zh_cn, "软件更新", "更新未完成"},
        {Language::zh_hant, "軟體更新", "更新未完成"},
        {Language::ja, "ソフトウェア更新", "更新できませんでした"},
        {Language::ko, "소프트웨어 업데이트", "업데이트를 완료할 수 없습니다"},
        {Language::de, "Softwareupdate", "Update fehlgeschlagen"},
        {Language::fr, "Mises à jour", "Échec de la mise à jour"},
        {Language::es, "Actualizaciones", "No se pudo actualizar"},
        {Language::pt, "Atualizações", "Falha na atualização"},
        {Language::ru, "Обновление программы", "Не удалось обновить"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.language.code()));
        const UpdateTexts texts = texts_in(row.language);
        EXPECT_EQ(texts.title, row.title);
        EXPECT_EQ(texts.incomplete_text, row.incomplete);
    }
}

TEST(UpdateTexts, BothChineseSetsShareTwoTextsAndDifferElsewhere) {
    const UpdateTexts simplified = texts_in(Language::zh_cn);
    const UpdateTexts traditional = texts_in(Language::zh_hant);
    EXPECT_EQ(simplified.up_to_date_text, "已是最新版本");
    // Pinned to a literal once, then compared with each other, so an edit to just one of the two
    // sets fails.
    EXPECT_EQ(simplified.up_to_date_text, traditional.up_to_date_text);
    EXPECT_EQ(simplified.incomplete_text, traditional.incomplete_text);
    EXPECT_EQ(simplified.new_version_label, "可更新到");
    EXPECT_EQ(traditional.new_version_label, "可更新至");
}

TEST(UpdateTexts, TheTranslationsKeepTheirTypography) {
    // One ellipsis character, never three dots; the French apostrophe is the
    // typographic one.
    for (const Language language : Language::all()) {
        SCOPED_TRACE(std::string(language.code()));
        const UpdateTexts texts = texts_in(language);
        // U+2026 is a single character, so a label ending in three ASCII dots fails here.
        EXPECT_TRUE(texts.checking_label.ends_with("\u2026"));
        EXPECT_TRUE(texts.preparing_label.ends_with("\u2026"));
        for (const std::string_view text : fields(texts)) {
            // Catches a text left unfilled in one language, which the checks for particular words
            // would miss.
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find("..."), std::string_view::npos) << text;
        }
    }
    const UpdateTexts french = texts_in(Language::fr);
    // The escapes spell out U+2019, which is easily mistaken for the ASCII apostrophe in an
    // editor.
    EXPECT_EQ(french.preparing_label, "Pr\u00e9paration de l\u2019installation\u2026");
    EXPECT_EQ(french.ready_text,
              "Mise \u00e0 jour pr\u00eate. Enregistrez votre travail, quittez puis rouvrez "
              "l\u2019application.");
}

} // namespace update_texts_test
} // namespace
