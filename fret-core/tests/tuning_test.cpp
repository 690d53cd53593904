// Tuning names and presets, open pitches and their frequencies.
#include <fret_core/pitch/class/tuning.hpp>

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {
namespace tuning_test {

using fret_core::OpenPitches;
using fret_core::Tuning;
using namespace fret_core::tuning;

// Checks the path from a typed tuning name to a preset, and from a preset's pitch classes to open
// MIDI pitches and frequencies. Names are first tested as normalized keys, then through the
// parser, which yields either a preset or the unknown text. The pitch tests look presets up by
// exact display name here, bypassing the parser, so a parsing error cannot disturb them.
const Tuning& preset_named(std::string_view name) {
    for (const TuningPreset& preset : presets) {
        if (preset.name == name) {
            return preset.pitch_classes;
        }
    }
    // A fatal assertion needs a void function, so the miss is recorded as a non-fatal failure and
    // the first preset is returned to keep the reference valid.
    ADD_FAILURE() << "no preset " << name;
    return presets[0].pitch_classes;
}

TEST(TuningName, NormalizesToTheMatchingKey) {
    struct Case {
        std::string name;
        std::string key;
    };
    // Letters become lower case, spaces and punctuation go, and the flat and sharp signs become b
    // and #. Some literals are split because a hex escape takes in following hex digits: the A and
    // D after \xAF would join it.
    const Case cases[] = {
        {"Drop-D", "dropd"},
        {"drop d", "dropd"},
        {"  DROP D ", "dropd"},
        {"E\xE2\x99\xAD Standard", "ebstandard"}, // flat sign
        {"DADF\xE2\x99\xAF"
         "AD",
         "dadf#ad"}, // sharp sign
        {"D# standard", "d#standard"},
        {"Open (G)!", "openg"},
        {"Caf\xC3\xA9 7", "caf7"}, // non-ASCII letters are dropped
        {"- - -", ""},
        {"\xFF"
         "x",
         "x"}, // an ill-formed byte is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_tuning_name(c.name), c.key);
    }
}

TEST(TuningName, ParsesEverySpellingOfThePresets) {
    struct Case {
        std::string name;
        std::string_view preset;
    };
    // Names that normalize to an empty key mean E Standard. Sharps may be written #, as the sharp
    // sign or, in DADFsAD, as s.
    const Case cases[] = {
        {"", "E Standard"},
        {"   ", "E Standard"},
        {" - - ", "E Standard"},
        {"standard", "E Standard"},
        {"EADGBE", "E Standard"},
        {"Drop D", "Drop D"},
        {"drop-d", "Drop D"},
        {"  DROP D  ", "Drop D"},
        {"DADGBE", "Drop D"},
        {"dadgad", "DADGAD"},
        {"Open G", "Open G"},
        {"DGDGBD", "Open G"},
        {"Open D", "Open D"},
        {"DADF#AD", "Open D"},
        {"DADF\xE2\x99\xAF"
         "AD",
         "Open D"},
        {"DADFsAD", "Open D"},
        {"Half Step", "Half Step Down"},
        {"E\xE2\x99\xAD Standard", "Half Step Down"},
        {"Eb standard", "Half Step Down"},
        {"D# standard", "Half Step Down"},
        {"D#G#C#F#A#D#", "Half Step Down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedTuningName parsed = parse_tuning_name(c.name);
        // Checked first because std::get throws when the variant holds the other alternative.
        ASSERT_TRUE(std::holds_alternative<Preset>(parsed));
        EXPECT_EQ(std::get<Preset>(parsed).pitch_classes, preset_named(c.preset));
    }
}

// Loops over the preset table itself, so a preset added there fails here until the parser knows
// its display name.
TEST(TuningName, EveryDisplayNameParsesBackToItsPreset) {
    for (const TuningPreset& preset : presets) {
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(parse_tuning_name(preset.name), ParsedTuningName(Preset{preset.pitch_classes}));
    }
}

TEST(TuningName, AnUnknownNameKeepsItsTrimmedText) {
    struct Case {
        std::string name;
        std::string text;
    };
    // Only the ends are trimmed, including a no-break space and a tab; case, inner double spaces
    // and the sharp sign stay as typed rather than in normalized form.
    const Case cases[] = {
        {" Open E ", "Open E"},
        {"\xC2\xA0"
         "Eb Ab Db Gb Bb Eb\t",
         "Eb Ab Db Gb Bb Eb"},
        {"Drop  C", "Drop  C"},
        {"E\xE2\x99\xAF standard", "E\xE2\x99\xAF standard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_tuning_name(c.name), ParsedTuningName(Unknown{c.text}));
    }
}

// The first string takes the lowest pitch of its class from 36 up, and each later string the next
// one above its neighbour. Drop D starts at 36 + 2 = 38, then A gives 45 and D gives 50.
TEST(TuningPitches, OpenPitchesAreRebuiltUpwardFromMidi36) {
    struct Case {
        std::string_view preset;
        OpenPitches pitches;
    };
    const Case cases[] = {
        {"E Standard", {40, 45, 50, 55, 59, 64}}, {"Drop D", {38, 45, 50, 55, 59, 64}},
        {"DADGAD", {38, 45, 50, 55, 57, 62}},     {"Open G", {38, 43, 50, 55, 59, 62}},
        {"Open D", {38, 45, 50, 54, 57, 62}},     {"Half Step Down", {39, 44, 49, 54, 58, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        EXPECT_EQ(open_midi_pitches(preset_named(c.preset)), c.pitches);
    }
    using harmony_core::PitchClass;
    // Equal neighbours lie an octave apart; C2 is the lowest base.
    const Tuning unison = {PitchClass::C, PitchClass::C, PitchClass::C,
                           PitchClass::C, PitchClass::C, PitchClass::C};
    // Each string must rise strictly, so a repeated class adds 12 rather than 0.
    EXPECT_EQ(open_midi_pitches(unison), (OpenPitches{36, 48, 60, 72, 84, 96}));
}

TEST(TuningPitches, OpenFrequenciesFollowEqualTemperament) {
    struct Case {
        std::string_view preset;
        std::size_t index;
        float hz;
    };
    // Index 0 is the lowest string. Index 1 of E Standard is pitch 45, two octaves below A4 at 69,
    // so 440 / 4 = 110 Hz; Open G lowers that string to 43.
    const Case cases[] = {
        {"E Standard", 0, 82.4069f},  {"E Standard", 1, 110.0f},    {"E Standard", 2, 146.8324f},
        {"E Standard", 3, 195.9977f}, {"E Standard", 4, 246.9417f}, {"E Standard", 5, 329.6276f},
        {"Open G", 1, 97.9989f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " string index " + std::to_string(c.index));
        EXPECT_NEAR(open_string_hz(preset_named(c.preset), c.index), c.hz, 5e-4f);
    }
    // A4 itself is exact.
    EXPECT_EQ(open_string_hz(preset_named("E Standard"), 1), 110.0f);
}

// GoogleTest runs suites whose names end in DeathTest before the others. The call dies in a child
// process, and its error output must match the message.
TEST(TuningPitchesDeathTest, AStringIndexAboveFiveIsAProgramFault) {
    EXPECT_DEATH((void)open_string_hz(preset_named("E Standard"), 6), "string index out of range");
}

} // namespace tuning_test
} // namespace
