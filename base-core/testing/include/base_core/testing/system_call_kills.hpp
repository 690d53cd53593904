// A write killed at each of its system calls in turn: a forked child runs
// the write under the test's trace, and the test kills it as it enters its
// first system call, then a new child as it enters its second, and so on,
// until one child finishes the write. Every moment between two system
// calls is a moment a crash or a power cut can stop a writer at, and each
// is reached by the child's own progress, not by a timer.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

struct SystemCallKills {
    // Children killed, one at each system call of the write.
    std::size_t kills = 0;
    // The system calls of the write that ran to its end, by number, in order.
    std::vector<std::uint64_t> calls;
    // Why the kills stopped before a write ran to its end; empty when one did.
    std::string failure;
};

namespace system_call_kills_detail {

// Where the traced child stopped next: at a call's entry (`call` its
// number), at a signal of its own (`signal`, to be delivered when it goes
// on), elsewhere (a call's exit), or not at all: it ended (`status`) or
// was lost.
struct Stop {
    enum class Kind { CallEntry, Signal, Other, Ended, Lost };
    Kind kind = Kind::Lost;
    std::uint64_t call = 0;
    int signal = 0;
    int status = 0;
};

inline Stop resume_to_next_stop(pid_t child, int signal_to_deliver) {
    Stop stop;
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, signal_to_deliver) != 0) {
        return stop;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return stop;
        }
    }
    stop.status = status;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
        stop.kind = Stop::Kind::Ended;
        return stop;
    }
    if (!WIFSTOPPED(status)) {
        return stop;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        stop.kind = Stop::Kind::Signal;
        stop.signal = WSTOPSIG(status);
        return stop;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) {
        return stop;
    }
    stop.kind = info.op == PTRACE_SYSCALL_INFO_ENTRY ? Stop::Kind::CallEntry : Stop::Kind::Other;
    stop.call = info.entry.nr;
    return stop;
}

inline void end_child(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
    }
}

} // namespace system_call_kills_detail

// Runs `write` in a forked child once per system call it makes, killing
// the child on entry to its first, second, third … system call, and calls
// `after_kill` with the killed child's count of completed calls after each
// kill. Stops when a child runs `write` to its end and exits with status 0
// (its calls are then in `calls`), or with a failure when a write takes
// more than `most_calls` calls, ends otherwise, or a child cannot be run
// or traced.
inline SystemCallKills kill_at_every_system_call(const std::function<void()>& write,
                                                 const std::function<void(std::size_t)>& after_kill,
                                                 std::size_t most_calls) {
    namespace detail = system_call_kills_detail;
    using Kind = detail::Stop::Kind;
    SystemCallKills result;
    for (std::size_t kill_at = 1;; ++kill_at) {
        if (kill_at > most_calls + 1) {
            result.failure =
                "the write took more than " + std::to_string(most_calls) + " system calls";
            return result;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            result.failure = "fork failed";
            return result;
        }
        if (child == 0) {
            // Stopped until the parent traces every call from here on; the
            // write never returns into the parent's test, and the child
            // ends without the exit handlers the parent's process owns.
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
                ::_exit(3);
            }
            ::raise(SIGSTOP);
            write();
            ::_exit(0);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
            ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                     PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
            detail::end_child(child);
            result.failure = "the child could not be traced";
            return result;
        }
        std::vector<std::uint64_t> calls;
        int pending_signal = 0;
        while (calls.size() < kill_at) {
            const detail::Stop stop = detail::resume_to_next_stop(child, pending_signal);
            pending_signal = 0;
            switch (stop.kind) {
            case Kind::CallEntry:
                calls.push_back(stop.call);
                break;
            case Kind::Signal:
                pending_signal = stop.signal;
                break;
            case Kind::Other:
                break;
            case Kind::Ended:
                if (!WIFEXITED(stop.status) || WEXITSTATUS(stop.status) != 0) {
                    result.failure = "the write ended otherwise than with status 0 after " +
                                     std::to_string(calls.size()) + " system calls";
                    return result;
                }
                result.calls = std::move(calls);
                return result;
            case Kind::Lost:
                detail::end_child(child);
                result.failure = "the child was lost while traced";
                return result;
            }
        }
        detail::end_child(child);
        ++result.kills;
        after_kill(kill_at - 1);
    }
}

} // namespace test_support
