// The file worker: one background thread, "lutmora-file-worker", that opens
// and saves projects and writes exports one at a time, and the client the
// interface thread submits to, polls each frame, cancels and stops. The
// worker never touches the application's state: a request carries all it
// needs and a completion all it made, tagged with the request's identity.
#pragma once

#include "state/bounded_channel.hpp"
#include "state/export_job.hpp"
#include "state/file_dialogs.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/worker/repaint_holder.hpp>
#include <lutmora_engine/infra/worker/worker_thread.hpp>
#include <lutmora_engine/service/export/export_options.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lutmora::state {

inline constexpr std::string_view file_worker_thread_name = "lutmora-file-worker";
// How long a shutdown waits for the worker once no operation is active,
// counted from the first call: idle, or ending a cancelled operation at its
// next cancel point, it sees the wake at once. A worker the disk or a
// dialog holds longer is reported and left to end with the program.
inline constexpr std::chrono::milliseconds file_worker_stop_deadline{2000};
inline constexpr std::string_view project_extension = "lutmora";
inline constexpr std::string_view untitled_project_name = "Untitled.lutmora";
// The identity never handed out: identities refuse to wrap.
inline constexpr std::uint64_t exhausted_file_identity = std::numeric_limits<std::uint64_t>::max();

struct ExportFileRequest {
    lutmora_engine::Document document;
    lutmora_engine::ExportOptions options;
    std::optional<std::string> destination; // absent: the save dialog asks
    std::string filter_name;
};
struct SaveFileRequest {
    lutmora_engine::Document document;
    std::optional<std::string> destination; // absent: the save dialog asks
    std::string filter_name;
};
struct OpenFileRequest {
    std::string filter_name;
    std::optional<std::string> path; // absent: the open dialog asks
};
// Only wakes a waiting worker.
struct WakeFileRequest {};
using FileRequest =
    std::variant<ExportFileRequest, SaveFileRequest, OpenFileRequest, WakeFileRequest>;

struct FileSaved {
    lutmora_engine::Document document;
    std::string path;
};
struct FileOpened {
    lutmora_engine::Document document;
    std::string path;
};
struct FileExported {
    lutmora_engine::ExportSummary summary;
};
// Cancelled, or the user dismissed the file dialog.
struct FileCancelled {};
struct FileFailed {
    std::string message; // at most 4096 bytes
};
using FileResult = std::variant<FileSaved, FileOpened, FileExported, FileCancelled, FileFailed>;

struct FileCompletion {
    FileResult result;
    std::uint64_t identity = 0;
    std::uint64_t context = 0; // the submitter's value, unchanged
};

struct FileWorkerOptions {
    std::uint64_t first_identity = 1;
    views::ExportJobSeams export_seams;
};

namespace detail {
struct FileMessage {
    FileRequest request;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t identity = 0;
    std::uint64_t context = 0;
};
struct FileWorkerShared {
    BoundedChannel<FileMessage> requests;
    BoundedChannel<FileCompletion> results;
    std::shared_ptr<std::atomic<bool>> shutdown = std::make_shared<std::atomic<bool>>(false);
    lutmora_engine::worker::RepaintHolder repaint;
};
} // namespace detail

class FileWorker {
public:
    // Starts the worker thread over `dialogs`. When no thread can be
    // started the client is unavailable with the system's text.
    [[nodiscard]] static FileWorker start(std::shared_ptr<FileDialogs> dialogs,
                                          FileWorkerOptions options = {});

    FileWorker(FileWorker&&) noexcept = default;
    FileWorker& operator=(FileWorker&&) = delete;
    // `close`.
    ~FileWorker();

    // The system's text when the thread could not be started.
    [[nodiscard]] const std::optional<std::string>& unavailable() const noexcept {
        return unavailable_;
    }

    // Hands `request` to the worker and gives its identity. Refused, in
    // order: "The file worker is shutting down"; "A file operation is
    // already active"; "File request identifiers are exhausted"; the
    // channel full ("A file operation is already active") or closed ("The
    // file worker stopped before accepting the request"). An unavailable
    // client refuses with its start failure.
    [[nodiscard]] std::expected<std::uint64_t, std::string> submit(FileRequest request,
                                                                   std::uint64_t context);

    // A completion if one is there, whatever its identity; a Failed "The
    // file operation stopped before returning a result" for the active
    // operation when the worker has gone; else nothing. Never waits.
    [[nodiscard]] std::optional<FileCompletion> poll();

    // Raises the active operation's cancel flag; nothing while idle.
    void cancel_active();
    // Refuses every later submit, cancels the active operation, wakes the
    // worker. Never waits.
    void request_shutdown();
    // `request_shutdown`, then true once the active operation's completion
    // has been polled and the worker has ended (joining it), or once a
    // worker with no active operation has not ended 2 s after the first
    // shutdown call (reported and left to end with the program); false at
    // once before. Never waits.
    [[nodiscard]] bool finish_shutdown();
    // `request_shutdown`, then waits for the worker and joins it, at most
    // until 2 s after the first shutdown call.
    void close();

    // Installs (or replaces) what the worker calls after each completion and
    // when it ends; it runs outside the slot's lock.
    void set_repaint(lutmora_engine::worker::RepaintCallback callback);
    void notify_repaint() const;

    [[nodiscard]] bool is_active() const noexcept { return active_.has_value(); }

private:
    struct Active {
        std::shared_ptr<std::atomic<bool>> cancel;
        std::uint64_t identity = 0;
        std::uint64_t context = 0;
    };

    FileWorker() = default;

    std::shared_ptr<detail::FileWorkerShared> shared_;
    std::optional<lutmora_engine::worker::WorkerThread> thread_;
    lutmora_engine::worker::ShutdownDeadline stop_deadline_{file_worker_stop_deadline};
    std::optional<Active> active_;
    std::uint64_t next_identity_ = 1;
    std::optional<std::string> unavailable_;
};

} // namespace lutmora::state
