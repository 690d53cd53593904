// The printed forms the composition records carry: optional texts, plan
// steps, harmonic roles and every kind of draft change.
#include "service/acceptance/composition/printed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace acceptance_composition_printed_forms_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using harmony_core::ChordFunction;
using harmony_core::Mode;
using harmony_core::PitchClass;
using recommendations::PlanStep;

TEST(PrintedForms, OptionalTextsAreQuotedWithEscapes) {
    struct Row {
        std::optional<std::string> text;
        std::string expected;
    };
    // The expected column uses raw strings, so each backslash there is a real character of the
    // output: the single backslash in the fourth input has to come back as two. The \x01 stays
    // last in its literal because a C++ hex escape swallows any hex digits that follow it.
    const Row rows[] = {
        {std::nullopt, "None"},
        {"", R"(Some(""))"},
        {"No tie-keeping fingering", R"(Some("No tie-keeping fingering"))"},
        {"say \"x\" \\ y", R"(Some("say \"x\" \\ y"))"},
        {"line\nbreak\ttab\x01", R"(Some("line\nbreak\ttab\u{1}"))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(printed_optional_text(row.text), row.expected);
    }
}

TEST(PrintedForms, PlanStepsAndRolesByName) {
    const std::vector<PlanStep> window{PlanStep::previous(0), PlanStep::target(),
                                       PlanStep::following(1)};
    // The printed names are not the factory names: following(1) prints as Next(1), and draft()
    // below prints as DraftAnchor. List order is kept.
    EXPECT_EQ(printed_plan_steps(window), "[Previous(0), Target, Next(1)]");
    const std::vector<PlanStep> sketch{PlanStep::draft(), PlanStep::target()};
    EXPECT_EQ(printed_plan_steps(sketch), "[DraftAnchor, Target]");
    EXPECT_EQ(printed_plan_steps({}), "[]");

    struct Row {
        ChordFunction role;
        std::string expected;
    };
    // Only the borrowed role carries a value, so its mode goes in parentheses; two modes are tried
    // so that a fixed text could not pass.
    const Row rows[] = {
        {ChordFunction::diatonic(), "Diatonic"},
        {ChordFunction::secondary_dominant(), "SecondaryDominant"},
        {ChordFunction::chromatic(), "Chromatic"},
        {ChordFunction::borrowed(Mode::NaturalMinor), "Borrowed(NaturalMinor)"},
        {ChordFunction::borrowed(Mode::Mixolydian), "Borrowed(Mixolydian)"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(printed_role(row.role), row.expected);
    }
}

TEST(PrintedForms, DraftChangesNameEveryField) {
    const EditTarget draft = EditTarget::draft();
    const EditTarget step = EditTarget::step(2);
    AuthoredFingering hand;
    // Unknown fingers at both ends still print as entries, so the list keeps all six places and a
    // finger's position keeps telling its string.
    hand.fingers = {Finger::unknown, Finger::index, Finger::middle,
                    Finger::ring,    Finger::index, Finger::unknown};
    hand.barres = {AuthoredBarre{5, 5, 2, Finger::index}};
    struct Row {
        DraftChange change;
        std::string expected;
    };
    // Optional fields print as Some(...) or None, while the interval and pitch lists print bare,
    // with [] when empty. A muted string is a value, Some(Mute), and differs from a removed pin,
    // None. Targets and strings print their index unshifted, so string 0 stays 0. Sharps read Fs
    // and As as pitch classes, but chord symbols keep the text they were given, as in Dmaj7/F#.
    const Row rows[] = {
        {{DraftChange::Key{{PitchClass::C, Mode::Major}, {PitchClass::D, Mode::Major}}},
         "Key { before: TonalKey { tonic: C, mode: Major }, after: TonalKey { tonic: D, mode: "
         "Major } }"},
        {{DraftChange::Symbol{step, "Cmaj7/E", "Dmaj7/F#"}},
         R"(Symbol { target: Step(2), before: Some("Cmaj7/E"), after: Some("Dmaj7/F#") })"},
        {{DraftChange::Symbol{draft, "C", std::nullopt}},
         R"(Symbol { target: Draft, before: Some("C"), after: None })"},
        {{DraftChange::Fixed{draft, 1, StringFret::fretted(3), StringFret::fretted(5)}},
         "Fixed { target: Draft, string: 1, before: Some(Fret(3)), after: Some(Fret(5)) }"},
        {{DraftChange::Fixed{draft, 0, StringFret::mute(), std::nullopt}},
         "Fixed { target: Draft, string: 0, before: Some(Mute), after: None }"},
        {{DraftChange::Bass{draft, PitchClass::C, std::nullopt}},
         "Bass { target: Draft, before: Some(C), after: None }"},
        {{DraftChange::Top{draft, PitchClass::E, PitchClass::Fs}},
         "Top { target: Draft, before: Some(E), after: Some(Fs) }"},
        {{DraftChange::TopMidi{draft, 64, std::nullopt}},
         "TopMidi { target: Draft, before: Some(64), after: None }"},
        {{DraftChange::Omissions{draft, {0, 7}, {}}},
         "Omissions { target: Draft, before: [0, 7], after: [] }"},
        {{DraftChange::Material{draft, {}, {PitchClass::D, PitchClass::As}}},
         "Material { target: Draft, before: [], after: [D, As] }"},
        {{DraftChange::AuthorFingering{draft, false, true}},
         "AuthorFingering { target: Draft, before: false, after: true }"},
        {{DraftChange::AuthoredHand{draft, hand, std::nullopt}},
         "AuthoredHand { target: Draft, before: Some(AuthoredFingering { fingers: [unknown, "
         "index, middle, ring, index, unknown], barres: [AuthoredBarre { fret: 5, from_string: "
         "5, to_string: 2, finger: index }] }), after: None }"},
    };
    for (const Row& row : rows) {
        // The expectations do not stop the loop, so the trace tells which change a failure belongs
        // to.
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(printed_change(row.change), row.expected);
    }
}

} // namespace acceptance_composition_printed_forms_test
} // namespace
