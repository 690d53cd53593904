// Transposing the project and sliding the sketch: moved string positions, the
// carried hand, the renamed chords and voice targets, the change list of the
// preview, and applying a reviewed preview through the model.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/domain/transform/movement.hpp>
#include <lutmora_engine/domain/transform/slide.hpp>
#include <lutmora_engine/domain/transform/transpose.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {
namespace transform_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using harmony_core::Mode;
using harmony_core::PitchClass;
using harmony_core::TonalKey;
using transform::OpenStrings;

// The A major barre shape at fret 5 and the F major barre shape at fret 1.
constexpr Frets a_barre{f(5), f(7), f(7), f(6), f(5), f(5)};
// The lowest pressed fret is 1, so a move down by 1 turns the three fret-1 strings into open ones
// and takes the barre off the neck. The slide tests below rely on both effects.
constexpr Frets f_barre{f(1), f(3), f(3), f(2), f(1), f(1)};

// The F shape's hand: a first-finger barre over all six strings with the
// ring, little and middle fingers above it.
const AuthoredFingering f_hand{{Finger::unknown, Finger::ring, Finger::little, Finger::middle,
                                Finger::unknown, Finger::unknown},
                               {AuthoredBarre{1, 6, 1, Finger::index}}};

// Each row gives one string's position, the movement, the capo and how an open string behaves. The
// moved field matters only when the expected text is "ok"; in the refusal rows it holds x as a
// filler that is not compared.
TEST(MoveStringFret, MovesPressedAndMovingOpenStringsWithinTheNeck) {
    struct Case {
        std::string name;
        StringFret position;
        std::int8_t movement;
        std::uint8_t capo;
        OpenStrings open;
        std::string expected; // "ok" or the refusal
        StringFret moved;
    };
    // The refusal text is shared up to the upper limit, and each refusal row adds its own. The
    // limit is 24 without a capo and 24 − 12 = 12 under capo 12.
    const std::string range = " would leave this string's playable range 0–";
    // Both ends of the range are tested. Under capo 12, fret 10 up 2 lands on 12 and passes, while
    // 10 up 3 would be 13 and is refused; without a capo, 22 up 3 would be 25. An open string
    // counts as fret 0 under Move, so it can fail downwards, whereas Stay leaves it alone.
    const Case cases[] = {
        {"a muted string stays muted", x, 5, 0, OpenStrings::Move, "ok", x},
        {"an open string moves in a transposition", o, 2, 0, OpenStrings::Move, "ok", f(2)},
        {"an open string stays in a slide", o, 2, 0, OpenStrings::Stay, "ok", o},
        {"fret 2 down by 2 is open", f(2), -2, 0, OpenStrings::Stay, "ok", o},
        {"fret 3 up by 2", f(3), 2, 0, OpenStrings::Move, "ok", f(5)},
        {"the last fret under capo 12", f(10), 2, 12, OpenStrings::Move, "ok", f(12)},
        {"an open string cannot go below the nut", o, -1, 0, OpenStrings::Move,
         "Moving fret 0 by −1" + range + "24; no strings were rearranged", x},
        {"nor a fret past the neck", f(22), 3, 0, OpenStrings::Stay,
         "Moving fret 22 by +3" + range + "24; no strings were rearranged", x},
        {"the capo shortens the neck", f(10), 3, 12, OpenStrings::Stay,
         "Moving fret 10 by +3" + range + "12; no strings were rearranged", x},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto moved = transform::move_string_fret(c.position, c.movement, c.capo, c.open);
        ASSERT_EQ(outcome(moved), c.expected);
        // A refusal holds no position to read, so the value is compared only on success.
        if (moved) {
            EXPECT_EQ(*moved, c.moved);
        }
    }
}

// Frets run from string 6 at index 0 to string 1 at index 5, so a failure at index 3 is reported
// as string 3. The open string 1 would fail as well, but the refusal names the first string that
// cannot move.
TEST(MoveFrets, NamesTheStringThatCannotMove) {
    // The open G string of the C shape is the first to fail going down.
    const auto moved = transform::move_frets(c_major, -1, 0, OpenStrings::Move);
    EXPECT_EQ(outcome(moved), "String 3: Moving fret 0 by −1 would leave this string's playable "
                              "range 0–24; no strings were rearranged");
    // The same movement succeeds once open strings stay: frets 3, 2 and 1 become 2, 1 and open,
    // and the two strings that were already open are untouched.
    EXPECT_EQ(transform::move_frets(c_major, -1, 0, OpenStrings::Stay),
              (Frets{x, f(2), f(1), o, o, o}));
}

