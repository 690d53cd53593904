// The per-frame update on the headless host with the real services: the
// status line as the services work, obsolete file completions, a discarded
// pass's actions, opening while the project has unsaved changes, project
// paths that do not open, and closing: during an export, with every service
// busy, at the system's end with unsaved changes, and with a recovery
// failure.
#include "app_support.hpp"
#include "performance_fixtures.hpp"

#include "i18n/translate.hpp"
#include "state/behaviour/frame.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>
#include <lutmora_engine/infra/recovery/store.hpp>

#include <quira_kit/host/simulated_input.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {
namespace state_frame_test {

namespace action = lutmora::state::action;
namespace behaviour = lutmora::state::behaviour;
using app_test::AppTest;
using file_worker_test::Gate;
using lutmora::state::FrameSnapshot;
using lutmora::state::UiAction;
using lutmora::views::PlayTarget;
using lutmora::views::PlayTargetKind;
using lutmora_engine::Document;
using quira_kit::Host;
using test_support::read_file;
using test_support::write_file;
using namespace std::chrono_literals;

constexpr std::string_view obsolete = "An obsolete file completion was ignored";

class FrameTest : public AppTest {
protected:
    Host host;
    quira_kit::SimulatedDriver driver{host, ImVec2(1280, 800)};
    std::vector<UiAction> raised;      // what the next accepted pass's drawing raises
    std::vector<std::string> statuses; // the status line of every frame, in order
    bool close_sent = false;
    bool close_cancelled = false; // in the last frame

    void start_frames(std::optional<std::string> project = std::nullopt) {
        start(std::move(project));
        app->set_drawer([this](FrameSnapshot&, Host&) { return std::exchange(raised, {}); });
    }
    void SetUp() override {
        AppTest::SetUp();
        start_frames();
    }

    quira_kit::FrameOutcome frame() {
        quira_kit::FrameOutcome outcome = driver.frame([this](Host& h) { app->update(h); });
        close_cancelled = false;
        for (const quira_kit::ViewportCommand& command : outcome.commands) {
            close_sent |= std::holds_alternative<quira_kit::viewport_command::Close>(command);
            close_cancelled |=
                std::holds_alternative<quira_kit::viewport_command::CancelClose>(command);
        }
        statuses.push_back(status());
        return outcome;
    }
    void act(std::vector<UiAction> actions) {
        raised = std::move(actions);
        frame();
    }
    [[nodiscard]] std::string status() {
        return state().frame_snapshot ? state().frame_snapshot->input.status_text : std::string();
    }
    // Frames about 60 a second until `done` holds, for at most `limit`.
    template <class Done>
    [[nodiscard]] bool frames_until(Done done, std::chrono::milliseconds limit = 30s) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < give_up) {
            frame();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(16ms);
        }
        return false;
    }
    [[nodiscard]] bool ready() {
        return frames_until([&] { return status() == "Ready"; });
    }
    // Until no search runs: a search's outcome realizes the draft in the
    // document when it arrives, a frame or many after the action that asked
    // for it, so a test comparing the document before and after an action
    // takes its "before" once the search has landed.
    [[nodiscard]] bool searched() {
        return frames_until([&] { return !state().searching; });
    }
    [[nodiscard]] const Document& document() { return state().model.document(); }
    [[nodiscard]] std::string project(const std::string& name, const Document& document) {
        const std::string path = home.directory.path(name);
        EXPECT_TRUE(lutmora_engine::project_file::save(path, document).has_value());
        return path;
    }
};

class StatusLine : public FrameTest {
protected:
    void SetUp() override { AppTest::SetUp(); } // started by each test

