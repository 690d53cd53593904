// The editing model's history: commits, the undo limit, undo and redo, the
// selection-aware commit, opening, saving, the unsaved-changes test and
// background realizations.
#include <lutmora_engine/domain/model/history.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
namespace model_history_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;

Document with_bpm(std::uint16_t bpm) {
    Document d;
    d.bpm = bpm;
    return d;
}

TEST(ModelNew, HoldsTheDefaultDocumentCleanWithEmptyStacks) {
    const Model model;
    EXPECT_EQ(model.document(), Document{});
    EXPECT_EQ(model.baseline(), Document{});
    EXPECT_TRUE(model.undo_entries().empty());
    EXPECT_TRUE(model.redo_entries().empty());
    EXPECT_FALSE(model.forced_dirty());
    EXPECT_FALSE(model.has_unsaved_changes());
}

TEST(ModelCommit, KeepsTheNewest128SnapshotsAndUndoesBackToTheFirstChange) {
    Model model;
    for (std::uint16_t i = 1; i <= 129; ++i) {
        model.commit(with_bpm(static_cast<std::uint16_t>(100 + i)));
    }
    EXPECT_EQ(model.undo_entries().size(), max_undo_entries);
    // The initial document was dropped; the oldest left is the first change.
    EXPECT_EQ(model.undo_entries().front(), with_bpm(101));
    for (std::size_t i = 0; i < max_undo_entries; ++i) {
        model.undo();
    }
    EXPECT_EQ(model.document(), with_bpm(101));
    EXPECT_TRUE(model.undo_entries().empty());
    EXPECT_EQ(model.redo_entries().size(), max_undo_entries);

    model.undo(); // nothing left
    EXPECT_EQ(model.document(), with_bpm(101));
    model.redo();
    EXPECT_EQ(model.document(), with_bpm(102));
}

TEST(ModelCommit, AnEqualDocumentAddsNothingAndKeepsRedo) {
    Model model;
    model.commit(with_bpm(120));
    model.undo();
    const ModelState before = state_of(model);

    model.commit(model.document()); // an unchanged copy
    EXPECT_EQ(state_of(model), before);

    model.redo();
    EXPECT_EQ(model.document(), with_bpm(120));
}

TEST(ModelCommit, ARealChangeAfterUndoEmptiesRedo) {
    Model model;
    model.commit(with_bpm(120));
    model.commit(with_bpm(121));
    model.undo();
    ASSERT_EQ(model.redo_entries().size(), 1u);

    model.commit(with_bpm(130));
    EXPECT_TRUE(model.redo_entries().empty());
    EXPECT_EQ(model.undo_entries().size(), 2u);
    model.redo();
    EXPECT_EQ(model.document(), with_bpm(130));
}

TEST(ModelUndoRedo, MoveSnapshotsBetweenTheStacksWithoutTouchingBaselineOrDirtyFlag) {
    Model model;
    ASSERT_TRUE(model.commit_validated(with_bpm(120)));
    model.commit(with_bpm(121));
    model.undo();
    EXPECT_EQ(model.document(), with_bpm(120));
    model.undo();
    EXPECT_EQ(model.document(), Document{});
    EXPECT_EQ(model.redo_entries().back(), with_bpm(120));
    EXPECT_EQ(model.baseline(), Document{});
    EXPECT_TRUE(model.forced_dirty());
    model.redo();
    model.redo();
    EXPECT_EQ(model.document(), with_bpm(121));
    EXPECT_EQ(model.undo_entries().size(), 2u);
}

TEST(ModelUndoRedo, OnEmptyStacksChangeNothing) {
    Model model;
    const ModelState before = state_of(model);
    model.undo();
    EXPECT_EQ(state_of(model), before);
    model.redo();
    EXPECT_EQ(state_of(model), before);
}

TEST(ModelCommit, SelectingIsAnUndoStepButClearingTheSelectionAloneIsNot) {
    Model model = opened(progression({step("C", c_major), step("G", g_major)}));
    Document selected = model.document();
    selected.select_step(1);
    model.commit(selected); // the draft and the cursor change
    ASSERT_EQ(model.undo_entries().size(), 1u);

    Document only_cursor = model.document();
    only_cursor.cursor = 0;
    model.commit(only_cursor); // only the cursor differs: still an entry
    ASSERT_EQ(model.undo_entries().size(), 2u);
    model.undo();
    model.undo();
    model.redo();
    ASSERT_EQ(model.redo_entries().size(), 1u);

    Document cleared = model.document();
    cleared.cursor.reset();
    model.commit_unless_cursor_only(cleared);
    EXPECT_EQ(model.document(), cleared);
    EXPECT_EQ(model.undo_entries().size(), 1u);
    EXPECT_EQ(model.redo_entries().size(), 1u);

    Document changed = cleared;
    changed.bpm = 150;
    model.commit_unless_cursor_only(changed);
    EXPECT_EQ(model.undo_entries().size(), 2u);
    EXPECT_TRUE(model.redo_entries().empty());
}

