// Publishing worker outcomes and download progress into the shared record.
#include "ui/dialog/update_shared.hpp"

#include "settings/locked_update.hpp"

#include <base_core/invariant.hpp>
#include <base_core/late_thread.hpp>

#include <limits>
#include <string_view>

namespace update_kit {

namespace {

// How often `shutdown` looks whether the workers have ended.
constexpr std::chrono::milliseconds shutdown_poll_interval{1};

// The name a late worker is reported by: its threads are unnamed.
std::string_view worker_name(WorkerKind kind) noexcept {
    // There is no default label, so compilers can warn when a kind is added; the return after the
    // switch covers values outside the enum.
    switch (kind) {
    case WorkerKind::Check:
        return "update check";
    case WorkerKind::Download:
        return "update download";
    case WorkerKind::Install:
        return "update installation";
    }
    return "update worker";
}

} // namespace

UpdateShared::UpdateShared(UpdateRecord initial, RepaintRequest repaint, MonotonicClock clock)
    : core_(std::make_shared<Core>()) {
    core_->record = std::move(initial);
    core_->repaint = std::move(repaint);
    core_->clock = std::move(clock);
    // Checked once here because both are called later without a test, and calling an empty
    // std::function throws.
    LUTMORA_INVARIANT(core_->repaint && core_->clock,
                      "the shared update state has a repaint and a clock");
}

UpdateShared::~UpdateShared() {
    // A moved-from handle still has owner_ set but no core_, so both are tested.
    if (owner_ && core_) {
        shutdown();
    }
}

UpdateShared UpdateShared::worker_handle() const {
    return UpdateShared(core_, false);
}

UpdateRecord UpdateShared::snapshot() const {
    const std::lock_guard lock(core_->mutex);
    return core_->record;
}

// Generation, install flag and state change under one lock, so no other thread sees a new state
// with an old generation.
std::optional<WorkerTicket> UpdateShared::begin_worker(WorkerKind kind, UpdateState starting) {
    Core& core = *core_;
    const std::lock_guard lock(core.mutex);
    if (core.install_running || core.shutting_down) {
        return std::nullopt;
    }
    LUTMORA_INVARIANT(core.current_generation < std::numeric_limits<std::uint64_t>::max(),
                      "worker generations never wrap");
    // Makes every earlier ticket stale: if a check holds 4 and a download now gets 5, the check's
    // outcome fails is_current and is dropped.
    ++core.current_generation;
    core.install_running = kind == WorkerKind::Install;
    core.record.state = std::move(starting);
    return WorkerTicket{core.current_generation, kind};
}

void UpdateShared::request_repaint() const {
    core_->repaint();
}

void UpdateShared::run_worker(WorkerKind kind, WorkerBody body) {
    Core& core = *core_;
    const std::lock_guard lock(core.workers_mutex);
    join_finished_locked();
    // The slot exists before the thread does. Were the list to grow afterwards and throw, a
    // running std::thread would be destroyed unjoined, which ends the process.
    WorkerThread& worker = core.workers.emplace_back();
    worker.kind = kind;
    try {
        worker.thread = std::thread([finished = worker.finished, body = std::move(body),
                                     stop = core.stop.get_token()]() noexcept {
            try {
                body(stop);
            } catch (...) {
                // Bodies publish their own failures; nothing may end the
                // process from here.
            }
            // Stored after the body has returned, so whoever reads true with acquire can join
            // without waiting for work.
            finished->store(true, std::memory_order_release);
        });
    } catch (...) {
        // A slot left without a thread would keep shutdown waiting for a flag that nobody sets.
        core.workers.pop_back();
        throw;
    }
}

void UpdateShared::join_finished_workers() {
    const std::lock_guard lock(core_->workers_mutex);
    join_finished_locked();
}

void UpdateShared::join_finished_locked() {
    std::list<WorkerThread>& workers = core_->workers;
    for (auto worker = workers.begin(); worker != workers.end();) {
        if (worker->finished->load(std::memory_order_acquire)) {
            worker->thread.join();
            // erase returns the next element, so the loop advances only in the other branch.
            worker = workers.erase(worker);
        } else {
            ++worker;
        }
    }
}

std::size_t UpdateShared::worker_handles() const {
    const std::lock_guard lock(core_->workers_mutex);
    return core_->workers.size();
}

void UpdateShared::shutdown() {
    Core& core = *core_;
    {
        const std::lock_guard lock(core.mutex);
        // Set before the stop is requested, so whatever a stopping worker still publishes is
        // already refused by is_current.
        core.shutting_down = true;
    }
    core.stop.request_stop();
    // One deadline for all workers together: if the first takes 1,000 ms of the 1,500, the rest
    // share the remaining 500.
    const auto give_up_at = std::chrono::steady_clock::now() + worker_shutdown_deadline;
    const std::lock_guard lock(core.workers_mutex);
    for (WorkerThread& worker : core.workers) {
        LUTMORA_INVARIANT(worker.thread.get_id() != std::this_thread::get_id(),
                          "a worker never shuts down the update state it publishes into");
        while (!worker.finished->load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < give_up_at) {
            std::this_thread::sleep_for(shutdown_poll_interval);
        }
        // Read again because the loop may also have ended at the deadline.
        if (worker.finished->load(std::memory_order_acquire)) {
            worker.thread.join();
        } else {
            // It holds its own handle on the state and ends alone.
            base_core::report_late_thread(worker_name(worker.kind), worker_shutdown_deadline);
            // Destroying a joinable std::thread ends the process, so it is detached before the
            // list is cleared.
            worker.thread.detach();
        }
    }
    // With the list empty, a repeated call finds nothing to join or report.
    core.workers.clear();
}

// Works in two locked sections with the settings write between them, and tests the ticket in both.
void apply_worker_result(UpdateShared& shared, const WorkerTicket& ticket, WorkerOutcome outcome,
                         bool automatic) {
    const bool up_to_date = outcome && std::holds_alternative<state::UpToDate>(*outcome);
    std::optional<std::string> pending;
    std::string product;
    {
        const std::lock_guard lock(shared.core_->mutex);
        // Only the current worker publishes; while an install runs no other
        // worker starts, so an install is always current.
        if (!shared.is_current(ticket)) {
            return;
        }
        if (up_to_date && shared.core_->record.prefs.pending) {
            pending = shared.core_->record.prefs.pending;
            product = shared.core_->record.product;
        }
    }
    // The settings file is changed without the record's lock held.
    std::optional<Prefs> cleared;
    if (pending) {
        // On failure `cleared` stays empty and the record keeps its settings, pending version
        // included.
        if (auto written = clear_pending_if(product, *pending)) {
            cleared = std::move(*written);
        }
    }
    {
        const std::lock_guard lock(shared.core_->mutex);
        // A newer worker may have started while the file was written.
        if (!shared.is_current(ticket)) {
            return;
        }
        // Must happen while the ticket is current: without it, begin_worker would go on refusing
        // every start after an install.
        shared.end_worker(ticket);
        UpdateRecord& record = shared.core_->record;
        if (cleared) {
            record.prefs = std::move(*cleared);
        }
        // The setting is read now, not when the check began, so switching automatic checks off
        // meanwhile keeps the dialog closed.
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
    // Outside the block above, because the repaint must not be requested with the lock held.
    shared.request_repaint();
}

void publish_progress(ProgressReport& report, std::uint64_t received) {
    UpdateShared& shared = report.shared;
    const auto now = shared.now();
    // With the 120 ms interval and a last report at 1,000 ms, a call at 1,080 is skipped and one
    // at 1,120 goes through. The final byte count passes regardless, so the display reaches the
    // total.
    if (received != report.total && now - report.last_report < progress_interval) {
        return;
    }
    {
        const std::lock_guard lock(shared.core_->mutex);
        if (!shared.is_current(report.ticket)) {
            return;
        }
        shared.core_->record.state = state::Downloading{received, report.total};
    }
    shared.request_repaint();
    // Moved forward only after a report was stored; skipped and stale calls leave it alone.
    report.last_report = now;
}

} // namespace update_kit