    // The status line from start to close, `shown` giving each fixed text
    // as the interface shows it.
    void expect_sequence(const std::function<std::string(std::string_view)>& shown) {
        // Until a frame applies the published preferences.
        EXPECT_EQ(behaviour::status_line(state(), state().audio.snapshot()),
                  shown("Loading preferences…"));
        ASSERT_TRUE(frames_until([&] { return status() == shown("Ready"); }));
        ASSERT_TRUE(state().preferences_applied);

        // An open whose dialog is still asking.
        Gate entered;
        Gate release;
        dialogs->entered = &entered;
        dialogs->release = &release;
        act({action::Open{}});
        entered.wait();
        frame();
        EXPECT_EQ(status(), shown("Waiting for file operation…"));
        release.open();
        ASSERT_TRUE(frames_until([&] { return !state().file_operation_active(); }));
        dialogs->entered = nullptr;
        dialogs->release = nullptr;

        // A phrase arrangement of a long progression.
        state().install_opened_document(home.directory.path("long.lutmora"),
                                        performance_test::progression(64, 1, 240));
        ASSERT_TRUE(frames_until([&] { return status() == shown("Ready"); }));
        act({action::ArrangeVoices{}});
        frame();
        EXPECT_EQ(status(), shown("Finding playable shapes…"));
        act({action::CancelArrangement{}});
        frame();
        EXPECT_EQ(status(), shown("Ready"));

        // An audition on the test output.
        act({action::Play{PlayTarget{PlayTargetKind::Progression, 0}}});
        ASSERT_TRUE(frames_until([&] { return status() == shown("Playing"); }));
        act({action::Stop{}});
        ASSERT_TRUE(frames_until([&] { return status() == shown("Ready"); }));

        act({action::RequestClose{}});
        frame();
        EXPECT_EQ(status(), shown("Closing…"));
    }
};

TEST_F(StatusLine, FollowsTheServicesInEnglish) {
    start_frames();
    expect_sequence([](std::string_view text) { return std::string(text); });
}

TEST_F(StatusLine, FollowsAChineseSystemLocale) {
    home.environment.set("LANG", std::string("zh_CN.UTF-8"));
    start_frames();
    const std::map<std::string_view, std::string_view> chinese{
        {"Loading preferences…", "正在载入偏好设置…"},
        {"Waiting for file operation…", "正在等待文件操作…"},
        {"Finding playable shapes…", "正在查找可弹奏的指型…"},
        {"Ready", "就绪"},
        {"Playing", "正在播放"},
        {"Closing…", "正在关闭…"},
    };
    expect_sequence([&](std::string_view text) { return std::string(chinese.at(text)); });
}

TEST_F(FrameTest, AnObsoleteCompletionChangesNothingElse) {
    const struct {
        const char* name;
        std::function<void(lutmora::state::AppState&)> tamper;
        bool exporting;
    } cases[] = {
        {"a completion with another id",
         [](lutmora::state::AppState& s) { *s.active_file_request += 7; }, false},
        {"a completion with none active",
         [](lutmora::state::AppState& s) { s.active_file_request.reset(); }, false},
        {"with an export running", [](lutmora::state::AppState& s) { *s.active_file_request += 7; },
         true},
    };
    ASSERT_TRUE(ready());
    const std::string opened = project("other.lutmora", performance_test::progression(3, 2, 110));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act({action::SetTempo{144}});
        ASSERT_TRUE(searched());
        const Document before = document();
        const auto undo = state().model.undo_entries();
        const auto path = state().project_path;
        state().workspace.export_dialog.busy = c.exporting;

        Gate entered;
        Gate release;
        dialogs->entered = &entered;
        dialogs->release = &release;
        dialogs->answer = lutmora::state::DialogChosen{opened};
        act({action::Open{}});
        entered.wait();
        ASSERT_TRUE(state().active_file_request.has_value());
        c.tamper(state());
        release.open();
        ASSERT_TRUE(frames_until([&] { return status() == obsolete; }));

        EXPECT_EQ(document(), before);
        EXPECT_EQ(state().model.undo_entries(), undo);
        EXPECT_EQ(state().project_path, path);
        EXPECT_FALSE(state().decision_pending());
        EXPECT_FALSE(state().file_operation_active());
        if (c.exporting) {
            EXPECT_EQ(state().workspace.export_dialog.error, obsolete);
            EXPECT_FALSE(state().workspace.export_dialog.busy);
        }
        state().status_notice.reset();
        state().workspace.export_dialog = {};
        dialogs->entered = nullptr;
        dialogs->release = nullptr;
    }
}

