// The per-frame driver on a headless host that records repaints: the set-up
// from the settings file, the daily automatic check, the root viewport
// alone, the menu entry, the dialog's actions carried out, and the reveal
// of the staged installer with its late failure.
#include "ui/dialog/update_plugin.hpp"

#include "fake_appimage.hpp"
#include "sample_replies.hpp"
#include "scoped_environment.hpp"
#include "update_frames.hpp"
#include "waiting.hpp"

#include "release/download.hpp"
#include "settings/prefs_file.hpp"
#include "ui/dialog/update_dialog.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <imgui.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace {
namespace update_plugin_test {

namespace fs = std::filesystem;
using update_kit_test::eventually;
using update_kit_test::has_thread_named;
using namespace std::chrono_literals;
using quira_kit::Host;
using quira_kit::IconKind;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using update_kit::Prefs;
using update_kit::UpdatePlugin;
using update_kit::UpdateRecord;
using update_kit::UpdateShared;
using update_kit::UpdateState;
using update_kit_test::UpdateFrames;
namespace state = update_kit::state;
namespace widget_id = update_kit::dialog_widget;

// Goes through the updater's own serializer, so a test's file has the form the updater writes
// itself. Without a third argument no update is pending.
std::string prefs_json(bool automatic, std::uint64_t last_check,
                       std::optional<std::string> pending = std::nullopt) {
    return update_kit::serialize_prefs(Prefs{automatic, last_check, std::move(pending)});
}

// Runs the updater frame by frame in a temporary home. Its clock, its server addresses and the
// commands on PATH belong to the fixture, so a test decides what is due and what can succeed. What
// is on disk is read through file_prefs() and what is in memory through record(); many tests
// compare the two.
class Driver : public ::testing::Test {
protected:
    // The configuration, the cache and PATH all point into the temporary folder before the first
    // host is built. The bin folder starts out empty, so gdbus and xdg-open cannot be found until
    // fake_command() puts one there.
    Driver() {
        environment_.set("XDG_CONFIG_HOME", dir_.path("config"))
            .set("XDG_CACHE_HOME", dir_.path("cache"))
            .set("APPIMAGE", std::nullopt)
            .set("APPDIR", std::nullopt)
            .set("PATH", dir_.path("bin"));
        fs::create_directories(dir_.path("bin"));
        restart();
    }
    ~Driver() override {
        // Workers are joined while the environment they read still stands.
        frames_.reset();
    }

    // A new host, as a new start of the program would have.
    void restart(quira_kit::HostConfig config = {}) {
        // The old host goes first. Assigning straight away would build the new one while the old
        // one still stood, and two runs of the program would overlap on the same files.
        frames_.reset();
        frames_ = std::make_unique<UpdateFrames>(std::move(config));
    }

    [[nodiscard]] std::string settings_dir() const {
        return dir_.path("config/velmor-software/lutmora");
    }
    [[nodiscard]] std::string prefs_path() const { return settings_dir() + "/updates.json"; }
    [[nodiscard]] std::string staging() const {
        return dir_.path("cache/velmor-software/lutmora/updates");
    }
    void write_prefs(const std::string& json) {
        fs::create_directories(settings_dir());
        write_file(prefs_path(), json);
    }
    // Reads the file anew at each call, so it shows what was really written rather than what the
    // record holds. An unreadable file fails the test and yields default settings, which lets the
    // remaining expectations still run.
    [[nodiscard]] Prefs file_prefs() const {
        auto prefs = update_kit::read_prefs(prefs_path());
        EXPECT_TRUE(prefs) << prefs.error();
        return prefs.value_or(Prefs{});
    }

