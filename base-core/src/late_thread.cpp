// The report of a thread left behind at shutdown.
#include <base_core/late_thread.hpp>

#include <fmt/format.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace base_core {
namespace {

// Counts the threads that outlived their shutdown deadline and writes a line about each to
// standard error. Late threads must be reported before end_now_if_threads_left is called, because
// that decides from the count alone. The counter guards no other data, so relaxed order is enough.
std::atomic<std::size_t> late_threads{0};

} // namespace

std::string late_thread_text(std::string_view name, std::chrono::milliseconds deadline) {
    return fmt::format("lutmora: the thread \"{}\" did not end within {} ms; it is left to end "
                       "with the program",
                       name, deadline.count());
}

void report_late_thread(std::string_view name, std::chrono::milliseconds deadline) noexcept {
    // Counted before the text is built, so a failed allocation loses only the message.
    late_threads.fetch_add(1, std::memory_order_relaxed);
    try {
        const std::string line = late_thread_text(name, deadline) + "\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    } catch (...) { // NOLINT(bugprone-empty-catch): a report that cannot be made is dropped
    }
}

std::size_t late_thread_count() noexcept {
    return late_threads.load(std::memory_order_relaxed);
}

void end_now_if_threads_left(int status) noexcept {
    if (late_thread_count() > 0) {
        // _Exit runs no atexit handlers or static destructors and need not flush streams, so
        // buffered output is written first.
        std::fflush(nullptr);
        std::_Exit(status);
    }
}

} // namespace base_core
