// The application state's operations on the real services: project files
// through the file worker, installing documents, the unsaved-changes
// decision, closing, restoring a recovered snapshot, and the fretboard's
// window on the neck.
#include "app_support.hpp"
#include "performance_fixtures.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {
namespace state_operations_test {

using app_test::AppTest;
using file_worker_test::Gate;
using lutmora::state::CloseDecision;
using lutmora::state::FileSaved;
using lutmora::state::NewDocumentDecision;
using lutmora::state::RestoreSnapshotDecision;
using lutmora_engine::Document;
using lutmora_engine::Frets;
using lutmora_engine::StringFret;

// Overriding SetUp replaces the base version, so it has to call that first; start() and the
// preferences then follow in that order before any test body runs.
class OperationsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        apply_published_preferences();
    }
    // An edit that leaves the project with unsaved changes.
    void edit() {
        // The model is changed by committing a whole edited copy. Tests later look for this 150 in
        // the saved file.
        Document changed = state().model.document();
        changed.bpm = 150;
        state().model.commit(changed);
    }
    // Takes the completion straight from the worker, so the state does not handle it and
    // active_file_request stays set afterwards.
    lutmora::state::FileCompletion completion() {
        return file_worker_test::wait_for(*state().file_worker);
    }
};

TEST_F(OperationsTest, ASecondSaveDuringOneIsIgnored) {
    Gate entered;
    Gate release;
    dialogs->answer = lutmora::state::DialogChosen{home.directory.path("a.lutmora")};
    // The dialog signals entered once it is up and then waits on release. Both gates are locals
    // that dialogs points to, so the request has to finish before the test returns; completion()
    // sees to that.
    dialogs->entered = &entered;
    dialogs->release = &release;
    state().project_file_dialog(true, true);
    ASSERT_TRUE(state().active_file_request.has_value());
    const std::uint64_t first = *state().active_file_request;
    // Without this wait the next two calls might run before the dialog is open.
    entered.wait();
    state().project_file_dialog(true, false);
    state().project_file_dialog(false, false);
    EXPECT_EQ(state().active_file_request, first);
    release.open();
    EXPECT_EQ(completion().identity, first);
    // One entry means that neither later call was queued to run after the first save.
    EXPECT_EQ(dialogs->asked.size(), 1u);
}

TEST_F(OperationsTest, SaveWritesToTheKnownPathAndSaveAsAsks) {
    const std::string known = home.directory.path("known.lutmora");
    // With a path already set, the save goes straight to it and no dialog is recorded.
    state().project_path = known;
    edit();
    state().project_file_dialog(true, false);
    auto saved = completion();
    ASSERT_TRUE(std::holds_alternative<FileSaved>(saved.result));
    EXPECT_EQ(std::get<FileSaved>(saved.result).path, known);
    EXPECT_TRUE(dialogs->asked.empty());
    // Reading the file back shows that the edited tempo reached the disk, not just that a
    // completion was reported.
    EXPECT_EQ(lutmora_engine::project_file::open(known).value().bpm, 150);

    // Nothing has handled the first completion, so its request still counts as active and the next
    // save would be ignored.
    state().active_file_request.reset();
    dialogs->answer = lutmora::state::DialogChosen{home.directory.path("other.lutmora")};
    state().project_file_dialog(true, true);
    auto saved_as = completion();
    ASSERT_TRUE(std::holds_alternative<FileSaved>(saved_as.result));
    EXPECT_EQ(std::get<FileSaved>(saved_as.result).path, home.directory.path("other.lutmora"));
    // The list covers both saves, so its single entry belongs to the second one.
    EXPECT_EQ(dialogs->asked,
              (std::vector<std::string>{"save Lutmora project *.lutmora Untitled.lutmora"}));
}

TEST_F(OperationsTest, ANewDocumentClearsThePath) {
    state().project_path = home.directory.path("known.lutmora");
    edit();
    const lutmora::views::DocumentToken before = state().document_token;
    // replace_document() acts on the pending decision, so the decision is set first; it is cleared
    // again once carried out.
    state().pending_decision = NewDocumentDecision{};
    state().replace_document();
    EXPECT_FALSE(state().project_path.has_value());
    EXPECT_EQ(state().model.document(), Document{});
    // A new document starts with no history, so the discarded edit cannot be brought back by undo.
    // Restoring a snapshot behaves differently.
    EXPECT_TRUE(state().model.undo_entries().empty());
    EXPECT_NE(state().document_token, before);
    EXPECT_FALSE(state().decision_pending());
}

TEST_F(OperationsTest, ADocumentThatFailsItsCheckKeepsTheCurrentOne) {
    state().project_path = home.directory.path("known.lutmora");
    edit();
    const Document current = state().model.document();
    Document broken;
    // This tempo is the only departure from a default document, and it is what makes validate()
    // fail.
    broken.bpm = 300;
    state().install_opened_document(home.directory.path("broken.lutmora"), broken);
    EXPECT_EQ(state().model.document(), current);
    EXPECT_EQ(state().project_path, home.directory.path("known.lutmora"));
    // The user sees the validation's own message, while document and path stay as they were.
    EXPECT_EQ(state().status_notice, broken.validate().error().message());
}