TEST_F(FrameTest, ADiscardedPassKeepsItsActionsForTheAcceptedRerun) {
    ASSERT_TRUE(ready());
    state().install_opened_document(home.directory.path("p.lutmora"),
                                    performance_test::progression(1, 4, 120));
    bool drawing = true;
    bool extra_pass = false;
    app->set_drawer([&](FrameSnapshot&, Host& h) -> std::vector<UiAction> {
        if (!drawing) {
            return {};
        }
        if (extra_pass) {
            return {action::SetTempo{170}};
        }
        if (h.pass_index() == 0) {
            h.request_discard();
            return {action::AddToProgression{}};
        }
        // The rerun reports the same click again, and one more.
        return {action::AddToProgression{}, action::SetTempo{150}};
    });
    const quira_kit::FrameOutcome outcome = driver.frame([&](Host& h) {
        app->update(h);
        if (h.pass_index() == 1) {
            extra_pass = true; // a pass after the accepted one only draws
            app->update(h);
            extra_pass = false;
        }
    });
    EXPECT_EQ(outcome.passes, 2u);
    EXPECT_EQ(document().steps.size(), 2u) << "added once";
    EXPECT_EQ(document().bpm, 150);
    EXPECT_EQ(state().model.undo_entries().size(), 2u);

    drawing = false;
    frame();
    frame();
    EXPECT_EQ(document().steps.size(), 2u);
    EXPECT_EQ(state().model.undo_entries().size(), 2u);
}

TEST_F(FrameTest, AnOpenWhileDirtyWaitsAndSaveCarriesItOut) {
    ASSERT_TRUE(ready());
    const Document other = performance_test::progression(3, 2, 110);
    const std::string opened = project("other.lutmora", other);
    act({action::SetTempo{150}});

    dialogs->answer = lutmora::state::DialogChosen{opened};
    act({action::Open{}});
    ASSERT_TRUE(frames_until([&] {
        return std::holds_alternative<lutmora::state::OpenDocumentDecision>(
            state().pending_decision);
    }));
    EXPECT_EQ(document().bpm, 150) << "nothing replaced yet";

    const std::string saved = home.directory.path("saved.lutmora");
    dialogs->answer = lutmora::state::DialogChosen{saved};
    act({action::Save{}});
    ASSERT_TRUE(frames_until([&] { return document() == other; }));
    EXPECT_EQ(state().project_path, opened);
    EXPECT_FALSE(state().model.has_unsaved_changes());
    EXPECT_FALSE(state().decision_pending());
    auto written = lutmora_engine::project_file::open(saved);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->bpm, 150);
}

TEST_F(FrameTest, AProjectThatCannotBeOpenedLeavesEverythingAsItWas) {
    std::string schema_nine =
        *lutmora_engine::project_file::encode(performance_test::progression(2, 1, 100));
    schema_nine = std::regex_replace(schema_nine, std::regex(R"("schema": *\d+)"), R"("schema": 9)",
                                     std::regex_constants::format_first_only);
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string shown; // empty: the project reader's own sentence
        bool regular;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "The project is not a regular file", false},
        {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
         "The project is not a regular file", false},
        {"3 MiB", [](const std::string& p) { write_file(p, std::string(3u << 20u, ' ')); },
         "Project exceeds the 2 MiB limit", true},
        {"garbage", [](const std::string& p) { write_file(p, "{ this is not a project"); }, "",
         true},
        {"schema 9", [&](const std::string& p) { write_file(p, schema_nine); },
         "Unsupported project schema 9", true},
    };
    ASSERT_TRUE(ready());
    const std::string known = project("known.lutmora", performance_test::progression(2, 2, 100));
    state().install_opened_document(known, *lutmora_engine::project_file::open(known));
    act({action::SetTempo{123}});
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.directory.path("bad-" + std::to_string(n++) + ".lutmora");
        c.make(path);
        const std::string bytes = c.regular ? read_file(path) : std::string();
        const std::string shown =
            c.shown.empty() ? lutmora_engine::project_file::open(path).error().message() : c.shown;
        ASSERT_TRUE(searched());
        const Document before = document();
        const auto undo = state().model.undo_entries();

        act({action::OpenProjectPath{path}});
        ASSERT_TRUE(frames_until([&] { return !state().file_operation_active(); }));
        frame();
        EXPECT_EQ(status(), "Could not open " + path + ": " + shown);
        EXPECT_EQ(document(), before);
        EXPECT_EQ(state().model.undo_entries(), undo);
        EXPECT_EQ(state().project_path, known);
        if (c.regular) {
            EXPECT_EQ(read_file(path), bytes);
        }
        state().status_notice.reset();
    }
}

