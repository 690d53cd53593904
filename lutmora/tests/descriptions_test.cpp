// Description and refusal texts composed from the project's data.
#include "i18n/descriptions.hpp"

#include <harmony_core/catalog/chord.hpp>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {
namespace descriptions_test {

using lutmora::i18n::Language;
using lutmora::i18n::tr;
using lutmora_engine::ChordToneRole;
using lutmora_engine::Document;
using lutmora_engine::EditTarget;
using lutmora_engine::Frets;
using lutmora_engine::OpenStringRole;
using lutmora_engine::Performance;
using lutmora_engine::PerformanceError;
using lutmora_engine::PerformanceErrorKind;
using lutmora_engine::Shape;
using lutmora_engine::StringConnection;
using lutmora_engine::StringFret;
using Texts = std::vector<std::string>;

// These short forms let a fingering be written in one row, like a chord diagram with the lowest
// string first.
constexpr StringFret x = StringFret::mute();
constexpr StringFret o = StringFret::open();
constexpr StringFret f(std::uint8_t fret) {
    return StringFret::fretted(fret);
}

// The pitch class is derived from the pitch, so an entry cannot hold two that disagree.
OpenStringRole entry(bool in_key, ChordToneRole role, std::uint8_t pitch) {
    return {in_key, role, harmony_core::pitch_class_of(pitch), pitch};
}

TEST(PitchText, WritesClassAndSignedOctave) {
    struct Case {
        std::uint8_t midi;
        std::string_view text;
    };
    // The octave is the number divided by 12, rounded down, minus 1. For 61 that is 5 - 1 = 4 with
    // remainder 1, giving C#4; 0 to 11 fall in octave -1, which is why the sign matters.
    const Case cases[] = {{40, "E2"}, {61, "C#4"}, {0, "C-1"}, {11, "B-1"},
                          {12, "C0"}, {60, "C4"},  {127, "G9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.midi);
        EXPECT_EQ(lutmora::i18n::pitch_text(c.midi), c.text);
    }
}

TEST(StringPitchDescriptions, NumberStringsFromTheHighest) {
    // Open E in E Standard, lowest string first.
    const std::array<OpenStringRole, 6> open_e{
        entry(true, ChordToneRole::ChordTone, 40),    entry(true, ChordToneRole::ChordTone, 47),
        entry(true, ChordToneRole::ChordTone, 52),    entry(false, ChordToneRole::ChordTone, 56),
        entry(true, ChordToneRole::NotChordTone, 59), entry(true, ChordToneRole::Unknown, 64)};
    // Index 0 is the lowest string and is shown as 6, so the number is 6 minus the index. The last
    // two entries pin the wording for a tone outside the chord and for an unknown role, which
    // reads as custom harmony.
    EXPECT_EQ(
        lutmora::i18n::collect_string_pitch_descriptions(Language::en, open_e, 0),
        (Texts{"String 6: E2 · in key · chord tone", "String 5: B2 · in key · chord tone",
               "String 4: E3 · in key · chord tone", "String 3: G#3 · outside key · chord tone",
               "String 2: B3 · in key · outside current harmony",
               "String 1: E4 · in key · custom harmony"}));

    // The last argument is the string index of the first entry, so a partial list keeps its true
    // numbers: 6 - 2 = 4, then 6 - 3 = 3.
    const auto from_two = lutmora::i18n::collect_string_pitch_descriptions(
        Language::en, std::span(open_e).subspan(0, 2), 2);
    EXPECT_EQ(from_two,
              (Texts{"String 4: E2 · in key · chord tone", "String 3: B2 · in key · chord tone"}));

    // A list that runs past the first string shows 0, never a wrapped number.
    const auto past = lutmora::i18n::collect_string_pitch_descriptions(Language::en, open_e, 4);
    ASSERT_EQ(past.size(), 6U);
    // Starting at 4, the entry at index 1 is string index 5 and shows 6 - 5 = 1. The next one
    // reaches 6, and from there on the number is 0.
    EXPECT_EQ(past[1], "String 1: B2 · in key · chord tone");
    for (std::size_t k = 2; k < past.size(); ++k) {
        EXPECT_TRUE(past[k].starts_with("String 0: ")) << past[k];
    }
    // With SIZE_MAX as the start, adding index 1 would wrap to 0 and come out as string 6. Both
    // entries must show 0, so the sum may not be formed without a check.
    const auto far = lutmora::i18n::collect_string_pitch_descriptions(
        Language::en, std::span(open_e).subspan(0, 2), SIZE_MAX);
    EXPECT_EQ(far,
              (Texts{"String 0: E2 · in key · chord tone", "String 0: B2 · in key · chord tone"}));

    const auto chinese =
        lutmora::i18n::collect_string_pitch_descriptions(Language::zh_cn, open_e, 0);
    // The role is looked up through tr, so a new translation of it does not break this test; the
    // string number, its punctuation and the key wording are fixed here.
    EXPECT_EQ(chinese.front(),
              "第 6 弦：E2 · 调内 · " + std::string(tr(Language::zh_cn, "chord tone")));
}

TEST(NumberTexts, CountStringsStepsAndPositions) {
    const std::array<std::size_t, 5> strings{0, 2, 5, 6, 9};
    // Indexes 6 and 9 lie past the first string and give 0, the same rule as in the pitch
    // descriptions.
    EXPECT_EQ(lutmora::i18n::collect_string_numbers(strings), (Texts{"6", "4", "1", "0", "0"}));
    const std::array<std::size_t, 3> steps{0, 2, 63};
    // Steps are stored from 0 and shown from 1, so 63 reads 64.
    EXPECT_EQ(lutmora::i18n::collect_numbered_labels(steps), (Texts{"1", "3", "64"}));
    const std::array<StringFret, 4> positions{o, x, f(12), f(1)};
    // A muted string is the letter x, whereas a missing pitch below is the multiplication sign, a
    // different character.
    EXPECT_EQ(lutmora::i18n::collect_note_texts(positions), (Texts{"0", "x", "12", "1"}));
    const std::array<std::optional<std::uint8_t>, 3> notes{40, std::nullopt, 127};
    EXPECT_EQ(lutmora::i18n::collect_pitch_names(notes), (Texts{"E2", "\u00d7", "G9"}));
}

TEST(DegreeNames, NameIntervalsByDegreeOrAgainstTheRoot) {
    const auto am = harmony_core::parse_chord_symbol("Am");
    const auto e = harmony_core::parse_chord_symbol("E");
    // The table below dereferences both chords, so a failed parse has to stop the test here.
    ASSERT_TRUE(am && e);
    struct Case {
        const char* label;
        std::vector<std::uint8_t> intervals;
        std::optional<harmony_core::Chord> chord;
        Texts expected;
    };
    // Without a chord, intervals are named by degree after taking off whole octaves: 19 - 12 = 7
    // gives 5, and 14 - 12 = 2 gives 2. With a chord they become notes counted from its root, so 3
    // above A is C. The marks belong to the exact intervals 0 and 7 only, which is why 19 and 12
    // above A are a plain E and A.
    const Case cases[] = {
        {"degrees", {0, 3, 7}, std::nullopt, {"1", "\u266d3", "5"}},
        {"every degree",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         std::nullopt,
         {"1", "♭2", "2", "♭3", "3", "4", "♭5", "5", "♭6", "6", "♭7", "7"}},
        {"a twelfth is a fifth by degree", {19, 14}, std::nullopt, {"5", "2"}},
        {"against A minor", {0, 3, 7}, *am, {"A (root)", "C", "E (fifth)"}},
        {"against E", {0, 7, 4}, *e, {"E (root)", "B (fifth)", "G#"}},
        {"a twelfth is not marked", {19, 12}, *am, {"E", "A"}},
        {"none", {}, *am, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(lutmora::i18n::collect_degree_names(Language::en, c.intervals, c.chord),
                  c.expected);
    }
}

TEST(JoinOrNone, JoinsDegreeNamesOrSaysNone) {
    struct Case {
        std::optional<std::string_view> symbol;
        std::vector<std::uint8_t> intervals;
        std::string expected;
    };
    // H7 does not parse as a chord symbol, and the result is the same as with no symbol: degree
    // names instead of an error. An empty interval list gives none whether or not there is a
    // symbol.
    const Case cases[] = {
        {std::nullopt, {}, "none"},
        {"Am", {}, "none"},
        {"Am", {0, 3, 7}, "A (root), C, E (fifth)"},
        {std::nullopt, {0, 4}, "1, 3"},
        {"H7", {0, 4}, "1, 3"},
        {"C", {7}, "G (fifth)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol.value_or("(no chord)")));
        EXPECT_EQ(lutmora::i18n::join_or_none(Language::en, c.symbol, c.intervals), c.expected);
    }
}

TEST(StringPerformanceReason, NamesTargetStringAndReason) {
    struct Case {
        Language language;
        PerformanceError refusal;
        std::string expected;
    };
    // Each refusal holds its target, a string index from 0 at the lowest, and the kind. Step 2
    // with index 4 therefore reads step 3, string 6 - 4 = 2. Indexes 6 and 7 name no string and
    // show 0 instead of wrapping.
    const Case cases[] = {
        {Language::en,
         {EditTarget::draft(), 7, PerformanceErrorKind::InvalidTarget},
         "Current sketch, string 0: Choose an existing step and physical string."},
        {Language::en,
         {EditTarget::step(2), 4, PerformanceErrorKind::ChokeBreaksTie},
         "Step 3, string 2: A Choke breaks this string's earlier source."},
        {Language::en,
         {EditTarget::step(0), 0, PerformanceErrorKind::TieOnSilentString},
         "Step 1, string 6: A muted string or rest cannot seed or receive a Tie."},
        {Language::en,
         {EditTarget::draft(), 6, PerformanceErrorKind::SketchPerformanceMismatch},
         "Current sketch, string 0: The selected step and sketch performance disagree."},
        {Language::zh_cn,
         {EditTarget::step(2), 4, PerformanceErrorKind::ChokeBreaksTie},
         "第 3 步，第 2 弦：" +
             std::string(tr(Language::zh_cn, "A Choke breaks this string's earlier source."))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(lutmora::i18n::string_performance_reason(c.language, c.refusal), c.expected);
    }
}

TEST(StringPerformanceTooltip, DescribesConnectionAndSoundingPitch) {
    Document document;
    // Both shapes have the same symbol, but only the first has frets. Its highest string is muted,
    // which gives two different ways to have no pitch.
    const Shape open_e{"E", Frets{o, f(2), f(2), f(1), o, x}, std::nullopt};
    const Shape unrealized{"E", std::nullopt, std::nullopt};
    // Connections use the same string order as the frets, lowest first, so index 0 is the Tie and
    // index 2 the Choke.
    const Performance performance{StringConnection::Tie,     StringConnection::Repluck,
                                  StringConnection::Choke,   StringConnection::Repluck,
                                  StringConnection::Repluck, StringConnection::Repluck};
    const std::string hint = "\nRight-click the string name to edit performance.";
    const std::string tie = "\nContinue the previous physical string without a new attack or "
                            "boundary release. Natural decay continues.";
    const std::string repluck = "\nUse the selected style's original strokes on this string.";
    const std::string choke =
        "\nDamp this physical string at the step start and suppress its strokes for this step.";

    EXPECT_EQ(
        lutmora::i18n::string_performance_tooltip(Language::en, document, open_e, performance, 0),
        "String 6: Tie · E2" + tie + hint);
    // The fourth string is D3 when open, and fret 2 raises it to E3. A choked string still names
    // the pitch of its fret, although its strokes are suppressed for the step.
    EXPECT_EQ(
        lutmora::i18n::string_performance_tooltip(Language::en, document, open_e, performance, 2),
        "String 4: Choke · E3" + choke + hint);
    // A muted string has no pitch to name, yet its connection and the explanation are still shown.
    EXPECT_EQ(
        lutmora::i18n::string_performance_tooltip(Language::en, document, open_e, performance, 5),
        "String 1: Repluck · No sounding source" + repluck + hint);
    // A shape without frets gives no pitch on any string, so index 1 reads the same way although
    // the fretted shape sounds there.
    EXPECT_EQ(lutmora::i18n::string_performance_tooltip(Language::en, document, unrealized,
                                                        performance, 1),
              "String 5: Repluck · No sounding source" + repluck + hint);

    // Set only now, because the expectations above assume no capo. Frets count from the capo: the
    // fifth string is A2 when open, 45, and 45 + 2 + 2 = 49 is C#3, where without the capo it
    // would be B2.
    document.capo = 2;
    EXPECT_EQ(
        lutmora::i18n::string_performance_tooltip(Language::en, document, open_e, performance, 1),
        "String 5: Repluck · C#3" + repluck + hint);
}

} // namespace descriptions_test
} // namespace
