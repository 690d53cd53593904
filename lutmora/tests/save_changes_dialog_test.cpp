// The save-changes question on a headless GUI context: shown only while a
// project change waits, left only through its buttons, each answer one
// action, Discard and Save held back while a file operation runs.
#include "menus_support.hpp"

#include "views/dialogs/save_changes_dialog.hpp"

#include <vector>

namespace {
namespace save_changes_dialog_test {

using lutmora::state::UiAction;
namespace action = lutmora::state::action;

// Every test starts with a project change already waiting, so the question is up before the test
// body runs.
class SaveChanges : public menus_test::MenusTest {
protected:
    SaveChanges() {
        input.transition_pending = true;
        settle();
    }
};

TEST_F(SaveChanges, EachAnswerQueuesOneAction) {
    struct Case {
        const char* button;
        UiAction expected;
    };
    const Case cases[] = {
        {"unsaved-project-cancel", action::CancelPendingDecision{}},
        {"unsaved-project-discard", action::DiscardChanges{}},
        {"unsaved-project-save", action::Save{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The check below compares the whole queue with a one-element vector, so an action left
        // from the previous button would make it fail.
        queued.clear();
        // Nothing here carries out the queued answer, so transition_pending stays true and the
        // same dialog serves all three cases.
        ASSERT_TRUE(shown("Save your changes?"));
        EXPECT_TRUE(shown("Your current project has unsaved changes."));
        click(c.button);
        EXPECT_EQ(queued, std::vector<UiAction>{c.expected});
    }
}

TEST_F(SaveChanges, TheModalIsFoundByItsIdAroundItsButtons) {
    const quira_kit::WidgetInfo* modal = host.widgets().find_by_id("unsaved-project");
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->kind, quira_kit::WidgetKind::Panel);
    EXPECT_EQ(modal->label, "Save your changes?");
    for (const char* button :
         {"unsaved-project-cancel", "unsaved-project-discard", "unsaved-project-save"}) {
        SCOPED_TRACE(button);
        // Must be an ASSERT, because the next line dereferences what find returns for this button.
        ASSERT_TRUE(shown(button));
        EXPECT_TRUE(modal->rect.contains(find(button)->rect.centre()));
    }
}

TEST_F(SaveChanges, EscapeAndTheBackdropLeaveItOpen) {
    press_escape();
    // A point close to the left edge of the view, away from the dialog's panel, so the click lands
    // on the backdrop.
    click_at(ImVec2(4.0f, 690.0f));
    settle();
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(shown("unsaved-project-cancel"));
}

TEST_F(SaveChanges, DiscardAndSaveWaitForTheFileOperation) {
    input.file_operation_active = true;
    frame();
    EXPECT_TRUE(enabled("unsaved-project-cancel"));
    EXPECT_FALSE(enabled("unsaved-project-discard"));
    EXPECT_FALSE(enabled("unsaved-project-save"));
    // Both held-back buttons are clicked as well, since looking disabled is not enough: the click
    // must queue nothing.
    click("unsaved-project-save");
    click("unsaved-project-discard");
    EXPECT_TRUE(queued.empty());
    // Cancel stays usable during the file operation, and its action is the sole one in the queue
    // after the two ignored clicks.
    click("unsaved-project-cancel");
    EXPECT_EQ(queued, std::vector<UiAction>{action::CancelPendingDecision{}});
}

TEST_F(SaveChanges, GoneOnceNothingWaits) {
    input.transition_pending = false;
    settle();
    EXPECT_FALSE(shown("unsaved-project-cancel"));
    EXPECT_EQ(host.widgets().find_by_id("unsaved-project"), nullptr);
}

} // namespace save_changes_dialog_test
} // namespace
