// The interface language on a headless GUI context: the entry under
// "lutmora-language", choosing the language from the preference and the
// locale, and the texts and labels read through the context.
#include "i18n/context.hpp"
#include "views/ui_language.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/i18n/active_language.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace interface_language_test {

using lutmora::i18n::apply_language;
using lutmora::i18n::Language;
using lutmora::i18n::tr_ctx;
using lutmora::views::ui_language;
using lutmora_engine::LanguageSetting;
using quira_kit::FrameOutcome;
using quira_kit::Host;
using quira_kit::Id;
using quira_kit::SimulatedDriver;

// A GUI context without a backend: the driver sets the display size, the
// host builds the font atlas, and each call runs one frame.
class InterfaceLanguage : public ::testing::Test {
protected:
    FrameOutcome frame(const std::function<void(Host&)>& draw) { return driver.frame(draw); }

    // Reads the raw entry instead of going through ui_language, so a test can check the byte
    // itself: 0 after English is applied, and nullopt when nothing is stored.
    std::optional<std::uint8_t> stored_byte() const {
        return host.memory().get<std::uint8_t>(Id::of("lutmora-language"));
    }

    Host host;
    // Declared after host because members are built in declaration order and destroyed in reverse:
    // the driver is given a finished host and is gone before it.
    SimulatedDriver driver{host, ImVec2(800, 600)};
};

// Each preference is tried with both locale answers. The locale decides under System alone: a
// Chinese locale gives zh_cn there, while English stays en and SimplifiedChinese stays zh_cn
// whatever the locale says.
TEST_F(InterfaceLanguage, ApplyResolvesStoresSetsTheKitAndAsksForARepaint) {
    struct Case {
        LanguageSetting preference;
        bool locale_is_simplified_chinese;
        Language expected;
    };
    const Case cases[] = {
        {LanguageSetting::System, true, Language::zh_cn},
        {LanguageSetting::System, false, Language::en},
        {LanguageSetting::English, true, Language::en},
        {LanguageSetting::English, false, Language::en},
        {LanguageSetting::SimplifiedChinese, false, Language::zh_cn},
        {LanguageSetting::SimplifiedChinese, true, Language::zh_cn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preference " << static_cast<int>(c.preference)
                                        << ", Chinese locale " << c.locale_is_simplified_chinese);
        // A host of its own for each row. Rows two to four all expect English, so on a shared host
        // the entry and the kit would already hold the expected language and the checks would pass
        // without the call doing anything.
        Host fresh;
        SimulatedDriver fresh_driver(fresh, ImVec2(800, 600));
        // The baseline for the last check of the row: since an empty frame asks for no repaint,
        // the one seen below comes from apply_language.
        EXPECT_FALSE(fresh_driver.frame([](Host&) {}).repaint.now)
            << "an empty frame asks for nothing";
        // Starts empty, so a draw callback that never ran fails the comparison below instead of
        // reading an unset value.
        std::optional<Language> applied;
        const FrameOutcome outcome = fresh_driver.frame([&](Host& h) {
            applied = apply_language(h, c.preference, c.locale_is_simplified_chinese);
        });
        EXPECT_EQ(applied, c.expected);
        EXPECT_EQ(fresh.memory().get<std::uint8_t>(Id::of("lutmora-language")),
                  std::optional<std::uint8_t>(c.expected.byte()));
        // The language is kept in two places, the entry that ui_language reads and the kit's own
        // setting. One call must bring both to the same value.
        EXPECT_EQ(ui_language(fresh), c.expected);
        EXPECT_EQ(quira_kit::active_language(fresh), c.expected);
        EXPECT_TRUE(outcome.repaint.now);
    }
}