TEST(ModelLoadDocument, OpensCleanWithEmptyStacks) {
    Model model;
    ASSERT_TRUE(model.commit_validated(with_bpm(120)));
    model.commit(with_bpm(121));
    model.undo();

    const Document opened_document = progression({step("C", c_major)}, 0);
    ASSERT_TRUE(model.load_document(opened_document));
    EXPECT_EQ(model.document(), opened_document);
    EXPECT_EQ(model.baseline(), opened_document);
    EXPECT_TRUE(model.undo_entries().empty());
    EXPECT_TRUE(model.redo_entries().empty());
    EXPECT_FALSE(model.forced_dirty());
    EXPECT_FALSE(model.has_unsaved_changes());
}

TEST(ModelCommitValidated, CountsAsUnsavedUntilSavedAndCanBeUndone) {
    Model model;
    ASSERT_TRUE(model.commit_validated(Document{})); // equal to the baseline
    EXPECT_TRUE(model.has_unsaved_changes());
    EXPECT_TRUE(model.undo_entries().empty());

    ASSERT_TRUE(model.commit_validated(with_bpm(120)));
    model.undo();
    EXPECT_EQ(model.document(), Document{});
    EXPECT_TRUE(model.has_unsaved_changes());

    model.mark_saved(model.document());
    EXPECT_FALSE(model.forced_dirty());
    EXPECT_FALSE(model.has_unsaved_changes());
}

TEST(ModelMarkSaved, TheWrittenDocumentMayBeOlderThanTheCurrentOne) {
    Model model;
    model.commit(with_bpm(120));
    const Document written = model.document();
    model.commit(with_bpm(121)); // edited during the save
    model.mark_saved(written);
    EXPECT_EQ(model.baseline(), written);
    EXPECT_TRUE(model.has_unsaved_changes());
    model.undo();
    EXPECT_FALSE(model.has_unsaved_changes());
}

