// Starting the recovery service and the client's calls from the interface.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/recovery/service.hpp>

#include "infra/recovery/actor.hpp"

#include <chrono>
#include <mutex>
#include <utility>

namespace lutmora_engine::recovery {
namespace {

// Runs after the thread's body however it ended. A body that did not reach
// its end (it threw) leaves the inbox stopped and the status exited, so the
// interface stops submitting and sees the service gone.
void settle_abnormal_end(RecoveryShared& shared) {
    // A body that reached its end has already recorded that, and its result must not be
    // overwritten with `false`.
    if (!shared.worker_completed.load()) {
        RecoveryService::end_worker(shared, false);
    }
}

// An empty mark reaches nothing. A mark of 7 reaches revisions 5 and 7, but not 8.
bool reaches(const std::optional<std::uint64_t>& mark, std::uint64_t revision) {
    return mark && *mark >= revision;
}

} // namespace

std::expected<RecoveryClient, ServiceFailure>
state::start_recovery_service(std::string root, RecoveryOptions options,
                              worker::RepaintCallback repaint) {
    if (!options.valid()) {
        return refused(ServiceFailureKind::InvalidOptions);
    }
    auto shared = std::make_shared<RecoveryShared>(std::move(repaint));
    // Both callables hold their own reference to the shared state, so it stays alive for the
    // thread whatever happens to the client object. The second one runs after the body and covers
    // the case where the body threw.
    auto thread = worker::WorkerThread::start(
        std::string(recovery_thread_name),
        [shared, root = std::move(root), options] { run_recovery_actor(shared, root, options); },
        [shared] { settle_abnormal_end(*shared); });
    if (!thread) {
        return refused(ServiceFailureKind::CouldNotStart, thread.error());
    }
    return RecoveryClient(std::move(shared), std::move(*thread));
}

RecoveryClient::RecoveryClient(std::shared_ptr<RecoveryShared> shared, worker::WorkerThread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

// The worker this client already runs is stopped and joined before its state is replaced, so the
// assignment can block. The outcome of that shutdown is discarded; a caller who needs it must call
// `shutdown` first.
RecoveryClient& RecoveryClient::operator=(RecoveryClient&& other) noexcept {
    if (this != &other) {
        if (shared_) {
            (void)shutdown();
        }
        shared_ = std::move(other.shared_);
        thread_.reset();
        if (other.thread_) {
            thread_.emplace(std::move(*other.thread_));
            // Moving out of an optional leaves it engaged, so the source is emptied explicitly and
            // no longer appears to own a thread.
            other.thread_.reset();
        }
    }
    return *this;
}

RecoveryClient::~RecoveryClient() {
    // A client whose state was moved away has a null pointer here and nothing to stop. Otherwise
    // destruction waits for the worker, including the pending snapshot it writes on its way out.
    if (shared_) {
        (void)shutdown();
    }
}

std::expected<void, ServiceFailure>
RecoveryClient::submit_snapshot(std::uint64_t revision, const Document& document,
                                const std::optional<std::string>& source) {
    {
        // Where two locks are held together, the inbox lock is taken first and the reply or status
        // lock second; reversing this somewhere could deadlock. Keeping it while the status is set
        // stops the worker from taking the snapshot before the status shows it as pending.
        const std::lock_guard lock(shared_->inbox_mutex);
        const auto submitted =
            shared_->inbox.submit(revision, document, source, std::chrono::steady_clock::now());
        if (!submitted) {
            return std::unexpected(submitted.error());
        }
        // Counts as success: nothing was queued, so the status stays as it is and the worker is
        // not woken.
        if (*submitted == RecoveryInbox::Submitted::AlreadySettled) {
            return {};
        }
        const std::lock_guard status_lock(shared_->status_mutex);
        shared_->status.pending_revision = revision;
        shared_->status.busy = true;
    }
    // Notified after the locks are released, so the woken worker does not run straight into a
    // mutex still held here.
    shared_->wake.notify_one();
    return {};
}

std::expected<void, ServiceFailure> RecoveryClient::request(RecoveryRequest request) {
    // Declared outside the locked block so that a withdrawn reply, with its whole snapshot, is
    // destroyed after the locks are released.
    std::optional<RecoveryReply> dropped;
    {
        const std::lock_guard lock(shared_->inbox_mutex);
        const auto withdrawn = shared_->inbox.push(std::move(request));
        if (!withdrawn) {
            return std::unexpected(withdrawn.error());
        }
        // The outer layer is the refusal, the inner one the session that a `Dismiss` or `Release`
        // names, hence the double dereference below. A reply already posted for that session is
        // pulled back, or the interface could still take a snapshot whose session is being given
        // up.
        if (*withdrawn) {
            const std::lock_guard reply_lock(shared_->reply_mutex);
            if (shared_->reply && shared_->reply->snapshot.candidate.session_name == **withdrawn) {
                dropped = std::exchange(shared_->reply, std::nullopt);
            }
        }
        const std::lock_guard status_lock(shared_->status_mutex);
        shared_->status.busy = true;
    }
    shared_->wake.notify_one();
    return {};
}

std::expected<void, ServiceFailure> RecoveryClient::load_candidate(std::string session_name) {
    // The 0 is only a placeholder; the inbox assigns the real identity when it accepts the
    // request.
    return request(Load{std::move(session_name), 0});
}

std::expected<void, ServiceFailure> RecoveryClient::dismiss_candidate(std::string session_name) {
    return request(Dismiss{std::move(session_name)});
}

std::optional<LoadedSnapshot> RecoveryClient::take_reply() {
    std::optional<RecoveryReply> taken;
    bool awaited = false;
    {
        // Held over both the taking and the matching, so no `Dismiss` or new `Load` can change
        // what is awaited in between.
        const std::lock_guard lock(shared_->inbox_mutex);
        {
            const std::lock_guard reply_lock(shared_->reply_mutex);
            taken = std::exchange(shared_->reply, std::nullopt);
        }
        if (taken) {
            awaited = shared_->inbox.accept_reply(taken->snapshot.candidate.session_name,
                                                  taken->request_id);
        }
    }
    // A reply nobody awaits is dropped; the worker keeps holding its session
    // until a `Release` or `Dismiss`.
    if (!awaited) {
        return std::nullopt;
    }
    return std::move(taken->snapshot);
}

RecoveryStatus RecoveryClient::status() const {
    const std::lock_guard lock(shared_->status_mutex);
    return shared_->status;
}

void RecoveryClient::request_stop() {
    {
        const std::lock_guard lock(shared_->inbox_mutex);
        // Set under the mutex the worker decides under, so the stop cannot slip in unnoticed
        // between its decision and its wait.
        shared_->inbox.stop();
    }
    shared_->wake.notify_one();
}

// Stops and joins the worker first, because the revision marks are final only after that. A later
// call finds no thread and judges the marks alone.
std::optional<ServiceFailure> RecoveryClient::shutdown() {
    request_stop();
    if (thread_) {
        thread_->join();
        thread_.reset();
        if (!shared_->worker_completed.load()) {
            return ServiceFailure{ServiceFailureKind::WorkerStoppedUnexpectedly, {}, {}};
        }
    }
    const std::lock_guard lock(shared_->inbox_mutex);
    const std::optional<std::uint64_t> latest = shared_->inbox.latest_revision();
    const std::lock_guard status_lock(shared_->status_mutex);
    // Either mark is enough: with latest revision 9, written through 8 and settled through 9 is
    // confirmed, while 8 and 8 is not. If nothing was ever submitted there is nothing to confirm.
    if (latest && !reaches(shared_->status.written_through, *latest) &&
        !reaches(shared_->status.settled_through, *latest)) {
        return ServiceFailure{ServiceFailureKind::DurabilityUnconfirmed, {}, {}};
    }
    return std::nullopt;
}

} // namespace lutmora_engine::recovery
