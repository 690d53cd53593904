// The file worker: identities, one operation at a time, shutdown that
// cancels and never blocks (and leaves a worker that does not end), the
// dialog's answers, a worker that dies, the export's cancellation, and the
// checks an opened project passes.
#include "state/file_worker.hpp"

#include "file_worker_support.hpp"
#include "performance_fixtures.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>

#include <base_core/late_thread.hpp>
#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace file_worker_cases {

using namespace lutmora::state;
using file_worker_test::Gate;
using file_worker_test::ScriptedDialogs;
using file_worker_test::wait_for;
using performance_test::progression;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using Submitted = std::expected<std::uint64_t, std::string>;

// Dialogs that choose `path` once `release` opens, opening `entered` first.
std::shared_ptr<ScriptedDialogs> gated(const std::string& path, Gate& entered, Gate& release) {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    dialogs->answer = DialogChosen{path};
    // The gates are held as plain pointers, so the caller's gates must outlive any dialog that is
    // still answering.
    dialogs->entered = &entered;
    dialogs->release = &release;
    return dialogs;
}

// Reduces a completion to one word or message for comparison: the failure's text, "cancelled", or
// "done" for any other result, be it a save, an open or an export.
std::string failure_of(const FileCompletion& completion) {
    if (const auto* failed = std::get_if<FileFailed>(&completion.result)) {
        return failed->message;
    }
    return std::holds_alternative<FileCancelled>(completion.result) ? "cancelled" : "done";
}

TEST(FileWorker, IdentitiesStartAtOneAndOneOperationRunsAtATime) {
    const TempDir dir;
    Gate entered;
    Gate release;
    auto dialogs = gated(dir.path("first.lutmora"), entered, release);
    FileWorker worker = FileWorker::start(dialogs);
    ASSERT_FALSE(worker.unavailable().has_value());

    // The empty destination makes the worker ask the dialog, which then holds the operation at the
    // gate. The 77 is the caller's own context and must come back unchanged.
    const auto first = worker.submit(SaveFileRequest{progression(1, 4, 120), {}, "Project"}, 77);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, 1U);
    // Waits until the worker is inside the dialog, so the next submit surely meets an active
    // operation rather than depending on thread timing.
    entered.wait();
    const auto second = worker.submit(OpenFileRequest{"Project", dir.path("first.lutmora")}, 78);
    EXPECT_EQ(second, std::unexpected(std::string("A file operation is already active")));
    // Nothing may be reported while the dialog is still open; the refused submit leaves no
    // completion either.
    EXPECT_FALSE(worker.poll().has_value());
    release.open();

    const FileCompletion saved = wait_for(worker);
    EXPECT_EQ(saved.identity, 1U);
    EXPECT_EQ(saved.context, 77U);
    const auto* result = std::get_if<FileSaved>(&saved.result);
    ASSERT_NE(result, nullptr) << failure_of(saved);
    EXPECT_EQ(result->path, dir.path("first.lutmora"));
    // One dialog only: the refused request never reached it.
    EXPECT_EQ(dialogs->asked, std::vector<std::string>{"save Project *.lutmora Untitled.lutmora"});

    // This gets identity 2, so the refused submit did not use one up. The path is given, so the
    // file opens without a dialog.
    const auto reopened = worker.submit(OpenFileRequest{"Project", dir.path("first.lutmora")}, 79);
    EXPECT_EQ(reopened, Submitted(2U));
    const FileCompletion opened = wait_for(worker);
    EXPECT_EQ(opened.identity, 2U);
    const auto* project = std::get_if<FileOpened>(&opened.result);
    ASSERT_NE(project, nullptr) << failure_of(opened);
    // The document read back equals the one reported by the save, which checks the round trip
    // through the file.
    EXPECT_EQ(project->document, result->document);
}

TEST(FileWorker, TheLastIdentityIsNeverHandedOut) {
    const TempDir dir;
    FileWorkerOptions options;
    // Starts one below the reserved value, so the first submit takes the last usable identity and
    // the second finds none left.
    options.first_identity = exhausted_file_identity - 1;
    FileWorker worker = FileWorker::start(std::make_shared<ScriptedDialogs>(), options);
    const auto last = worker.submit(OpenFileRequest{"Project", {}}, 0);
    EXPECT_EQ(last, Submitted(exhausted_file_identity - 1));
    // The completion has to be collected before the next submit, or that one would be refused for
    // an active operation instead of for exhausted identities.
    EXPECT_EQ(failure_of(wait_for(worker)), "cancelled"); // the dialog was dismissed
    EXPECT_EQ(worker.submit(OpenFileRequest{"Project", {}}, 0),
              std::unexpected(std::string("File request identifiers are exhausted")));
}

