// The check, download and install workers.
#include "ui/dialog/update_workers.hpp"

#include "release/download.hpp"
#include "settings/locked_update.hpp"

#include <base_core/file/system_error.hpp>

#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace update_kit {
namespace {

// The failure of an exception that carries no text of its own.
constexpr std::string_view unknown_failure = "The update worker failed unexpectedly.";

// Runs `work`, turning anything it throws into its failure text.
template <typename Work>
auto failure_of_exceptions(Work&& work) -> decltype(work()) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    } catch (...) {
        return std::unexpected(std::string(unknown_failure));
    }
}

WorkerOutcome run_check(UpdateShared& shared, const CheckWork& work, std::stop_token stop) {
    auto claim = claim_check(work.product, work.automatic);
    if (!claim) {
        return std::unexpected(std::move(claim.error()));
    }
    // The file's record stands whatever the check then meets, so memory
    // follows it now.
    shared.with_record([&claim](UpdateRecord& record) { record.prefs = claim->prefs; });
    if (!claim->due) {
        return state::Idle{};
    }
    auto release = check_latest_release(work.config, work.product, work.running_version,
                                        work.platform, std::move(stop));
    if (!release) {
        return std::unexpected(std::move(release.error()));
    }
    if (!*release) {
        return state::UpToDate{};
    }
    return state::Available{std::move(**release)};
}

WorkerOutcome run_download(ProgressReport& report, const DownloadWork& work, std::stop_token stop) {
    auto staged = download_installer(
        work.config, work.download, work.product,
        [&report](std::uint64_t received) { publish_progress(report, received); }, std::move(stop));
    if (!staged) {
        return std::unexpected(std::move(staged.error()));
    }
    return state::Ready{work.download, std::move(*staged), std::nullopt};
}

std::expected<Installed, std::string> record_pending_and_install(const InstallWork& work) {
    if (auto pending = set_pending(work.product, work.download.version); !pending) {
        return std::unexpected(std::move(pending.error()));
    }
    return install_update(work.appimage, work.staged_path, work.download, work.sync_folder);
}

UpdateState back_to_ready(const InstallWork& work, std::string failure) {
    return state::Ready{work.download, work.staged_path, std::move(failure)};
}

WorkerOutcome run_install(const InstallWork& work) {
    auto installed = failure_of_exceptions([&work] { return record_pending_and_install(work); });
    if (installed) {
        return state::Done{std::move(installed->warning)};
    }
    // Only this worker's own pending version is taken back: another
    // instance's newer one stands.
    (void)failure_of_exceptions(
        [&work] { return clear_pending_if(work.product, work.download.version); });
    return back_to_ready(work, std::move(installed.error()));
}

// Starts `body` on a worker thread of `shared`; when no thread can be
// started, `on_no_thread` publishes the failure instead.
template <typename OnNoThread>
void start_or_fail(UpdateShared& shared, const WorkerTicket& ticket, WorkerBody body,
                   OnNoThread&& on_no_thread) {
    try {
        shared.run_worker(ticket.kind, std::move(body));
    } catch (const std::system_error& error) {
        std::forward<OnNoThread>(on_no_thread)(base_core::system_error_text(error.code().value()));
    }
}

// The worker's own handle on the state: a worker left running at shutdown
// keeps the state it publishes into.
std::shared_ptr<UpdateShared> handle_for_worker(const UpdateShared& shared) {
    return std::make_shared<UpdateShared>(shared.worker_handle());
}

} // namespace

bool spawn_check_worker(UpdateShared& shared, CheckWork work) {
    const auto ticket = shared.begin_worker(WorkerKind::Check, state::Checking{});
    if (!ticket) {
        return false;
    }
    const bool automatic = work.automatic;
    start_or_fail(
        shared, *ticket,
        [own = handle_for_worker(shared), ticket = *ticket,
         work = std::move(work)](std::stop_token stop) {
            WorkerOutcome outcome =
                failure_of_exceptions([&] { return run_check(*own, work, std::move(stop)); });
            apply_worker_result(*own, ticket, std::move(outcome), work.automatic);
        },
        [&](std::string failure) {
            apply_worker_result(shared, *ticket, std::unexpected(std::move(failure)), automatic);
        });
    return true;
}

bool spawn_download_worker(UpdateShared& shared, DownloadWork work) {
    const std::uint64_t total = work.download.size;
    const auto ticket = shared.begin_worker(WorkerKind::Download, state::Downloading{0, total});
    if (!ticket) {
        return false;
    }
    start_or_fail(
        shared, *ticket,
        [own = handle_for_worker(shared), ticket = *ticket,
         work = std::move(work)](std::stop_token stop) {
            ProgressReport report{*own, ticket, work.download.size, own->now()};
            WorkerOutcome outcome =
                failure_of_exceptions([&] { return run_download(report, work, std::move(stop)); });
            apply_worker_result(*own, ticket, std::move(outcome), false);
        },
        [&](std::string failure) {
            apply_worker_result(shared, *ticket, std::unexpected(std::move(failure)), false);
        });
    return true;
}

bool spawn_install_worker(UpdateShared& shared, InstallWork work) {
    const auto ticket = shared.begin_worker(WorkerKind::Install, state::Installing{});
    if (!ticket) {
        return false;
    }
    // Kept for the failure of a thread that never started; the work itself
    // moves into the thread.
    const InstallWork kept = work;
    start_or_fail(
        shared, *ticket,
        [own = handle_for_worker(shared), ticket = *ticket, work = std::move(work)](
            std::stop_token) { apply_worker_result(*own, ticket, run_install(work), false); },
        [&](std::string failure) {
            apply_worker_result(shared, *ticket, back_to_ready(kept, std::move(failure)), false);
        });
    return true;
}

} // namespace update_kit
