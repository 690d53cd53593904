// Waiting in tests for what other threads do: a condition polled under a
// generous deadline, and the threads of this process by their kernel name.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace update_kit_test {

// Polls `condition` every 5 ms for up to twenty seconds.
template <typename Condition>
bool eventually(Condition condition) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Whether a thread of this process carries the kernel name `name`.
inline bool has_thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            return true;
        }
    }
    return false;
}

} // namespace update_kit_test