// Opening a project and changing an audio setting each stop what plays.
// Play in the frame right after both, while the worker may still be busy
// with the audition asked for just before, is never refused as busy and is
// heard, round after round.
TEST_F(FrameTest, PlayRightAfterAnOpenAndASettingsChangeIsHeard) {
    constexpr int rounds = 200;
    ASSERT_TRUE(ready());
    const std::string projects[] = {
        project("one.lutmora", performance_test::progression(2, 1, 200)),
        project("two.lutmora", performance_test::progression(3, 1, 220))};
    const UiAction play = action::Play{PlayTarget{PlayTargetKind::Progression, 0}};
    int heard = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const std::string& opened = projects[round % 2];
        act({play}); // the worker is busy with this audition
        act({action::OpenProjectPath{opened}});
        ASSERT_TRUE(frames_until([&] { return state().project_path == opened; }));
        // The changed setting reopens the output, whose description tells
        // the audition asked for now from the one before.
        const std::uint32_t frames = round % 2 == 0 ? 256 : 512;
        state().workspace.output.buffer_frames = frames;
        act({play});
        EXPECT_EQ(state().status_notice, std::nullopt);
        const std::string described = " · " + std::to_string(frames) + " frames";
        if (frames_until([&] {
                const auto audio = state().audio.snapshot();
                return audio.playing && audio.output_description.ends_with(described);
            })) {
            ++heard;
        }
    }
    std::cout << "Play right after an open and a settings change: " << heard << " of " << rounds
              << " heard\n";
    EXPECT_EQ(heard, rounds);
}

// A project named on the command line that cannot be opened: the window
// opens on the empty project and says which file could not be opened and
// why, in the status line and above the workbench.
TEST_F(FrameTest, AProjectThatCannotBeOpenedAtTheStartIsNamedWithItsReason) {
    const std::string whole =
        *lutmora_engine::project_file::encode(performance_test::progression(2, 1, 100));
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"missing",
         [](const std::string&) {
         }},
        {"truncated",
         [&](const std::string& p) {
             write_file(p, whole.substr(0, whole.size() / 2));
         }},
        {"a directory",
         [](const std::string& p) {
             std::filesystem::create_directory(p);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.directory.path("start-" + std::to_string(n++) + ".lutmora");
        c.make(path);
        const std::string reason = lutmora_engine::project_file::open(path).error().message();
        app.reset();
        start_frames(path);
        const std::string expected = "Could not open " + path + ": " + reason;
        ASSERT_TRUE(frames_until([&] { return status() == expected; })) << status();
        EXPECT_EQ(state().frame_snapshot->input.notice, expected);
        EXPECT_TRUE(document().steps.empty()) << "the empty project";
        EXPECT_FALSE(state().model.has_unsaved_changes());
        EXPECT_EQ(state().project_path, std::nullopt);
    }
}

