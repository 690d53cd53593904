// Starting, naming and joining a service's background thread.
#include <lutmora_engine/infra/worker/worker_thread.hpp>

#include "infra/worker/swallowing_call.hpp"

#include <lutmora_engine/infra/file/system_error.hpp>

#include <base_core/late_thread.hpp>
#include <base_core/thread_name.hpp>

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace lutmora_engine::worker {
namespace {

// How often a bounded join looks whether the body has ended.
constexpr std::chrono::milliseconds exit_poll_interval{1};

} // namespace

std::expected<WorkerThread, std::string>
WorkerThread::start(std::string name, std::function<void()> body, std::function<void()> on_exit) {
    // The flag is shared between the thread and the handle, so the body can still set it after
    // leave() has detached the thread and the handle is gone.
    auto exited = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread(
            [name, exited, body = std::move(body), on_exit = std::move(on_exit)]() noexcept {
                base_core::set_current_thread_name(name);
                call_swallowing(body); // the thread ends either way
                // Set after the body and before on_exit, so a callback that asks has_exited()
                // already gets true. A join that follows still waits for on_exit to return.
                exited->store(true);
                call_swallowing(on_exit);
            });
        return WorkerThread(std::move(name), std::move(exited), std::move(thread));
    } catch (const std::system_error& error) {
        return std::unexpected(system_error_text(error.code().value()));
    } catch (const std::bad_alloc&) {
        return std::unexpected(system_error_text(ENOMEM));
    }
}

WorkerThread::~WorkerThread() {
    join();
}

// The pointer is null in a moved-from handle, which then reports false.
bool WorkerThread::has_exited() const noexcept {
    return exited_ && exited_->load();
}

// Returns at once while the body runs; true means that no thread is left to join.
bool WorkerThread::try_join() {
    if (!thread_.joinable()) {
        return true;
    }
    if (!has_exited()) {
        return false;
    }
    thread_.join();
    return true;
}

void WorkerThread::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool WorkerThread::join_within(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The flag is read before the clock, so a body that has ended is joined even at a limit of 0,
    // while a running one is left on the first pass.
    while (!has_exited()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            leave(limit);
            return false;
        }
        std::this_thread::sleep_for(exit_poll_interval);
    }
    thread_.join();
    return true;
}

void WorkerThread::leave(std::chrono::milliseconds deadline) {
    if (!thread_.joinable()) {
        return;
    }
    base_core::report_late_thread(name_, deadline);
    // A detached thread is no longer joinable, so the destructor's join() then does nothing.
    thread_.detach();
}

bool join_if_ended(std::optional<WorkerThread>& thread) {
    if (!thread) {
        return true;
    }
    if (!thread->try_join()) {
        return false;
    }
    thread.reset();
    return true;
}

// Only the first call sets the moment, so several threads joined through one ShutdownDeadline
// share a single limit instead of getting one each.
void ShutdownDeadline::start() {
    if (!give_up_at_) {
        give_up_at_ = std::chrono::steady_clock::now() + limit_;
    }
}

bool ShutdownDeadline::join_if_ended(std::optional<WorkerThread>& thread) {
    start();
    // The qualification reaches the free function, which the member of the same name hides here.
    if (worker::join_if_ended(thread)) {
        return true;
    }
    if (std::chrono::steady_clock::now() < *give_up_at_) {
        return false;
    }
    // Past the deadline the thread is given up: true then means that the slot is empty, not that
    // the body has ended.
    thread->leave(limit_);
    thread.reset();
    return true;
}

void ShutdownDeadline::join(std::optional<WorkerThread>& thread) {
    while (!join_if_ended(thread)) {
        std::this_thread::sleep_for(exit_poll_interval);
    }
}

} // namespace lutmora_engine::worker
