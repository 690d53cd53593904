// The file worker's client and its thread: submit, poll, cancel, shutdown,
// and the loop that opens, saves and exports one request at a time.
#include "state/file_worker.hpp"

#include <lutmora_engine/infra/bounded_message.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>

#include <base_core/message_table.hpp>

#include <array>
#include <utility>

namespace lutmora::state {
namespace {

using lutmora_engine::bounded_message;

// Refusals that the client side reports itself, either from submit or, for the last one, from poll
// when the worker has gone.
enum class WorkerRefusal : std::uint8_t {
    ShuttingDown,
    AlreadyActive,
    IdentitiesExhausted,
    StoppedBeforeAccepting,
    StoppedBeforeResult,
};

// Rows stand in the order of the enum, which the assertion below enforces; a new refusal needs its
// row in the same place and a larger array size.
constexpr std::array<base_core::MessageRow<WorkerRefusal>, 5> worker_sentences{{
    {WorkerRefusal::ShuttingDown, "The file worker is shutting down"},
    {WorkerRefusal::AlreadyActive, "A file operation is already active"},
    {WorkerRefusal::IdentitiesExhausted, "File request identifiers are exhausted"},
    {WorkerRefusal::StoppedBeforeAccepting, "The file worker stopped before accepting the request"},
    {WorkerRefusal::StoppedBeforeResult, "The file operation stopped before returning a result"},
}};
static_assert(base_core::rows_in_order(worker_sentences));

[[nodiscard]] std::string sentence(WorkerRefusal refusal) {
    return std::string(base_core::sentence_of(refusal, worker_sentences));
}

[[nodiscard]] FileResult failed(std::string_view text) {
    return FileFailed{bounded_message(text)};
}

// Where a request's file is: the one given, or the dialog's answer (a
// result when the dialog gave no file).
struct Destination {
    std::string path;
    // Becomes the export's permission to replace an existing file, so a path that came with the
    // request must leave it false.
    bool chosen_in_dialog = false;
};

// A chosen path becomes a destination and a failure keeps its message; a dismissed dialog falls
// through to Cancelled, which is not an error.
[[nodiscard]] std::variant<Destination, FileResult> from_dialog(DialogOutcome outcome) {
    if (auto* chosen = std::get_if<DialogChosen>(&outcome)) {
        return Destination{std::move(chosen->path), true};
    }
    if (auto* failure = std::get_if<DialogFailed>(&outcome)) {
        return failed(failure->message);
    }
    return FileCancelled{};
}

// Runs one request, with one overload for each kind that std::visit can meet. It refers to the
// dialogs and seams without owning them, and is built anew for each request with that request's
// flags.
class Operations {
public:
    Operations(FileDialogs& dialogs, const views::ExportJobSeams& seams, CancelFlags flags)
        : dialogs_(dialogs), seams_(seams), flags_(std::move(flags)) {}

    FileResult operator()(const SaveFileRequest& request) {
        auto where = destination(request.destination, [&] {
            return dialogs_.save_file({request.filter_name, std::string(project_extension)},
                                      std::string(untitled_project_name), flags_.test());
        });
        // A FileResult here means that there is no file to work on, so it is already the final
        // answer.
        if (auto* result = std::get_if<FileResult>(&where)) {
            return std::move(*result);
        }
        const std::string& path = std::get<Destination>(where).path;
        // The flags are last looked at in destination(); once the save has begun, a cancel no
        // longer changes its result.
        if (auto saved = lutmora_engine::project_file::save(path, request.document); !saved) {
            return failed(saved.error().message());
        }
        // Returns the very document that was written, so the receiver can tell it from one edited
        // in the meantime.
        return FileSaved{request.document, path};
    }

    FileResult operator()(const OpenFileRequest& request) {
        auto where = destination(request.path, [&] {
            return dialogs_.open_file({request.filter_name, std::string(project_extension)},
                                      flags_.test());
        });
        if (auto* result = std::get_if<FileResult>(&where)) {
            return std::move(*result);
        }
        const std::string& path = std::get<Destination>(where).path;
        auto opened = lutmora_engine::project_file::open(path);
        if (!opened) {
            return failed(opened.error().message());
        }
        if (flags_.raised()) {
            return FileCancelled{}; // read, but no longer wanted
        }
        return FileOpened{std::move(*opened), path};
    }