TEST(FileWorker, ShutdownRefusesSubmitsCancelsTheActiveOperationAndNeverBlocks) {
    const TempDir dir;
    Gate entered;
    Gate release;
    auto dialogs = gated(dir.path("late.lutmora"), entered, release);
    FileWorker worker = FileWorker::start(dialogs);
    int repaints = 0;
    std::mutex repaint_mutex;
    // The callback may run on the worker's thread while the test reads the counter, hence the
    // mutex around both.
    worker.set_repaint([&] {
        std::lock_guard lock(repaint_mutex);
        ++repaints;
    });

    ASSERT_TRUE(worker.submit(SaveFileRequest{progression(1, 4, 120), {}, "Project"}, 5));
    // Shutdown must arrive while the dialog is open; otherwise the operation might be cancelled
    // before it had shown anything.
    entered.wait();
    worker.request_shutdown();
    EXPECT_EQ(worker.submit(OpenFileRequest{"Project", {}}, 6),
              std::unexpected(std::string("The file worker is shutting down")));
    // The dialog still holds the worker: finishing answers at once.
    EXPECT_FALSE(worker.finish_shutdown());
    release.open();

    const FileCompletion completion = wait_for(worker);
    EXPECT_EQ(completion.identity, 1U);
    // The dialog does answer with a path once released, but the cancellation wins, so the save is
    // not carried out and late.lutmora does not appear.
    EXPECT_EQ(failure_of(completion), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(dir.path("late.lutmora")));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Finishing only asks whether the worker has ended, so it is called repeatedly, as an
    // interface would do from frame to frame. The 60 seconds merely bound a failing run.
    while (!worker.finish_shutdown() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asking again after the worker has ended still answers true.
    EXPECT_TRUE(worker.finish_shutdown());
    std::lock_guard lock(repaint_mutex);
    EXPECT_EQ(repaints, 2); // after the completion and at the exit
}

// The worker published its completion and is then held (in its repaint):
// 2 s after the first shutdown call it is named and left, holding its own
// share of the gate, and the shutdown answers true.
TEST(FileWorker, AWorkerThatDoesNotEndIsLeftAtTheShutdownDeadline) {
    // Shared with the callback, so the gate still exists for a worker that outlives this test.
    auto held = std::make_shared<Gate>();
    FileWorker worker = FileWorker::start(std::make_shared<ScriptedDialogs>());
    worker.set_repaint([held] { held->wait(); });
    ASSERT_TRUE(worker.submit(OpenFileRequest{"Project", {}}, 3));
    // The completion arrives although the repaint is blocked, which shows that it is published
    // before the repaint is called.
    EXPECT_EQ(failure_of(wait_for(worker)), "cancelled"); // the dialog was dismissed
    ::testing::internal::CaptureStderr();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ended = false;
    // Answers false until the deadline passes and then true, although the thread is still held in
    // its repaint.
    while (!(ended = worker.finish_shutdown()) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The whole error output is compared, so the notice must appear exactly once, however often
    // finishing was called.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              base_core::late_thread_text(file_worker_thread_name, file_worker_stop_deadline) +
                  "\n");
    EXPECT_TRUE(ended);
    // Lets the thread that was left behind leave its wait, instead of keeping it blocked for the
    // rest of the test program.
    held->open();
}

TEST(FileWorker, AWorkerThatDiesLeavesAFailedCompletionForTheActiveOperation) {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    // The exception leaves the dialog and ends the worker's thread, which is a different matter
    // from a dialog that reports a failure.
    dialogs->throws = true;
    FileWorker worker = FileWorker::start(dialogs);
    ASSERT_TRUE(worker.submit(OpenFileRequest{"Project", {}}, 9));
    const FileCompletion completion = wait_for(worker);
    // The completion still carries the identity and context of the request, so the caller can
    // match it to the operation it was waiting for.
    EXPECT_EQ(completion.identity, 1U);
    EXPECT_EQ(completion.context, 9U);
    EXPECT_EQ(failure_of(completion), "The file operation stopped before returning a result");
    // With its thread gone the worker refuses further requests, so a caller is not left waiting
    // for a completion that cannot come.
    EXPECT_EQ(worker.submit(OpenFileRequest{"Project", {}}, 10),
              std::unexpected(std::string("The file worker stopped before accepting the request")));
}

TEST(FileWorker, TheDialogsAnswerBecomesTheOperationsResult) {
    const TempDir dir;
    struct Case {
        std::string name;
        DialogOutcome answer;
        std::string outcome;
    };
    const Case cases[] = {
        {"dismissed", DialogDismissed{}, "cancelled"},
        {"failed", DialogFailed{"no portal here"}, "no portal here"},
        {"chosen", DialogChosen{dir.path("practice.svg")}, "done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New dialogs and a new worker for each case, so `asked` holds the questions of this case
        // alone.
        auto dialogs = std::make_shared<ScriptedDialogs>();
        dialogs->answer = c.answer;
        FileWorker worker = FileWorker::start(dialogs);
        lutmora_engine::ExportOptions options;
        options.format = lutmora_engine::ExportFormat::Svg;
        ASSERT_TRUE(worker.submit(
            ExportFileRequest{progression(2, 1, 240), options, {}, "Practice export"}, 0));
        EXPECT_EQ(failure_of(wait_for(worker)), c.outcome);
        // The question is the same whatever the answer: the proposed name takes its extension from
        // the export format.
        EXPECT_EQ(dialogs->asked,
                  std::vector<std::string>{"save Practice export *.svg practice.svg"});
    }
    // Only the chosen case writes a file; the dismissed and the failed one leave the folder as it
    // was.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"practice.svg"});
}

TEST(FileWorker, ACancelledExportIsCancelledAndAFailedOneFailed) {
    const TempDir dir;
    Gate rendering;
    Gate cancelled;
    FileWorkerOptions options;
    // Produces silence, and holds the first block until the test has cancelled. The gate stays
    // open once opened, so any later call would pass straight through.
    options.export_seams.render = [&](std::span<float> left, std::span<float> right) {
        std::ranges::fill(left, 0.0f);
        std::ranges::fill(right, 0.0f);
        rendering.open();
        cancelled.wait();
        return std::expected<void, std::string>{};
    };
    FileWorker worker = FileWorker::start(std::make_shared<ScriptedDialogs>(), options);
    lutmora_engine::ExportOptions wav;
    ASSERT_TRUE(worker.submit(
        ExportFileRequest{progression(2, 1, 240), wav, dir.path("take.wav"), "Practice export"},
        0));
    // Ensures that the export is already rendering, so the cancellation hits work in progress and
    // not a request still waiting.
    rendering.wait();
    // Cancelled before the gate opens: in the reverse order the render could run on before the
    // flag was raised.
    worker.cancel_active();
    cancelled.open();
    EXPECT_EQ(failure_of(wait_for(worker)), "cancelled");

    // The same worker takes a second export, and its result must be its own failure. A
    // cancellation that carried over would report "cancelled" here.
    ASSERT_TRUE(worker.submit(
        ExportFileRequest{progression(2, 1, 240), wav, dir.path("take.mp3"), "Practice export"},
        0));
    EXPECT_EQ(failure_of(wait_for(worker)), "Choose a .wav destination for this export");
    EXPECT_TRUE(dir.entries().empty());
}

TEST(FileWorker, AnOpenedProjectPassesItsChecksAndTheFileIsLeftAsItWas) {
    const TempDir dir;
    // A plain open of a pipe for reading waits until something writes to it, so the worker has to
    // detect the pipe without getting stuck on it.
    ASSERT_EQ(::mkfifo(dir.path("pipe.lutmora").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.path("folder.lutmora").c_str(), 0700), 0);
    // Three MiB of blanks exceed the 2 MiB limit and are no valid project either. The expected
    // message shows that the size is judged before the content.
    write_file(dir.path("large.lutmora"), std::string(3 * 1024 * 1024, ' '));
    write_file(dir.path("garbage.lutmora"), "not a project");
    write_file(dir.path("future.lutmora"), R"({"schema": 9})");
    struct Case {
        std::string name;
        std::string outcome;
    };
    // The garbage text starts with "n", as JSON's null does, and its second letter breaks that
    // word, hence column 2. The schema case is well-formed and fails on its number alone.
    const Case cases[] = {
        {"pipe.lutmora", "The project is not a regular file"},
        {"folder.lutmora", "The project is not a regular file"},
        {"large.lutmora", "Project exceeds the 2 MiB limit"},
        {"garbage.lutmora", "expected ident at line 1 column 2"},
        {"future.lutmora", "Unsupported project schema 9"},
    };
    FileWorker worker = FileWorker::start(std::make_shared<ScriptedDialogs>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.name);
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        // Only regular files are read for the later comparison; reading the pipe here would block
        // the test itself.
        const std::string bytes = S_ISREG(before.st_mode) ? read_file(path) : "";
        ASSERT_TRUE(worker.submit(OpenFileRequest{"Project", path}, 0));
        EXPECT_EQ(failure_of(wait_for(worker)), c.outcome);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        // The mode holds both the file type and the permissions, so this also covers the pipe and
        // the folder, whose content is not compared.
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(read_file(path), bytes);
        }
    }
}

} // namespace file_worker_cases
} // namespace
