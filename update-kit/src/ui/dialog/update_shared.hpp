// The updater's one locked record, shared by the interface thread, the
// workers and the download, and the two ways work off the interface thread
// publishes into it. Each started worker carries a generation: only the
// newest worker's progress and outcome are stored, so workers never
// overwrite each other's newer state, and while an install runs no other
// worker starts, so its `Done` is never lost.
#pragma once

#include "settings/prefs_file.hpp"
#include "ui/dialog/update_state.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

class UpdateShared {
public:
    explicit UpdateShared(
        UpdateRecord initial, RepaintRequest repaint,
        MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });
    UpdateShared(const UpdateShared&) = delete;
    UpdateShared& operator=(const UpdateShared&) = delete;

    // A copy of the record.
    [[nodiscard]] UpdateRecord snapshot() const;

    // Runs `access` on the record under the lock and returns its result. It
    // only reads or replaces fields: no file or network access, drawing or
    // thread start happens under the lock.
    template <typename Access>
    decltype(auto) with_record(Access&& access) {
        const std::lock_guard lock(mutex_);
        return std::forward<Access>(access)(record_);
    }

    // For a worker about to start: takes the next generation, makes it the
    // current one and sets `starting` as the state. None while an install
    // runs: nothing else starts until it has published its outcome.
    [[nodiscard]] std::optional<WorkerTicket> begin_worker(WorkerKind kind, UpdateState starting);

    [[nodiscard]] std::chrono::steady_clock::time_point now() const { return clock_(); }
    void request_repaint() const;

private:
    friend void apply_worker_result(UpdateShared& shared, const WorkerTicket& ticket,
                                    WorkerOutcome outcome, bool automatic);
    friend void publish_progress(ProgressReport& report, std::uint64_t received);

    [[nodiscard]] bool is_current(const WorkerTicket& ticket) const noexcept {
        return ticket.generation == current_generation_;
    }
    // Under the lock: the worker of `ticket` has ended, so when it was the
    // install, others may start again.
    void end_worker(const WorkerTicket& ticket) noexcept {
        if (ticket.kind == WorkerKind::Install && is_current(ticket)) {
            install_running_ = false;
        }
    }

    mutable std::mutex mutex_;
    UpdateRecord record_;
    std::uint64_t current_generation_ = 0;
    bool install_running_ = false;
    RepaintRequest repaint_;
    MonotonicClock clock_;
};

// What the download worker hands the download so that it can publish its
// progress: the total is the record's size, never a length the server
// announced; `last_report` is first set when the worker starts.
struct ProgressReport {
    std::shared_ptr<UpdateShared> shared;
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