    FileResult operator()(const ExportFileRequest& request) {
        // The extension serves as both filter and proposed name: "wav" proposes "practice.wav".
        const std::string extension(lutmora_engine::export_extension(request.options.format));
        auto where = destination(request.destination, [&] {
            return dialogs_.save_file({request.filter_name, extension}, "practice." + extension,
                                      flags_.test());
        });
        if (auto* result = std::get_if<FileResult>(&where)) {
            return std::move(*result);
        }
        const Destination& target = std::get<Destination>(where);
        auto summary = views::run_export_job(request.document, request.options, target.path,
                                             target.chosen_in_dialog, flags_, seams_);
        if (!summary) {
            // A cancelled export arrives as an error string like any other, so only its exact
            // sentence separates Cancelled from Failed.
            if (summary.error() == lutmora_engine::export_cancelled_sentence) {
                return FileCancelled{};
            }
            return failed(summary.error());
        }
        return FileExported{std::move(*summary)};
    }

    // The loop in run skips wake messages before visiting; this overload is there because
    // std::visit must accept every alternative of the request.
    FileResult operator()(const WakeFileRequest&) { return FileCancelled{}; }

private:
    // The given path, or the dialog's; then Cancelled if cancelled by now.
    template <typename Ask>
    std::variant<Destination, FileResult> destination(const std::optional<std::string>& given,
                                                      Ask&& ask) {
        // The dialog is asked only when the request has no path of its own.
        std::variant<Destination, FileResult> where =
            given ? std::variant<Destination, FileResult>(Destination{*given, false})
                  : from_dialog(ask());
        // A cancel during the dialog discards the chosen path before any file is touched. A result
        // already present, such as a dialog failure, is kept.
        if (std::holds_alternative<Destination>(where) && flags_.raised()) {
            return FileResult(FileCancelled{});
        }
        return where;
    }