TEST_F(OperationsTest, ClosingWithUnsavedChangesAsksFirst) {
    edit();
    state().request_close();
    // With unsaved work, request_close() only records the question; closing stays false until it
    // is answered.
    EXPECT_TRUE(std::holds_alternative<CloseDecision>(state().pending_decision));
    EXPECT_FALSE(state().closing);

    // The second half starts from no open question and a document marked as saved, so the same
    // call now closes directly.
    state().pending_decision = std::monostate{};
    state().model.mark_saved(state().model.document());
    state().request_close();
    EXPECT_FALSE(state().decision_pending());
    EXPECT_TRUE(state().closing);
    EXPECT_FALSE(state().searching);
}

TEST_F(OperationsTest, ClosingDuringAnExportCancelsIt) {
    file_worker_test::Gate entered;
    dialogs->entered = &entered;
    // The dialog gives no answer of its own, so the export is certain to be still running when the
    // close is requested.
    dialogs->until_cancelled = true;
    ASSERT_TRUE(state().submit_file_request(
        lutmora::state::ExportFileRequest{
            performance_test::progression(2, 1, 120), {}, std::nullopt, "Practice export"},
        0));
    entered.wait(); // the destination dialog is open
    // The request was submitted directly rather than through the export dialog, so the test sets
    // the busy flag itself.
    state().workspace.export_dialog.busy = true;
    state().request_close();
    // The close is postponed, not refused: this flag remembers it while the export winds down.
    EXPECT_TRUE(state().close_after_file_operation);
    EXPECT_FALSE(state().closing);
    // This returns only because request_close() cancelled the export; otherwise the dialog would
    // go on waiting.
    auto cancelled = completion();
    EXPECT_TRUE(std::holds_alternative<lutmora::state::FileCancelled>(cancelled.result));
    EXPECT_TRUE(dialogs->saw_cancel);
}

TEST_F(OperationsTest, ARestoredSnapshotIsUndoneByOneUndo) {
    // The edit gives the undo at the end a state to return to that differs from a fresh document.
    edit();
    const Document before = state().model.document();
    state().project_path = home.directory.path("known.lutmora");
    Document recovered = performance_test::progression(3, 2, 140);
    lutmora_engine::recovery::LoadedSnapshot snapshot{recovered, {}};
    // Only the session name is filled in, as it is what the state must remember about where the
    // snapshot came from.
    snapshot.candidate.session_name = "session-restored";
    state().pending_decision = RestoreSnapshotDecision{snapshot};
    state().replace_document();

    EXPECT_EQ(state().model.document(), recovered);
    EXPECT_FALSE(state().project_path.has_value()) << "untitled until saved";
    EXPECT_TRUE(state().model.has_unsaved_changes());
    ASSERT_TRUE(state().recovery->restored_session.has_value());
    EXPECT_EQ(state().recovery->restored_session->name, "session-restored");

    // The restore is one step on top of the existing history, so a single undo brings back the
    // edited document with its tempo of 150.
    state().model.undo();
    EXPECT_EQ(state().model.document(), before);
}

TEST_F(OperationsTest, TheFretboardKeepsAShapeInSight) {
    const StringFret x = StringFret::mute();
    const auto f = [](std::uint8_t fret) {
        return StringFret::fretted(fret);
    };
    // A view that must move starts one fret below the lowest fretted note: lowest 3 gives 2, and
    // 14 gives 13. The result is held between 1 and 13, so lowest 1 gives 1 rather than 0, and 24
    // gives 13 rather than 23. Muted strings do not count, and a shape with none fretted gives 1.
    const struct {
        const char* name;
        std::uint8_t first;
        Frets frets;
        std::uint8_t expected;
    } cases[] = {
        {"in sight: the view stays", 1, {x, f(3), f(5), f(5), f(4), x}, 1},
        {"in sight further up", 5, {x, f(7), f(9), f(9), f(8), x}, 5},
        {"below the view", 9, {x, f(3), f(5), f(5), f(4), x}, 2},
        {"near the nut", 9, {x, f(1), x, x, x, x}, 1},
        {"above the view", 1, {x, f(14), f(16), x, x, x}, 13},
        {"past the last window", 1, {x, x, x, x, x, f(24)}, 13},
        {"nothing fretted", 7, {x, x, x, x, x, x}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fretted_range() also stores its result here, so each case sets its own start or it would
        // inherit the previous one's.
        state().workspace.fretboard.first_fret = c.first;
        EXPECT_EQ(state().fretted_range(c.frets), c.expected);
        EXPECT_EQ(state().workspace.fretboard.first_fret, c.expected);
    }
}

} // namespace state_operations_test
} // namespace