// The shape passed in already holds its new frets. The call compares them with the old frets plus
// the movement and then changes the hand in place, so the old frets have to be handed over
// separately.
TEST(FollowAuthoredHand, CarriesTheHandOrRefusesAStringThatDidNotFollow) {
    Shape slid{"G", Frets{f(3), f(5), f(5), f(4), f(3), f(3)}, f_hand};
    ASSERT_TRUE(transform::follow_authored_hand(slid, f_barre, 2, 24));
    // The fingers keep their strings and the barre's fret alone shifts, 1 + 2 = 3.
    AuthoredFingering moved = f_hand;
    moved.barres[0].fret = 3;
    EXPECT_EQ(slid.authored_fingering, moved);

    // A muted string of the old shape cannot become a pressed one.
    Shape broken{"G", Frets{f(3), f(5), f(5), f(4), f(3), f(3)}, f_hand};
    // Strings 5 to 1 do match a move up by 2 (3 to 5, 3 to 5, 2 to 4, 1 to 3, 1 to 3). String 6
    // goes from muted to fret 3, which no movement explains, so the refusal names it.
    const Frets old_frets{x, f(3), f(3), f(2), f(1), f(1)};
    const AuthoredFingering no_barre{f_hand.fingers, {}};
    broken.authored_fingering = no_barre;
    const auto refused = transform::follow_authored_hand(broken, old_frets, 2, 24);
    EXPECT_EQ(outcome(refused), "The authored hand cannot follow this string movement: "
                                "InconsistentShift { string: 6 }");
    // A refused call must leave the hand as it was, not partly moved.
    EXPECT_EQ(broken.authored_fingering, no_barre);

    // Without a hand there is nothing to carry, so the frets are not held against the movement:
    // c_major reaches no higher than fret 3 and could not be another shape moved up by 7, yet the
    // call succeeds.
    Shape without_hand{"C", c_major, std::nullopt};
    EXPECT_TRUE(transform::follow_authored_hand(without_hand, a_minor, 7, 24));
    EXPECT_EQ(without_hand, (Shape{"C", c_major, std::nullopt}));
}