// No language applied is a state of its own, nullopt rather than Language::en, yet the texts come
// out in English. "Custom shape" is a key whose English text differs from it, so "Notes" proves a
// lookup took place; "Save" reads the same as its key.
TEST_F(InterfaceLanguage, TextsAreEnglishUntilALanguageIsApplied) {
    frame([](Host& h) {
        EXPECT_EQ(ui_language(h), std::nullopt);
        EXPECT_EQ(tr_ctx(h, "Custom shape"), "Notes");
        EXPECT_EQ(tr_ctx(h, "Save"), "Save");
    });
    EXPECT_EQ(quira_kit::active_language(host), std::nullopt);
}

TEST_F(InterfaceLanguage, AChangedPreferenceShowsInTheNextFrame) {
    frame([](Host& h) { apply_language(h, LanguageSetting::SimplifiedChinese, false); });
    frame([](Host& h) {
        EXPECT_EQ(tr_ctx(h, "Custom shape"), "音符组合");
        EXPECT_EQ(tr_ctx(h, "Save"), "保存");
        // Called after the two checks, which therefore still read the language stored by the
        // previous frame. System with a locale that is not Chinese resolves to English.
        apply_language(h, LanguageSetting::System, false);
    });
    // The switch back overwrites the entry with English's byte 0 and does not remove it, which
    // would read as nullopt.
    EXPECT_EQ(stored_byte(), std::optional<std::uint8_t>(0));
    EXPECT_EQ(quira_kit::active_language(host), Language::en);
    frame([](Host& h) { EXPECT_EQ(tr_ctx(h, "Custom shape"), "Notes"); });
}

// Writes the entry directly, past apply_language, to fix how ui_language and tr_ctx treat contents
// that apply_language did not put there.
TEST_F(InterfaceLanguage, OnlyAStoredSimplifiedChineseByteGivesChineseTexts) {
    const Id entry = Id::of("lutmora-language");
    struct Case {
        const char* label;
        // A function and not a plain byte, because the rows also differ in the type they store.
        std::function<void(quira_kit::KitMemory&)> store;
        // What ui_language returns, kept apart from the text because the two can disagree: byte 2
        // reads as zh_hant, but the text still falls back to the English "Notes".
        std::optional<Language> read;
        std::string_view custom_shape;
    };
    // The last two rows store the number 1, the byte of Simplified Chinese, as a float and as an
    // int. Both read as no language, so the stored type has to match as well as the value. Bytes
    // 10 and 200 also read as none.
    const Case cases[] = {
        {"Simplified Chinese", [&](quira_kit::KitMemory& m) { m.store<std::uint8_t>(entry, 1); },
         Language::zh_cn, "音符组合"},
        {"English", [&](quira_kit::KitMemory& m) { m.store<std::uint8_t>(entry, 0); }, Language::en,
         "Notes"},
        {"a kit language without texts of ours",
         [&](quira_kit::KitMemory& m) { m.store<std::uint8_t>(entry, 2); }, Language::zh_hant,
         "Notes"},
        {"the byte for none", [&](quira_kit::KitMemory& m) { m.store<std::uint8_t>(entry, 10); },
         std::nullopt, "Notes"},
        {"a byte that is no language",
         [&](quira_kit::KitMemory& m) { m.store<std::uint8_t>(entry, 200); }, std::nullopt,
         "Notes"},
        {"a float", [&](quira_kit::KitMemory& m) { m.store<float>(entry, 1.0f); }, std::nullopt,
         "Notes"},
        {"a wider integer", [&](quira_kit::KitMemory& m) { m.store<int>(entry, 1); }, std::nullopt,
         "Notes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Host fresh;
        SimulatedDriver fresh_driver(fresh, ImVec2(800, 600));
        // Stored before the first frame, so that frame's draw callback already meets the entry.
        c.store(fresh.memory());
        fresh_driver.frame([&](Host& h) {
            EXPECT_EQ(ui_language(h), c.read);
            EXPECT_EQ(tr_ctx(h, "Custom shape"), c.custom_shape);
        });
    }
}

TEST_F(InterfaceLanguage, LabelsFollowTheContextsLanguage) {
    using lutmora_engine::StringFret;
    const lutmora_engine::Document document;
    // Six muted strings and no chord symbol: the shape that shape_label calls a rest.
    const lutmora_engine::Shape rest{std::nullopt,
                                     lutmora_engine::Frets{StringFret::mute(), StringFret::mute(),
                                                           StringFret::mute(), StringFret::mute(),
                                                           StringFret::mute(), StringFret::mute()},
                                     std::nullopt};
    // One column for each label function called below, so a row holds the complete set of labels
    // for one language.
    struct Case {
        LanguageSetting preference;
        std::string_view mode;
        std::string_view family;
        std::string_view difficulty;
        std::string_view major;
        std::string_view seventh;
        std::string_view default_name;
        std::string_view rest;
        std::string_view step;
    };
    const Case cases[] = {
        {LanguageSetting::English, "Dorian", "Sevenths", "Easy", "Major", "m7", "Notes", "Rest",
         "Step 3"},
        {LanguageSetting::SimplifiedChinese, "多利亚调式", "七和弦", "简单", "大三和弦",
         "m7 · 七和弦", "音符组合", "休止", "第 3 步"},
    };
    // Both rows run on the fixture's host, so the second also covers a change from English to
    // Chinese on a context already in use.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.preference));
        frame([&](Host& h) {
            // Applied first in the frame: the labels below are read in the same frame and must
            // already follow the new language.
            apply_language(h, c.preference, false);
            using namespace lutmora::i18n;
            EXPECT_EQ(mode_label(h, harmony_core::Mode::Dorian), c.mode);
            EXPECT_EQ(chord_family_label(h, harmony_core::QualityFamily::Sevenths), c.family);
            EXPECT_EQ(difficulty_label(h, fret_core::Difficulty::Easy), c.difficulty);
            // The empty suffix stands for the major chord and needs a name of its own, since
            // showing the suffix would show nothing.
            EXPECT_EQ(chord_quality_label(h, ""), c.major);
            EXPECT_EQ(chord_quality_label(h, "m7"), c.seventh);
            EXPECT_EQ(shape_name_or_default(h, std::nullopt), c.default_name);
            EXPECT_EQ(shape_label(h, document, rest), c.rest);
            // The number is filled in by name, so a translation may place it where its grammar
            // wants it: "Step 3" against "第 3 步".
            EXPECT_EQ(tr_format(h, "Step {number}", {{"number", "3"}}), c.step);
        });
    }
}

} // namespace interface_language_test
} // namespace

