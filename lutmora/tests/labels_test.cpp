// The translated labels of modes, chord families and qualities, difficulty
// and shapes.
#include "i18n/labels.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {
namespace labels_test {

using lutmora::i18n::Language;
using lutmora::i18n::tr;
using lutmora_engine::Document;
using lutmora_engine::Frets;
using lutmora_engine::Shape;
using lutmora_engine::StringFret;

// x is a muted string, o an open one and f(n) a string pressed at fret n, so a whole shape fits on
// one line: o, f(2), f(2), f(1), o, o is an E major chord.
constexpr StringFret x = StringFret::mute();
constexpr StringFret o = StringFret::open();
constexpr StringFret f(std::uint8_t fret) {
    return StringFret::fretted(fret);
}

// English shows the suffix as it stands, except that the empty one becomes "Major"; German gives
// the same results. Chinese has names of its own for some qualities and otherwise adds the family
// after the suffix, as in "m7 · 七和弦".
TEST(ChordQualityLabel, NamesQualitiesByLanguage) {
    struct Case {
        Language language;
        std::string_view suffix;
        // An owned string, because several rows build it at run time from tr. Those rows check
        // which text is chosen and how it is joined, and keep passing when the wording of a
        // translation changes.
        std::string expected;
    };
    // Suffixes must match exactly: "M7 " with its trailing space is not recognised and, like
    // "not-a-quality", comes back unchanged even in Chinese.
    const Case cases[] = {
        {Language::zh_cn, "", "大三和弦"},
        {Language::zh_cn, "m7", "m7 \u00b7 " + std::string(tr(Language::zh_cn, "Sevenths"))},
        {Language::zh_cn, "maj7#11",
         "maj7#11 \u00b7 " + std::string(tr(Language::zh_cn, "Altered colors"))},
        {Language::zh_cn, "m", std::string(tr(Language::zh_cn, "quality.minor"))},
        {Language::zh_cn, "5", std::string(tr(Language::zh_cn, "quality.power"))},
        {Language::zh_cn, "dim", std::string(tr(Language::zh_cn, "quality.diminished"))},
        {Language::zh_cn, "aug", std::string(tr(Language::zh_cn, "quality.augmented"))},
        {Language::zh_cn, "not-a-quality", "not-a-quality"},
        {Language::zh_cn, "M7 ", "M7 "},
        {Language::en, "", "Major"},
        {Language::en, "m7", "m7"},
        {Language::en, "m", "m"},
        {Language::en, "dim", "dim"},
        {Language::de, "", "Major"},
        {Language::de, "m7", "m7"},
    };
    for (const Case& c : cases) {
        // The quotes make an empty suffix and a trailing space visible in a failure message.
        SCOPED_TRACE(std::string(c.language.code()) + " '" + std::string(c.suffix) + "'");
        EXPECT_EQ(lutmora::i18n::chord_quality_label(c.language, c.suffix), c.expected);
    }
}

TEST(EnumerationLabels, ReadTheirEnglishDisplay) {
    using harmony_core::Mode;
    using harmony_core::QualityFamily;
    const Language en = Language::en;
    EXPECT_EQ(lutmora::i18n::mode_label(en, Mode::Major), "Major");
    EXPECT_EQ(lutmora::i18n::mode_label(en, Mode::NaturalMinor), "Natural minor");
    EXPECT_EQ(lutmora::i18n::mode_label(en, Mode::Dorian), "Dorian");
    EXPECT_EQ(lutmora::i18n::mode_label(en, Mode::Mixolydian), "Mixolydian");
    // The mode and the chord quality both read "Major" in English but differ in Chinese: the mode
    // is "大调", the chord "大三和弦". They cannot share one translation.
    EXPECT_EQ(lutmora::i18n::mode_label(Language::zh_cn, Mode::Major), "大调");
    EXPECT_EQ(lutmora::i18n::chord_family_label(en, QualityFamily::Triads), "Triads");
    EXPECT_EQ(lutmora::i18n::chord_family_label(en, QualityFamily::AlteredColors),
              "Altered colors");
    EXPECT_EQ(lutmora::i18n::difficulty_label(en, fret_core::Difficulty::Easy), "Easy");
    EXPECT_EQ(lutmora::i18n::difficulty_label(en, fret_core::Difficulty::Medium), "Medium");
    EXPECT_EQ(lutmora::i18n::difficulty_label(en, fret_core::Difficulty::Hard), "Hard");
}

// The result may view the name, so a temporary one is refused.
template <typename Name>
concept nameable = requires(Name&& name) {
    // The assertions pass plain types, so the forward yields an rvalue: nameable<std::string> asks
    // whether a temporary string is accepted. The call is only checked for validity and never
    // runs.
    lutmora::i18n::shape_name_or_default(Language::en, std::forward<Name>(name));
};
static_assert(!nameable<std::string>);
static_assert(!nameable<std::optional<std::string>>);
// A temporary view is fine where a temporary string is not, because the characters it points to
// belong to someone else and outlive the call.
static_assert(nameable<std::string_view>);
static_assert(nameable<std::nullopt_t>);

TEST(ShapeNameOrDefault, FallsBackToTheCustomShapeName) {
    EXPECT_EQ(lutmora::i18n::shape_name_or_default(Language::en, std::nullopt), "Notes");
    EXPECT_EQ(lutmora::i18n::shape_name_or_default(Language::zh_cn, std::nullopt), "音符组合");
    const std::string name = "Campfire G";
    const std::string_view shown =
        lutmora::i18n::shape_name_or_default(Language::zh_cn, std::string_view(name));
    // Compares addresses, not text: the result must view the caller's own characters, and an equal
    // copy would fail. The given name is also left untranslated under Chinese.
    EXPECT_EQ(shown.data(), name.data());
}

TEST(ShapeLabel, LabelsEachKindOfShape) {
    struct Case {
        const char* label;
        Language language;
        Shape shape;
        std::string expected;
    };
    const Frets open_e{o, f(2), f(2), f(1), o, o};
    const Frets silent{x, x, x, x, x, x};
    // The rows fix the order of the rules. Muting every string wins over a symbol, so "E" with
    // silent frets is "Rest". Otherwise a symbol is shown as it is, then a name is worked out from
    // the frets, and with neither the label is the default "Notes".
    const Case cases[] = {
        {"no positions, no symbol", Language::en, Shape{}, "Notes"},
        {"no positions, no symbol, Chinese", Language::zh_cn, Shape{}, "音符组合"},
        {"no positions, a symbol", Language::zh_cn, Shape{"Am7", std::nullopt, std::nullopt},
         "Am7"},
        {"every string muted", Language::en, Shape{"E", silent, std::nullopt}, "Rest"},
        {"every string muted, Chinese", Language::zh_cn, Shape{std::nullopt, silent, std::nullopt},
         "休止"},
        {"a sounding shape", Language::en, Shape{"E", open_e, std::nullopt}, "E"},
        {"a sounding shape named from its notes", Language::zh_cn,
         Shape{std::nullopt, open_e, std::nullopt}, "E"},
    };
    // A default document is enough for open_e without a symbol to be named "E".
    const Document document;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(lutmora::i18n::shape_label(c.language, document, c.shape), c.expected);
    }
}

} // namespace labels_test
} // namespace
