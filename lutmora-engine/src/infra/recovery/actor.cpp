// The recovery worker's start-up, main loop and end.
#include "infra/recovery/actor.hpp"

#include "infra/recovery/warnings.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lutmora_engine::recovery {
namespace {

// Sessions held for review at once; a further load is refused.
constexpr std::size_t max_held_sessions = 32;

// What the worker owns and nobody else sees.
struct Worker {
    // A reference, not a share of ownership. The shared_ptr passed to run_recovery_actor must
    // outlive this worker.
    RecoveryShared& shared;
    const std::string& root;
    RecoverySession own;
    // Holds a value just while a listing is under way. The main loop passes that fact to the inbox
    // when asking for the next event.
    std::optional<RecoveryListing> listing;
    // Owning a session here keeps its claim, and erasing the entry gives the claim up.
    std::vector<RecoverySession> held; // at most 32
};

void repaint(const RecoveryShared& shared) {
    worker::call_repaint(shared.repaint);
}

void warn(RecoveryShared& shared, ServiceFailureKind kind, std::string subject = {},
          std::string cause = {}) {
    RecoveryService::push_warning(
        shared, ServiceFailure{kind, std::move(subject), std::move(cause)}.message());
}

// Keeps the highest revision seen, so a late, lower one cannot move the mark back: with 9
// recorded, 7 leaves it at 9. An empty mark counts as 0.
void raise_to(std::optional<std::uint64_t>& mark, std::uint64_t revision) {
    mark = std::max(mark.value_or(0), revision);
}

// Decides under the inbox lock, sleeping while there is nothing to do; the
// clock is read once per decision.
RecoveryEvent next_event(RecoveryShared& shared, const RecoveryOptions& options,
                         bool listing_open) {
    std::unique_lock lock(shared.inbox_mutex);
    while (true) {
        RecoveryEvent event =
            shared.inbox.take_next(std::chrono::steady_clock::now(), options, listing_open);
        if (std::holds_alternative<WaitForChange>(event)) {
            // The wait gives up the lock while sleeping, so others can change the inbox. The loop
            // then asks again instead of trusting the wake-up, which makes a spurious one
            // harmless.
            shared.wake.wait(lock);
            continue;
        }
        if (const auto* until = std::get_if<WaitUntil>(&event)) {
            // Wakes at the deadline or at an earlier notice. Either way the decision is made
            // afresh with a new clock reading.
            shared.wake.wait_until(lock, until->deadline);
            continue;
        }
        return event;
    }
}

// Replaces a listing that is still under way, so the search starts over. If opening fails the
// listing is left empty and a warning has been pushed.
void reopen_listing(Worker& worker) {
    worker.listing = open_listing(worker.shared, worker.root, worker.own.name());
}

std::vector<RecoverySession>::iterator held_session(Worker& worker, const std::string& name) {
    return std::find_if(worker.held.begin(), worker.held.end(),
                        [&](const RecoverySession& session) { return session.name() == name; });
}

// Writes to the worker's own session with no lock held, and takes the status lock only to record
// the result. Readers of the status do not wait for the disk.
void write_snapshot(Worker& worker, const PendingSnapshot& snapshot) {
    const auto saved = RecoveryStore::save_snapshot(worker.own, snapshot.document, snapshot.source,
                                                    snapshot.revision);
    if (!saved) {
        // Not retried: the next submitted revision starts a new snapshot.
        warn(worker.shared, ServiceFailureKind::SaveFailed, std::to_string(snapshot.revision),
             saved.error().message());
        return;
    }
    const std::lock_guard lock(worker.shared.status_mutex);
    raise_to(worker.shared.status.written_through, snapshot.revision);
}

// Follows the same pattern as write_snapshot: the state marker is written first, and
// settled_through rises only if that succeeded. A failure leaves the mark alone and pushes a
// warning that names the revision.
void settle(Worker& worker, const Settle& request) {
    const auto settled = RecoveryStore::write_state(worker.own, MarkerFile::State,
                                                    request.through_revision, request.disposition);
    if (!settled) {
        warn(worker.shared, ServiceFailureKind::SettleFailed,
             std::to_string(request.through_revision), settled.error().message());
        return;
    }
    const std::lock_guard lock(worker.shared.status_mutex);
    raise_to(worker.shared.status.settled_through, request.through_revision);
}

// Loads a snapshot for review. Answers false for a load that was withdrawn
// before it started, which publishes nothing.
bool load(Worker& worker, const Load& request) {
    RecoveryShared& shared = worker.shared;
    {
        // The inbox lock is held for this check only and released before the session is read from
        // disk. The request can therefore be withdrawn during the load, which is why the question
        // is put again afterwards.
        const std::lock_guard lock(shared.inbox_mutex);
        if (!shared.inbox.awaits(request.session_name, request.request_id)) {
            return false;
        }
    }
    // An empty error serves as a starting value. Every branch below replaces it.
    std::expected<ClaimedSnapshot, std::string> loaded = std::unexpected(std::string());
    // Looked up before the count, so a session already held is reported as such even when the
    // limit is reached. Neither refusal touches the store.
    if (held_session(worker, request.session_name) != worker.held.end()) {
        loaded =
            std::unexpected(ServiceFailure{ServiceFailureKind::AlreadyLoaded, {}, {}}.message());
    } else if (worker.held.size() >= max_held_sessions) {
        loaded = std::unexpected(ServiceFailure{ServiceFailureKind::TooManyHeld, {}, {}}.message());
    } else if (auto claimed = RecoveryStore::load_session(worker.root, request.session_name)) {
        loaded = std::move(*claimed);
    } else {
        loaded = std::unexpected(claimed.error().message());
    }

    bool answered = false;
    {
        // Checking and replying happen under one hold of the inbox lock, so a withdrawal that
        // takes this lock cannot slip in between.
        const std::lock_guard lock(shared.inbox_mutex);
        if (shared.inbox.awaits(request.session_name, request.request_id)) {
            answered = true;
            if (loaded) {
                // The session stays with the worker and only the snapshot goes into the reply. A
                // later dismiss or release finds the session here by name.
                worker.held.push_back(std::move(loaded->session));
                const std::lock_guard reply_lock(shared.reply_mutex);
                shared.reply = RecoveryReply{request.request_id, std::move(loaded->snapshot)};
            } else {
                // No reply will come for a failed load, so the inbox must stop waiting for one.
                // After a success the request is left awaited.
                shared.inbox.clear_awaited();
            }
        }
    }
    // A withdrawn answer is dropped here, outside the locks: its claim is
    // released and its sentence never shown.
    if (!answered) {
        return true;
    }
    if (loaded) {
        reopen_listing(worker);
    } else {
        RecoveryService::push_warning(shared, loaded.error());
    }
    return true;
}

// A held session is dismissed through the claim the worker already has, any other by its name
// under the root. If dismissing a held session fails, it stays held and can be tried again. The
// listing is started over in each case.
void dismiss(Worker& worker, const Dismiss& request) {
    if (const auto held = held_session(worker, request.session_name); held != worker.held.end()) {
        if (auto dismissed = RecoveryStore::dismiss_owned(*held); dismissed) {
            worker.held.erase(held);
        } else {
            RecoveryService::push_warning(worker.shared, dismissed.error().message());
        }
    } else if (auto dismissed = RecoveryStore::dismiss_session(worker.root, request.session_name);
               !dismissed) {
        RecoveryService::push_warning(worker.shared, dismissed.error().message());
    }
    reopen_listing(worker);
}

// Gives up the claim without dismissing the session in the store. A name that is not held changes
// nothing except that the listing starts again.
void release(Worker& worker, const Release& request) {
    if (const auto held = held_session(worker, request.session_name); held != worker.held.end()) {
        worker.held.erase(held);
    }
    reopen_listing(worker);
}

// Takes one batch per event, so the loop can attend to other work between batches. The listing
// must hold a value on entry, because it is dereferenced at once.
void listing_step(Worker& worker) {
    ListingBatch batch = RecoveryStore::list_candidates(*worker.listing);
    if (batch.ended) {
        worker.listing.reset();
    }
    const std::lock_guard lock(worker.shared.status_mutex);
    RecoveryStatus& status = worker.shared.status;
    // The batch's candidates replace the published ones and are not added to them.
    status.candidates = std::move(batch.candidates);
    for (const std::string& warning : batch.warnings) {
        detail::append_warning(status.warnings, warning, max_status_warnings,
                               detail::Repeats::Skipped);
    }
    // Set under the same lock as the candidates, so a reader sees the last batch and the end of
    // the listing together.
    if (batch.ended) {
        status.listing = false;
    }
}

// Carries out one event; answers whether the status is published after it.
bool handle(Worker& worker, RecoveryEvent& event) {
    if (auto* write = std::get_if<WriteSnapshot>(&event)) {
        write_snapshot(worker, write->snapshot);
        return true;
    }
    if (std::holds_alternative<ListingStep>(event)) {
        listing_step(worker);
        return true;
    }
    // The two wait events never leave next_event, and the main loop takes out the exit event. A
    // new kind of event needs its own branch above, or this std::get throws.
    RecoveryRequest& request = std::get<HandleRequest>(event).request;
    if (const auto* load_request = std::get_if<Load>(&request)) {
        return load(worker, *load_request);
    }
    if (const auto* settle_request = std::get_if<Settle>(&request)) {
        settle(worker, *settle_request);
    } else if (const auto* dismiss_request = std::get_if<Dismiss>(&request)) {
        dismiss(worker, *dismiss_request);
    } else if (const auto* release_request = std::get_if<Release>(&request)) {
        release(worker, *release_request);
    } else {
        reopen_listing(worker); // Refresh
    }
    return true;
}

} // namespace

