// A background service's repaint callback as a test sees it: it counts the
// repaints, wakes a waiting test after each one, and can hold the service's
// thread inside one so that requests pile up behind it.
#pragma once

#include <lutmora_engine/infra/worker/repaint_holder.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace test_support {

// How long a test waits for the worker before it fails: only a worker that
// never answers reaches it, so it is generous for a loaded machine running
// sanitized builds side by side (an audio output has been seen to take over
// 20 s to open there).
inline constexpr auto worker_patience = std::chrono::seconds(60);

class Repaints {
public:
    lutmora_engine::worker::RepaintCallback callback() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++count_;
            changed_.notify_all();
            while (hold_) {
                inside_ = true;
                changed_.notify_all();
                changed_.wait(lock);
            }
            inside_ = false;
        };
    }

    // Holds the worker in its next repaint until `release`.
    void hold() {
        const std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void release() {
        const std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    [[nodiscard]] bool wait_until_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, worker_patience, [this] { return inside_; });
    }

    // Re-checks `done` after every repaint until it holds or patience ends.
    template <class Done>
    [[nodiscard]] bool wait_for(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + worker_patience;
        std::unique_lock lock(mutex_);
        while (true) {
            const std::size_t seen = count_;
            lock.unlock();
            const bool finished = done();
            lock.lock();
            if (finished) {
                return true;
            }
            if (!changed_.wait_until(lock, deadline, [&] { return count_ != seen; })) {
                lock.unlock();
                return done();
            }
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
    bool hold_ = false;
    bool inside_ = false;
};

} // namespace test_support