// A refusal the user causes answers in the interface language, in the
// status line and as the notice above the workbench; the next action that
// succeeds replaces it, so the status line goes back to what is happening.
TEST_F(FrameTest, ARefusalIsTranslatedShownAndReplacedByTheNextSuccess) {
    const struct {
        const char* locale;
        std::string_view invalid_root;
        std::string_view unsupported;
    } cases[] = {
        {"en_US.UTF-8", "invalid root: Q##9", "unsupported chord quality: mi"},
        {"zh_CN.UTF-8", "无法识别的根音：Q##9", "不支持的和弦色彩：mi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        app.reset();
        home.environment.set("LANG", std::string(c.locale));
        start_frames();
        const std::string ready_text(lutmora::i18n::tr(state().interface_language(), "Ready"));
        ASSERT_TRUE(frames_until([&] { return status() == ready_text; }));
        act({action::SetChordSymbol{"Am"}});
        ASSERT_TRUE(searched()) << "the search for Am did not end";
        const Document before = document();

        for (const auto& [typed, refusal] :
             {std::pair{"Q##9", c.invalid_root}, std::pair{"Cmi", c.unsupported}}) {
            SCOPED_TRACE(typed);
            act({action::SetChordSymbol{typed}});
            frame();
            EXPECT_EQ(status(), refusal);
            EXPECT_EQ(state().frame_snapshot->input.notice, std::string(refusal));
            EXPECT_EQ(document(), before) << "the refused chord changes nothing";
        }

        // A refused Play is answered beside Play rather than above the board.
        act({action::Play{PlayTarget{PlayTargetKind::Step, 9}}});
        frame();
        EXPECT_EQ(status(), lutmora::i18n::tr(state().interface_language(),
                                              "This playback step is no longer available."));
        EXPECT_TRUE(state().frame_snapshot->input.notice_at_transport);

        // A valid chord replaces the refusal.
        act({action::SetChordSymbol{"G7"}});
        frame();
        EXPECT_EQ(state().frame_snapshot->input.notice, std::nullopt);
        EXPECT_FALSE(state().frame_snapshot->input.notice_at_transport);
        EXPECT_NE(status(), c.invalid_root);

        // So does Play: the status line says what is playing.
        ASSERT_TRUE(frames_until([&] { return status() == ready_text; })) << "G7 realized";
        act({action::SetChordSymbol{"Q##9"}});
        frame();
        ASSERT_EQ(status(), c.invalid_root);
        act({action::Play{PlayTarget{PlayTargetKind::Sketch, 0}}});
        const std::string playing(lutmora::i18n::tr(state().interface_language(), "Playing"));
        EXPECT_TRUE(frames_until([&] { return status() == playing; })) << status();
        EXPECT_EQ(state().frame_snapshot->input.notice, std::nullopt);
        act({action::Stop{}});
    }
}

TEST_F(FrameTest, ClosingDuringAnExportClosesAfterItsCompletion) {
    ASSERT_TRUE(ready());
    Gate entered;
    Gate release;
    dialogs->entered = &entered;
    dialogs->release = &release;
    dialogs->until_cancelled = true;
    act({action::StartExport{document(), {}, std::nullopt}});
    entered.wait();

    driver.input().request_close();
    act({action::RequestClose{}});
    EXPECT_TRUE(close_cancelled);
    frame();
    EXPECT_EQ(status(), "Waiting for file operation…");
    EXPECT_FALSE(close_sent);

    release.open();
    ASSERT_TRUE(frames_until([&] { return close_sent; }, 10s));
    EXPECT_TRUE(dialogs->saw_cancel);
    EXPECT_EQ(status(), "Closing…");
}

TEST_F(FrameTest, EveryBusyServiceStopsWithinFiveSecondsOfFrames) {
    ASSERT_TRUE(ready());
    state().install_opened_document(home.directory.path("long.lutmora"),
                                    performance_test::progression(64, 1, 240));
    act({action::Play{PlayTarget{PlayTargetKind::Progression, 0}}});
    ASSERT_TRUE(frames_until([&] { return state().audio.snapshot().playing; }));
    act({action::ArrangeVoices{}});
    ASSERT_TRUE(state().arranging);
    // An edit the next frame publishes as a recovery revision (an edit
    // action would stop the audition), and a changed preference to save.
    Document edited = document();
    edited.bpm = 200;
    state().model.commit(edited);
    state().workspace.looping = true;
    const std::uint64_t revision = state().recovery_revision();

    const auto asked = std::chrono::steady_clock::now();
    act({action::RequestClose{}, action::DiscardChanges{}});
    ASSERT_GT(state().recovery_revision(), revision);
    ASSERT_GT(state().preferences_client->state().requested_revision, 0u);
    ASSERT_TRUE(state().closing);
    EXPECT_TRUE(frames_until([&] { return close_sent; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);

    auto dropped = std::async(std::launch::async, [&] { app.reset(); });
    ASSERT_EQ(dropped.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(app_test::lutmora_threads().empty());
}

// The system's end (SIGTERM, SIGINT, a session's logout) while the project
// has unsaved changes: nothing is asked, every service stops within the
// shutdown deadline, and the recovery snapshot holds the unsaved document,
// written when the service was stopped, for the next start to offer.
TEST_F(FrameTest, TheSystemsEndAsksNothingAndLeavesTheWorkInRecovery) {
    Gate entered;
    Gate release;
    const struct {
        const char* name;
        std::function<void()> before; // after an unsaved edit
    } cases[] = {
        {"an edit of this frame",
         [] {
         }},
        {"while the unsaved-changes question is shown",
         [&] {
             act({action::RequestClose{}});
             ASSERT_TRUE(state().decision_pending());
         }},
        {"while a file dialog is asking",
         [&] {
             dialogs->entered = &entered;
             dialogs->until_cancelled = true;
             act({action::Open{}});
             entered.wait();
             ASSERT_TRUE(state().file_operation_active());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        dialogs->entered = nullptr;
        dialogs->until_cancelled = false;
        close_sent = false;
        start_frames();
        ASSERT_TRUE(ready());
        // The recovery service names its session once its worker has
        // started it, which a loaded machine can leave for later than the
        // first frames.
        ASSERT_TRUE(frames_until([&] {
            return state().recovery->client.status().session_name.has_value();
        })) << "the recovery service never started its session";
        act({action::SetTempo{150}});
        c.before();
        const Document unsaved = document();
        ASSERT_TRUE(state().model.has_unsaved_changes());
        const auto status = state().recovery->client.status();
        const std::string session = *status.session_name;
        const std::uint64_t revision = state().recovery_revision();
        std::cout << c.name << ": revision " << revision << " written before the end: "
                  << (status.written_through >= revision ? "yes" : "no") << '\n';

        const auto asked = std::chrono::steady_clock::now();
        driver.input().request_end();
        bool asked_anything = false;
        ASSERT_TRUE(frames_until([&] {
            asked_anything |= state().decision_pending();
            return close_sent;
        }));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - asked);
        std::cout << c.name << ": closed " << took.count() << " ms after the end was asked (the "
                  << "shutdown deadline: " << behaviour::shutdown_deadline.count() << " ms)\n";
        EXPECT_LT(took, behaviour::shutdown_deadline);
        EXPECT_FALSE(asked_anything);
        EXPECT_TRUE(state().ending);
        app.reset();
        EXPECT_TRUE(app_test::lutmora_threads().empty());

        auto recovered =
            lutmora_engine::recovery::RecoveryStore::load_session(home.recovery_root(), session);
        ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
        EXPECT_EQ(recovered->snapshot.candidate.revision, revision);
        EXPECT_EQ(recovered->snapshot.document, unsaved);
    }
}

// A session directory whose snapshot and settle marker cannot be written:
// the latest revision is neither written nor settled.
class RecoveryFailure : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(ready());
        act({action::SetTempo{150}});
        ASSERT_TRUE(frames_until(
            [&] { return state().recovery->client.status().written_through.has_value(); }));
        const std::string own =
            home.recovery_root() + "/" + *state().recovery->client.status().session_name;
        write_file(own + "/snapshot.recovery.json", "garbage");
        std::filesystem::remove(own + "/state.json");
        std::filesystem::create_directories(own + "/state.json/kept");

        act({action::SetTempo{151}});
        ASSERT_TRUE(frames_until([&] { return status() == "Recovery needs attention"; }));
        act({action::RequestClose{}, action::DiscardChanges{}});
        ASSERT_TRUE(frames_until([&] { return status() == "Recovery could not finish"; }));
    }
};

TEST_F(RecoveryFailure, KeepsTheWindowOpenUntilAccepted) {
    ASSERT_FALSE(frames_until([&] { return close_sent; }, 1s));
    EXPECT_TRUE(close_cancelled);
    EXPECT_TRUE(state().closing);

    act({action::AcceptRecoveryFailure{}});
    EXPECT_TRUE(frames_until([&] { return close_sent; }, 5s));
}

TEST_F(RecoveryFailure, ARestartAbandonsTheClose) {
    act({action::RestartRecovery{}});
    EXPECT_FALSE(state().closing);
    ASSERT_FALSE(frames_until([&] { return close_sent; }, 1s));
    EXPECT_NE(status(), "Recovery could not finish");
    EXPECT_FALSE(state().recovery->client.status().exited);
}

} // namespace state_frame_test
} // namespace
