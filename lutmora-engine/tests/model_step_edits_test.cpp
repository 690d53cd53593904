// Edits of the progression through the model: chord entry, appending,
// detaching, selecting, removing, moving and duplicating steps, and what
// each records in the history.
#include <lutmora_engine/domain/model/history.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace model_step_edits_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using enum StringConnection;

// Drives a Model through step edits and compares the resulting document with the number of undo
// entries. A test builds a Document, opens it as a Model, calls the edits and reads the new state
// back. The selected step and the draft are two copies of the same music, so selection, removal
// and moves are checked for both the cursor and the draft. Changing only the selection is expected
// to leave the history empty. This helper turns the steps into a list of chord names to compare
// order at a glance, with "-" for a step without a chord.
std::vector<std::string> symbols(const Document& d) {
    std::vector<std::string> names;
    for (const Step& s : d.steps) {
        names.push_back(s.shape.chord.value_or("-"));
    }
    return names;
}

TEST(ModelSelectStep, LoadsTheStepWithoutAnUndoEntry) {
    Model model = opened(progression(five_steps()));
    model.select_step(2);
    EXPECT_EQ(model.document().cursor, 2u);
    EXPECT_EQ(model.document().draft, shape("G", g_major));
    EXPECT_TRUE(model.undo_entries().empty());

    // Index 5 equals the step count, so it is the first invalid index. Comparing the whole state
    // shows that the ignored call leaves the earlier selection of step 2 in place instead of
    // clearing it.
    const ModelState before = state_of(model);
    model.select_step(5); // past the end
    EXPECT_EQ(state_of(model), before);
}

