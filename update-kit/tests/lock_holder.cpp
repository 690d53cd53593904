// The lock-holding child process and the reading of /proc/locks.
#include "lock_holder.hpp"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace update_kit_test {
namespace {

// In the child only async-signal-safe calls are made; it ends with _exit.
[[noreturn]] void hold(const std::string& lock_path, const std::optional<Replacement>& replacement,
                       int ready, int command) {
    const int descriptor = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Exiting without a byte closes the child's end of the ready pipe, which the parent's read
    // sees as end of file.
    if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0) {
        ::_exit(1);
    }
    const char held = 'h';
    // The byte goes out only after flock has succeeded, so receiving it proves to the parent that
    // the lock is held.
    if (::write(ready, &held, 1) != 1) {
        ::_exit(1);
    }
    char released = 0;
    // A negative result, such as an interrupted call, is retried, so a signal does not give the
    // lock up early.
    while (::read(command, &released, 1) < 0) {
    }
    if (replacement) {
        // The file is truncated and written in place while descriptor is still open. The lock goes
        // only with the process, so whoever waits for it finds the complete new bytes.
        const int file =
            ::open(replacement->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0 || ::write(file, replacement->bytes.data(), replacement->bytes.size()) !=
                            static_cast<ssize_t>(replacement->bytes.size())) {
            ::_exit(1);
        }
        ::close(file);
    }
    ::_exit(0);
}

} // namespace

LockHolder::LockHolder(const std::string& lock_path, std::optional<Replacement> on_release) {
    int ready[2];
    int command[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(command, O_CLOEXEC) != 0) {
        throw std::runtime_error("lock holder: no pipe");
    }
    // Both pipes exist before the fork, so each process has its ends. The path and replacement
    // strings were built before it as well, which spares the child any allocation.
    child_ = ::fork();
    if (child_ < 0) {
        throw std::runtime_error("lock holder: no child");
    }
    if (child_ == 0) {
        hold(lock_path, on_release, ready[1], command[0]);
    }
    ::close(ready[1]);
    ::close(command[0]);
    command_ = command[1];
    char held = 0;
    // Blocks until the child reports or dies. The parent's own copy of the write end had to be
    // closed first, or a child's death would never show as end of file.
    const bool locked = ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    if (!locked) {
        release();
        throw std::runtime_error("lock holder: the child did not take the lock");
    }
}

LockHolder::~LockHolder() {
    release();
}

// Setting both members to -1 makes a second call do nothing, so the destructor may follow an
// explicit release. Because of waitpid, the replacement is written and the lock free on return.
void LockHolder::release() {
    if (command_ >= 0) {
        const char go = 'g';
        (void)!::write(command_, &go, 1);
        ::close(command_);
        command_ = -1;
    }
    if (child_ > 0) {
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
    }
}

bool lock_has_waiter(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    // A waiting request is listed as "N: -> FLOCK ... <major>:<minor>:<inode> ...".
    const std::string inode = ":" + std::to_string(status.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
            line.find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool wait_for_lock_waiter(const std::string& path) {
    // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (lock_has_waiter(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace update_kit_test