    FileDialogs& dialogs_;
    const views::ExportJobSeams& seams_;
    CancelFlags flags_;
};

// Closes both channels however the loop ends, an exception included, so
// that the client sees the worker gone.
struct ChannelsClosed {
    detail::FileWorkerShared& shared;
    ~ChannelsClosed() {
        shared.requests.close();
        shared.results.close();
    }
};

// The worker thread's loop: take a message, run it, send its completion, ask for a repaint. It
// ends when no message is left or the client has closed the results.
void run(detail::FileWorkerShared& shared, FileDialogs& dialogs,
         const views::ExportJobSeams& seams) {
    // Declared before everything else in the function, so it is destroyed last, after any
    // operation has finished.
    const ChannelsClosed closed_on_exit{shared};
    for (;;) {
        std::optional<detail::FileMessage> message;
        // In normal running the thread sleeps in receive. Once shutdown is raised it must not wait
        // again, as nothing more may come, so it takes only what is already in the channel.
        if (!shared.shutdown->load(std::memory_order_acquire)) {
            message = shared.requests.receive();
        } else if (auto taken = shared.requests.try_receive();
                   auto* value = std::get_if<detail::FileMessage>(&taken)) {
            message = std::move(*value);
        }
        if (!message) {
            return; // closed, or nothing left while shutting down
        }
        // A wake carries no work and gets no completion; its purpose is to end the wait so that
        // the next round reads the shutdown flag.
        if (std::holds_alternative<WakeFileRequest>(message->request)) {
            continue;
        }
        const CancelFlags flags{message->cancel, shared.shutdown};
        // A request cancelled while it waited in the channel is answered at once, without opening
        // a dialog or a file.
        FileResult result = flags.raised()
                                ? FileResult(FileCancelled{})
                                : std::visit(Operations(dialogs, seams, flags), message->request);
        // Waits while an earlier completion is still unpolled; false means the results channel was
        // closed, so nobody is left to answer.
        if (!shared.results.send(
                FileCompletion{std::move(result), message->identity, message->context})) {
            return;
        }
        // Comes after the send, so that a poll prompted by the repaint finds the completion in
        // place.
        shared.repaint.request();
    }
}

} // namespace

FileWorker FileWorker::start(std::shared_ptr<FileDialogs> dialogs, FileWorkerOptions options) {
    FileWorker client;
    client.next_identity_ = options.first_identity;
    client.shared_ = std::make_shared<detail::FileWorkerShared>();
    // Both callbacks share ownership of the state, and the first also owns the dialogs and a copy
    // of the seams. The references handed to run therefore stay valid for as long as the thread
    // works.
    auto thread = lutmora_engine::worker::WorkerThread::start(
        std::string(file_worker_thread_name),
        [shared = client.shared_, dialogs = std::move(dialogs),
         seams = std::move(options.export_seams)] { run(*shared, *dialogs, seams); },
        [shared = client.shared_] { shared->repaint.request(); });
    // A thread that fails to start still yields a client: submit then returns this message, and
    // the other methods treat the worker as absent.
    if (!thread) {
        client.unavailable_ = bounded_message(thread.error());
        return client;
    }
    client.thread_.emplace(std::move(*thread));
    return client;
}

FileWorker::~FileWorker() {
    // Without shared state there is no channel to close and no thread to join.
    if (shared_ != nullptr) {
        close();
    }
}

// Returns the identity that the completion will carry, together with the caller's context. Only
// one request may be outstanding, and it counts as active until poll hands over its completion,
// even if the worker has finished it.
std::expected<std::uint64_t, std::string> FileWorker::submit(FileRequest request,
                                                             std::uint64_t context) {
    if (unavailable_) {
        return std::unexpected(*unavailable_);
    }
    if (shared_->shutdown->load(std::memory_order_acquire)) {
        return std::unexpected(sentence(WorkerRefusal::ShuttingDown));
    }
    if (active_) {
        return std::unexpected(sentence(WorkerRefusal::AlreadyActive));
    }
    // The exhausted value is a sentinel and is never handed out, which also keeps the counter from
    // wrapping round to identities already used.
    if (next_identity_ == exhausted_file_identity) {
        return std::unexpected(sentence(WorkerRefusal::IdentitiesExhausted));
    }
    // Each request gets a flag of its own, so cancelling one cannot affect the next.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t identity = next_identity_;
    switch (shared_->requests.try_send(
        detail::FileMessage{std::move(request), cancel, identity, context})) {
    case Offer::Accepted:
        break;
    case Offer::Full:
        return std::unexpected(sentence(WorkerRefusal::AlreadyActive));
    case Offer::Closed:
        return std::unexpected(sentence(WorkerRefusal::StoppedBeforeAccepting));
    }
    // The counter moves only after acceptance: if identity 7 is refused by the channel, the next
    // attempt uses 7 again.
    ++next_identity_;
    active_ = Active{std::move(cancel), identity, context};
    return identity;
}

std::optional<FileCompletion> FileWorker::poll() {
    if (unavailable_) {
        return std::nullopt;
    }
    auto taken = shared_->results.try_receive();
    if (auto* completion = std::get_if<FileCompletion>(&taken)) {
        active_.reset();
        return std::move(*completion);
    }
    // A closed channel still gives up a waiting completion first, so reaching this point means
    // that the worker ended without answering. The failure made here carries the request's
    // identity and context, so an accepted request is still answered, and clearing active_ keeps
    // it from being reported twice.
    if (std::holds_alternative<ChannelClosed>(taken) && active_) {
        FileCompletion lost{FileFailed{sentence(WorkerRefusal::StoppedBeforeResult)},
                            active_->identity, active_->context};
        active_.reset();
        return lost;
    }
    return std::nullopt;
}

// Only raises the flag; the request stays active until its completion is polled, and it may still
// succeed if the work was past its last check.
void FileWorker::cancel_active() {
    if (active_) {
        active_->cancel->store(true, std::memory_order_release);
    }
}

void FileWorker::request_shutdown() {
    if (unavailable_) {
        return;
    }
    // The flag must be set before the wake is sent, or the woken worker could find it clear and go
    // back to waiting. If the channel is full, the message waiting there wakes the worker just as
    // well.
    shared_->shutdown->store(true, std::memory_order_release);
    cancel_active();
    (void)shared_->requests.try_send(detail::FileMessage{WakeFileRequest{}, nullptr, 0, 0});
}

// Meant to be called repeatedly with poll in between, since an outstanding completion has to be
// collected before it can return true. Repeating the shutdown request does no harm.
bool FileWorker::finish_shutdown() {
    request_shutdown();
    if (unavailable_) {
        return true;
    }
    if (active_) {
        return false; // its completion comes first, failed when the worker has gone
    }
    return stop_deadline_.join_if_ended(thread_);
}

// The variant for a client that is going away: it gives up any unpolled completion and joins the
// thread, where finish_shutdown would return false and leave the caller to try again.
void FileWorker::close() {
    request_shutdown();
    if (unavailable_) {
        return;
    }
    // A completion nobody will poll must not hold the worker in its send.
    shared_->results.close();
    // Comes after closing the results, because a worker blocked in send could otherwise never end.
    stop_deadline_.join(thread_);
}

// Goes through the shared state, because the worker thread requests its repaints from the same
// object.
void FileWorker::set_repaint(lutmora_engine::worker::RepaintCallback callback) {
    if (!unavailable_) {
        shared_->repaint.replace(std::move(callback));
    }
}

void FileWorker::notify_repaint() const {
    if (!unavailable_) {
        shared_->repaint.request();
    }
}

} // namespace lutmora::state
