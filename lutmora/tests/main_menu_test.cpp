// The main menu bar and its four menus on a headless GUI context: which
// entries are enabled, what a chosen entry queues or raises, the Recovery…
// entry's hover texts, the bar locked while a dialog or the save-changes
// question must be answered first, and the titles in both languages.
#include "menus_support.hpp"

#include "views/menus/main_menu_bar.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace main_menu_test {

using lutmora::state::RecoveryView;
using lutmora::state::UiAction;
using lutmora::views::edit_menu_id;
using lutmora::views::file_menu_id;
using lutmora::views::help_menu_id;
using lutmora::views::view_menu_id;
namespace action = lutmora::state::action;

class MainMenu : public menus_test::MenusTest {
protected:
    // Draws the bar once, so a test can find or click a title straight away; the wrapping test
    // reads the titles' positions without a frame of its own.
    MainMenu() { frame(); }

    // Clicks a title and runs a frame so the entries are there to be found. A click on the title
    // of an open menu closes it, so loops that keep a menu open must check shown() before calling
    // this.
    void open(std::string_view title) {
        click(title);
        frame();
    }
};

// A running export also counts as a file operation, which is why its row sets both flags. The four
// file entries need no operation at all; Export… is off only while the operation is something
// other than an export.
TEST_F(MainMenu, FileEntriesFollowTheFileWorkerAndTheExport) {
    struct Case {
        const char* name;
        bool file_operation;
        bool export_busy;
        bool files_enabled;  // New, Open…, Save, Save As…
        bool export_enabled; // Export…
    };
    const Case cases[] = {
        {"idle", false, false, true, true},
        {"saving", true, false, false, false},
        {"exporting", true, true, false, true},
    };
    // A recovery view must be present, or Recovery… would be disabled for a reason of its own.
    input.recovery = RecoveryView{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input.file_operation_active = c.file_operation;
        workspace.export_dialog.busy = c.export_busy;
        frame();
        // The menu stays open from one row to the next, and a second click on its title would
        // close it.
        if (!shown("New")) {
            open(file_menu_id);
        }
        for (const char* entry : {"New", "Open\u2026", "Save", "Save As\u2026"}) {
            EXPECT_EQ(enabled(entry), c.files_enabled) << entry;
        }
        EXPECT_EQ(enabled("Export\u2026"), c.export_enabled);
        EXPECT_TRUE(enabled("Recovery\u2026")) << "it keeps its own condition";
        EXPECT_TRUE(enabled("Close"));
    }
}

TEST_F(MainMenu, OnlySaveAsAndRedoShowShiftInTheirShortcuts) {
    open(file_menu_id);
    const std::vector<std::string> file = painted_texts();
    for (const char* text : {"Ctrl+N", "Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+E", "Ctrl+W"}) {
        EXPECT_NE(std::ranges::find(file, text), file.end()) << text;
    }
    // Counts over the whole painted frame, so a Shift added by mistake to another shortcut, say
    // Ctrl+S, would make it two.
    EXPECT_EQ(std::ranges::count_if(file, [](const std::string& t) { return t.contains("Shift"); }),
              1);
    open(edit_menu_id);
    const std::vector<std::string> edit = painted_texts();
    EXPECT_NE(std::ranges::find(edit, "Ctrl+Z"), edit.end());
    EXPECT_NE(std::ranges::find(edit, "Ctrl+Shift+Z"), edit.end());
    open(view_menu_id);
    const std::vector<std::string> view = painted_texts();
    EXPECT_NE(std::ranges::find(view, "Ctrl+,"), view.end());
}

TEST_F(MainMenu, AChosenEntryQueuesItsActionOnceAndClosesTheMenu) {
    open(file_menu_id);
    click("Save As\u2026");
    // Comparing the whole queue checks the kind of action and that it was queued once.
    EXPECT_EQ(queued, std::vector<UiAction>{action::SaveAs{}});
    // The closed menu shows in the next drawn frame, so the check for it has to wait.
    frame();
    EXPECT_FALSE(shown("Save As\u2026")) << "the menu closed";

    // Two entries in two frames: two actions in click order.
    input.can_undo = true;
    open(file_menu_id);
    click("New");
    open(edit_menu_id);
    click("Undo");
    // The queue is not cleared in this test, so SaveAs from the first half still leads the list.
    EXPECT_EQ(queued,
              (std::vector<UiAction>{action::SaveAs{}, action::NewProject{}, action::Undo{}}));
}

