// Open strings of named and custom tunings, sounding pitches, pitch-class
// sets, the bass, and the roles of the open strings.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/pitch.hpp>

#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace document_pitch_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using harmony_core::Mode;
using harmony_core::PitchClass;

// Checks the path from a tuning to the notes heard. A name or a custom set gives the open pitches,
// the capo raises them, and frets add to the result, from which pitch classes, bass and
// open-string roles are read. Pitches are MIDI note numbers listed from the lowest string to the
// highest, and that order holds even where a higher string sounds lower. Bad names and ranges come
// back as errors from the tuning functions, but the document methods treat an unresolved name as a
// program fault.
TEST(ResolveNamed, EveryPresetGivesItsOpenPitches) {
    struct Case {
        std::string name;
        OpenPitches pitches;
    };
    // Half Step Down is one less than standard on each string, 40 to 39 and so on. The last row
    // shows that lower case and a hyphen still resolve to Drop D.
    const Case cases[] = {
        {"E Standard", {40, 45, 50, 55, 59, 64}}, {"Drop D", {38, 45, 50, 55, 59, 64}},
        {"DADGAD", {38, 45, 50, 55, 57, 62}},     {"Open G", {38, 43, 50, 55, 59, 62}},
        {"Open D", {38, 45, 50, 54, 57, 62}},     {"Half Step Down", {39, 44, 49, 54, 58, 63}},
        {"drop-d", {38, 45, 50, 55, 59, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = tuning::resolve_named(c.name);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(*resolved, c.pitches);
    }
}

TEST(ResolveNamed, AnUnknownNameReportsTheParsersText) {
    const auto resolved = tuning::resolve_named("  Banjo Open G ");
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().kind, TuningErrorKind::UnsupportedTuning);
    // The spaces around the name are gone from the message, while those inside it remain.
    EXPECT_EQ(resolved.error().message(), "unsupported tuning: Banjo Open G");
}

TEST(ValidateOpenPitches, AcceptsC1ToC7) {
    struct Case {
        OpenPitches pitches;
        std::string outcome;
    };
    const std::string out_of_range = "Open-string pitches must be between C1 and C7";
    // C1 is 24 and C7 is 96, both included; 23 and 97 fall just outside. One bad string is enough
    // to refuse the set, wherever it stands.
    const Case cases[] = {
        {{24, 45, 50, 55, 59, 96}, "ok"},
        {{23, 45, 50, 55, 59, 64}, out_of_range},
        {{40, 45, 50, 55, 59, 97}, out_of_range},
        {{40, 45, 0, 55, 59, 64}, out_of_range},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        EXPECT_EQ(outcome(tuning::validate_open_pitches(c.pitches)), c.outcome);
    }
}

TEST(InstrumentOpenPitches, CustomPitchesOrTheNamedTuningsAndTheirChecks) {
    struct Case {
        std::string name;
        std::string tuning;
        std::optional<OpenPitches> custom;
        std::string open;    // `open_pitches`: the pitches, or the failure
        std::string checked; // `checked_open_pitches`
    };
    // Turns pitches and failures alike into text, so that one column of the table can hold either
    // outcome.
    const auto text = [](const std::expected<OpenPitches, TuningError>& result) {
        if (!result) {
            return result.error().message();
        }
        std::string pitches;
        for (const std::uint8_t p : *result) {
            pitches += (pitches.empty() ? "" : " ") + std::to_string(p);
        }
        return pitches;
    };
    const std::string out_of_range = "Open-string pitches must be between C1 and C7";
    // open_pitches takes custom pitches as they are and does not look at the name, so 97 and an
    // unknown name both pass. checked_open_pitches requires a known name even beside custom
    // pitches, and then tests the range, which fixes the message when both are wrong. Neither
    // demands rising pitches: 64 followed by 40 is accepted.
    const Case cases[] = {
        {"a named tuning", "Drop D", std::nullopt, "38 45 50 55 59 64", "38 45 50 55 59 64"},
        {"custom pitches beside a name", "Drop D", OpenPitches{64, 40, 55, 55, 59, 64},
         "64 40 55 55 59 64", "64 40 55 55 59 64"},
        {"an unknown name", "Bouzouki", std::nullopt, "unsupported tuning: Bouzouki",
         "unsupported tuning: Bouzouki"},
        {"custom pitches beside an unknown name", "Bouzouki", OpenPitches{40, 45, 50, 55, 59, 64},
         "40 45 50 55 59 64", "unsupported tuning: Bouzouki"},
        {"custom pitches out of range", "E Standard", OpenPitches{40, 45, 50, 55, 59, 97},
         "40 45 50 55 59 97", out_of_range},
        {"both failures: the name first", "Bouzouki", OpenPitches{40, 45, 50, 55, 59, 97},
         "40 45 50 55 59 97", "unsupported tuning: Bouzouki"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(tuning::open_pitches(c.tuning, c.custom)), c.open);
        EXPECT_EQ(text(tuning::checked_open_pitches(c.tuning, c.custom)), c.checked);
    }
}

TEST(InstrumentOpenPitches, TheCapoRaisesEveryStringUpTo255) {
    EXPECT_EQ(tuning::with_capo({40, 45, 50, 55, 59, 64}, 0),
              (OpenPitches{40, 45, 50, 55, 59, 64}));
    EXPECT_EQ(tuning::with_capo({40, 45, 50, 55, 59, 96}, 12),
              (OpenPitches{52, 57, 62, 67, 71, 108}));
    // The sum stops at 255: 243 + 12 just reaches it, and 250 + 12 = 262 is held there. In eight
    // bits 262 would wrap to 6, turning a very high string into a very low one.
    EXPECT_EQ(tuning::with_capo({240, 243, 244, 250, 255, 0}, 12),
              (OpenPitches{252, 255, 255, 255, 255, 12}));
}

TEST(OpenStrings, StandardTuningWithCapoTwo) {
    Document d;
    d.capo = 2;
    EXPECT_EQ(d.open_string_pitches(), (OpenPitches{40, 45, 50, 55, 59, 64}));
    // Open string pitches leave the capo out; sounding ones include it, so 40 becomes 42, an F#.
    EXPECT_EQ(d.sounding_open_pitches(), (OpenPitches{42, 47, 52, 57, 61, 66}));
    EXPECT_EQ(d.open_pitch_classes(),
              (OpenPitchClasses{PitchClass::Fs, PitchClass::B, PitchClass::E, PitchClass::A,
                                PitchClass::Cs, PitchClass::Fs}));
}

TEST(OpenStrings, ACustomTuningWinsOverThePresetName) {
    Document d;
    d.tuning = "Drop D";
    d.custom_tuning = OpenPitches{64, 40, 55, 55, 59, 64};
    d.capo = 1;
    // The name Drop D would give 38 for the lowest string; the custom 64 is returned instead, and
    // the capo then raises it to 65.
    EXPECT_EQ(d.open_string_pitches(), (OpenPitches{64, 40, 55, 55, 59, 64}));
    EXPECT_EQ(d.sounding_open_pitches(), (OpenPitches{65, 41, 56, 56, 60, 65}));
}

TEST(SoundingPitches, CMajorInStandardTuning) {
    const Document d;
    const Frets c_major{x, f(3), f(2), o, f(1), o};
    // A muted string keeps its place as an empty entry, so the index still names the string. The
    // others are open pitch plus fret: 45 + 3 = 48, 50 + 2 = 52, 55, 59 + 1 = 60, 64.
    EXPECT_EQ(d.sounding_pitches(c_major), (SoundingPitches{std::nullopt, 48, 52, 55, 60, 64}));
    // Five strings sound, but C and E are doubled and listed once.
    EXPECT_EQ(Shape::pitch_classes(d.open_pitch_classes(), c_major),
              (std::vector{PitchClass::C, PitchClass::E, PitchClass::G}));
    EXPECT_EQ(Shape::bass_pitch_class(d, c_major), PitchClass::C);
}

TEST(SoundingPitches, PitchClassesKeepTheirFirstAppearance) {
    const Document d;
    // G, E, G, C, E from the lowest string up.
    EXPECT_EQ(Shape::pitch_classes(d.open_pitch_classes(), {f(3), x, f(2), o, f(1), o}),
              (std::vector{PitchClass::G, PitchClass::E, PitchClass::C}));
}

TEST(SoundingPitches, TheBassIsTheLowestPitchNotTheLowestString) {
    Document d;
    // A re-entrant tuning whose lowest string sounds G above the E of the next.
    d.custom_tuning = OpenPitches{67, 40, 55, 55, 59, 64};
    const Frets all_open{o, o, o, o, o, o};
    // The open strings sound 67, 40, 55, 55, 59, 64. The lowest is 40 on the second string, an E;
    // taking the first sounding string would give G.
    EXPECT_EQ(Shape::bass_pitch_class(d, all_open), PitchClass::E);
}

TEST(SoundingPitches, NothingSoundsOnSixMutedStrings) {
    const Document d;
    const Frets rest{x, x, x, x, x, x};
    EXPECT_EQ(d.sounding_pitches(rest), SoundingPitches{});
    EXPECT_TRUE(Shape::pitch_classes(d.open_pitch_classes(), rest).empty());
    // An absent bass stands for silence, so callers must check for it before using the value.
    EXPECT_FALSE(Shape::bass_pitch_class(d, rest).has_value());
}

TEST(SoundingPitches, NoNoteAboveMidiEscapesFromUncheckedInput) {
    Document d;
    d.custom_tuning = OpenPitches{96, 96, 96, 96, 96, 96};
    d.capo = 12;
    // With capo 12 an open string sounds 96 + 12 = 108. Fret 19 gives 127, the highest MIDI note,
    // and is kept; fret 20 gives 128 and is left out as if muted.
    const Frets frets{f(19), f(20), o, x, x, x};
    EXPECT_EQ(d.sounding_pitches(frets),
              (SoundingPitches{127, std::nullopt, 108, std::nullopt, std::nullopt, std::nullopt}));
    // A pitch above 127 is no bass either.
    EXPECT_EQ(Shape::bass_pitch_class(d, frets), PitchClass::C);
    // The only string that is not muted sounds 128, so nothing is left to be the bass.
    EXPECT_FALSE(Shape::bass_pitch_class(d, {f(20), x, x, x, x, x}).has_value());
}

TEST(OpenStringRoles, InKeyAndChordToneOfTheDraft) {
    Document d;
    d.draft.chord = "Am";
    const auto roles = d.open_string_roles();
    // Am holds A, C and E. The open E is in the key and in the chord, while the open D is in the
    // key only, so the two answers are independent.
    EXPECT_EQ(roles[0], (OpenStringRole{true, ChordToneRole::ChordTone, PitchClass::E, 40}));
    EXPECT_EQ(roles[2], (OpenStringRole{true, ChordToneRole::NotChordTone, PitchClass::D, 50}));
    EXPECT_EQ(roles[1].chord_tone, ChordToneRole::ChordTone); // A
}

TEST(OpenStringRoles, WithoutAReadableChordEveryToneIsUnknown) {
    struct Case {
        std::string name;
        std::optional<std::string> chord;
    };
    // A symbol that cannot be read counts as no symbol. The role is then Unknown, not
    // NotChordTone, which would claim that a chord had been compared.
    const Case cases[] = {{"no symbol", std::nullopt}, {"unparsable symbol", "Hm7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d;
        d.draft.chord = c.chord;
        for (const OpenStringRole& role : d.open_string_roles()) {
            EXPECT_EQ(role.chord_tone, ChordToneRole::Unknown);
        }
    }
}

TEST(OpenStringRoles, TheCapoMovesStringsOutOfTheKey) {
    Document d;
    d.capo = 1;
    d.key = {PitchClass::C, Mode::Major};
    const auto roles = d.open_string_roles();
    // 40 + 1 = 41 is F, in C major; 45 + 1 = 46 is A#, outside it.
    EXPECT_TRUE(roles[0].in_key);  // F
    EXPECT_FALSE(roles[1].in_key); // A#
    // The reported pitch includes the capo as well.
    EXPECT_EQ(roles[1].pitch, 46);
}

TEST(PitchModelFaults, AnUnresolvedNamedTuningIsAProgramFault) {
    Document d;
    d.tuning = "Banjo";
    // The call has no error to return, so the name must be validated beforehand. The death test
    // runs it in a child process and matches the text against what that process writes to stderr.
    EXPECT_DEATH((void)d.open_string_pitches(), "validated named tuning");
}

TEST(PitchModelFaults, AStringPastTheSixIsAProgramFault) {
    const Frets frets{};
    // Strings are numbered 0 to 5, so 6 is the first index out of range.
    EXPECT_DEATH((void)pitch::string_pitch(6, frets, OpenPitches{}),
                 "string index within the six strings");
}

} // namespace document_pitch_test
} // namespace
