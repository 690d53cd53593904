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

UpdateRecord UpdateShared::snapshot() const {
    const std::lock_guard lock(mutex_);
    return record_;
}

std::optional<WorkerTicket> UpdateShared::begin_worker(WorkerKind kind, UpdateState starting) {
    const std::lock_guard lock(mutex_);
    if (install_running_) {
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
    UpdateShared& shared = *report.shared;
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
