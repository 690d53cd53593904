// The updater's one locked record, shared by the interface thread, the
// workers and the download, and the two ways work off the interface thread
// publishes into it. Each started worker carries a generation: only the
// newest worker's progress and outcome are stored, so workers never
// overwrite each other's newer state, and while an install runs no other
// worker starts, so its `Done` is never lost. The record also keeps every
// worker's thread: a finished worker is joined at the next start or
// `join_finished_workers`, and `shutdown` stops running transfers and joins
// them all within 1.5 s. A worker holds a share of the state (its
// `worker_handle`), so one still running at the deadline (a settings
// update waiting for another instance's lock, an installation, a transfer
// the network holds) is reported on standard error and left to end alone.
#pragma once

#include "settings/prefs_file.hpp"
#include "ui/dialog/update_state.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace update_kit {

struct UpdateRecord {
    std::optional<AppImageInfo> appimage; // none when not running from an AppImage
    Prefs prefs;                          // the in-memory copy of the settings file
    UpdateState state = state::Idle{};
    std::string product;         // given at set-up
    std::string running_version; // given at set-up
    bool dialog_open = false;
    Platform platform = Platform::LinuxX64; // the target of every check
};

// Asks the interface to draw a new frame. Called from any thread, never
// with the record's lock held.
using RepaintRequest = std::function<void()>;
// A monotonic clock; tests drive their own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

enum class WorkerKind : std::uint8_t { Check, Download, Install };

// What a started worker publishes under.
struct WorkerTicket {
    std::uint64_t generation = 0;
    WorkerKind kind = WorkerKind::Check;
};

// Progress is published at most this often, and always once complete.
inline constexpr std::chrono::milliseconds progress_interval{120};

struct ProgressReport;

// The body of a worker thread. It must catch everything it throws; `stop`
// is requested at shutdown.
using WorkerBody = std::function<void(std::stop_token stop)>;

// How long `shutdown` waits for the workers to end before leaving the
// late ones to end alone: a stopped check or download ends within about a
// second.
inline constexpr std::chrono::milliseconds worker_shutdown_deadline{1500};

class UpdateShared {
public:
    explicit UpdateShared(
        UpdateRecord initial, RepaintRequest repaint,
        MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });
    UpdateShared(UpdateShared&&) noexcept = default;
    UpdateShared& operator=(UpdateShared&&) = delete;
    UpdateShared(const UpdateShared&) = delete;
    UpdateShared& operator=(const UpdateShared&) = delete;
    // The owner's `shutdown`; a worker's handle only lets go of its share.
    ~UpdateShared();

    // Another handle on the same state, for a worker to keep: it never
    // shuts the state down, and the state lasts while any handle does.
    [[nodiscard]] UpdateShared worker_handle() const;

    // A copy of the record.
    [[nodiscard]] UpdateRecord snapshot() const;

    // Runs `access` on the record under the lock and returns its result. It
    // only reads or replaces fields: no file or network access, drawing or
    // thread start happens under the lock.
    template <typename Access>
    decltype(auto) with_record(Access&& access) {
        const std::lock_guard lock(core_->mutex);
        return std::forward<Access>(access)(core_->record);
    }

    // For a worker about to start: takes the next generation, makes it the
    // current one and sets `starting` as the state. None while an install
    // runs (nothing else starts until it has published its outcome) and
    // after `shutdown`.
    [[nodiscard]] std::optional<WorkerTicket> begin_worker(WorkerKind kind, UpdateState starting);

    // Runs `body` on a new, unnamed thread of `kind` whose handle this state
    // keeps, after joining the workers that have finished. Throws
    // std::system_error when no thread can be started.
    void run_worker(WorkerKind kind, WorkerBody body);

    // Joins the workers whose bodies have returned, which takes no longer
    // than their threads need to end: never a wait for a worker's work.
    void join_finished_workers();

    // Handles kept: running workers, and finished ones not yet joined.
    [[nodiscard]] std::size_t worker_handles() const;

    // Drops every later progress report and outcome, stops running
    // transfers (a check or download aborts within about a second; a
    // settings update or an installation runs to its end) and joins every
    // worker that ends within 1.5 s; the others are reported on standard
    // error and left to end alone. Afterwards no worker starts. Called by
    // the owner; repeating it does nothing more.
    void shutdown();

    [[nodiscard]] std::chrono::steady_clock::time_point now() const { return core_->clock(); }
    void request_repaint() const;

private:
    friend void apply_worker_result(UpdateShared& shared, const WorkerTicket& ticket,
                                    WorkerOutcome outcome, bool automatic);
    friend void publish_progress(ProgressReport& report, std::uint64_t received);

    [[nodiscard]] bool is_current(const WorkerTicket& ticket) const noexcept {
        return !core_->shutting_down && ticket.generation == core_->current_generation;
    }
    // Under the lock: the worker of `ticket` has ended, so when it was the
    // install, others may start again.
    void end_worker(const WorkerTicket& ticket) noexcept {
        if (ticket.kind == WorkerKind::Install && is_current(ticket)) {
            core_->install_running = false;
        }
    }

    // A worker's thread, its kind and whether its body has returned (a flag
    // the thread shares, so that a thread left running never touches a
    // freed one).
    struct WorkerThread {
        std::thread thread;
        WorkerKind kind = WorkerKind::Check;
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    };

    // Everything the handles share.
    struct Core {
        mutable std::mutex mutex;
        UpdateRecord record;
        std::uint64_t current_generation = 0;
        bool install_running = false;
        bool shutting_down = false;
        RepaintRequest repaint;
        MonotonicClock clock;

        // Taken by the owner's calls only, never by a worker: held while a
        // thread starts or is joined.
        mutable std::mutex workers_mutex;
        std::list<WorkerThread> workers;
        std::stop_source stop;
    };

    UpdateShared(std::shared_ptr<Core> core, bool owner) noexcept
        : core_(std::move(core)), owner_(owner) {}

    // Under `workers_mutex`.
    void join_finished_locked();

    std::shared_ptr<Core> core_;
    bool owner_ = true;
};

// What the download worker hands the download so that it can publish its
// progress: the total is the record's size, never a length the server
// announced; `last_report` is first set when the worker starts.
struct ProgressReport {
    UpdateShared& shared;
    WorkerTicket ticket;
    std::uint64_t total = 0;
    std::chrono::steady_clock::time_point last_report;
};

// Stores a worker's outcome, on the worker's thread; `automatic` is true
// only for an automatic check. A ticket that is no longer current is
// dropped whole. An up-to-date outcome first clears the pending version in
// the settings file (its failure is dropped); an automatic check that finds
// a release while automatic checks are on opens the dialog; a failure
// message becomes `Failed`. Then asks for a repaint.
void apply_worker_result(UpdateShared& shared, const WorkerTicket& ticket, WorkerOutcome outcome,
                         bool automatic);

// Publishes `Downloading` (received, total) when the download is complete
// or `progress_interval` has passed since the last report, then asks for a
// repaint. A stale ticket publishes nothing.
void publish_progress(ProgressReport& report, std::uint64_t received);

} // namespace update_kit
