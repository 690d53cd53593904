// Edits of the draft through the model: clicking string positions, pins, the
// voicing intent, search candidates, the authored hand and connections.
#include <lutmora_engine/domain/model/history.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace model_draft_edits_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using harmony_core::PitchClass;
using enum StringConnection;

// Strings are indexed from the lowest, 0, to the highest, 5. Giving a string the position it
// already has mutes it; a different position replaces the old one, and the other strings stay as
// they were.
TEST(ModelSetFret, TogglesMovesOrStartsFromMutedStrings) {
    struct Case {
        std::string name;
        Document start;
        std::size_t string;
        StringFret::Kind kind;
        std::uint8_t fret;
        Frets expected;
    };
    Document capo_three = sketch("C", std::nullopt);
    // Frets count from the capo, so fret 21 here lies at 3 + 21 = 24 on the neck.
    capo_three.capo = 3;
    const Case cases[] = {
        {"the same fret again mutes",
         sketch("C", c_major),
         1,
         StringFret::Kind::Fret,
         3,
         {x, x, f(2), o, f(1), o}},
        {"open on an open string mutes",
         sketch("C", c_major),
         3,
         StringFret::Kind::Open,
         0,
         {x, f(3), f(2), x, f(1), o}},
        {"another fret moves the string",
         sketch("C", c_major),
         1,
         StringFret::Kind::Fret,
         5,
         {x, f(5), f(2), o, f(1), o}},
        {"open on a fretted string",
         sketch("C", c_major),
         4,
         StringFret::Kind::Open,
         0,
         {x, f(3), f(2), o, o, o}},
        {"a draft without frets starts muted",
         sketch("C", std::nullopt),
         1,
         StringFret::Kind::Fret,
         3,
         {x, f(3), x, x, x, x}},
        {"capo 3 still reaches fret 21",
         capo_three,
         0,
         StringFret::Kind::Fret,
         21,
         {f(21), x, x, x, x, x}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = opened(c.start);
        const auto edit = model.set_fret(c.string, c.kind, c.fret);
        ASSERT_TRUE(edit) << outcome(edit);
        EXPECT_EQ(model.document().draft.frets, c.expected);
        // No hand was authored in these drafts, so the edit has no released fingers or removed
        // barres to report.
        EXPECT_EQ(*edit, FretEdit{});
        EXPECT_EQ(model.undo_entries().size(), 1u);
    }
}

TEST(ModelSetFret, ClickingTheSameFretTwiceMutesTheString) {
    Model model = opened(sketch("C", std::nullopt));
    ASSERT_TRUE(model.set_fret(2, StringFret::Kind::Fret, 2));
    EXPECT_EQ((*model.document().draft.frets)[2], f(2));
    ASSERT_TRUE(model.set_fret(2, StringFret::Kind::Fret, 2));
    EXPECT_EQ((*model.document().draft.frets)[2], x);
    // Muting by a second click is an edit of its own, not an undo of the first, so both are
    // recorded.
    EXPECT_EQ(model.undo_entries().size(), 2u);
}

TEST(ModelSetFret, DescribesTheDraftFromWhatNowSounds) {
    struct Case {
        std::string name;
        std::size_t string;
        StringFret::Kind kind;
        std::uint8_t fret;
        std::optional<std::string> chord;
        std::vector<PitchClass> material;
        std::vector<std::uint8_t> omitted;
    };
    // The C shape sounds C, E, G, C, E from its lowest note up. Fret 3 on the top string turns the
    // upper E into G, but the E on string 2 remains, so the chord is still C. Muting string 3
    // removes the one G, leaving the fifth, 7 semitones above the root, as omitted. Opening string
    // 4 replaces the upper C with B and gives Cmaj7.
    const Case cases[] = {
        {"a G on top keeps the C",
         5,
         StringFret::Kind::Fret,
         3,
         "C",
         {PitchClass::C, PitchClass::E, PitchClass::G},
         {}},
        {"muting the only G leaves out the fifth",
         3,
         StringFret::Kind::Open,
         0,
         "C",
         {PitchClass::C, PitchClass::E},
         {7}},
        {"an open B names another chord",
         4,
         StringFret::Kind::Open,
         0,
         "Cmaj7",
         {PitchClass::C, PitchClass::E, PitchClass::G, PitchClass::B},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document start = sketch("C", c_major);
        // The melody is set to the note on top of the shape, the open high E at MIDI 64, so the
        // edit has something to clear.
        start.draft_intent.top = PitchClass::E;
        start.draft_intent.top_midi = 64;
        Model model = opened(start);
        const auto edit = model.set_fret(c.string, c.kind, c.fret);
        ASSERT_TRUE(edit) << outcome(edit);
        const Document& now = model.document();
        EXPECT_EQ(now.draft.chord, c.chord);
        EXPECT_EQ(now.draft_intent.material, c.material);
        EXPECT_EQ(now.draft_intent.omitted_intervals, c.omitted);
        // The melody wish goes even where the high E still sounds on top, as in the last two rows:
        // a click on a string replaces the wish, whether or not it still fits.
        EXPECT_FALSE(now.draft_intent.top.has_value());
        EXPECT_FALSE(now.draft_intent.top_midi.has_value());
        // The root C on string 1 stays the lowest note in all three rows, so no slash bass arises.
        EXPECT_FALSE(now.draft_intent.bass.has_value());
        EXPECT_TRUE(now.draft_intent.author_fingering);
    }
}

TEST(ModelSetFret, CarriesTheAuthoredHandAlong) {
    Document c_shape = sketch("C", c_major);
    c_shape.draft.authored_fingering = c_hand;
    Model c_model = opened(c_shape);
    // String 4 was held at fret 1. Once open it needs no finger, so that finger alone is released
    // and the rest of the hand stays.
    const auto released = c_model.set_fret(4, StringFret::Kind::Open, 0);
    ASSERT_TRUE(released) << outcome(released);
    // The report numbers strings from the highest, 1, to the lowest, 6, while set_fret takes an
    // index from the lowest: index 4 is string 6 - 4 = 2.
    EXPECT_EQ(released->released, (std::vector<std::uint8_t>{2}));
    EXPECT_TRUE(released->removed.empty());
    AuthoredFingering expected = c_hand;
    expected.fingers[4] = Finger::unknown;
    EXPECT_EQ(c_model.document().draft.authored_fingering, expected);

    // An F barre: opening the low string takes the barre off.
    const AuthoredBarre barre{1, 6, 1, Finger::index};
    // The two highest strings sound at fret 1 under the barre, so they have no finger of their own
    // in the hand below.
    Document f_shape = sketch("F", Frets{f(1), f(3), f(3), f(2), f(1), f(1)});
    f_shape.draft.authored_fingering =
        AuthoredFingering{{Finger::index, Finger::ring, Finger::little, Finger::middle,
                           Finger::unknown, Finger::unknown},
                          {barre}};
    Model f_model = opened(f_shape);
    // The low string lies under the barre, and a string cannot ring open there, so the whole barre
    // goes, not just its end. Index 0 is reported as string 6.
    const auto removed = f_model.set_fret(0, StringFret::Kind::Open, 0);
    ASSERT_TRUE(removed) << outcome(removed);
    EXPECT_EQ(removed->released, (std::vector<std::uint8_t>{6}));
    EXPECT_EQ(removed->removed, (std::vector<AuthoredBarre>{barre}));
    // The hand itself must still exist, or this access to the optional would be undefined; just
    // its barre is gone.
    EXPECT_TRUE(f_model.document().draft.authored_fingering->barres.empty());
}

TEST(ModelSetFret, APinFollowsItsStringAndTheSelectedStepFollowsTheDraft) {
    Document d = progression({step("C", c_major)});
    // The pin matches the C shape, which has fret 3 on string 1. It is set before the step is
    // selected, so the draft works with the pinned intent.
    d.steps[0].intent.fixed[1] = f(3);
    d.select_step(0);
    Model model = opened(d);
    ASSERT_TRUE(model.set_fret(1, StringFret::Kind::Fret, 5));
    const Document& now = model.document();
    // A pin left at fret 3 would contradict the draft's own frets, so it moves to 5 with the
    // string.
    EXPECT_EQ(now.draft_intent.fixed[1], f(5));
    // The step is compared as a whole with the draft, so chord, frets, hand and intent must all
    // have been written back.
    EXPECT_EQ(now.steps[0].shape, now.draft);
    EXPECT_EQ(now.steps[0].intent, now.draft_intent);
}

TEST(ModelSetFixedString, PinsAndReleasesTakingTheSlashBass) {
    Model model = opened(sketch("C/E", c_over_e));
    ASSERT_TRUE(model.set_fixed_string(0, o));
    // Pinning the string that carries the slash bass leaves symbol and frets alone, while the
    // intent names E as its bass in agreement with "C/E".
    EXPECT_EQ(model.document().draft_intent.fixed[0], o);
    EXPECT_EQ(model.document().draft_intent.bass, PitchClass::E);
    EXPECT_EQ(model.document().draft.chord, "C/E");
    EXPECT_EQ(model.document().draft.frets, c_over_e);

    // Releasing clears the pin and no more: the bass E stays in the intent, because the symbol
    // still asks for it.
    ASSERT_TRUE(model.set_fixed_string(0, std::nullopt));
    EXPECT_FALSE(model.document().draft_intent.fixed[0].has_value());
    EXPECT_EQ(model.document().draft_intent.bass, PitchClass::E);
    EXPECT_EQ(model.undo_entries().size(), 2u);
}

TEST(DocumentWithDraftIntent, FollowsTheIntentWithChordAndFrets) {
    struct Case {
        std::string name;
        Document start;
        std::function<void(VoicingIntent&)> intent;
        // Applied to a copy of the start, which is then compared as a whole document, so a change
        // the row does not list makes the test fail.
        std::function<void(Document&)> expected_change;
    };
    const Case cases[] = {
        {"the symbol follows the bass and fitting frets stay", sketch("C", c_over_e),
         [](VoicingIntent& i) { i.bass = PitchClass::E; },
         [](Document& d) {
             // The open low E is already the lowest note of these frets, so they satisfy the new
             // bass and are kept.
             d.draft.chord = "C/E";
             d.draft_intent.bass = PitchClass::E;
         }},
        {"frets the bass refuses are searched again", sketch("C", c_major),
         [](VoicingIntent& i) { i.bass = PitchClass::E; },
         [](Document& d) {
             // The lowest note of these frets is C on string 1, not E, so the symbol changes but
             // the frets cannot stay.
             d.draft.chord = "C/E";
             d.draft_intent.bass = PitchClass::E;
             d.draft.frets.reset();
         }},
        {"bare notes take their pitch classes as material", sketch(std::nullopt, c_major),
         [](VoicingIntent& i) { i.min_strings = 4; },
         [](Document& d) {
             // The shape sounds five strings, so a minimum of 4 leaves it valid. With no symbol to
             // say which notes are wanted, they are read from the frets: C, E and G.
             d.draft_intent.min_strings = 4;
             d.draft_intent.material = {PitchClass::C, PitchClass::E, PitchClass::G};
         }},
        {"bare notes that miss the melody are searched again", sketch(std::nullopt, c_major),
         [](VoicingIntent& i) { i.top = PitchClass::D; },
         [](Document& d) {
             // The top note is the open E, not D, so the frets are dropped. The material still
             // lists their notes, so it has to be taken before they are cleared.
             d.draft_intent.top = PitchClass::D;
             d.draft_intent.material = {PitchClass::C, PitchClass::E, PitchClass::G};
             d.draft.frets.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // with_draft_intent takes a complete intent, so the row edits a copy of the current one;
        // starting from an empty intent would discard the other wishes.
        VoicingIntent intent = c.start.draft_intent;
        c.intent(intent);
        const auto result = c.start.with_draft_intent(intent);
        ASSERT_TRUE(result) << outcome(result);
        Document expected = c.start;
        c.expected_change(expected);
        EXPECT_EQ(*result, expected);
    }
}

TEST(ModelEditDraftIntent, AlwaysFreesTheDraft) {
    Model model = opened(progression(five_steps(), 0));
    ASSERT_TRUE(model.edit_draft_intent(std::nullopt)); // nothing but the selection changes
    EXPECT_FALSE(model.document().cursor.has_value());
    // Freeing the draft changes the selection, which is not an undoable edit.
    EXPECT_TRUE(model.undo_entries().empty());

    // The call above dropped the selection, so the step is selected again to show that a real edit
    // frees the draft too.
    model.select_step(0);
    ASSERT_TRUE(model.edit_draft_intent(PitchClass::C));
    EXPECT_FALSE(model.document().cursor.has_value());
    // The bass is written out even though it is the root, so the symbol shows that it was asked
    // for.
    EXPECT_EQ(model.document().draft.chord, "C/C");
    EXPECT_EQ(model.document().draft_intent.bass, PitchClass::C);
    // The step keeps its plain C: the draft was freed, so the edit does not reach the step it came
    // from.
    EXPECT_EQ(model.document().steps[0].shape.chord, "C");
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

TEST(ModelChooseCandidate, PutsTheFretsIntoTheDraftAndItsStep) {
    Document d = progression({step("C", c_major), step("G", g_major)}, 1);
    // The frets are cleared in both the step and the draft, so the checks below can pass only if
    // the candidate was written to both.
    d.steps[1].shape.frets.reset();
    d.draft.frets.reset();
    Model model = opened(d);
    // From string 2 up this sounds G, B, D, G: the open D, G, B and E raised by 5, 4, 3 and 3
    // semitones.
    const Frets high_g{x, x, f(5), f(4), f(3), f(3)};
    ASSERT_TRUE(model.choose_candidate(high_g));
    EXPECT_EQ(model.document().draft.frets, high_g);
    EXPECT_EQ(model.document().steps[1].shape.frets, high_g);
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

TEST(ModelSetDraftFrets, ChangedFretsDropTheHand) {
    Document d = sketch("C", c_major);
    d.draft.authored_fingering = c_hand;
    Model model = opened(d);
    ASSERT_TRUE(model.set_draft_frets(c_major)); // unchanged: the hand stays
    EXPECT_EQ(model.document().draft.authored_fingering, c_hand);
    EXPECT_TRUE(model.undo_entries().empty());
    // Removing the frets is a change, so the hand goes with them: its fingers would otherwise
    // refer to positions that no longer exist.
    ASSERT_TRUE(model.set_draft_frets(std::nullopt));
    EXPECT_FALSE(model.document().draft.frets.has_value());
    EXPECT_FALSE(model.document().draft.authored_fingering.has_value());
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

TEST(ModelApplyHandEdit, ReplacesOrRemovesTheHandOfTheDocumentItWasOpenedOn) {
    Model model = opened(sketch("C", c_major));
    // A copy, not a reference: it has to keep the state in which the hand editor was opened while
    // the model goes on changing.
    const Document opened_on = model.document();
    ASSERT_TRUE(model.apply_hand_edit(opened_on, c_hand));
    EXPECT_EQ(model.document().draft.authored_fingering, c_hand);

    // The first edit changed the document, so opened_on no longer matches it, and the second edit
    // has to start from the current one.
    ASSERT_TRUE(model.apply_hand_edit(model.document(), std::nullopt));
    EXPECT_FALSE(model.document().draft.authored_fingering.has_value());
    EXPECT_EQ(model.undo_entries().size(), 2u);
}

TEST(ModelConnections, WrapTieAndDraftConnectionCommit) {
    Model model = opened(progression({step("G", g_major), step("C", c_major)}, 1));
    ASSERT_TRUE(model.set_draft_connection(3, Tie));
    // Step 1 is selected, so a connection set on the draft lands in that step's performance as
    // well.
    EXPECT_EQ(model.document().steps[1].performance[3], Tie);
    ASSERT_TRUE(model.set_wrap_tie(3, true));
    EXPECT_TRUE(model.document().wrap_ties[3]);
    // The wrap tie leads from the end of the progression back to its start, so it is kept twice:
    // as a flag on the document and as a Tie on the same string of the first step. Both must
    // change together, which is why they share one undo entry.
    EXPECT_EQ(model.document().steps[0].performance[3], Tie);
    EXPECT_EQ(model.undo_entries().size(), 2u);
}

} // namespace model_draft_edits_test
} // namespace
