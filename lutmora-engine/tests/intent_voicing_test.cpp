// The voicing intent's own check and its pitch sets.
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>

#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace intent_voicing_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using harmony_core::PitchClass;

// Turns the check's result into one string, so that a table row can state success and each kind of
// failure in the same column.
std::string intent_outcome(const VoicingIntent& intent, std::uint8_t highest_fret) {
    const auto checked = intent.validate(highest_fret);
    return checked ? "ok" : std::string(message(checked.error()));
}

TEST(VoicingIntentValidate, RangesRepeatsAndTheMelodyOctave) {
    struct Case {
        std::string name;
        // Edits a default intent in place, so a row names only what differs from the default, and
        // the default itself must pass, as the first row requires.
        std::function<void(VoicingIntent&)> change;
        std::uint8_t highest_fret;
        std::string outcome;
    };
    const std::string invalid = "Invalid voicing intent";
    const std::string duplicate = "Duplicate omitted interval";
    const std::string octave = "Melody note and octave disagree";
    // The intervals 0 to 11, the longest list that can pass: a thirteenth entry would have to
    // repeat one of them or leave the range.
    std::vector<std::uint8_t> twelve;
    for (std::uint8_t i = 0; i < 12; ++i) {
        twelve.push_back(i);
    }
    const Case cases[] = {
        {"default", [](VoicingIntent&) {}, 24, "ok"},
        {"min strings 0", [](VoicingIntent& i) { i.min_strings = 0; }, 24, invalid},
        {"min strings 7 with a repeat",
         [](VoicingIntent& i) {
             // Two faults at once: the expected text shows that a value out of range is reported
             // before a repeated interval.
             i.min_strings = 7;
             i.omitted_intervals = {3, 3};
         },
         24, invalid},
        {"min strings 6", [](VoicingIntent& i) { i.min_strings = 6; }, 24, "ok"},
        {"omitted 3, 7, 3",
         [](VoicingIntent& i) {
             // The two 3s are kept apart by the 7, so comparing neighbours alone would not find
             // the repeat.
             i.omitted_intervals = {3, 7, 3};
         },
         24, duplicate},
        {"twelve distinct intervals", [&](VoicingIntent& i) { i.omitted_intervals = twelve; }, 24,
         "ok"},
        {"thirteen intervals",
         [&](VoicingIntent& i) {
             i.omitted_intervals = twelve;
             // The added 0 is also a repeat, yet the expected answer is the general one, so the
             // length has to be judged before duplicates are looked for.
             i.omitted_intervals.push_back(0);
         },
         24, invalid},
        {"an interval of 12", [](VoicingIntent& i) { i.omitted_intervals = {12}; }, 24, invalid},
        {"thirteen material notes", [](VoicingIntent& i) { i.material.assign(13, PitchClass::C); },
         24, invalid},
        {"twelve material notes, repeats unchecked",
         [](VoicingIntent& i) { i.material.assign(12, PitchClass::C); }, 24, "ok"},
        {"top E with top midi 64",
         [](VoicingIntent& i) {
             // The octave check compares pitch classes: 64 % 12 = 4, which is E counted from C =
             // 0, so the two agree.
             i.top = PitchClass::E;
             i.top_midi = 64;
         },
         24, "ok"},
        {"top E with top midi 65",
         [](VoicingIntent& i) {
             // 65 % 12 = 5 is F, not E. Both values are in range by themselves, and only their
             // combination is refused.
             i.top = PitchClass::E;
             i.top_midi = 65;
         },
         24, octave},
        {"top midi 128 alone", [](VoicingIntent& i) { i.top_midi = 128; }, 24, invalid},
        {"top midi 60 alone", [](VoicingIntent& i) { i.top_midi = 60; }, 24, "ok"},
        {"pinned at the highest fret", [](VoicingIntent& i) { i.fixed[0] = f(19); }, 19, "ok"},
        {"pinned above the highest fret", [](VoicingIntent& i) { i.fixed[0] = f(20); }, 19,
         invalid},
        {"pinned fretted at 0", [](VoicingIntent& i) { i.fixed[3] = f(0); }, 19, invalid},
        {"open and muted pins",
         [](VoicingIntent& i) {
             // These pins pass even with a highest fret of 0, so the fret limit must not be
             // applied to them.
             i.fixed[1] = o;
             i.fixed[2] = x;
         },
         0, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh intent for each row keeps one row's change from reaching the next.
        VoicingIntent intent;
        c.change(intent);
        EXPECT_EQ(intent_outcome(intent, c.highest_fret), c.outcome);
    }
}

TEST(VoicingIntentPitchSets, FormulaAndEssentialLessTheOmissions) {
    struct Case {
        std::string chord;
        std::vector<std::uint8_t> omitted;
        std::vector<PitchClass> allowed;
        std::vector<PitchClass> required;
    };
    using enum PitchClass;
    // Omissions are semitones above the root, reduced to one octave. In Cmaj9 the ninth D lies 14
    // semitones up, so it is left out by 14 - 12 = 2. In Am7, 7 removes E and 0 removes the root
    // A, leaving C and G in both sets. The required set can be smaller before any omission: plain
    // C keeps its fifth, while Cmaj9 drops G and C13 drops G, D and F.
    const Case cases[] = {
        {"C", {}, {C, E, G}, {C, E, G}},
        {"C", {7}, {C, E}, {C, E}},
        {"Cmaj9", {}, {C, E, G, B, D}, {C, E, B, D}},
        {"Cmaj9", {2}, {C, E, G, B}, {C, E, B}},
        {"Am7", {7, 0}, {C, G}, {C, G}},
        {"C13", {}, {C, E, G, As, D, F, A}, {C, E, As, A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chord);
        const auto chord = harmony_core::parse_chord_symbol(c.chord);
        // Stops the test here, because the parsed chord is dereferenced below.
        ASSERT_TRUE(chord.has_value());
        VoicingIntent intent;
        intent.omitted_intervals = c.omitted;
        EXPECT_EQ(intent.pitch_sets(*chord), (PitchSets{c.allowed, c.required}));
    }
}

} // namespace intent_voicing_test
} // namespace