TEST(ModelUnsavedChanges, ComparesWithTheBaselineIgnoringTheSelection) {
    struct Case {
        std::string name;
        Document baseline;
        std::function<void(Document&)> edit;
        bool unsaved;
    };
    const Document free_sketch = progression({step("C", c_major), step("G", g_major)});
    const Document selected = progression({step("C", c_major), step("G", g_major)}, 0);
    // The baseline's sketch equals step 0's content.
    Document sketch_like_step = free_sketch;
    sketch_like_step.draft = sketch_like_step.steps[0].shape;

    const Case cases[] = {
        {"schema", free_sketch, [](Document& d) { d.schema = 2; }, true},
        {"key", free_sketch, [](Document& d) { d.key.tonic = harmony_core::PitchClass::D; }, true},
        {"tuning", free_sketch, [](Document& d) { d.tuning = "Drop D"; }, true},
        {"custom tuning", free_sketch,
         [](Document& d) { d.custom_tuning = OpenPitches{38, 45, 50, 55, 59, 64}; }, true},
        {"capo", free_sketch, [](Document& d) { d.capo = 2; }, true},
        {"tempo", free_sketch, [](Document& d) { d.bpm = 97; }, true},
        {"library", free_sketch,
         [](Document& d) {
             d.library.push_back(
                 SavedShape{1, "Mine", shape("C", c_major), {}, "E Standard", {}, 0});
         },
         true},
        {"steps", free_sketch, [](Document& d) { d.steps[1].beats = 2; }, true},
        {"wrap ties", free_sketch, [](Document& d) { d.wrap_ties[0] = true; }, true},
        {"free draft", free_sketch, [](Document& d) { d.draft.chord = "Am"; }, true},
        {"draft intent", free_sketch, [](Document& d) { d.draft_intent.min_strings = 4; }, true},
        {"draft connection", free_sketch,
         [](Document& d) { d.draft_performance[0] = StringConnection::Choke; }, true},
        {"cursor alone", selected, [](Document& d) { d.cursor.reset(); }, false},
        {"another selected step", selected, [](Document& d) { d.select_step(1); }, false},
        {"selecting a step unlike the saved sketch", free_sketch,
         [](Document& d) { d.select_step(1); }, true},
        {"selecting a step like the saved sketch", sketch_like_step,
         [](Document& d) { d.select_step(0); }, false},
        {"unselecting leaves the step's copy as the sketch", selected,
         [](Document& d) {
             d.cursor.reset();
             d.draft.chord = "Am";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = opened(c.baseline);
        Document edited = model.document();
        c.edit(edited);
        model.commit(edited);
        EXPECT_EQ(model.has_unsaved_changes(), c.unsaved);
    }
}

TEST(ModelRealizeStep, InstallsAFoundVoicingWithoutHistoryKeepingACleanProjectClean) {
    Document open = progression({step("C", c_major), step("G", g_major)}, 1);
    open.steps[1].shape.frets.reset();
    open.draft.frets.reset();
    Model model = opened(open);
    const Step pending = model.document().steps[1];

    ASSERT_TRUE(model.realize_step(1, pending.shape, pending.intent, g_major));
    EXPECT_EQ(model.document().steps[1].shape, shape("G", g_major));
    EXPECT_EQ(model.document().draft, shape("G", g_major)); // the selected step's draft follows
    EXPECT_TRUE(model.undo_entries().empty());
    EXPECT_FALSE(model.has_unsaved_changes());
    EXPECT_EQ(model.baseline(), model.document());
}

TEST(ModelRealizeStep, LeavesTheBaselineOfAnUnsavedProject) {
    Document open = progression({step("C", c_major), step("G", g_major)});
    open.steps[1].shape.frets.reset();
    Model model = opened(open);
    Document edited = model.document();
    edited.bpm = 120;
    model.commit(edited);
    const Step pending = model.document().steps[1];

    ASSERT_TRUE(model.realize_step(1, pending.shape, pending.intent, g_major));
    EXPECT_EQ(model.document().steps[1].shape.frets, g_major);
    EXPECT_EQ(model.baseline(), open);
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

TEST(ModelRealizeStep, AStaleResultSucceedsWithoutEffect) {
    struct Case {
        std::string name;
        std::size_t index;
        std::function<void(Shape&, VoicingIntent&)> expectation;
        bool realized_already;
    };
    const Case cases[] = {
        {"step gone", 5, [](Shape&, VoicingIntent&) {}, false},
        {"shape changed", 1, [](Shape& s, VoicingIntent&) { s.chord = "G7"; }, false},
        {"intent changed", 1, [](Shape&, VoicingIntent& i) { i.min_strings = 4; }, false},
        {"already realized", 1, [](Shape&, VoicingIntent&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document open = progression({step("C", c_major), step("G", g_major)});
        if (!c.realized_already) {
            open.steps[1].shape.frets.reset();
        }
        Model model = opened(open);
        Shape expected_shape = open.steps[1].shape;
        VoicingIntent expected_intent = open.steps[1].intent;
        c.expectation(expected_shape, expected_intent);
        const ModelState before = state_of(model);
        EXPECT_TRUE(model.realize_step(c.index, expected_shape, expected_intent, d_major));
        EXPECT_EQ(state_of(model), before);
    }
}

TEST(ModelRealizeDraft, FillsAnUnrealizedDraftAndItsSelectedStep) {
    Document open = progression({step("C", c_major)}, 0);
    open.steps[0].shape.frets.reset();
    open.draft.frets.reset();
    Model model = opened(open);

    ASSERT_TRUE(model.realize_draft(c_major));
    EXPECT_EQ(model.document().draft, shape("C", c_major));
    EXPECT_EQ(model.document().steps[0].shape, shape("C", c_major));
    EXPECT_TRUE(model.undo_entries().empty());
    EXPECT_FALSE(model.has_unsaved_changes());

    // Now realized: a second result is stale.
    const ModelState before = state_of(model);
    EXPECT_TRUE(model.realize_draft(g_major));
    EXPECT_EQ(state_of(model), before);
}

TEST(ModelAcceptanceEdits, CommitWithoutChecks) {
    Model model = opened(progression({step("C", c_major), step("G", g_major)}));
    model.commit_unchecked();
    EXPECT_EQ(model.document().bpm, 180);
    EXPECT_EQ(model.document().steps[0].beats, 1);
    EXPECT_EQ(model.document().steps[1].beats, 1);
    model.commit_unchecked_b();
    EXPECT_EQ(model.document().bpm, 181);
    EXPECT_EQ(model.undo_entries().size(), 2u);
}

} // namespace model_history_test
} // namespace