    // One frame: `before` (the application's own drawing), then the updater.
    quira_kit::FrameOutcome frame(const UpdateFrames::Draw& before = {}) {
        return frames_->frame(draw(before));
    }
    // The drawing returned holds its own copy of `before` but only a pointer to the fixture. It
    // reads `updater_` and the clock when the frame runs, so a change to `now_` takes effect in
    // the next frame.
    [[nodiscard]] UpdateFrames::Draw draw(UpdateFrames::Draw before = {}) {
        return [this, before = std::move(before)](Host& host) {
            if (before) {
                before(host);
            }
            // 0.2.2 is the running version that the pending versions in these tests are measured
            // against: a pending 0.2.3 did not take, a pending 0.2.2 did.
            update_kit::update_frame(host, "lutmora", "0.2.2", updater_);
        };
    }
    // Clicks the widget `id` where a settled frame shows it.
    void click(std::string_view id, const UpdateFrames::Draw& before = {}) {
        // This frame brings the widget list up to date with a state the test has just set. Three
        // more follow in UpdateFrames::click(), which reads the widget's rectangle before it draws
        // the first of them, so the pointer found here is not used after the list changes.
        frame(before);
        const quira_kit::WidgetInfo* widget = frames_->widget(id);
        // A failed ASSERT leaves only this helper: the test is marked as failed, but its next
        // lines still run.
        ASSERT_NE(widget, nullptr) << id << " is not shown";
        frames_->click(*widget, draw(before));
    }

    // Null until a frame of the root viewport has set the updater up, which is how the tests tell
    // that no set-up took place.
    [[nodiscard]] std::shared_ptr<UpdateShared> shared() {
        const UpdatePlugin* plugin = frames_->host().plugins().find<UpdatePlugin>();
        return plugin == nullptr ? nullptr : plugin->shared;
    }
    // A copy taken at one moment. A worker may change the state right after, so tests that wait
    // for a worker call this again in each round.
    [[nodiscard]] UpdateRecord record() {
        const auto found = shared();
        EXPECT_NE(found, nullptr) << "the updater is not set up";
        return found ? found->snapshot() : UpdateRecord{};
    }
    // Writes the state straight into the record without starting a worker, so any state can be
    // shown without the steps that lead to it. The updater must already be set up: a frame has to
    // run first.
    void set_state(UpdateState state, bool dialog_open = true) {
        shared()->with_record([&](UpdateRecord& r) {
            r.state = std::move(state);
            r.dialog_open = dialog_open;
        });
    }

    // A fake command on PATH that marks <name>.started and exits with
    // `status`, after the file "release" appears when asked to.
    void fake_command(const std::string& name, int status, bool wait_for_release = false) {
        // The marker is made by a bare shell redirection and sleep is called by its full path,
        // because PATH holds nothing but the test's own folder when the script runs.
        std::string script = "#!/bin/sh\n: > '" + dir_.path(name) + ".started'\n";
        if (wait_for_release) {
            script += "while [ ! -e '" + dir_.path("release") + "' ]; do /bin/sleep 0.02; done\n";
        }
        script += "exit " + std::to_string(status) + "\n";
        const std::string path = dir_.path("bin/" + name);
        write_file(path, script);
        // Octal 0755 includes the execute bits, without which the script could not be run as a
        // command.
        fs::permissions(path, fs::perms(0755));
    }

    // A staged installer of the sample release, ready to be installed.
    state::Ready staged_ready() {
        // Puts the file in the staging folder and only describes it in the state returned. The
        // record stays as it is until the test passes the result to set_state().
        fs::create_directories(staging());
        const std::string path = staging() + "/lutmora-1.4.0-linux-x64.AppImage";
        write_file(path, update_kit_test::fake_appimage("new"));
        return state::Ready{update_kit_test::sample_download("https://downloads.example"), path,
                            std::nullopt};
    }