namespace {
namespace interface_language_test {

// The kit keeps its language choice in the saved memory; applying the same
// language every frame must not rewrite that text for the whole session.
TEST(InterfaceLanguageSaving, TheSavedMemoryIsWrittenOnlyWhenTheLanguageChanges) {
    // One element for each write, so the size counts the writes. It is declared before the host,
    // which takes over the callback that refers to it.
    std::vector<std::string> saved;
    quira_kit::HostConfig config;
    config.save_memory = [&](std::string_view text) {
        saved.emplace_back(text);
    };
    Host host(std::move(config));
    SimulatedDriver driver(host, ImVec2(800, 600));
    // Four rounds of one frame and 31 simulated seconds make 124 seconds. The language is applied
    // again in each frame, so a save caused by mere repetition would show up as extra elements.
    const auto frames_over_two_minutes = [&](LanguageSetting preference) {
        for (int minute_half = 0; minute_half < 4; ++minute_half) {
            driver.frame([&](Host& h) { apply_language(h, preference, false); });
            driver.advance(31.0);
        }
    };
    frames_over_two_minutes(LanguageSetting::SimplifiedChinese);
    // Four applications, one write. The assertion stops the test here on failure, because back()
    // on an empty vector is undefined.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved.back().find("zh-CN"), std::string::npos);

    frames_over_two_minutes(LanguageSetting::English);
    ASSERT_EQ(saved.size(), 2u);
    // The second write replaces the language in the saved text, so the earlier code must not
    // linger in it.
    EXPECT_EQ(saved.back().find("zh-CN"), std::string::npos);
}

} // namespace interface_language_test
} // namespace