// With the cursor on index 2 (G), the copy goes in at index 3 and pushes Em and D to 4 and 5. The
// cursor moves along, so a further append would land behind the new step.
TEST(ModelAppendDraft, LandsAfterTheSelectedStepWithTheCursorOnIt) {
    Model model = opened(progression(five_steps(), 2));
    ASSERT_TRUE(model.append_draft());
    const Document& now = model.document();
    EXPECT_EQ(symbols(now), (std::vector<std::string>{"C", "Am", "G", "G", "Em", "D"}));
    EXPECT_EQ(now.cursor, 3u);
    EXPECT_EQ(now.steps[3].beats, 4);
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

TEST(ModelAppendDraftAndDetach, LeavesAFreeSketchBehindTheNewStep) {
    Document d = progression({step("G", g_major), step("C", c_major)});
    // The tie is set before the step is selected, so that the draft picks it up along with the
    // shape. Tied the other way round, step and draft would disagree.
    d.steps[1].performance[3] = Tie;
    d.select_step(1);
    Model model = opened(d);

    ASSERT_TRUE(model.append_draft_and_detach());
    const Document& now = model.document();
    ASSERT_EQ(now.steps.size(), 3u);
    // The tie stays valid in the copy because its new predecessor is the same C shape. The draft
    // has no predecessor once detached, so its own connection on string 3 goes back to Repluck.
    // Append and detach together count as one undo entry.
    EXPECT_EQ(now.steps[2].performance[3], Tie); // the new step keeps the tie to C
    EXPECT_FALSE(now.cursor.has_value());
    EXPECT_EQ(now.draft_performance[3], Repluck);
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

// Letting go of the step also turns keep_shape off. If the flag was on, the draft's intent changes
// and one entry is recorded; if it was off, only the cursor changes and nothing is. Both
// detach_draft and validate_and_commit must follow this rule, so each gets its own model from the
// same document.
TEST(ModelDetach, ClearingOnlyTheSelectionIsNoUndoStep) {
    struct Case {
        std::string name;
        bool keep_shape;
        std::size_t undo_entries;
    };
    const Case cases[] = {
        {"plain draft", false, 0},
        {"kept shape is released", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d = progression(five_steps(), 1);
        d.draft_intent.keep_shape = c.keep_shape;
        // Writes the changed intent back into step 1, so that the selected step and the draft
        // agree when the model opens.
        d.store_draft_in_step();
        {
            Model model = opened(d);
            model.detach_draft();
            EXPECT_FALSE(model.document().cursor.has_value());
            EXPECT_FALSE(model.document().draft_intent.keep_shape);
            EXPECT_EQ(model.undo_entries().size(), c.undo_entries);
        }
        {
            Model model = opened(d);
            ASSERT_TRUE(model.validate_and_commit());
            EXPECT_FALSE(model.document().cursor.has_value());
            EXPECT_EQ(model.undo_entries().size(), c.undo_entries);
        }
    }
}

// Entering the chord the draft already has still returns success; only the history tells the two
// calls apart.
TEST(ModelChordEntry, AnUnchangedChordRecordsNothing) {
    Document d;
    d.draft = shape("C", c_major);
    Model model = opened(d);
    ASSERT_TRUE(model.set_chord_symbol("C"));
    EXPECT_TRUE(model.undo_entries().empty());

    ASSERT_TRUE(model.set_chord_symbol("Am"));
    EXPECT_EQ(model.document().draft.chord, "Am");
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

TEST(ModelChordEntry, ResetOfTheSelectedChordOnlyClearsTheSelection) {
    Model model = opened(progression(five_steps(), 0));
    ASSERT_TRUE(model.set_chord_symbol_reset("C"));
    EXPECT_FALSE(model.document().cursor.has_value());
    EXPECT_TRUE(model.undo_entries().empty());

    // The first reset cleared the cursor, so the step has to be selected again for the second
    // reset to have a selection to let go of.
    model.select_step(0);
    ASSERT_TRUE(model.set_chord_symbol_reset("G"));
    EXPECT_FALSE(model.document().cursor.has_value());
    EXPECT_EQ(model.document().draft.chord, "G");
    EXPECT_EQ(symbols(model.document())[0], "C"); // the step is no longer edited
    // The count covers the whole test: the first reset and the selection add nothing, only the
    // change from C to G does.
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

// Later steps move down by one, so the same index now names the following step. Removing index 4
// of five leaves no such step, and the cursor falls back to 3, the new last one.
TEST(ModelRemoveSelectedStep, SelectsTheStepThatTakesItsPlace) {
    struct Case {
        std::string name;
        std::size_t selected;
        std::vector<std::string> left;
        std::size_t cursor;
    };
    const Case cases[] = {
        {"first", 0, {"Am", "G", "Em", "D"}, 0},
        {"middle", 2, {"C", "Am", "Em", "D"}, 2},
        {"last", 4, {"C", "Am", "G", "Em"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = opened(progression(five_steps(), c.selected));
        ASSERT_TRUE(model.remove_selected_step());
        EXPECT_EQ(symbols(model.document()), c.left);
        EXPECT_EQ(model.document().cursor, c.cursor);
        EXPECT_EQ(model.document().draft, model.document().steps[c.cursor].shape);
        EXPECT_EQ(model.undo_entries().size(), 1u);
    }
}

TEST(ModelRemoveSelectedStep, TheOnlyStepStaysAsAFreeSketch) {
    Document d = progression({step("Am", a_minor)}, 0);
    // The intent is set apart from the shape to show that both survive in the draft when the step
    // goes.
    d.draft_intent.min_strings = 4;
    d.store_draft_in_step();
    Model model = opened(d);
    ASSERT_TRUE(model.remove_selected_step());
    EXPECT_TRUE(model.document().steps.empty());
    EXPECT_FALSE(model.document().cursor.has_value());
    EXPECT_EQ(model.document().draft, shape("Am", a_minor));
    EXPECT_EQ(model.document().draft_intent.min_strings, 4);
}

// A missing selection is not an error for these three calls: they return true and leave document,
// cursor and history as they were.
TEST(ModelStepEdits, WithoutSelectionSucceedWithoutChange) {
    Model model = opened(progression(five_steps()));
    const ModelState before = state_of(model);
    EXPECT_TRUE(model.remove_selected_step());
    EXPECT_TRUE(model.move_selected_step(1));
    EXPECT_TRUE(model.duplicate_selected_step());
    EXPECT_EQ(state_of(model), before);
}

// The two steps trade places and those between them stay put: moving index 0 by 4 gives D, Am, G,
// Em, C, where shifting the row along would give Am, G, Em, D, C. A target outside the row changes
// nothing. The two extreme offsets demand a range check that does not overflow, since 2 +
// INT64_MAX does not fit in a signed 64-bit value.
TEST(ModelMoveSelectedStep, SwapsWithTheTargetAndFollowsIt) {
    struct Case {
        std::string name;
        std::size_t selected;
        std::int64_t offset;
        std::vector<std::string> order;
        std::size_t cursor;
    };
    const std::vector<std::string> same{"C", "Am", "G", "Em", "D"};
    const Case cases[] = {
        {"forward", 1, 1, {"C", "G", "Am", "Em", "D"}, 2},
        {"back", 3, -1, {"C", "Am", "Em", "G", "D"}, 2},
        {"a swap over a distance", 0, 4, {"D", "Am", "G", "Em", "C"}, 4},
        {"first by -1", 0, -1, same, 0},
        {"last by +1", 4, 1, same, 4},
        {"far below", 2, INT64_MIN, same, 2},
        {"far above", 2, INT64_MAX, same, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = opened(progression(five_steps(), c.selected));
        ASSERT_TRUE(model.move_selected_step(c.offset));
        EXPECT_EQ(symbols(model.document()), c.order);
        EXPECT_EQ(model.document().cursor, c.cursor);
        EXPECT_EQ(model.document().draft, model.document().steps[c.cursor].shape);
        // A move that goes nowhere succeeds but must not leave an undo entry that would undo
        // nothing.
        EXPECT_EQ(model.undo_entries().size(), c.order == same ? 0u : 1u);
    }
}

TEST(ModelDuplicateSelectedStep, TheCopyKeepsBeatsIntentAndConnections) {
    Document d = progression({step("G", g_major), step("C", c_major), step("D", d_major)});
    d.steps[1].beats = 3;
    d.steps[1].intent.min_strings = 4;
    d.steps[1].performance[3] = Tie;
    d.select_step(1);
    Model model = opened(d);

    ASSERT_TRUE(model.duplicate_selected_step());
    const Document& now = model.document();
    EXPECT_EQ(symbols(now), (std::vector<std::string>{"G", "C", "C", "D"}));
    // Compares whole steps against the test's own document, so the three beats, the minimum of
    // four strings and the tie are covered at once.
    EXPECT_EQ(now.steps[2], d.steps[1]);
    EXPECT_EQ(now.cursor, 2u);
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

} // namespace model_step_edits_test
} // namespace
