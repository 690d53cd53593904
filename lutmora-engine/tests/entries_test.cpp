// Entering chords: detaching the draft, appending it as a step, and the
// chord symbol in keep and reset modes.
#include <lutmora_engine/domain/entries/entries.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
namespace entries_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using entries::ChordEntryMode;
using harmony_core::PitchClass;
using enum StringConnection;

// detach_draft() returns a changed copy: the selection and keep_shape are cleared and each Tie in
// the draft becomes Repluck. A free sketch has no previous source, so validation would refuse a
// leftover Tie. A Choke needs no source and stays.
TEST(DetachDraft, FreesTheSketchAndReleasesItsTies) {
    Document selected = progression({step("C", c_major), step("C", c_major)}, 1);
    selected.draft_performance = {Tie, Choke, Repluck, Tie, Repluck, Repluck};
    selected.draft_intent.keep_shape = true;
    // Writes the ties into the selected step as well, so the comparison below can show that
    // detaching changes only the draft's copy.
    selected.store_draft_in_step();

    const Document detached = selected.detach_draft();

    // The expectation starts from the input and lists only the wanted differences, so an unwanted
    // change to another field fails the comparison.
    Document expected = selected;
    expected.cursor.reset();
    expected.draft_intent.keep_shape = false;
    expected.draft_performance = {Repluck, Choke, Repluck, Repluck, Repluck, Repluck};
    EXPECT_EQ(detached, expected); // the steps keep their connections
}