    // The folder is declared before the members that use it, so it is destroyed after them: files
    // and environment stay in place until the host is gone.
    TempDir dir_;
    update_kit_test::ScopedEnvironment environment_;
    // Nothing answers there: a check that starts fails at once.
    update_kit::ClientConfig client_{"https://127.0.0.1:9", "https://127.0.0.1:9", ""};
    // Starts at the real time in whole seconds and then moves only when a test changes it, so a
    // frame is due or not due by exact numbers.
    std::uint64_t now_ = update_kit::unix_now_secs();
    // Holds the address of `client_` and a clock that reads `now_` at each call, so both must
    // outlive the host that uses them.
    update_kit::UpdateEnvironment updater_{&client_, [this] {
                                               return now_;
                                           }};
    // Declared last because its host works with everything above it.
    std::unique_ptr<UpdateFrames> frames_;
};

// Pending 0.2.3 while 0.2.2 runs means that the install did not take. The last check is stamped
// with the present time, so no automatic check can replace the Incomplete state during the test.
TEST_F(Driver, AnUpdateThatDidNotTakeOpensTheDialogUntilItIsAcknowledged) {
    write_prefs(prefs_json(true, now_, "0.2.3"));
    frame();
    UpdateRecord started = record();
    EXPECT_EQ(started.state, UpdateState{state::Incomplete{}});
    EXPECT_TRUE(started.dialog_open);
    EXPECT_NE(frames_->widget(widget_id::incomplete_callout), nullptr);
    EXPECT_EQ(file_prefs().pending, "0.2.3") << "an older version runs: nothing is written";

    // Closing the dialog is the acknowledgement: the state goes back to Idle and the pending
    // version is dropped from both memory and file. Otherwise the next start would report the same
    // failure again.
    click(widget_id::close_button);
    const UpdateRecord closed = record();
    EXPECT_EQ(closed.state, UpdateState{state::Idle{}});
    EXPECT_FALSE(closed.dialog_open);
    EXPECT_EQ(closed.prefs.pending, std::nullopt);
    // Compares the whole record, so it also shows that clearing the pending version left the
    // switch and the time of the last check as they were.
    EXPECT_EQ(file_prefs(), (Prefs{true, now_, std::nullopt}));
    // The closing click is reported in a frame that may already have drawn the dialog, so its
    // absence is looked for one frame later.
    frame();
    EXPECT_EQ(frames_->widget(widget_id::close_button), nullptr) << "the dialog is gone";
}

// The pending version equals the running one, so set-up counts the update as done: it clears the
// pending entry, removes that version's installer and keeps the dialog shut.
TEST_F(Driver, AnUpdateThatTookRemovesItsStagedInstaller) {
    write_prefs(prefs_json(true, now_, "0.2.2"));
    fs::create_directories(staging());
    write_file(staging() + "/lutmora-0.2.2-linux-x64.AppImage", "installed");
    // A second installer in the same folder shows that the removal goes by version and does not
    // empty the folder.
    write_file(staging() + "/lutmora-1.4.0-linux-x64.AppImage", "another release");
    frame();
    const UpdateRecord started = record();
    EXPECT_EQ(started.state, UpdateState{state::Idle{}});
    EXPECT_FALSE(started.dialog_open);
    EXPECT_EQ(started.prefs.pending, std::nullopt);
    EXPECT_EQ(file_prefs().pending, std::nullopt);
    EXPECT_FALSE(fs::exists(staging() + "/lutmora-0.2.2-linux-x64.AppImage"));
    EXPECT_TRUE(fs::exists(staging() + "/lutmora-1.4.0-linux-x64.AppImage"));
}

// Settings that exist but cannot be read must not pass for default ones. The updater starts in
// Failed with the reader's message and keeps automatic checks off, so it does not act against a
// choice it could not read.
TEST_F(Driver, UnreadableSettingsStartFailedWithAutomaticChecksOff) {
    struct Case {
        const char* label;
        std::function<void()> spoil;
    };
    // One case fails at opening the file and the other at parsing it: the comma before the closing
    // brace is not valid JSON, although the text says that automatic checks are on.
    const Case cases[] = {
        {"a folder in the file's place",
         [&] {
             fs::create_directories(prefs_path());
         }},
        {"not JSON",
         [&] {
             write_prefs(R"({"automatic":true,"last_check":0,})");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The first case leaves a folder where the second has to write a file, so the whole
        // configuration is removed between rounds.
        fs::remove_all(dir_.path("config"));
        c.spoil();
        restart();
        const quira_kit::FrameOutcome first = frame();
        const UpdateRecord started = record();
        // The expected message comes from reading the same file again, so the test follows the
        // reader's wording instead of repeating it.
        const auto reason = update_kit::read_prefs(prefs_path());
        ASSERT_FALSE(reason);
        EXPECT_EQ(started.state, UpdateState{state::Failed{reason.error()}});
        EXPECT_FALSE(started.prefs.automatic) << "although the file may say on";
        EXPECT_FALSE(started.dialog_open);
        EXPECT_FALSE(first.repaint.after_s) << "no automatic check is waited for";
        // Three days is well past the daily interval, so only the switched-off setting can hold
        // the check back.
        now_ += 3 * 86400;
        frame();
        EXPECT_EQ(record().state, started.state) << "no automatic check starts";
    }
}

// A day is 86400 seconds. The test stands one second before the limit, then exactly on it, and so
// fixes both the wait asked for and the moment of the start.
TEST_F(Driver, TheAutomaticCheckFallsDueADayAfterTheLastOne) {
    // The driver's clock runs behind the wall clock, so that the claim the
    // check worker makes on the real one finds the check due as well.
    now_ -= 1000;
    // With 86399 seconds gone, 86400 - 86399 leaves 1, which is the repaint delay of 1.0 expected
    // below. The updater asks to be woken when the check falls due instead of repainting all the
    // time.
    write_prefs(prefs_json(true, now_ - 86399));
    const quira_kit::FrameOutcome waiting = frame();
    EXPECT_EQ(waiting.repaint.after_s, 1.0);
    EXPECT_EQ(record().state, UpdateState{state::Idle{}});
    // An automatic check does not open the dialog when it starts, so the test opens it in order to
    // see the progress bar.
    shared()->with_record([](UpdateRecord& r) { r.dialog_open = true; });

    // Now exactly 86400 seconds have passed, and the check is due at the limit itself, not only
    // beyond it.
    ++now_;
    frame();
    EXPECT_NE(frames_->widget(widget_id::checking_bar), nullptr)
        << "the check starts in that frame and the dialog shows it";
    EXPECT_TRUE(eventually([&] { return std::holds_alternative<state::Failed>(record().state); }))
        << "the check ran (nothing answers)";
    // The driver's clock is now 1000 - 1 = 999 seconds behind the real one. A stamp taken from it
    // would equal `now_`, so a greater value shows that the worker used the real time.
    EXPECT_GT(file_prefs().last_check, now_) << "the worker's claim stamped the file";
}

// Covers the states in which a check would overwrite something the user still needs: an offer, a
// running download or install, or a result not yet acknowledged.
TEST_F(Driver, NoAutomaticCheckStartsWhileAnUpdateIsUnderWay) {
    // The last check is set to the present so that the first frame, which runs in Idle, starts no
    // check of its own.
    write_prefs(prefs_json(true, now_));
    frame();
    const state::Ready ready = staged_ready();
    const UpdateState busy[] = {
        state::Available{ready.download},
        state::Downloading{5, 10},
        ready,
        state::Installing{},
        state::Done{},
        state::Incomplete{},
    };
    for (const UpdateState& s : busy) {
        SCOPED_TRACE(s.index());
        set_state(s, false);
        // Zero makes the check overdue by decades, in each round anew. With the time no obstacle,
        // the state alone must prevent the start.
        shared()->with_record([](UpdateRecord& r) { r.prefs.last_check = 0; });
        const quira_kit::FrameOutcome outcome = frame();
        EXPECT_EQ(record().state, s);
        // No wake-up is asked for either: with the check overdue, a timer would only bring
        // repaints that can do nothing.
        EXPECT_FALSE(outcome.repaint.after_s);
    }
}

// The files are laid out so that a root frame would have plenty to do: a check is overdue, a
// pending version matches the running one and its installer lies ready for removal. Each must be
// untouched afterwards.
TEST_F(Driver, FramesOfAnotherViewportDoNothing) {
    write_prefs(prefs_json(true, 0, "0.2.2"));
    fs::create_directories(staging());
    write_file(staging() + "/lutmora-0.2.2-linux-x64.AppImage", "installed");
    quira_kit::HostConfig other;
    other.root_viewport = false;
    restart(other);
    // Starts as true, so the false expected below has to come from the call and not from the
    // initial value.
    bool entry = true;
    const quira_kit::FrameOutcome outcome =
        frame([&](Host& host) { entry = update_kit::update_menu_entry(host); });
    EXPECT_EQ(shared(), nullptr) << "not even the set-up";
    EXPECT_FALSE(entry);
    EXPECT_TRUE(outcome.repaint.is_idle());
    EXPECT_TRUE(fs::exists(staging() + "/lutmora-0.2.2-linux-x64.AppImage"));
    EXPECT_EQ(file_prefs().pending, "0.2.2");
}

TEST_F(Driver, TheMenuEntryIsAbsentBeforeTheFirstFrame) {
    bool clicked = true;
    // Calls the host's frame directly, because the fixture's frame() would add the updater's own
    // drawing and with it the set-up.
    frames_->frame([&](Host& host) { clicked = update_kit::update_menu_entry(host); });
    EXPECT_FALSE(clicked);
    EXPECT_TRUE(frames_->host().widgets().last_frame().empty());
}

// The menu is drawn before the updater in the same frame, so a click on the entry sets the dialog
// flag in time for the dialog to appear in that very frame.
TEST_F(Driver, TheMenuEntryOpensTheDialogAndClosesItsMenu) {
    write_prefs(prefs_json(false, now_));
    bool open_menu = true;
    bool menu_shown = false;
    bool clicked = false;
    const UpdateFrames::Draw menu = [&](Host& host) {
        // The popup is opened once only. Asking again in each frame would reopen it after the
        // click, and the last expectation could not hold.
        if (std::exchange(open_menu, false)) {
            ImGui::OpenPopup("help");
        }
        menu_shown = ImGui::BeginPopup("help");
        // ImGui wants EndPopup only when BeginPopup returned true.
        if (menu_shown) {
            // The entry stands on the left of || so that it is drawn in each frame, even after a
            // click. The other way round, it would vanish as soon as `clicked` was true.
            clicked = update_kit::update_menu_entry(host) || clicked;
            ImGui::EndPopup();
        }
    };
    // Two frames let the popup open and settle its layout, so that the entry's rectangle is the
    // one to click.
    frame(menu);
    frame(menu);
    ASSERT_TRUE(menu_shown);
    EXPECT_FALSE(record().dialog_open);
    const quira_kit::WidgetInfo* entry = frames_->labelled("Software Update");
    ASSERT_NE(entry, nullptr);
    // The click has to draw the same menu in its three frames, or the popup would be gone before
    // the button is released.
    frames_->click(*entry, draw(menu));
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(record().dialog_open);
    EXPECT_NE(frames_->widget(widget_id::close_button), nullptr) << "opened in that frame";
    frame(menu);
    EXPECT_FALSE(menu_shown) << "the menu closed";
}

// The icon changes only for the two states that wait for the user: a release to download, and an
// installer ready to run. Work in progress, results and failures keep the refresh icon.
TEST(MenuEntryIcon, TheDownloadArrowWhileAnUpdateWaits) {
    const state::Ready ready{update_kit_test::sample_download("https://d.example"), "/s", {}};
    const std::pair<UpdateState, IconKind> rows[] = {
        {state::Idle{}, IconKind::Refresh},
        {state::Checking{}, IconKind::Refresh},
        {state::UpToDate{}, IconKind::Refresh},
        {state::Available{ready.download}, IconKind::Download},
        {state::Downloading{1, 2}, IconKind::Refresh},
        {ready, IconKind::Download},
        {state::Installing{}, IconKind::Refresh},
        {state::Done{}, IconKind::Refresh},
        {state::Failed{"x"}, IconKind::Refresh},
        {state::Incomplete{}, IconKind::Refresh},
    };
    for (const auto& [s, icon] : rows) {
        SCOPED_TRACE(s.index());
        EXPECT_EQ(update_kit::menu_entry_icon(s), icon);
        // Fixes the numbers behind the two icons as well, 61 for Download and 93 for Refresh, so a
        // shift in the enumeration is noticed even where the names still match.
        EXPECT_EQ(static_cast<int>(icon), icon == IconKind::Download ? 61 : 93);
    }
}

// The switch changes the file first and memory after it. When the write fails, the record keeps
// the old value and the state becomes Failed with a message.
TEST_F(Driver, TheSwitchWritesTheSettingsFileOrFails) {
    write_prefs(prefs_json(true, now_));
    frame();
    // Opens the dialog, where the switch is shown; at the start it is shut.
    set_state(state::Idle{});
    frame();
    click(widget_id::automatic_toggle);
    EXPECT_FALSE(record().prefs.automatic);
    EXPECT_FALSE(file_prefs().automatic);
    EXPECT_EQ(record().state, UpdateState{state::Idle{}});

    // The settings folder can no longer be made.
    fs::remove_all(dir_.path("config/velmor-software"));
    // A plain file now has the name of the parent folder, so creating the settings folder below it
    // must fail.
    write_file(dir_.path("config/velmor-software"), "a file");
    // The switch stands at off, so this click asks for on. The value below must stay off, since
    // nothing could be written.
    click(widget_id::automatic_toggle);
    const UpdateRecord failed = record();
    ASSERT_TRUE(std::holds_alternative<state::Failed>(failed.state));
    EXPECT_FALSE(std::get<state::Failed>(failed.state).message.empty());
    EXPECT_FALSE(failed.prefs.automatic) << "memory keeps what the file last held";
}

// Automatic checks are off, so only the click can start this one, and the stamp moving on from 5
// shows that it claimed its turn in the file.
TEST_F(Driver, TheUsersCheckStartsFromTheDialog) {
    write_prefs(prefs_json(false, 5));
    frame();
    set_state(state::UpToDate{});
    frame();
    click(widget_id::action_button);
    EXPECT_TRUE(eventually([&] { return std::holds_alternative<state::Failed>(record().state); }))
        << "the check ran (nothing answers) although automatic checks are off";
    EXPECT_GT(file_prefs().last_check, 5u) << "a user's check is always due";
}

// A reveal can fail in two places: at once, when no command can be started, or later on its own
// thread. Both must end in Ready with an error beside the same download and path, so the user can
// still install.
TEST_F(Driver, AFailedRevealShowsInTheReadyStateItWasAskedFrom) {
    write_prefs(prefs_json(false, now_));
    frame();
    const state::Ready ready = staged_ready();
    // The message names the resolved path, which differs from the staged one if the temporary
    // folder is reached through a link.
    const std::string canonical = fs::canonical(ready.staged_path).string();

    // Neither command exists: the reveal fails at once.
    set_state(ready);
    frame();
    click(widget_id::show_installer);
    EXPECT_EQ(record().state,
              UpdateState(state::Ready{ready.download, ready.staged_path,
                                       "could not reveal desktop delivery " + canonical +
                                           ": neither gdbus nor xdg-open is available"}));
    frame();
    EXPECT_NE(frames_->widget(widget_id::ready_error), nullptr);
    EXPECT_NE(frames_->widget(widget_id::show_installer), nullptr);
    EXPECT_NE(frames_->labelled("Install update"), nullptr);

    // gdbus fails and xdg-open is missing: the reveal fails on its thread.
    fake_command("gdbus", 1);
    // A fresh Ready without an error replaces the one from the first half. The wait below would
    // otherwise be met by the old message.
    set_state(ready);
    frame();
    (void)frames_->host().repaint_notifier().take_notice();
    // The line above takes away any repaint notice already waiting, so the one expected at the end
    // was raised after this point.
    click(widget_id::show_installer);
    EXPECT_TRUE(eventually([&] {
        // The state is copied into a local first because get_if returns a pointer into it, which
        // must stay valid for the check that follows.
        const UpdateState current = record().state;
        const auto* shown = std::get_if<state::Ready>(&current);
        return shown != nullptr && shown->error.has_value();
    }));
    const auto late = std::get<state::Ready>(record().state);
    // Only the beginning is compared, since what follows the colon depends on how the commands
    // failed.
    EXPECT_TRUE(late.error->starts_with("could not reveal desktop delivery " + canonical +
                                        ": neither gdbus nor xdg-open could show the file: "))
        << *late.error;
    // The reveal's thread asks for the repaint once the state it shows is
    // written, so the notice may come a moment after the state is seen.
    EXPECT_TRUE(eventually([&] { return frames_->host().repaint_notifier().take_notice(); }));
}

// The reveal's thread may write its error only while the state is still the Ready it was asked
// from. Here an install starts in between, and the late failure must not replace it.
TEST_F(Driver, ALateRevealFailureLeavesALaterStateAlone) {
    write_prefs(prefs_json(false, now_));
    frame();
    const state::Ready ready = staged_ready();
    // This gdbus waits for the file "release", so the test decides when the reveal fails.
    fake_command("gdbus", 1, true);
    set_state(ready);
    frame();
    click(widget_id::show_installer);
    // The marker shows that the command is running, so the change of state below really falls in
    // the middle of the reveal.
    ASSERT_TRUE(eventually([&] { return fs::exists(dir_.path("gdbus.started")); }));
    EXPECT_EQ(record().state, UpdateState{ready}) << "nothing failed yet";
    set_state(state::Installing{});
    // Lets gdbus exit with 1. With no xdg-open on PATH, the reveal has now failed for good.
    write_file(dir_.path("release"), "");
    // Waits for the reveal's thread to end. Without this, the last expectation could pass merely
    // because the failure had not arrived yet. The name is cut at 15 characters, the most Linux
    // keeps for a thread.
    EXPECT_TRUE(eventually([] { return !has_thread_named("desktop-path-re"); }));
    EXPECT_EQ(record().state, UpdateState{state::Installing{}});
}

// Calls the reveal function directly, without a host. The only folder on PATH is empty, so a path
// that passes the checks still ends in an error, and one that names both missing commands.
class RevealStagedInstaller : public ::testing::Test {
protected:
    RevealStagedInstaller() {
        fs::create_directories(dir_.path("bin"));
        environment_.set("PATH", dir_.path("bin"));
    }
    TempDir dir_;
    update_kit_test::ScopedEnvironment environment_;
};

// Each message tells how far the call came. A missing path or a folder is refused by name as
// given; a file or a link to one gets as far as the commands.
TEST_F(RevealStagedInstaller, ChecksThePathBeforeAskingTheFileManager) {
    write_file(dir_.path("installer.AppImage"), "bytes");
    fs::create_symlink(dir_.path("installer.AppImage"), dir_.path("link.AppImage"));
    fs::create_directories(dir_.path("folder"));
    // The byte 0xFF cannot occur in UTF-8, so the message shows U+FFFD in its place. No such file
    // is created, and the path therefore fails as missing.
    const std::string invalid = dir_.path("bad\xff.AppImage");
    // Both the file and the link are expected under this one path: the link is resolved before the
    // message is made.
    const std::string canonical = fs::canonical(dir_.path("installer.AppImage")).string();
    struct Case {
        std::string path;
        std::string failure;
    };
    const Case cases[] = {
        {dir_.path("gone.AppImage"),
         "desktop delivery path does not exist: " + dir_.path("gone.AppImage")},
        {invalid, "desktop delivery path does not exist: " + dir_.path("bad\uFFFD.AppImage")},
        {dir_.path("folder"), "desktop delivery path is not a file: " + dir_.path("folder")},
        {dir_.path("installer.AppImage"), "could not reveal desktop delivery " + canonical +
                                              ": neither gdbus nor xdg-open is available"},
        {dir_.path("link.AppImage"), "could not reveal desktop delivery " + canonical +
                                         ": neither gdbus nor xdg-open is available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto revealed = update_kit::reveal_staged_installer(c.path);
        ASSERT_FALSE(revealed);
        EXPECT_EQ(revealed.error(), c.failure);
    }
}

} // namespace update_plugin_test
} // namespace
