// Another process holding an exclusive lock on a file, as a second instance
// of the program would, and a way to see that someone waits for the lock.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace update_kit_test {

// A file to replace, and its new bytes.
struct Replacement {
    std::string path;
    std::string bytes;
};

class LockHolder {
public:
    // Forks a child that opens `lock_path` (creating it), takes an exclusive
    // flock on it and holds it until `release`; returns once it holds it.
    // Throws std::runtime_error when the child cannot be started or locked.
    explicit LockHolder(const std::string& lock_path,
                        std::optional<Replacement> on_release = std::nullopt);
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder();

    // Lets the child write `on_release` (still under the lock) and exit,
    // which releases the lock; waits for it to end.
    void release();

private:
    pid_t child_ = -1;
    int command_ = -1;
};

// Whether a flock request on the file at `path` is waiting (/proc/locks).
[[nodiscard]] bool lock_has_waiter(const std::string& path);

// Polls `lock_has_waiter` for up to ten seconds.
[[nodiscard]] bool wait_for_lock_waiter(const std::string& path);

} // namespace update_kit_test