// The new step goes directly after the selected one, or at the end without a selection. With step
// index 2 of five selected it lands at 3, and the old steps 3 and 4 move to 4 and 5.
TEST(AppendDraft, InsertsAfterTheSelectionOrAtTheEnd) {
    struct Case {
        std::string name;
        std::optional<std::size_t> selected;
        std::size_t lands_at;
    };
    const Case cases[] = {
        {"no selection", std::nullopt, 5},
        {"step 2 selected", 2, 3},
        {"last step selected", 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d = progression(five_steps(), c.selected);
        d.draft = shape("Am", a_minor);
        d.draft_intent.min_strings = 4;
        d.draft_performance[5] = Choke;
        // Keeps the selected step equal to the edited draft, as validation demands of a selection.
        // In the row without a selection the call does nothing.
        d.store_draft_in_step();

        const auto appended = entries::append_draft(d);
        ASSERT_TRUE(appended) << outcome(appended);
        // This has to stop the test on failure, because the lines below index up to steps[5].
        ASSERT_EQ(appended->steps.size(), 6u);
        // The selection moves to the new step, which matches the draft it was made from.
        EXPECT_EQ(appended->cursor, c.lands_at);
        // A new step gets 4 beats, plus the draft's intent and connections.
        const Step expected{shape("Am", a_minor), 4, d.draft_intent, d.draft_performance};
        EXPECT_EQ(appended->steps[c.lands_at], expected);
        EXPECT_EQ(appended->draft, d.draft);
    }
}

// The first row breaks both conditions and expects the sentence about the full progression, which
// fixes the order of the two checks.
TEST(AppendDraft, RefusesAFullProgressionBeforeAnUnrealizedDraft) {
    struct Case {
        std::string name;
        std::size_t steps;
        bool draft_has_frets;
        std::string sentence;
    };
    const Case cases[] = {
        {"64 steps, no frets", 64, false, "The progression has reached 64 steps"},
        {"64 steps", 64, true, "The progression has reached 64 steps"},
        {"no frets", 3, false, "Choose a playable shape first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d = progression(std::vector<Step>(c.steps, step("C", c_major)));
        if (c.draft_has_frets) {
            d.draft = shape("C", c_major);
        }
        EXPECT_EQ(outcome(entries::append_draft(d)), c.sentence);
    }
}

TEST(AppendDraft, ReturnsTheDocumentChecksFailure) {
    Document d = progression({step("C", c_major)});
    d.draft = shape("C", c_major);
    // One step and a draft with frets satisfy append_draft()'s own conditions. The tempo of 20
    // lies below the limit of 30, so the failure comes from the document check and must be passed
    // on with its sentence unchanged.
    d.bpm = 20;
    EXPECT_EQ(outcome(entries::append_draft(d)), "Invalid capo or tempo");
}

// One chord entry: the document before, the text, the mode, and either the
// expected change to the input or the refusal sentence.
struct ChordEntryCase {
    std::string name;
    Document input;
    std::string text;
    ChordEntryMode mode;
    std::function<void(Document&)> expected_change; // unused when refused
    std::string refusal;                            // empty when accepted
};

VoicingIntent with_bass(PitchClass bass) {
    VoicingIntent intent;
    intent.bass = bass;
    return intent;
}

// Raising min_strings from the default 3 to 4 is enough to make is_default() false, without asking
// for another bass or keeping the shape. Rows use it to show where a non-default intent alters the
// result.
VoicingIntent non_default() {
    VoicingIntent intent;
    intent.min_strings = 4;
    return intent;
}

Document sketch_with_hand() {
    Document d = sketch("C", c_major);
    // The fingering goes in after the frets, by direct assignment, so nothing drops it before the
    // symbol is entered.
    d.draft.authored_fingering = c_hand;
    return d;
}

Document material_sketch() {
    Document d;
    // A new document's draft already carries the symbol "C". It is removed so that the shape is
    // described by its material alone, the three notes that these frets sound.
    d.draft.chord.reset();
    d.draft.frets = c_major;
    d.draft_intent.material = {PitchClass::C, PitchClass::E, PitchClass::G};
    return d;
}

// G then C, the open G string tied into the selected C step.
Document selected_c_step(const VoicingIntent& intent = VoicingIntent{}) {
    Document d = progression({step("G", g_major), step("C", c_major)});
    d.steps[1].intent = intent;
    // Step index 1 and string index 3 appear as "Step 2 / string 3" in the refusal below. Entering
    // C7 there would clear the frets, and a Tie needs a concrete position at both ends.
    d.steps[1].performance[3] = Tie;
    // Selecting comes last, after the intent and the tie are in place, because the input has to
    // pass validation with its step and draft in agreement.
    d.select_step(1);
    return d;
}

// Keep carries the intent over to the new symbol, while Reset returns it to the default and frees
// the draft from its step. In both modes frets that no longer suit the result are cleared for a
// new search, unless keep_shape is set, in which case the entry is refused. An unreadable symbol
// is refused in either mode.
TEST(SetChordSymbol, FollowsTheKeepAndResetRules) {
    const auto unchanged = [](Document&) {
    };
    const ChordEntryCase cases[] = {
        {"keep: the same chord over its root changes nothing", sketch("C", c_major), "C",
         ChordEntryMode::Keep, unchanged, ""},
        {"keep: a bass target on the new root reads as a slash chord",
         sketch("Am", std::nullopt, with_bass(PitchClass::C)), "C", ChordEntryMode::Keep,
         [](Document& d) { d.draft.chord = "C/C"; }, ""},
        {"keep: the old symbol's slash bass on the new root is kept too",
         sketch("Am/C", std::nullopt), "C", ChordEntryMode::Keep,
         [](Document& d) {
             // The old slash bass C is also the root of the new chord, so it survives as an
             // explicit bass target. In the next row the old bass E is not the new root C and is
             // dropped.
             d.draft.chord = "C/C";
             d.draft_intent.bass = PitchClass::C;
         },
         ""},
        {"keep: the old slash bass is not kept under another root, and frets over it go",
         sketch("C/E", c_over_e), "C", ChordEntryMode::Keep,
         [](Document& d) {
             d.draft.chord = "C";
             // The frets have E as their lowest note, and a default intent wants the root there.
             // Under the non-default intent of the following row the same frets stay.
             d.draft.frets.reset();
         },
         ""},
        {"keep: under a non-default intent the C/E frets stay",
         sketch("C/E", c_over_e, non_default()), "C", ChordEntryMode::Keep,
         [](Document& d) { d.draft.chord = "C"; }, ""},
        {"keep: G over a shape on C loses the frets and the hand", sketch_with_hand(), "G",
         ChordEntryMode::Keep,
         [](Document& d) {
             d.draft.chord = "G";
             d.draft.frets.reset();
             // The hand belongs to the cleared frets and goes with them.
             d.draft.authored_fingering.reset();
         },
         ""},
        {"keep: C over a C shape without symbol keeps the frets", material_sketch(), "C",
         ChordEntryMode::Keep,
         [](Document& d) {
             d.draft.chord = "C";
             // Once a symbol names the chord, the material list is emptied. The frets stay because
             // they fit C and stand on its root.
             d.draft_intent.material.clear();
         },
         ""},
        {"keep: the typed slash bass wins", sketch("C", c_major), "C/E", ChordEntryMode::Keep,
         [](Document& d) {
             d.draft.chord = "C/E";
             d.draft_intent.bass = PitchClass::E;
             d.draft.frets.reset(); // the C shape does not stand on E
         },
         ""},
        {"keep: a kept shape that no longer fits refuses", sketch("C", c_major, kept_shape()), "G",
         ChordEntryMode::Keep, unchanged, "The saved shape adds an unrequested note"},
        {"keep: without keep_shape the frets are searched again",
         sketch("C", c_major, non_default()), "G", ChordEntryMode::Keep,
         [](Document& d) {
             d.draft.chord = "G";
             // These frets do not fit G, but the intent does not ask to keep the shape, so they
             // are cleared. The row before has the same mismatch with a kept shape and is refused.
             d.draft.frets.reset();
         },
         ""},
        {"keep: the selected step follows the draft", progression(five_steps(), 0), "C7",
         ChordEntryMode::Keep,
         [](Document& d) {
             d.draft.chord = "C7"; // the C shape lacks the seventh: searched again
             d.draft.frets.reset();
             // The selected step must receive the same change, or it would no longer agree with
             // the draft.
             d.store_draft_in_step();
         },
         ""},
        {"keep: a tied step cannot lose its frets", selected_c_step(), "C7", ChordEntryMode::Keep,
         unchanged,
         "Step 2 / string 3: Both ends of a Tie need concrete string positions. Release the tie "
         "explicitly before changing its source."},
        {"reset: a different chord starts a fresh sketch", selected_c_step(non_default()), "G",
         ChordEntryMode::Reset,
         [](Document& d) {
             // Only the draft is reset; the G and C steps stay in the progression, with their tie.
             d.cursor.reset();
             d.draft.chord = "G";
             d.draft_intent = VoicingIntent{};
             d.draft_performance = Performance{};
             d.draft.frets.reset(); // default intent, lowest note not G
         },
         ""},
        {"reset: the same chord under a non-default intent resets the intent",
         sketch("C", c_major, non_default()), "C", ChordEntryMode::Reset,
         [](Document& d) { d.draft_intent = VoicingIntent{}; }, ""},
        {"reset: the same chord on a selected step only detaches", selected_c_step(), "C",
         ChordEntryMode::Reset, [](Document& d) { d = d.detach_draft(); }, ""},
        {"reset: the same chord on a free sketch changes nothing", sketch("C", c_major), "C",
         ChordEntryMode::Reset, unchanged, ""},
        {"reset: a bass target on the new root is not carried",
         sketch("Am", std::nullopt, with_bass(PitchClass::C)), "C", ChordEntryMode::Reset,
         [](Document& d) {
             d.draft.chord = "C";
             // Under Keep the same input became "C/C". Reset discards the old bass target, so the
             // plain symbol remains.
             d.draft_intent = VoicingIntent{};
         },
         ""},
        {"reset: a slash bass is kept", sketch("C", c_over_e), "C/E", ChordEntryMode::Reset,
         [](Document& d) {
             d.draft.chord = "C/E";
             // The bass comes from the typed symbol, so resetting the intent does not lose it.
             // These frets already stand on E and stay.
             d.draft_intent.bass = PitchClass::E;
         },
         ""},
        {"keep: an unreadable symbol", sketch("C", c_major), "H7", ChordEntryMode::Keep, unchanged,
         "invalid root: H7"},
        {"reset: an unreadable symbol", sketch("C", c_major), "Cfoo", ChordEntryMode::Reset,
         unchanged, "unsupported chord quality: foo"},
    };
    for (const ChordEntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A broken fixture would otherwise look like a refusal by the entry itself. A failure here
        // ends the whole test, so later rows do not run.
        ASSERT_TRUE(c.input.validate()) << outcome(c.input.validate());
        const auto entered = entries::set_chord_symbol(c.input, c.text, c.mode);
        if (!c.refusal.empty()) {
            EXPECT_EQ(outcome(entered), c.refusal);
            // A refused entry holds no document, so the code below must not dereference it. If it
            // was wrongly accepted, outcome() gives "ok" and the comparison above fails.
            continue;
        }
        ASSERT_TRUE(entered) << outcome(entered);
        // Comparing the whole document with the changed input also catches side effects that the
        // row does not list.
        Document expected = c.input;
        c.expected_change(expected);
        EXPECT_EQ(*entered, expected);
    }
}

} // namespace entries_test
} // namespace
