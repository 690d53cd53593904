// A writer killed at random moments: a forked child repeats a write until a
// SIGKILL ends it somewhere inside one, as a crash or a power cut would.
#pragma once

#include <lutmora_engine/infra/file/atomic_file.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test_support {

// The writes a child makes, by their count from 0; they alternate between
// two contents so that every kill lands on a replacement.
using RepeatedWrite = std::function<void(std::uint64_t write)>;

// Forks a child that runs `write` for 0, 1, 2, … until it is killed. The
// kill comes a random 0 to 4 ms after the child's first write ended, which
// the child reports on a pipe, so however slowly a loaded machine starts the
// child, each kill falls among its later writes. Returns false when the
// child could not be run or ended before the kill.
inline bool kill_while_writing(const RepeatedWrite& write, std::mt19937_64& random) {
    int report[2];
    if (::pipe(report) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        for (std::uint64_t count = 0;; ++count) {
            write(count);
            if (count == 0) {
                const char done = 1;
                (void)!::write(report[1], &done, 1);
                ::close(report[1]);
            }
        }
    }
    ::close(report[1]);
    char done = 0;
    const bool wrote_once = ::read(report[0], &done, 1) == 1;
    ::close(report[0]);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return wrote_once && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// How many entries of `directory` have the form of our temporary files.
inline std::size_t temporary_files_in(const std::string& directory) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        count +=
            lutmora_engine::atomic_file::is_temp_name(entry.path().filename().string()) ? 1 : 0;
    }
    return count;
}

} // namespace test_support