TEST(Transpose, MovesKeyChordsAndEveryStringIncludingOpenOnes) {
    struct Case {
        std::string name;
        std::string symbol;
        Frets frets;
        std::int8_t semitones;
        std::string moved_symbol;
        Frets moved_frets;
        TonalKey moved_key;
    };
    // The sketches start in C major, so up 2 gives D and down 5 wraps round the octave to G. A
    // slash bass moves with its chord, E to F#. In the second row 5, 7, 7, 6, 5, 5 less 5 gives
    // open, 2, 2, 1, open, open, which just stays on the neck.
    const Case cases[] = {
        {"C/E up 2: open strings become fret 2",
         "C/E",
         c_over_e,
         2,
         "D/F#",
         {f(2), f(5), f(4), f(2), f(3), f(2)},
         {PitchClass::D, Mode::Major}},
        {"A at fret 5 down 5: fret 5 becomes open",
         "A",
         a_barre,
         -5,
         "E",
         {o, f(2), f(2), f(1), o, o},
         {PitchClass::G, Mode::Major}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document base = sketch(c.symbol, c.frets);
        const auto preview = transform::transpose(base, c.semitones);
        ASSERT_TRUE(preview) << outcome(preview);
        EXPECT_EQ(preview->base, base);
        EXPECT_TRUE(preview->transpose);
        EXPECT_EQ(preview->amount, c.semitones);
        EXPECT_EQ(preview->result.key, c.moved_key);
        EXPECT_EQ(preview->result.draft.chord, c.moved_symbol);
        EXPECT_EQ(preview->result.draft.frets, c.moved_frets);
        // The list is compared whole, so it also shows what is left out: the moved string
        // positions get no entry of their own, although the draft's frets have changed.
        const std::vector<DraftChange> changes{
            {DraftChange::Key{base.key, c.moved_key}},
            {DraftChange::Symbol{EditTarget::draft(), c.symbol, c.moved_symbol}},
        };
        EXPECT_EQ(preview->changes, changes);
    }
}

// A zero movement must give back an equal document with no changes listed, including the selected
// step and the draft.
TEST(Transpose, ByZeroChangesNothing) {
    const Document base = progression(five_steps(), 2);
    const auto preview = transform::transpose(base, 0);
    ASSERT_TRUE(preview) << outcome(preview);
    EXPECT_EQ(preview->result, base);
    EXPECT_TRUE(preview->changes.empty());
}

TEST(Transpose, MovesPinsTargetsAndMaterialAndLeavesTheInstrumentAndLibrary) {
    Document base = progression(five_steps(), 0);
    // The selected C step holds its open G string and wants its top E.
    VoicingIntent held;
    // Index 3 is string 3, the open G. The pin has to move with the string, or the step would
    // demand an open string that the transposed shape no longer has.
    held.fixed[3] = o;
    held.top = PitchClass::E;
    // MIDI note 64 is the E of the open first string, so it agrees with the top pitch class. Both
    // move by the same 2 semitones, to F# and 66.
    held.top_midi = 64;
    base.steps[0].intent = held;
    // Selecting the step after the edit brings its new intent into the draft. The draft's own
    // Fixed, Top and TopMidi entries expected below depend on this.
    base.select_step(0);
    // A free-standing step of bare notes, not yet voiced, with a bass target.
    VoicingIntent notes;
    notes.material = {PitchClass::C, PitchClass::E};
    notes.bass = PitchClass::C;
    base.steps[2] = Step{Shape{"Cmaj7/E", std::nullopt, std::nullopt}, 3, notes, Performance{}};
    // The saved shape has frets and a chord name that could be transposed, which makes the later
    // comparison of the whole library meaningful.
    base.library.push_back(SavedShape{7, "Open G", shape("G", g_major), VoicingIntent{},
                                      "E Standard", std::nullopt, 0});
    // Transposing refuses a document that fails its check, so a mistake in this hand-built one is
    // caught here first.
    ASSERT_TRUE(base.validate()) << outcome(base.validate());

    const auto preview = transform::transpose(base, 2);
    ASSERT_TRUE(preview) << outcome(preview);
    const Document& result = preview->result;
    EXPECT_EQ(result.steps[0].shape, shape("D", Frets{x, f(5), f(4), f(2), f(3), f(2)}));
    EXPECT_EQ(result.steps[0].intent.fixed[3], f(2));
    EXPECT_EQ(result.steps[0].intent.top, PitchClass::Fs);
    EXPECT_EQ(result.steps[0].intent.top_midi, 66);
    // The draft mirrors the selected step, so both must come out equal after the move; otherwise
    // the selection would show a shape its step does not have.
    EXPECT_EQ(result.draft, result.steps[0].shape);
    EXPECT_EQ(result.draft_intent, result.steps[0].intent);
    EXPECT_EQ(result.steps[1].shape.chord, "Bm");
    EXPECT_EQ(result.steps[2].shape.chord, "Dmaj7/F#");
    EXPECT_EQ(result.steps[2].intent.material, (std::vector{PitchClass::D, PitchClass::Fs}));
    EXPECT_EQ(result.steps[2].intent.bass, PitchClass::D);
    EXPECT_EQ(result.steps[2].beats, 3);
    EXPECT_EQ(result.library, base.library);
    EXPECT_EQ(result.tuning, base.tuning);
    EXPECT_EQ(result.capo, base.capo);

    // The key first, then the draft, then every step, each in field order.
    const EditTarget draft = EditTarget::draft();
    const EditTarget first = EditTarget::step(0);
    const EditTarget third = EditTarget::step(2);
    // The selected step's changes appear twice, once for the draft and once for step 0. Unchanged
    // fields get no entry: the third step lists its symbol, bass and material but not its 3 beats.
    const std::vector<DraftChange> expected_head{
        {DraftChange::Key{base.key, {PitchClass::D, Mode::Major}}},
        {DraftChange::Symbol{draft, "C", "D"}},
        {DraftChange::Fixed{draft, 3, o, f(2)}},
        {DraftChange::Top{draft, PitchClass::E, PitchClass::Fs}},
        {DraftChange::TopMidi{draft, 64, 66}},
        {DraftChange::Symbol{first, "C", "D"}},
        {DraftChange::Fixed{first, 3, o, f(2)}},
        {DraftChange::Top{first, PitchClass::E, PitchClass::Fs}},
        {DraftChange::TopMidi{first, 64, 66}},
        {DraftChange::Symbol{EditTarget::step(1), "Am", "Bm"}},
        {DraftChange::Symbol{third, "Cmaj7/E", "Dmaj7/F#"}},
        {DraftChange::Bass{third, PitchClass::C, PitchClass::D}},
        {DraftChange::Material{
            third, {PitchClass::C, PitchClass::E}, {PitchClass::D, PitchClass::Fs}}},
    };
    // The list goes on with the remaining steps, so only its head is compared. The size must be
    // checked first, because an iterator moved past the end of a shorter list would be undefined
    // behaviour.
    ASSERT_GE(preview->changes.size(), expected_head.size());
    EXPECT_EQ(
        std::vector(preview->changes.begin(),
                    preview->changes.begin() + static_cast<std::ptrdiff_t>(expected_head.size())),
        expected_head);
}

TEST(Transpose, ListsAHandThatMovedWithItsFrets) {
    Document base = sketch("C", c_major);
    base.draft.authored_fingering = c_hand;
    const auto preview = transform::transpose(base, 2);
    ASSERT_TRUE(preview) << outcome(preview);
    // The fingers stay on their strings; the open strings now stopped at
    // fret 2 carry no finger.
    EXPECT_EQ(preview->result.draft.authored_fingering, c_hand);
    // The hand is listed although its old and new values are equal, because the frets under it
    // moved. Its entry comes after the key and before the symbol.
    const std::vector<DraftChange> expected{
        {DraftChange::Key{base.key, {PitchClass::D, Mode::Major}}},
        {DraftChange::AuthoredHand{EditTarget::draft(), c_hand, c_hand}},
        {DraftChange::Symbol{EditTarget::draft(), "C", "D"}},
    };
    EXPECT_EQ(preview->changes, expected);
}

TEST(Transpose, RefusesWhatWouldLeaveTheNeckOrMidiRange) {
    struct Case {
        std::string name;
        Document base;
        std::int8_t semitones;
        std::string expected;
    };
    // With no frets in the sketch, no string can refuse the move first, and the melody target
    // decides: 126 + 2 = 128 is over 127, while 126 + 1 = 127 still fits.
    Document melody_high = sketch("C", std::nullopt);
    melody_high.draft_intent.top_midi = 126;
    const Document open_step = progression({step("C", c_major)});
    const std::string below_nut =
        "Moving fret 0 by −1 would leave this string's playable range 0–24; no strings were "
        "rearranged";
    Document broken = sketch("C", c_major);
    broken.bpm = 20;
    // The refusal says where it arose. The draft is called the current shape, and steps are
    // counted from 1 in the text, though EditTarget::step counts from 0. The last row fails on the
    // document's own check, so its text has no such prefix.
    const Case cases[] = {
        {"a melody note 126 up 2", melody_high, 2,
         "Current shape: The transposed melody target would leave MIDI's range 0–127"},
        {"the open G string of the sketch down 1", sketch("C", c_major), -1,
         "Current shape: String 3: " + below_nut},
        {"the open G string of the first step down 1", open_step, -1,
         "Step 1: String 3: " + below_nut},
        {"a document that fails its check", broken, 1, "Invalid capo or tempo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(transform::transpose(c.base, c.semitones)), c.expected);
    }
    // One semitone less stays within MIDI's range.
    const auto highest = transform::transpose(melody_high, 1);
    ASSERT_TRUE(highest) << outcome(highest);
    EXPECT_EQ(highest->result.draft_intent.top_midi, 127);
}

TEST(SlideShape, MovesOnlyPressedStringsAndDescribesTheShapeAnew) {
    struct Case {
        std::string name;
        Document base;
        std::int8_t frets;
        Frets slid;
        std::optional<std::string> symbol;
        std::vector<PitchClass> material;
    };
    // The nameless sketch states its notes as material instead: its frets 3, 2 and 1 on strings 5,
    // 4 and 2 sound C, E and C.
    VoicingIntent bare;
    bare.material = {PitchClass::C, PitchClass::E};
    // The expected material lists the sounding notes from the lowest string up, each once. For F
    // up 2 the strings sound G, D, G, B, D, G, which leaves G, D, B. In the C row the open G and E
    // stay while the others become D, F# and D, giving D, F#, G, E.
    const Case cases[] = {
        {"F up 2 is G",
         sketch("F", f_barre),
         2,
         {f(3), f(5), f(5), f(4), f(3), f(3)},
         "G",
         {PitchClass::G, PitchClass::D, PitchClass::B}},
        {"F down 1 is the open E shape",
         sketch("F", f_barre),
         -1,
         {o, f(2), f(2), f(1), o, o},
         "E",
         {PitchClass::E, PitchClass::B, PitchClass::Gs}},
        {"open strings stay while the C shape moves up; D E F# G name no chord",
         sketch("C", c_major),
         2,
         {x, f(5), f(4), o, f(3), o},
         std::nullopt,
         {PitchClass::D, PitchClass::Fs, PitchClass::G, PitchClass::E}},
        {"a chord without its fifth loses its name",
         sketch(std::nullopt, Frets{x, f(3), f(2), x, f(1), x}, bare),
         2,
         {x, f(5), f(4), x, f(3), x},
         std::nullopt,
         {PitchClass::D, PitchClass::Fs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preview = transform::slide_shape(c.base, c.frets);
        ASSERT_TRUE(preview) << outcome(preview);
        EXPECT_FALSE(preview->transpose);
        EXPECT_EQ(preview->amount, c.frets);
        const Document& result = preview->result;
        EXPECT_EQ(result.draft.frets, c.slid);
        EXPECT_EQ(result.draft_intent.material, c.material);
        EXPECT_TRUE(result.draft_intent.author_fingering);
        // A slide changes the shape and not the project's key, unlike a transposition.
        EXPECT_EQ(result.key, c.base.key);
        EXPECT_EQ(result.draft.chord, c.symbol);
    }
}

TEST(SlideShape, DropsVoiceTargetsMovesPressedPinsAndListsTheChanges) {
    VoicingIntent intent;
    intent.fixed[0] = f(1);
    intent.fixed[5] = o; // an open pin stays where the slide cannot move it
    intent.bass = PitchClass::F;
    intent.top = PitchClass::E;
    intent.top_midi = 64;
    intent.min_strings = 5;
    intent.allow_inner_mutes = true;
    Document base = sketch("F", Frets{f(1), f(3), f(3), f(2), f(1), o}, intent);
    // The open first string adds an E to the F shape, so the sketch is renamed to match its notes
    // F, A, C and E.
    base.draft.chord = "Fmaj7";
    ASSERT_TRUE(base.validate()) << outcome(base.validate());

    const auto preview = transform::slide_shape(base, 2);
    ASSERT_TRUE(preview) << outcome(preview);
    const VoicingIntent& slid = preview->result.draft_intent;
    EXPECT_EQ(slid.fixed[0], f(3));
    EXPECT_EQ(slid.fixed[5], o);
    EXPECT_FALSE(slid.bass);
    EXPECT_FALSE(slid.top);
    EXPECT_FALSE(slid.top_midi);
    EXPECT_TRUE(slid.omitted_intervals.empty());
    EXPECT_EQ(slid.min_strings, 5);
    EXPECT_TRUE(slid.allow_inner_mutes);
    EXPECT_FALSE(slid.keep_shape);

    const EditTarget draft = EditTarget::draft();
    // After the slide the strings sound G, D, G, B, D and the open E, which is named G6. The pin
    // on string 1 stays open and so has no entry. The dropped voice targets are listed with an
    // empty new value, and no Key entry appears.
    const std::vector<DraftChange> expected{
        {DraftChange::Symbol{draft, "Fmaj7", "G6"}},
        {DraftChange::Fixed{draft, 0, f(1), f(3)}},
        {DraftChange::Bass{draft, PitchClass::F, std::nullopt}},
        {DraftChange::Top{draft, PitchClass::E, std::nullopt}},
        {DraftChange::TopMidi{draft, 64, std::nullopt}},
        {DraftChange::Material{
            draft, {}, {PitchClass::G, PitchClass::D, PitchClass::B, PitchClass::E}}},
        {DraftChange::AuthorFingering{draft, false, true}},
    };
    EXPECT_EQ(preview->changes, expected);
}

TEST(SlideShape, CarriesTheHandAndDropsABarreThatLeavesTheNeck) {
    Document base = sketch("F", f_barre);
    base.draft.authored_fingering = f_hand;

    const auto up = transform::slide_shape(base, 2);
    ASSERT_TRUE(up) << outcome(up);
    AuthoredFingering moved = f_hand;
    moved.barres[0].fret = 3;
    EXPECT_EQ(up->result.draft.authored_fingering, moved);
    // A slide lists no key change, so the hand's entry comes first.
    EXPECT_EQ(up->changes.front(),
              (DraftChange{DraftChange::AuthoredHand{EditTarget::draft(), f_hand, moved}}));

    // The barre at fret 1 would land on fret 0, where nothing is pressed, so it is dropped. The
    // ring, little and middle fingers keep their strings, now at frets 2, 2 and 1.
    const auto down = transform::slide_shape(base, -1);
    ASSERT_TRUE(down) << outcome(down);
    EXPECT_EQ(down->result.draft.authored_fingering, (AuthoredFingering{f_hand.fingers, {}}));
}

TEST(SlideShape, ASelectedStepFollowsButOnlyTheDraftIsCompared) {
    const Document base = progression({step("F", f_barre), step("C", c_major)}, 0);
    const auto preview = transform::slide_shape(base, 2);
    ASSERT_TRUE(preview) << outcome(preview);
    EXPECT_EQ(preview->result.steps[0].shape, preview->result.draft);
    EXPECT_EQ(preview->result.steps[1], base.steps[1]);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(preview->changes.empty());
    for (const DraftChange& change : preview->changes) {
        std::visit(
            [](const auto& entry) {
                // A Key change has no target, so the generic lambda must test for the member at
                // compile time; reading it unconditionally would not compile for that alternative.
                if constexpr (requires { entry.target; }) {
                    EXPECT_EQ(entry.target, EditTarget::draft());
                }
            },
            change.value);
    }
}

TEST(SlideShape, WithoutPressedStringsOrByZeroChangesNothing) {
    // Six open strings sound E, A, D, G, B and E again, so the material has five entries.
    VoicingIntent open_notes;
    open_notes.material = {PitchClass::E, PitchClass::A, PitchClass::D, PitchClass::G,
                           PitchClass::B};
    const Document all_open = sketch(std::nullopt, Frets{o, o, o, o, o, o}, open_notes);
    const Document f_sketch = sketch("F", f_barre);
    // Both pairs need the same type for the braced list to be deduced, hence the explicit
    // std::int8_t. The first case moves by 3 with nothing pressed, the second has pressed strings
    // but moves by 0.
    for (const auto& [base, frets] :
         {std::pair{all_open, std::int8_t{3}}, std::pair{f_sketch, std::int8_t{0}}}) {
        const auto preview = transform::slide_shape(base, frets);
        ASSERT_TRUE(preview) << outcome(preview);
        // Even the new material and the author_fingering flag that a real slide sets must be
        // absent here, since the whole document is compared.
        EXPECT_EQ(preview->result, base);
        EXPECT_TRUE(preview->changes.empty());
    }
}

TEST(SlideShape, RefusesAnUnvoicedSketchAndAPositionPastTheNeck) {
    EXPECT_EQ(outcome(transform::slide_shape(sketch("C", std::nullopt), 2)),
              "Choose a concrete shape before sliding its pressed notes");
    // Fret 1 up 24 would be 25, one past the neck. Other strings would fail too, but string 6 is
    // checked first.
    EXPECT_EQ(outcome(transform::slide_shape(sketch("F", f_barre), 24)),
              "String 6: Moving fret 1 by +24 would leave this string's playable range 0–24; no "
              "strings were rearranged");
}

TEST(ModelApplyTransformation, CommitsAFreshPreviewAsOneUndoStep) {
    const Document base = sketch("C/E", c_over_e);
    Model model = opened(base);
    const auto preview = transform::transpose(base, 2);
    ASSERT_TRUE(preview) << outcome(preview);
    // Applying requires the model's document to equal the preview's base. The first application
    // replaces that document with the result, so a second one with the same preview is refused.
    ASSERT_TRUE(model.apply_transformation(*preview));
    EXPECT_EQ(model.document(), preview->result);
    EXPECT_EQ(model.undo_entries(), std::deque<Document>{base});

    // The project is no longer the preview's base.
    EXPECT_EQ(outcome(model.apply_transformation(*preview)),
              "The project changed; review a fresh transformation preview");
    model.undo();
    EXPECT_EQ(model.document(), base);
}

TEST(ModelApplyTransformation, RefusesAPreviewAfterAnUnrelatedEdit) {
    const Document base = progression(five_steps(), 0);
    Model model = opened(base);
    const auto preview = transform::transpose(base, 3);
    ASSERT_TRUE(preview) << outcome(preview);
    // The copied step does not touch what the transposition computed, yet the base is compared as
    // a whole document, so the preview is out of date.
    ASSERT_TRUE(model.duplicate_selected_step());
    const Document edited = model.document();
    EXPECT_EQ(outcome(model.apply_transformation(*preview)),
              "The project changed; review a fresh transformation preview");
    EXPECT_EQ(model.document(), edited);
}

// The result equals the base, so the project still matches the preview after it is applied. No
// undo entry is made, or undo would appear to do nothing.
TEST(ModelApplyTransformation, APreviewThatChangesNothingCanBeAppliedAgain) {
    const Document base = sketch("C", c_major);
    Model model = opened(base);
    const auto preview = transform::slide_shape(base, 0);
    ASSERT_TRUE(preview) << outcome(preview);
    EXPECT_TRUE(model.apply_transformation(*preview));
    EXPECT_TRUE(model.apply_transformation(*preview));
    EXPECT_TRUE(model.undo_entries().empty());
}

TEST(ModelApplyTransformation, RefusesAPreviewTheSameTransformationNoLongerGives) {
    const Document base = sketch("F", f_barre);
    Model model = opened(base);
    auto preview = transform::slide_shape(base, 2);
    ASSERT_TRUE(preview) << outcome(preview);
    // The base still matches the project, so the refusal must come from the second check: the
    // model computes the slide again and compares it with the preview, whose chord is no longer
    // the G that the slide gives.
    preview->result.draft.chord = "Gsus4";
    EXPECT_EQ(outcome(model.apply_transformation(*preview)),
              "The transformation preview changed; review a fresh preview");

    EXPECT_EQ(model.document(), base);

    // Computing it again fails the way a fresh preview would.
    const Document open_strings = sketch("C", c_major);
    Model other = opened(open_strings);
    // The fields are base, result, changes, the transpose flag and the amount. The base matches
    // the model, so the transposition by −1 is run again and its own refusal is returned, not the
    // message about a changed preview.
    const TransformationPreview below_nut{open_strings, open_strings, {}, true, -1};
    EXPECT_EQ(outcome(other.apply_transformation(below_nut)),
              "Current shape: String 3: Moving fret 0 by −1 would leave this string's playable "
              "range 0–24; no strings were rearranged");
    EXPECT_EQ(other.document(), open_strings);
    EXPECT_TRUE(other.undo_entries().empty());
}

// The preview is computed and applied in one call, so the returned base is the document before the
// change, and the whole move counts as one undo step.
TEST(ModelTransposeAndApply, ReturnsTheAppliedPreview) {
    const Document base = progression(five_steps(), 1);
    Model model = opened(base);
    const auto applied = model.transpose_and_apply(2);
    ASSERT_TRUE(applied) << outcome(applied);
    EXPECT_EQ(applied->base, base);
    EXPECT_EQ(model.document(), applied->result);
    EXPECT_EQ(model.document().key.tonic, PitchClass::D);
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

} // namespace transform_test
} // namespace
