// The editors' targets: which changes a snapshot survives, which open
// editors a change marks stale, and the document a progression step plays.
#include "model_fixtures.hpp"

#include "records/editor_snapshot.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
namespace views_editor_snapshot_test {

namespace fixtures = lutmora_engine::fixtures;
using lutmora::views::DocumentToken;
using lutmora::views::EditorStates;
using lutmora_engine::Document;
using lutmora_engine::StringConnection;
using lutmora_engine::StringFret;

// Five steps with the second selected, in standard tuning.
Document opened_document() {
    return fixtures::progression(fixtures::five_steps(), 1);
}

// One edit with the verdict of each check on it. The checks differ only in strictness: no row lets
// the step-guarding snapshot or the hand target pass where the sketch-only match fails.
struct Change {
    const char* name;
    std::function<void(Document&)> apply;
    bool matches;        // `snapshot_matches` on a sketch-only snapshot
    bool matches_steps;  // the same on a snapshot guarding the steps
    bool hand_target_ok; // `authored_hand_target_ok` on a sketch-only snapshot
};

TEST(EditorSnapshot, WhatASnapshotSurvives) {
    // The hand target tolerates another step's chord name but not a change in frets, connections,
    // wrap ties or the number of steps. The sketch's connection and the wrap ties are ignored by
    // both snapshot matches, so only the last column reacts to them.
    const Change changes[] = {
        {"nothing", [](Document&) {}, true, true, true},
        {"the tempo", [](Document& d) { d.bpm = 90; }, true, true, true},
        {"another selected step", [](Document& d) { d.select_step(2); }, false, false, false},
        {"no selection", [](Document& d) { d.cursor.reset(); }, false, false, false},
        {"the key", [](Document& d) { d.key.tonic = harmony_core::PitchClass::G; }, false, false,
         false},
        {"the open strings",
         [](Document& d) {
             // Starts from the current pitches and lowers a single string by two, so one changed
             // string is enough to break the match.
             lutmora_engine::OpenPitches pitches = d.open_string_pitches();
             pitches[0] -= 2;
             d.custom_tuning = pitches;
         },
         false, false, false},
        {"the capo", [](Document& d) { d.capo = 2; }, false, false, false},
        {"the selected step's chord", [](Document& d) { d.draft.chord = "A7"; }, false, false,
         false},
        {"another step's chord", [](Document& d) { d.steps[3].shape.chord = "E7"; }, true, false,
         true},
        {"one more step",
         [](Document& d) { d.steps.push_back(fixtures::step("C", fixtures::c_major)); }, true,
         false, false},
        {"another step's frets",
         [](Document& d) { (*d.steps[4].shape.frets)[0] = StringFret::fretted(5); }, true, false,
         false},
        {"a step's connection",
         [](Document& d) { d.steps[2].performance[3] = StringConnection::Choke; }, true, false,
         false},
        {"the sketch's connection",
         [](Document& d) { d.draft_performance[3] = StringConnection::Choke; }, true, true, false},
        {"a wrap tie", [](Document& d) { d.wrap_ties[1] = true; }, true, true, false},
    };
    const DocumentToken token = lutmora::views::fresh_document_token();
    const Document opened = opened_document();
    // Both snapshots are taken from the same document and token; they differ only in whether the
    // steps are guarded too.
    const auto sketch = lutmora::views::document_snapshot(opened, token);
    const auto arc = lutmora::views::arc_document_snapshot(opened, token);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps the edits from adding up. The token stays the same
        // throughout, so the verdict rests on the document's contents alone.
        Document now = opened;
        c.apply(now);
        EXPECT_EQ(lutmora::views::snapshot_matches(sketch, now, token), c.matches);
        EXPECT_EQ(lutmora::views::snapshot_matches(arc, now, token), c.matches_steps);
        EXPECT_EQ(lutmora::views::authored_hand_target_ok(sketch, now, token), c.hand_target_ok);
    }
}

TEST(EditorSnapshot, ANewTokenRefusesAnEqualDocument) {
    const Document opened = opened_document();
    const auto snapshot =
        lutmora::views::document_snapshot(opened, lutmora::views::fresh_document_token());
    // The documents are equal and still do not match, because the token is part of the identity.
    // This is what turns away a snapshot taken before the project was replaced by an equal one.
    EXPECT_FALSE(
        lutmora::views::snapshot_matches(snapshot, opened, lutmora::views::fresh_document_token()));
    EXPECT_TRUE(lutmora::views::snapshot_matches(snapshot, opened, snapshot.token));
}

