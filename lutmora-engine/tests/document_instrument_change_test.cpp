// Changing the instrument: which shapes keep their frets, which are searched
// again, which are named anew, and what refuses the change.
#include <lutmora_engine/domain/model/history.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
namespace document_instrument_change_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using harmony_core::PitchClass;

// Checks what happens to stored shapes when tuning or capo changes. change_instrument returns a
// new document or a refusal, and leaves its source as it was. Where the sound changes, a searched
// shape loses its frets and keeps its symbol, while an authored shape keeps its frets and gets a
// new name. Constraints that hold a name in place can turn that into a refusal. The last tests go
// through Model, which adds the undo history.
constexpr OpenPitches drop_d_pitches{38, 45, 50, 55, 59, 64};

// A step whose frets the user authored (with a hand), not searched.
Step authored(std::string symbol, const Frets& frets) {
    Step s = step(std::move(symbol), frets);
    // This flag separates the two treatments: with it the frets survive a change of instrument,
    // without it they are given up for a new search.
    s.intent.author_fingering = true;
    return s;
}

TEST(ChangeInstrument, ACapoSendsSearchedShapesBackToTheSearchAndRenamesAuthoredOnes) {
    Step hand_c = authored("C", c_major);
    hand_c.shape.authored_fingering = c_hand;
    // Step 1, the authored one, is the current step, so the draft has to follow its renaming.
    const Document base = progression({step("G", g_major), hand_c, step("Am", a_minor)}, 1);
    const auto moved = base.change_instrument("E Standard", std::nullopt, 2);
    ASSERT_TRUE(moved) << outcome(moved);
    EXPECT_EQ(moved->capo, 2);
    // Searched shapes keep their symbol and wait for a search.
    EXPECT_EQ(moved->steps[0].shape, (Shape{"G", std::nullopt, std::nullopt}));
    EXPECT_EQ(moved->steps[2].shape, (Shape{"Am", std::nullopt, std::nullopt}));
    // The authored C shape now sounds D and keeps its hand.
    const Step& renamed = moved->steps[1];
    EXPECT_EQ(renamed.shape, (Shape{"D", c_major, c_hand}));
    // The authored frets sounded C, E, G; two semitones higher they are D, F#, A, and the stored
    // material is rewritten to match.
    EXPECT_EQ(renamed.intent.material, (std::vector{PitchClass::D, PitchClass::Fs, PitchClass::A}));
    EXPECT_TRUE(renamed.intent.omitted_intervals.empty());
    // The draft and its intent must change together with the current step, or the two copies would
    // disagree.
    EXPECT_EQ(moved->draft, renamed.shape);
    EXPECT_EQ(moved->draft_intent, renamed.intent);
}

TEST(ChangeInstrument, BareNotesAreDescribedFromTheirNewSound) {
    VoicingIntent notes;
    notes.material = {PitchClass::C, PitchClass::E};
    // Frets 3, 2 and 1 sound C, E, C. There is no symbol, so the material is the only record of
    // what was asked for.
    const Document base = sketch(std::nullopt, Frets{x, f(3), f(2), x, f(1), x}, notes);
    const auto moved = base.change_instrument("E Standard", std::nullopt, 2);
    ASSERT_TRUE(moved) << outcome(moved);
    // D, F#, D: a D chord without its fifth.
    EXPECT_EQ(moved->draft.chord, "D");
    // The fifth of D is A, 7 semitones up, and no string sounds it. Without this entry, validation
    // would require the A and refuse the shape.
    EXPECT_EQ(moved->draft_intent.omitted_intervals, std::vector<std::uint8_t>{7});
    // D sounds twice but is listed once.
    EXPECT_EQ(moved->draft_intent.material, (std::vector{PitchClass::D, PitchClass::Fs}));
}

TEST(ChangeInstrument, TheSameInstrumentOrOnlyANewLabelKeepsEveryShape) {
    const Document base = progression(five_steps(), 3);
    const auto same = base.change_instrument("E Standard", std::nullopt, 0);
    ASSERT_TRUE(same) << outcome(same);
    // Compares the whole document, so nothing at all may change, the draft and the selection
    // included.
    EXPECT_EQ(*same, base);

    const auto relabelled = base.change_instrument("Standard", std::nullopt, 0);
    ASSERT_TRUE(relabelled) << outcome(relabelled);
    // The label is stored as written, though it resolves to the same six pitches. Shapes depend on
    // the pitches, not on the label.
    EXPECT_EQ(relabelled->tuning, "Standard");
    EXPECT_EQ(relabelled->steps, base.steps);
    EXPECT_EQ(relabelled->draft, base.draft);

    Document drop_d = base;
    drop_d.tuning = "Drop D";
    drop_d.steps = {step("D", d_major)};
    // The list has shrunk from five steps to one, so the earlier selection at index 3 would lie
    // outside it; selecting step 0 also brings the draft in line with the new step.
    drop_d.select_step(0);
    // The custom pitches equal those of Drop D, so the label and the source of the pitches change
    // but no string does, and the searched frets stay.
    const auto custom = drop_d.change_instrument("E Standard", drop_d_pitches, 0);
    ASSERT_TRUE(custom) << outcome(custom);
    EXPECT_EQ(custom->custom_tuning, drop_d_pitches);
    EXPECT_EQ(custom->steps, drop_d.steps);
}

