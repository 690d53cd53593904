// The recovery snapshots dialog on a headless GUI context: the rows' titles
// and ages, the buttons enabled only when actions are and the service is
// idle, the dismissal confirmation (Escape cancels, Dismiss queues once and
// leaves the pending entry to the frame), the close-error question that
// Escape never dismisses and that works while closing, and nothing at all
// without a recovery view.
#include "menus_support.hpp"

#include "views/dialogs/recovery_dialog.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace recovery_dialog_test {

using lutmora::state::RecoveryView;
using lutmora::state::UiAction;
using lutmora::views::recovery_age_text;
using lutmora::views::recovery_snapshot_title;
using lutmora_engine::recovery::RecoveryCandidate;
using quira_kit::Language;
namespace action = lutmora::state::action;

// Checks the age and title texts directly with tables, then drives the dialog itself through a
// fixture. A test sets the workspace and the recovery view, show() hands the view to the frame's
// input and lets the frames settle, and clicks by widget id then change the workspace or queue
// actions. What was drawn is read back from the last frame's widgets. This fixed time, in Unix
// milliseconds, replaces the clock so that every age is exact.
constexpr std::uint64_t now = 1'700'000'000'000;

TEST(RecoveryAge, CountsWholeMinutesHoursAndDays) {
    struct Case {
        std::optional<std::uint64_t> now;
        std::uint64_t saved;
        std::string expected;
    };
    // The cases sit on both sides of each unit's limit, and ages round down: 3'599'999 ms is just
    // short of 60 minutes and reads 59 min, and one millisecond more reads 1 h. A save time ahead
    // of the clock must be caught before subtracting, as the unsigned difference would wrap to an
    // enormous age.
    const Case cases[] = {
        {now, now - 59'999, "Unsaved snapshot \u00b7 less than a minute ago"},
        {now, now, "Unsaved snapshot \u00b7 less than a minute ago"},
        {now, now - 60'000, "Unsaved snapshot \u00b7 1 min ago"},
        {now, now - 3'599'999, "Unsaved snapshot \u00b7 59 min ago"},
        {now, now - 3'600'000, "Unsaved snapshot \u00b7 1 h ago"},
        {now, now - 86'399'999, "Unsaved snapshot \u00b7 23 h ago"},
        {now, now - 86'400'000, "Unsaved snapshot \u00b7 1 d ago"},
        {now, now - 10 * 86'400'000ull - 1, "Unsaved snapshot \u00b7 10 d ago"},
        {now, now + 1, "Unsaved snapshot"}, // saved in the future
        {std::nullopt, now, "Unsaved snapshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(recovery_age_text(Language::en, c.now, c.saved), c.expected);
    }
    EXPECT_EQ(recovery_age_text(Language::zh_cn, now, now - 3'600'000), "未保存的快照 · 1 小时前");
}

TEST(RecoveryTitle, IsTheFileNameOrUntitled) {
    struct Case {
        std::optional<std::string> source;
        std::string expected;
    };
    // The title is what follows the last slash, so a path ending in one leaves nothing and counts
    // as untitled, like an empty or absent path. The lone byte E9 is not valid UTF-8 and turns
    // into EF BF BD, the replacement character.
    const Case cases[] = {
        {"/home/u/songs/blues.lutmora", "blues.lutmora"},
        {"blues.lutmora", "blues.lutmora"},
        {std::nullopt, "Untitled project"},
        {"/home/u/songs/", "Untitled project"},
        {"", "Untitled project"},
        {"/home/u/caf\xe9.lutmora", "caf\xef\xbf\xbd.lutmora"}, // ill-formed UTF-8 replaced
        {"/home/u/{count}.lutmora", "{count}.lutmora"},         // a name, never a format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(recovery_snapshot_title(Language::en, c.source), c.expected);
    }
    EXPECT_EQ(recovery_snapshot_title(Language::zh_cn, std::nullopt), "未命名项目");
}

RecoveryCandidate candidate(std::string session, std::optional<std::string> source,
                            std::uint64_t saved) {
    RecoveryCandidate c;
    c.session_name = std::move(session);
    c.source_path = std::move(source);
    c.saved_at_unix_ms = saved;
    return c;
}

class RecoveryDialog : public menus_test::MenusTest {
protected:
    // Starts from an idle service with a known time, so a test has to set only what it wants to
    // differ.
    RecoveryDialog() {
        view.now_unix_ms = now;
        view.status.busy = false;
        view.status.listing = false;
    }
    // Copies `view` into the frame's input. Later changes to `view` have no effect until show() is
    // called again, while changes to `workspace` need no copy.
    void show() {
        input.recovery = view;
        settle();
    }
    // Texts of the plain labels in the last frame, in the order the frame lists them. Other widget
    // kinds, such as buttons and section headings, are left out, so tests can compare the whole
    // list and catch extra or missing rows.
    [[nodiscard]] std::vector<std::string> labels() const {
        std::vector<std::string> texts;
        for (const quira_kit::WidgetInfo& widget : host.widgets().last_frame()) {
            if (widget.kind == quira_kit::WidgetKind::Label) {
                texts.push_back(widget.label);
            }
        }
        return texts;
    }

    RecoveryView view;
};

TEST_F(RecoveryDialog, WithoutSnapshotsShowsTheIntroductionAndTheEmptyListOnly) {
    workspace.recovery_dialog.open = true;
    show();
    ASSERT_TRUE(shown("lutmora-recovery"));
    EXPECT_EQ(find("lutmora-recovery")->label, "Recovery snapshots");
    EXPECT_EQ(labels(), (std::vector<std::string>{
                            "Restore unsaved work into a new project, then save it when you are "
                            "ready.",
                            "No available recovery snapshots."}));
}

TEST_F(RecoveryDialog, ListsEachSnapshotWithItsTitleAgeNoticeAndWarnings) {
    workspace.recovery_dialog.open = true;
    // 120'000 ms is 2 minutes and 7'200'000 ms is 2 hours, one row for each unit, and the second
    // without a path to cover the untitled row.
    view.status.candidates = {candidate("s1", "/home/u/songs/blues.lutmora", now - 120'000),
                              candidate("s2", std::nullopt, now - 7'200'000)};
    // The braces have to appear as they stand: a notice is finished text and must not be used as a
    // format.
    view.notice = "Dismissal refused: {name} is busy";
    view.status.warnings = {"warning one", "warning two"};
    show();
    const std::vector<std::string> shown_labels = labels();
    const std::vector<std::string> expected{
        "Restore unsaved work into a new project, then save it when you are ready.",
        "blues.lutmora",
        "Unsaved snapshot \u00b7 2 min ago",
        "Untitled project",
        "Unsaved snapshot \u00b7 2 h ago",
        "Dismissal refused: {name} is busy",
    };
    EXPECT_EQ(shown_labels, expected) << "the warnings' section starts collapsed";
    ASSERT_TRUE(shown("recovery-warnings"));
    EXPECT_EQ(find("recovery-warnings")->label, "Files needing attention");

    click("recovery-warnings");
    frame();
    // Opening the section only adds labels after the existing ones: the warnings in their order,
    // then the closing note.
    std::vector<std::string> opened = expected;
    opened.insert(opened.end(),
                  {"warning one", "warning two", "Existing recovery files have been preserved."});
    EXPECT_EQ(labels(), opened);

    // The section remembers it is open under its English title.
    language = lutmora_engine::LanguageSetting::SimplifiedChinese;
    frame();
    frame();
    EXPECT_EQ(find("recovery-warnings")->label, "需要处理的文件");
    EXPECT_TRUE(shown("warning two"));
}

// Restore queues its action on the first click. Dismiss takes two steps: the row's button only
// stores the snapshot as pending, which raises the confirmation, and the confirmation's button
// queues the action with that snapshot's session name.
TEST_F(RecoveryDialog, RestoreQueuesTheSessionAndDismissAsksFirst) {
    workspace.recovery_dialog.open = true;
    view.status.candidates = {candidate("s1", "/home/u/songs/blues.lutmora", now)};
    show();
    click("recovery-restore");
    EXPECT_EQ(queued, std::vector<UiAction>{action::RestoreRecoverySnapshot{"s1"}});

    // Actions pile up in `queued` across clicks, so it is emptied before each new expectation.
    queued.clear();
    click("recovery-dismiss");
    EXPECT_TRUE(queued.empty()) << "nothing is queued before the confirmation";
    ASSERT_TRUE(workspace.recovery_dialog.pending_dismissal.has_value());
    EXPECT_EQ(workspace.recovery_dialog.pending_dismissal->session_name, "s1");
    settle();
    ASSERT_TRUE(shown("dismiss-recovery-confirm"));
    EXPECT_TRUE(shown("Dismiss this recovery snapshot?"));

    click("dismiss-recovery-confirm");
    EXPECT_EQ(queued, std::vector<UiAction>{action::DismissRecoverySnapshot{"s1"}});
    EXPECT_TRUE(workspace.recovery_dialog.pending_dismissal.has_value())
        << "the frame clears it once the request is sent";
}

TEST_F(RecoveryDialog, EscapeOrCancelOnTheConfirmationQueuesNothing) {
    view.status.candidates = {candidate("s1", std::nullopt, now)};
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "escape" : "cancel");
        // Set again in each round because the round before cleared it. The recovery window is
        // never opened here, so the pending entry alone must be enough to raise the confirmation.
        workspace.recovery_dialog.pending_dismissal = view.status.candidates.front();
        show();
        ASSERT_TRUE(shown("dismiss-recovery-cancel")) << "shown with the window closed";
        if (escape) {
            press_escape();
        } else {
            click("dismiss-recovery-cancel");
        }
        EXPECT_FALSE(workspace.recovery_dialog.pending_dismissal.has_value());
        EXPECT_TRUE(queued.empty());
        settle();
        EXPECT_FALSE(shown("dismiss-recovery-cancel"));
    }
}

TEST_F(RecoveryDialog, ButtonsWaitForActionsAndAnIdleService) {
    struct Case {
        const char* name;
        bool actions;
        bool busy;
    };
    const Case cases[] = {
        {"enabled", true, false},
        {"file operation or closing", false, false},
        {"service busy", true, true},
    };
    workspace.recovery_dialog.open = true;
    view.status.candidates = {candidate("s1", std::nullopt, now)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both conditions are needed: with actions allowed but a busy service, true && !true gives
        // false and the buttons stay disabled.
        const bool expected = c.actions && !c.busy;
        actions_enabled = c.actions;
        view.status.busy = c.busy;
        // Makes the window and the confirmation appear together, so the state of both sets of
        // buttons can be read from the same frames.
        workspace.recovery_dialog.pending_dismissal = view.status.candidates.front();
        show();
        EXPECT_EQ(enabled("recovery-restore"), expected);
        EXPECT_EQ(enabled("recovery-dismiss"), expected);
        EXPECT_EQ(enabled("dismiss-recovery-confirm"), expected);
        EXPECT_TRUE(enabled("dismiss-recovery-cancel"));
        // Clicking also shows that a disabled button does nothing, beyond merely being reported as
        // disabled.
        queued.clear();
        click("dismiss-recovery-confirm");
        EXPECT_EQ(queued.empty(), !expected);
        // Confirming leaves the pending entry in place, so Cancel is what removes it in every
        // case, and it has to work even when all else is disabled.
        click("dismiss-recovery-cancel");
        EXPECT_FALSE(workspace.recovery_dialog.pending_dismissal.has_value())
            << "Cancel always works";

        // With the confirmation gone, the window's own buttons.
        settle();
        queued.clear();
        click("recovery-restore");
        EXPECT_EQ(queued.empty(), !expected);
        // The row's Dismiss queues nothing itself; whether the click counted shows in the pending
        // entry.
        click("recovery-dismiss");
        EXPECT_EQ(workspace.recovery_dialog.pending_dismissal.has_value(), expected);
    }
}

// The close error appears just when ordinary actions are switched off, so its two buttons must not
// depend on actions_enabled. If they did, the user could neither keep the program open nor close
// it.
TEST_F(RecoveryDialog, TheCloseErrorIsAnsweredOnlyByItsButtonsEvenWhileClosing) {
    input.closing = true;
    actions_enabled = false;
    view.close_error = "could not write {session}: No space left on device (os error 28)";
    show();
    ASSERT_TRUE(shown("Recovery could not finish"));
    EXPECT_TRUE(shown("could not write {session}: No space left on device (os error 28)"));

    press_escape();
    click_at(ImVec2(4.0f, 690.0f)); // the backdrop
    settle();
    EXPECT_TRUE(queued.empty());
    ASSERT_TRUE(shown("recovery-keep-open")) << "neither Escape nor the backdrop dismiss it";
    EXPECT_TRUE(enabled("recovery-keep-open"));
    EXPECT_TRUE(enabled("recovery-close"));

    // Both answers can be tried on one dialog, because a click only queues an action and the error
    // stays set in the view.
    click("recovery-keep-open");
    EXPECT_EQ(queued, std::vector<UiAction>{action::RestartRecovery{}});
    queued.clear();
    click("recovery-close");
    EXPECT_EQ(queued, std::vector<UiAction>{action::AcceptRecoveryFailure{}});
}

// The recovery window and the two questions it may raise, each found by
// its id around its own button, and gone once nothing calls for it.
TEST_F(RecoveryDialog, EachOfItsDialogsIsFoundByItsId) {
    struct Case {
        const char* id;
        quira_kit::WidgetKind kind;
        const char* title;
        const char* button;
        // Sets the one piece of state that calls for the dialog. The lambdas capture by reference,
        // so they read the view as it is when raise() runs and not when the table is built.
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"lutmora-recovery", quira_kit::WidgetKind::Window, "Recovery snapshots",
         "recovery-restore",
         [&] {
             workspace.recovery_dialog.open = true;
         }},
        {"dismiss-recovery", quira_kit::WidgetKind::Panel, "Dismiss this recovery snapshot?",
         "dismiss-recovery-confirm",
         [&] {
             workspace.recovery_dialog.pending_dismissal = view.status.candidates.front();
         }},
        {"recovery-close-error", quira_kit::WidgetKind::Panel, "Recovery could not finish",
         "recovery-keep-open",
         [&] {
             view.close_error = "could not write";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Clears all three triggers, so the dialog of the previous round has to vanish too. The
        // candidate list is filled before raise(), which takes its first element for the dismissal
        // case.
        workspace.recovery_dialog.open = false;
        workspace.recovery_dialog.pending_dismissal.reset();
        view.close_error.reset();
        view.status.candidates = {candidate("s1", std::nullopt, now)};
        show();
        EXPECT_EQ(host.widgets().find_by_id(c.id), nullptr);
        c.raise();
        // A full show() is needed after raise(), since the close error is set in `view` and
        // reaches the frame only by being copied.
        show();
        const quira_kit::WidgetInfo* dialog = host.widgets().find_by_id(c.id);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->kind, c.kind);
        EXPECT_EQ(dialog->label, c.title);
        ASSERT_TRUE(shown(c.button));
        // Only the panels are checked for enclosing their button.
        if (c.kind == quira_kit::WidgetKind::Panel) {
            EXPECT_TRUE(dialog->rect.contains(find(c.button)->rect.centre()));
        }
    }
}

// Raises the close error over an open recovery window, to show that the exception made for its
// buttons does not spread to the window's own.
TEST_F(RecoveryDialog, WhileClosingTheWindowAndTheConfirmationStayDisabled) {
    input.closing = true;
    actions_enabled = false;
    workspace.recovery_dialog.open = true;
    view.status.candidates = {candidate("s1", std::nullopt, now)};
    view.close_error = "could not write";
    show();
    EXPECT_FALSE(enabled("recovery-restore"));
    EXPECT_TRUE(enabled("recovery-keep-open")) << "only the close error is lifted";
}

TEST_F(RecoveryDialog, WithoutARecoveryViewNothingIsDrawn) {
    workspace.recovery_dialog.open = true;
    workspace.recovery_dialog.pending_dismissal = candidate("s1", std::nullopt, now);
    // Followed by settle() and not show(), which would put the view back. The window and the
    // confirmation are both called for in the workspace, so only the absent view can keep them
    // from being drawn.
    input.recovery.reset();
    settle();
    EXPECT_FALSE(shown("lutmora-recovery"));
    EXPECT_FALSE(shown("dismiss-recovery-cancel"));
    EXPECT_FALSE(shown("Recovery could not finish"));
}

TEST_F(RecoveryDialog, TheWindowsCloseButtonClosesIt) {
    workspace.recovery_dialog.open = true;
    show();
    const quira_kit::Rect title = find("lutmora-recovery")->rect;
    // ImGui's close button sits at the title bar's right end.
    click_at(ImVec2(title.max.x - title.height() / 2.0f, title.centre().y));
    EXPECT_FALSE(workspace.recovery_dialog.open);
    EXPECT_TRUE(queued.empty());
}

} // namespace recovery_dialog_test
} // namespace
