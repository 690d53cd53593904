// What the file worker's tests share: a gate a test opens once, and the
// wait for a completion as the interface polls for it.
#pragma once

#include "state/file_worker.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace file_worker_test {

class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Polls, as each frame does, until a completion arrives.
inline lutmora::state::FileCompletion wait_for(lutmora::state::FileWorker& worker) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (auto completion = worker.poll()) {
            return std::move(*completion);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    throw std::runtime_error("no completion arrived");
}

} // namespace file_worker_test
