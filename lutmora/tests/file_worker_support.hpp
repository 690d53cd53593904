// What the file worker's tests share: a gate a test opens once, dialogs
// that answer as told, and the wait for a completion as the interface polls
// for it.
#pragma once

#include "state/file_worker.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// Dialogs that answer as told, after an optional gate, and remember what
// they were asked.
struct ScriptedDialogs final : lutmora::state::FileDialogs {
    lutmora::state::DialogOutcome answer = lutmora::state::DialogDismissed{};
    Gate* entered = nullptr; // opened when a dialog is shown
    Gate* release = nullptr; // waited for before answering
    bool throws = false;
    bool until_cancelled = false; // stays open until the operation is cancelled
    std::atomic<bool> saw_cancel{false};
    std::mutex mutex;
    std::vector<std::string> asked;

    lutmora::state::DialogOutcome respond(std::string what,
                                          const lutmora_engine::CancelTest& cancelled) {
        {
            std::lock_guard lock(mutex);
            asked.push_back(std::move(what));
        }
        if (entered != nullptr) {
            entered->open();
        }
        if (release != nullptr) {
            release->wait();
        }
        if (until_cancelled) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!cancelled() && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            saw_cancel = cancelled();
            return lutmora::state::DialogDismissed{};
        }
        if (throws) {
            throw std::runtime_error("the dialog broke");
        }
        return answer;
    }
    lutmora::state::DialogOutcome save_file(const lutmora::state::DialogFilter& filter,
                                            const std::string& proposed,
                                            const lutmora_engine::CancelTest& cancelled) override {
        return respond("save " + filter.name + " *." + filter.extension + " " + proposed,
                       cancelled);
    }
    lutmora::state::DialogOutcome open_file(const lutmora::state::DialogFilter& filter,
                                            const lutmora_engine::CancelTest& cancelled) override {
        return respond("open " + filter.name + " *." + filter.extension, cancelled);
    }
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
