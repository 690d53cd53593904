// Publishing worker outcomes and download progress into the shared record.
#include "ui/dialog/update_shared.hpp"

#include "settings/locked_update.hpp"

#include <base_core/invariant.hpp>

#include <limits>

namespace update_kit {

UpdateShared::UpdateShared(UpdateRecord initial, RepaintRequest repaint, MonotonicClock clock)
    : record_(std::move(initial)), repaint_(std::move(repaint)), clock_(std::move(clock)) {
    LUTMORA_INVARIANT(repaint_ && clock_, "the shared update state has a repaint and a clock");
}

UpdateShared::~UpdateShared() {
    shutdown();
}

UpdateRecord UpdateShared::snapshot() const {
    const std::lock_guard lock(mutex_);
    return record_;
}

std::optional<WorkerTicket> UpdateShared::begin_worker(WorkerKind kind, UpdateState starting) {
    const std::lock_guard lock(mutex_);
    if (install_running_ || shutting_down_) {
        return std::nullopt;
    }
    LUTMORA_INVARIANT(current_generation_ < std::numeric_limits<std::uint64_t>::max(),
                      "worker generations never wrap");
    ++current_generation_;
    install_running_ = kind == WorkerKind::Install;
    record_.state = std::move(starting);
    return WorkerTicket{current_generation_, kind};
}

void UpdateShared::request_repaint() const {
    repaint_();
}

void UpdateShared::run_worker(WorkerBody body) {
    const std::lock_guard lock(workers_mutex_);
    join_finished_locked();
    WorkerThread& worker = workers_.emplace_back();
    try {
        worker.thread = std::thread([&finished = worker.finished, body = std::move(body),
                                     stop = stop_.get_token()]() noexcept {
            try {
                body(stop);
            } catch (...) {
                // Bodies publish their own failures; nothing may end the
                // process from here.
            }
            finished.store(true, std::memory_order_release);
        });
    } catch (...) {
        workers_.pop_back();
        throw;
    }
}

void UpdateShared::join_finished_workers() {
    const std::lock_guard lock(workers_mutex_);
    join_finished_locked();
}

void UpdateShared::join_finished_locked() {
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        if (worker->finished.load(std::memory_order_acquire)) {
            worker->thread.join();
            worker = workers_.erase(worker);
        } else {
            ++worker;
        }
    }
}

std::size_t UpdateShared::worker_handles() const {
    const std::lock_guard lock(workers_mutex_);
    return workers_.size();
}

void UpdateShared::shutdown() {
    {
        const std::lock_guard lock(mutex_);
        shutting_down_ = true;
    }
    stop_.request_stop();
    const std::lock_guard lock(workers_mutex_);
    for (WorkerThread& worker : workers_) {
        LUTMORA_INVARIANT(worker.thread.get_id() != std::this_thread::get_id(),
                          "a worker never shuts down the update state it publishes into");
        worker.thread.join();
    }
    workers_.clear();
}

void apply_worker_result(UpdateShared& shared, const WorkerTicket& ticket, WorkerOutcome outcome,
                         bool automatic) {
    const bool up_to_date = outcome && std::holds_alternative<state::UpToDate>(*outcome);
    std::optional<std::string> pending;
    std::string product;
    {
        const std::lock_guard lock(shared.mutex_);
        // Only the current worker publishes; while an install runs no other
        // worker starts, so an install is always current.
        if (!shared.is_current(ticket)) {
            return;
        }
        if (up_to_date && shared.record_.prefs.pending) {
            pending = shared.record_.prefs.pending;
            product = shared.record_.product;
        }
    }
    // The settings file is changed without the record's lock held.
    std::optional<Prefs> cleared;
    if (pending) {
        if (auto written = clear_pending_if(product, *pending)) {
            cleared = std::move(*written);
        }
    }
    {
        const std::lock_guard lock(shared.mutex_);
        // A newer worker may have started while the file was written.
        if (!shared.is_current(ticket)) {
            return;
        }
        shared.end_worker(ticket);
        UpdateRecord& record = shared.record_;
        if (cleared) {
            record.prefs = std::move(*cleared);
        }
        if (automatic && record.prefs.automatic && outcome &&
            std::holds_alternative<state::Available>(*outcome)) {
            record.dialog_open = true;
        }
        if (outcome) {
            record.state = std::move(*outcome);
        } else {
            record.state = state::Failed{std::move(outcome.error())};
        }
    }
    shared.request_repaint();
}

void publish_progress(ProgressReport& report, std::uint64_t received) {
    UpdateShared& shared = report.shared;
    const auto now = shared.now();
    if (received != report.total && now - report.last_report < progress_interval) {
        return;
    }
    {
        const std::lock_guard lock(shared.mutex_);
        if (!shared.is_current(report.ticket)) {
            return;
        }
        shared.record_.state = state::Downloading{received, report.total};
    }
    shared.request_repaint();
    report.last_report = now;
}

} // namespace update_kit
