// One named background thread of a service: started once, asked whether it
// has ended without waiting, and joined.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace lutmora_engine::worker {

class WorkerThread {
public:
    // Starts a thread that names itself `name` (the OS keeps its first 15
    // bytes, `base_core::set_current_thread_name`), runs `body` and then,
    // however `body` ended (an exception thrown by it is swallowed: the
    // service has ended either way), sets the exit flag and calls `on_exit`
    // if it is not empty. Fails with the system's error text when no thread
    // can be started; nothing runs then.
    [[nodiscard]] static std::expected<WorkerThread, std::string>
    start(std::string name, std::function<void()> body, std::function<void()> on_exit);

    WorkerThread(WorkerThread&&) noexcept = default;
    WorkerThread& operator=(WorkerThread&&) = delete;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Joins the thread if it was not joined yet, waiting for it to end.
    ~WorkerThread();

    // The full name the thread was started with.
    [[nodiscard]] const std::string& name() const noexcept { return name_; }

    // Whether the thread's body has ended (set just before `on_exit` runs).
    [[nodiscard]] bool has_exited() const noexcept;

    // Joins the thread when its body has ended and answers true; answers
    // false at once while it still runs. True once joined.
    [[nodiscard]] bool try_join();

    // Waits for the thread to end and joins it; nothing when already joined.
    void join();

    // Waits at most `limit` for the body to end, then joins (true). At the
    // limit the thread is reported on standard error and left to end alone
    // (false): its body must hold only its own shares of what it uses.
    [[nodiscard]] bool join_within(std::chrono::milliseconds limit);

    // Reports the thread as late after `deadline` and leaves it to end alone;
    // nothing when already joined.
    void leave(std::chrono::milliseconds deadline);

private:
    WorkerThread(std::string name, std::shared_ptr<std::atomic<bool>> exited, std::thread thread)
        : name_(std::move(name)), exited_(std::move(exited)), thread_(std::move(thread)) {}

    std::string name_;
    std::shared_ptr<std::atomic<bool>> exited_;
    std::thread thread_;
};

// The end of a service that never blocks its caller: joins `thread` once its
// body has ended and empties it. True when there is no thread (any more);
// false at once while the body still runs. The caller has asked the thread
// to stop before.
[[nodiscard]] bool join_if_ended(std::optional<WorkerThread>& thread);

// How long one service's shutdown may take, counted from its first call:
// the thread is joined once it has ended, and a thread still running at the
// deadline is reported on standard error, left to end with the program and
// emptied. Its body must hold only its own shares of what it uses.
class ShutdownDeadline {
public:
    explicit constexpr ShutdownDeadline(std::chrono::milliseconds limit) noexcept : limit_(limit) {}

    // Starts the clock; later calls keep the first start.
    void start();

    // `join_if_ended`, starting the clock if it has not started; true also
    // once the thread has been left. Never blocks.
    [[nodiscard]] bool join_if_ended(std::optional<WorkerThread>& thread);

    // Blocks until the thread has been joined or left, starting the clock if
    // it has not started.
    void join(std::optional<WorkerThread>& thread);

    [[nodiscard]] std::chrono::milliseconds limit() const noexcept { return limit_; }

private:
    std::chrono::milliseconds limit_;
    std::optional<std::chrono::steady_clock::time_point> give_up_at_;
};

} // namespace lutmora_engine::worker