void RecoveryService::push_warning(RecoveryShared& shared, std::string_view text) {
    // Takes the status lock itself, so callers must not already hold it. A text that is already
    // among the warnings is skipped.
    const std::lock_guard lock(shared.status_mutex);
    detail::append_warning(shared.status.warnings, text, max_status_warnings,
                           detail::Repeats::Skipped);
}

void RecoveryService::end_worker(RecoveryShared& shared, bool completed) {
    {
        // The inbox lock comes before the status lock, as in publish_status. Taking them in the
        // opposite order in one place could deadlock the two.
        const std::lock_guard inbox_lock(shared.inbox_mutex);
        shared.inbox.stop();
        const std::lock_guard status_lock(shared.status_mutex);
        shared.status.listing = false;
        shared.status.busy = false;
        shared.status.exited = true;
    }
    if (completed) {
        shared.worker_completed.store(true);
    }
    // Comes after both locks are released and the final state is set, so a repaint sees the worker
    // as exited.
    repaint(shared);
}

// Copies the inbox's state into the status under both locks, so the two agree. Busy covers queued
// work as well as current work: with working false and revision 7 pending, busy is still true.
void RecoveryService::publish_status(RecoveryShared& shared, bool working) {
    const std::lock_guard inbox_lock(shared.inbox_mutex);
    const std::lock_guard status_lock(shared.status_mutex);
    shared.status.pending_revision = shared.inbox.pending_revision();
    shared.status.busy =
        working || shared.inbox.has_requests() || shared.inbox.pending_revision().has_value();
}