TEST_F(MainMenu, EveryFileEntryQueuesItsOwnAction) {
    struct Case {
        const char* entry;
        UiAction expected;
    };
    const Case cases[] = {
        {"New", action::NewProject{}},
        {"Open\u2026", action::Open{}},
        {"Save", action::Save{}},
        {"Save As\u2026", action::SaveAs{}},
        {"Export\u2026", action::OpenExportDialog{}},
        {"Close", action::RequestClose{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Emptied for each row, so the comparison below also fails if an entry queues a second
        // action.
        queued.clear();
        // No shown() check is needed here, because the entry chosen in the previous row closed the
        // menu.
        open(file_menu_id);
        click(c.entry);
        EXPECT_EQ(queued, std::vector<UiAction>{c.expected});
    }
}

TEST_F(MainMenu, UndoAndRedoFollowTheHistory) {
    struct Case {
        bool can_undo;
        bool can_redo;
    };
    // Undo and redo are switched separately, so an entry wired to the other one's flag would fail
    // in the second or third row.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.can_undo) + std::to_string(c.can_redo));
        input.can_undo = c.can_undo;
        input.can_redo = c.can_redo;
        frame();
        if (!shown("Undo")) {
            open(edit_menu_id);
        }
        EXPECT_EQ(enabled("Undo"), c.can_undo);
        EXPECT_EQ(enabled("Redo"), c.can_redo);
    }
    queued.clear();
    // Set again so that the check of a disabled click does not depend on which row of the loop
    // came last.
    input.can_undo = false;
    frame();
    click("Undo");
    EXPECT_TRUE(queued.empty()) << "a disabled entry queues nothing";
}

TEST_F(MainMenu, SettingsAndAboutRaiseTheirFlags) {
    open(view_menu_id);
    click("Settings\u2026");
    EXPECT_TRUE(workspace.settings_open);
    frame();
    EXPECT_FALSE(shown("Settings\u2026")) << "the menu closed";
    // Must be lowered before the next menu is opened: the bar is inert while the settings are up,
    // so Help would not react.
    workspace.settings_open = false;

    open(help_menu_id);
    click("About");
    EXPECT_TRUE(workspace.about_open);
    EXPECT_TRUE(queued.empty()) << "flags, not actions";
}

// The updater's settings and staging folders in a scratch directory, its
// automatic check switched off, for one test.
class UpdaterHome {
public:
    UpdaterHome() {
        // The first two variables decide where the configuration and cache live; the other two are
        // set by the AppImage runtime. Clearing them keeps the machine running the test from
        // influencing the updater.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "APPIMAGE", "APPDIR"}) {
            const char* value = std::getenv(name);
            // Copied into a string before unsetenv, because the pointer from getenv may no longer
            // be valid afterwards. nullopt records a variable that was not set, which differs from
            // an empty one.
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value)
                                                       : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("XDG_CONFIG_HOME", directory_.path("config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", directory_.path("cache").c_str(), 1);
        const std::string settings = directory_.path("config/velmor-software/lutmora");
        // An output file stream does not create missing folders, so without this the settings file
        // would silently not be written.
        std::filesystem::create_directories(settings);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and complete before the updater can read it.
        std::ofstream(settings + "/updates.json")
            << R"({"automatic": false, "last_check": 0, "pending": null})";
    }
    // Puts back each recorded value and removes the variables that were unset before. This runs
    // before the members are destroyed, so the environment no longer points into the scratch
    // directory when directory_ goes.
    ~UpdaterHome() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // A copy would restore the environment a second time, possibly over values set in between, so
    // copying is ruled out.
    UpdaterHome(const UpdaterHome&) = delete;
    UpdaterHome& operator=(const UpdaterHome&) = delete;

private:
    test_support::TempDir directory_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(MainMenu, HelpHoldsTheUpdatersEntryThenASeparatorThenAbout) {
    // Created before the updater is driven, so its first frame already finds the scratch settings
    // with the automatic check off.
    const UpdaterHome home;
    drive_updater = true;
    frame();
    open(help_menu_id);
    const quira_kit::WidgetInfo* update = find("Software Update");
    const quira_kit::WidgetInfo* about = find("About");
    ASSERT_NE(update, nullptr);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->enabled);
    // The separator's gap lies between the two entries.
    EXPECT_GT(about->rect.min.y - update->rect.max.y, ImGui::GetStyle().ItemSpacing.y);

    click("Software Update");
    frame();
    EXPECT_FALSE(shown("About")) << "the menu closed";
    settle();
    // The menu entry and the dialog share one name. The entry is gone with the closed menu, and
    // the check for a Panel makes sure that the dialog was found and not the entry.
    const quira_kit::WidgetInfo* dialog = find("Software Update");
    ASSERT_NE(dialog, nullptr) << "the updater's dialog is up";
    EXPECT_EQ(dialog->kind, quira_kit::WidgetKind::Panel);
    EXPECT_TRUE(queued.empty());
    // Switched off while home still exists, so no later frame drives the updater with the restored
    // environment.
    drive_updater = false;
}

TEST_F(MainMenu, RecoveryHoverTextIsTheNoticeElseTheNewestWarningElseTheInvitation) {
    struct Case {
        const char* name;
        std::optional<std::string> notice;
        std::vector<std::string> warnings;
        std::string expected;
    };
    // Warnings are listed from oldest to newest, so the last one is shown. The text "third {count}
    // 100%" must come out unchanged, which proves that a warning is neither filled in like a
    // translated text nor read as a printf format.
    const Case cases[] = {
        {"notice over warnings",
         "Recovery is busy; try again",
         {"old warning", "new warning"},
         "Recovery is busy; try again"},
        {"the newest of three warnings",
         std::nullopt,
         {"first", "second", "third {count} 100%"},
         "third {count} 100%"},
        {"neither", std::nullopt, {}, "Review snapshots of unsaved work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryView view;
        view.notice = c.notice;
        view.status.warnings = c.warnings;
        input.recovery = view;
        frame();
        if (!shown("Recovery\u2026")) {
            open(file_menu_id);
        }
        EXPECT_TRUE(enabled("Recovery\u2026"));
        EXPECT_EQ(hover_text_of("Recovery\u2026"), c.expected);
        // Takes the pointer off the entry and draws a frame without it, so the next row hovers
        // afresh and cannot pick up the text of this one.
        driver.input().remove_pointer();
        frame();
    }
}

// One click has two effects: it opens the dialog through the workspace flag and queues the request
// that fetches the listing. Neither replaces the other, so both are checked.
TEST_F(MainMenu, RecoveryOpensTheDialogAndAsksForAListing) {
    input.recovery = RecoveryView{};
    open(file_menu_id);
    click("Recovery\u2026");
    EXPECT_TRUE(workspace.recovery_dialog.open);
    EXPECT_EQ(queued, std::vector<UiAction>{action::ReviewRecoverySnapshots{}});
    frame();
    EXPECT_TRUE(shown("lutmora-recovery")) << "the window is drawn";
}

TEST_F(MainMenu, WithoutRecoveryTheEntryIsDisabledAndSaysSo) {
    // No recovery view at all, unlike an empty one, which enables the entry in the test above.
    input.recovery.reset();
    open(file_menu_id);
    EXPECT_FALSE(enabled("Recovery\u2026"));
    // The entry explains itself although it is disabled, so hover texts must keep working on
    // disabled entries.
    EXPECT_EQ(hover_text_of("Recovery\u2026"), "Recovery unavailable");
    click("Recovery\u2026");
    EXPECT_TRUE(queued.empty()) << "never a listing request";
    EXPECT_FALSE(workspace.recovery_dialog.open);
}

// Each row raises a single cause, so each of the three must lock the bar by itself.
TEST_F(MainMenu, TheBarIsInertWhileADialogOrTheQuestionIsUp) {
    struct Case {
        const char* name;
        bool settings;
        bool about;
        bool decision;
    };
    const Case cases[] = {
        {"settings", true, false, false},
        {"about", false, true, false},
        {"save-changes question", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.settings_open = c.settings;
        workspace.about_open = c.about;
        input.transition_pending = c.decision;
        // The bar takes up the new state when it is drawn, so a frame has to pass before the
        // titles are examined.
        frame();
        for (std::string_view title : {file_menu_id, edit_menu_id, view_menu_id, help_menu_id}) {
            ASSERT_TRUE(shown(title)) << "dimmed, not hidden: " << title;
            EXPECT_FALSE(enabled(title)) << title;
        }
        click(file_menu_id);
        frame();
        EXPECT_FALSE(shown("New")) << "a click opens nothing";

        // Once it is gone the bar reacts in the next frame.
        workspace.settings_open = false;
        workspace.about_open = false;
        input.transition_pending = false;
        click(file_menu_id);
        frame();
        EXPECT_TRUE(shown("New"));
        // Leaves the menu closed for the next row. The check after it is an assertion because a
        // menu left open would make that row's test for a click that opens nothing meaningless.
        click(file_menu_id);
        frame();
        ASSERT_FALSE(shown("New")) << "a second click closes it";
    }
}

// Unlike the settings and About, these two dialogs do not lock the bar, even with both open at
// once.
TEST_F(MainMenu, TheExportAndRecoveryDialogsLeaveTheBarUsable) {
    workspace.export_dialog.open = true;
    workspace.recovery_dialog.open = true;
    input.recovery = RecoveryView{};
    frame();
    EXPECT_TRUE(enabled(file_menu_id));
}

TEST_F(MainMenu, TheTitlesAreTranslatedEachFrame) {
    const std::vector<std::pair<std::string_view, std::string>> titles{{file_menu_id, "File"},
                                                                       {edit_menu_id, "Edit"},
                                                                       {view_menu_id, "View"},
                                                                       {help_menu_id, "Help"}};
    // Titles are looked up by an id that stays the same in both languages; the label is the part
    // that changes. That is why the other tests can click a menu by id whatever the language.
    for (const auto& [id, english] : titles) {
        ASSERT_NE(find(id), nullptr);
        EXPECT_EQ(find(id)->label, english);
    }
    // Changing the setting and drawing one frame must be enough, so the titles cannot be kept from
    // an earlier frame.
    language = lutmora_engine::LanguageSetting::SimplifiedChinese;
    frame();
    const std::vector<std::pair<std::string_view, std::string>> chinese{{file_menu_id, "文件"},
                                                                        {edit_menu_id, "编辑"},
                                                                        {view_menu_id, "视图"},
                                                                        {help_menu_id, "帮助"}};
    for (const auto& [id, translated] : chinese) {
        ASSERT_NE(find(id), nullptr);
        EXPECT_EQ(find(id)->label, translated);
    }
}

TEST_F(MainMenu, TheTitlesWrapInANarrowWindow) {
    // Both positions are copied out here, before the window is resized and the bar laid out again.
    const quira_kit::Rect wide_file = find(file_menu_id)->rect;
    const quira_kit::Rect wide_help = find(help_menu_id)->rect;
    EXPECT_EQ(wide_file.min.y, wide_help.min.y) << "one row when there is room";
    driver.set_display_size(ImVec2(60.0f, 400.0f));
    // Several frames pass before the check, so it judges the settled layout and not the first
    // frame at the new size.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    // File is the first title and Help the last, so Help lying lower means the row was broken
    // somewhere between them.
    EXPECT_GT(find(help_menu_id)->rect.min.y, find(file_menu_id)->rect.min.y);
}

} // namespace main_menu_test
} // namespace