TEST(ChangeInstrument, RefusesWhatTheNewInstrumentCannotHold) {
    struct Case {
        std::string name;
        Document base;
        std::string tuning;
        std::optional<OpenPitches> custom;
        std::uint8_t capo;
        std::string expected;
    };
    VoicingIntent high_notes;
    high_notes.material = {PitchClass::Ds};
    // Fret 23 on the high E string is 64 + 23 = 87, a D#, which is why the material is D#. The
    // neck ends at fret 24 counted from the nut, so capo 2 leaves 22 frets above it.
    const Document fret_23 = sketch(std::nullopt, Frets{x, x, x, x, x, f(23)}, high_notes);
    VoicingIntent pinned = high_notes;
    pinned.fixed[5] = f(23);
    const Document pinned_23 = sketch(std::nullopt, Frets{x, x, x, x, x, f(23)}, pinned);
    // The melody target E ties the authored shape to its old name. Under capo 2 the frets sound D,
    // F# and A, and D is no tone of C, so the change is refused instead of renaming the shape.
    VoicingIntent authored_top;
    authored_top.author_fingering = true;
    authored_top.top = PitchClass::E;
    const std::string conflict = "This tuning conflicts with a kept fingering or voice target: ";
    const std::string release = ". Release that constraint or use a different tuning.";
    // The pin at fret 23 fails as an invalid intent, while the same fret without a pin fails as a
    // fret beyond the neck. Pitch 23 is one semitone below C1, the lowest accepted. The unknown
    // tuning is reported without the spaces around it, and ahead of the bad capo.
    const Case cases[] = {
        {"capo 13", sketch("C", c_major), "E Standard", std::nullopt, 13, "Capo must be 0–12"},
        {"an unknown tuning is reported before the capo", sketch("C", c_major), " Bouzouki ",
         std::nullopt, 13, "unsupported tuning: Bouzouki"},
        {"a custom string below C1", sketch("C", c_major), "E Standard",
         OpenPitches{23, 45, 50, 55, 59, 64}, 0, "Open-string pitches must be between C1 and C7"},
        {"bare notes at fret 23 under capo 2", fret_23, "E Standard", std::nullopt, 2,
         "This capo would place an authored fret beyond the neck"},
        {"a pin at fret 23 under capo 2", pinned_23, "E Standard", std::nullopt, 2,
         "Invalid voicing intent"},
        {"a kept C shape that would sound D", sketch("C", c_major, kept_shape()), "E Standard",
         std::nullopt, 2, conflict + "The saved shape adds an unrequested note" + release},
        {"an authored shape whose melody target holds its name", sketch("C", c_major, authored_top),
         "Drop D", std::nullopt, 2,
         conflict + "The saved shape adds an unrequested note" + release},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The base has to be valid on its own, so that the refusal below can only come from the
        // change.
        ASSERT_TRUE(c.base.validate()) << outcome(c.base.validate());
        EXPECT_EQ(outcome(c.base.change_instrument(c.tuning, c.custom, c.capo)), c.expected);
    }
    // Under capo 12 the neck still holds every fret up to 12.
    VoicingIntent high_e;
    high_e.material = {PitchClass::E};
    const Document fret_12 = sketch(std::nullopt, Frets{x, x, x, x, x, f(12)}, high_e);
    // 12 + 12 = 24 is just on the neck. An octave leaves the pitch class alone, so the note is
    // still the E of the material.
    const auto capo_twelve = fret_12.change_instrument("E Standard", std::nullopt, 12);
    EXPECT_TRUE(capo_twelve) << outcome(capo_twelve);
}

TEST(ModelSetTuning, CommitsTheNewInstrumentAsOneUndoStep) {
    const Document base = progression(five_steps(), 0);
    Model model = opened(base);
    ASSERT_TRUE(model.set_tuning("Drop D", std::nullopt, 3));
    EXPECT_EQ(model.document().tuning, "Drop D");
    EXPECT_EQ(model.document().capo, 3);
    // Tuning and capo share one entry, so a single undo restores both, along with the shapes the
    // change had cleared.
    EXPECT_EQ(model.undo_entries().size(), 1u);
    model.undo();
    EXPECT_EQ(model.document(), base);
}

TEST(ModelSetCustomTuning, LabelsTheCustomPitchesEStandard) {
    // The name Drop D already stands for the custom pitches used below, so only the capo alters
    // the sound here.
    Document drop_d = sketch("D", d_major);
    drop_d.tuning = "Drop D";
    Model model = opened(drop_d);
    ASSERT_TRUE(model.set_custom_tuning(drop_d_pitches, 1));
    EXPECT_EQ(model.document().tuning, "E Standard");
    EXPECT_EQ(model.document().custom_tuning, drop_d_pitches);
    EXPECT_EQ(model.document().capo, 1);
    // A searched D waits for a search under the capo.
    EXPECT_FALSE(model.document().draft.frets);
}

} // namespace document_instrument_change_test
} // namespace