// Which open editor a change from the opened document marks stale.
TEST(EditorSnapshot, WhichEditorsAChangeMarksStale) {
    struct Case {
        const char* name;
        std::optional<std::size_t> selected; // where the editors are opened
        std::function<void(Document&)> apply;
        bool moved;
        bool hand;
        bool intent;
        bool tuning;
    };
    // The tuning editor reacts to an edit of a step's chord even when opened on the sketch, while
    // the hand and intent editors ignore it. A key change concerns the hand editor alone. In the
    // deletion case index 4 is the last of five steps, so the editors' own step disappears while
    // the cursor still points at it.
    const Case cases[] = {
        {"a step's chord, editors on the sketch", std::nullopt,
         [](Document& d) { d.steps[2].shape.chord = "G7"; }, false, false, false, true},
        {"the sketch's chord", std::nullopt, [](Document& d) { d.draft.chord = "C7"; }, false, true,
         true, true},
        {"the selected step's chord", 1,
         [](Document& d) {
             // The draft mirrors the selected step, so both copies are changed together, as an
             // edit of that step would leave them.
             d.steps[1].shape.chord = "A7";
             d.draft.chord = "A7";
         },
         false, true, true, true},
        {"the key", 1, [](Document& d) { d.key.tonic = harmony_core::PitchClass::D; }, false, true,
         false, false},
        {"the step an editor edits deleted", 4, [](Document& d) { d.steps.pop_back(); }, false,
         true, true, true},
        {"one more step", std::nullopt,
         [](Document& d) { d.steps.push_back(fixtures::step("C", fixtures::c_major)); }, false,
         true, true, true},
        {"the selection moved with its step", 1, [](Document&) {}, true, true, true, true},
        {"the tempo", 1, [](Document& d) { d.bpm = 80; }, false, false, false, false},
    };
    const DocumentToken token = lutmora::views::fresh_document_token();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document old = fixtures::progression(fixtures::five_steps(), c.selected);
        EditorStates editors;
        // The editors are opened on the old document first, since each flag is decided from what
        // the editor was opened on.
        lutmora::views::open_hand_editor(editors.hand, old, token);
        lutmora::views::open_intent_editor(editors.intent, old, token);
        lutmora::views::open_tuning_editor(editors.tuning, old, token);
        Document now = old;
        c.apply(now);
        // `moved` tells of something the two documents cannot show: in the case of the moved
        // selection they are equal, and the flag alone marks all three editors stale.
        lutmora::views::mark_stale_editors(editors, old, now, c.moved);
        EXPECT_EQ(editors.hand.stale, c.hand);
        EXPECT_EQ(editors.intent.stale, c.intent);
        EXPECT_EQ(editors.tuning.stale, c.tuning);

        // A later change that moves nothing never clears a flag.
        lutmora::views::mark_stale_editors(editors, now, now, false);
        EXPECT_EQ(editors.tuning.stale, c.tuning);
    }
}

TEST(EditorSnapshot, AClosedEditorIsNeverMarked) {
    const Document old = opened_document();
    Document now = old;
    now.steps.pop_back();
    EditorStates editors;
    // The removed step together with `moved` would mark an open editor, so the flags stay false
    // only because none of the three was opened.
    lutmora::views::mark_stale_editors(editors, old, now, true);
    EXPECT_FALSE(editors.hand.stale || editors.intent.stale || editors.tuning.stale);
}

TEST(EditorSnapshot, TheIntentEditorTakesTheSlashBassOnlyWhenNoneIsChosen) {
    const struct {
        std::optional<std::string> chord;
        std::optional<harmony_core::PitchClass> chosen;
        std::optional<harmony_core::PitchClass> shown;
    } cases[] = {
        {"Cmaj7/E", std::nullopt, harmony_core::PitchClass::E},
        {"Am", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        {"not a chord/E", std::nullopt, std::nullopt},
        {"Cmaj7/E", harmony_core::PitchClass::G, harmony_core::PitchClass::G},
    };
    // "not a chord/E" gives no bass although it ends in a slash and a note: the symbol has to
    // parse as a whole before its bass counts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord.value_or("(none)"));
        Document document = fixtures::sketch(c.chord, std::nullopt);
        document.draft_intent.bass = c.chosen;
        lutmora::views::IntentEditorState editor;
        // Set beforehand so that the check below proves that opening clears an old flag, rather
        // than finding the default.
        editor.stale = true;
        lutmora::views::open_intent_editor(editor, document,
                                           lutmora::views::fresh_document_token());
        EXPECT_EQ(editor.intent.bass, c.shown);
        EXPECT_TRUE(editor.open);
        EXPECT_FALSE(editor.stale);
        // The snapshot guards the sketch alone, in line with the case above where another step's
        // chord leaves this editor unmarked.
        EXPECT_FALSE(editor.snapshot->covers_steps);
    }
}

TEST(EditorSnapshot, AStepPlaysItsWholeShape) {
    // The sketch has frets of its own while step 2 loses its frets below. If a missing shape were
    // filled in from the sketch, the draft comparison would show it.
    Document document = fixtures::sketch("C", fixtures::c_major);
    document.steps = fixtures::five_steps();
    document.steps[2].shape.frets.reset();
    document.steps[2].performance[0] = StringConnection::Tie;

    const auto playing = lutmora::views::playback_target_check(document, 2);
    ASSERT_TRUE(playing.has_value());
    // The result is a document with the requested step selected and copied into the draft, its
    // performance included, and with the list of steps unchanged.
    EXPECT_EQ(playing->cursor, 2u);
    EXPECT_EQ(playing->draft, document.steps[2].shape) << "no frets, not the sketch's";
    EXPECT_EQ(playing->draft_performance, document.steps[2].performance);
    EXPECT_EQ(playing->steps, document.steps);

    // Five steps have the indices 0 to 4, so 5 is the first one out of range. It comes back as an
    // error with a message rather than as a document.
    const auto gone = lutmora::views::playback_target_check(document, 5);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), "This playback step is no longer available.");
}

} // namespace views_editor_snapshot_test
} // namespace