std::optional<RecoveryListing> open_listing(RecoveryShared& shared, std::string_view root,
                                            std::string_view own_name) {
    auto listing = RecoveryStore::open_root(root, own_name);
    if (!listing) {
        RecoveryService::push_warning(shared, listing.error().message());
        return std::nullopt;
    }
    return std::move(*listing);
}

// Runs the worker from start to end on the calling thread. It creates its own session, publishes
// that session's name, opens the first listing and then handles one event at a time until told to
// exit. The session, listing and held claims belong to this one thread, so they need no lock,
// while the inbox, status and reply are shared and each has its own mutex.
void run_recovery_actor(const std::shared_ptr<RecoveryShared>& shared_state,
                        const std::string& root, const RecoveryOptions& options) {
    RecoveryShared& shared = *shared_state;
    // Without a session of its own the worker has nowhere to save, so it reports the error and
    // ends before the loop. This still counts as completed.
    auto own = RecoveryStore::create_session(root);
    if (!own) {
        RecoveryService::push_warning(shared, own.error().message());
        RecoveryService::end_worker(shared, true);
        return;
    }
    {
        // The name is published before the session is moved into the worker below, after which own
        // must not be read.
        const std::lock_guard lock(shared.status_mutex);
        shared.status.session_name = own->name();
    }
    Worker worker{shared, root, std::move(*own), std::nullopt, {}};
    reopen_listing(worker);
    // If the first listing could not be opened no batch will follow to clear the flag, so it is
    // cleared here.
    if (!worker.listing) {
        const std::lock_guard lock(shared.status_mutex);
        shared.status.listing = false;
    }
    RecoveryService::publish_status(shared, worker.listing.has_value());
    repaint(shared);

    while (true) {
        RecoveryEvent event = next_event(shared, options, worker.listing.has_value());
        if (std::holds_alternative<ExitWorker>(event)) {
            break;
        }
        // Marks the status busy before the work starts, since an event may spend a while on the
        // disk.
        RecoveryService::publish_status(shared, true);
        if (handle(worker, event)) {
            RecoveryService::publish_status(shared, worker.listing.has_value());
            repaint(shared);
        }
    }
    // No marker is written on the way out: `state.json` says what the last
    // snapshot or settle wrote. The sessions are released when `worker` goes.
    RecoveryService::end_worker(shared, true);
}

} // namespace lutmora_engine::recovery
