// The report of a thread left behind at shutdown.
#include <base_core/late_thread.hpp>

#include <fmt/format.h>

#include <unistd.h>

namespace base_core {

std::string late_thread_text(std::string_view name, std::chrono::milliseconds deadline) {
    return fmt::format("lutmora: the thread \"{}\" did not end within {} ms; it is left to end "
                       "with the program",
                       name, deadline.count());
}

void report_late_thread(std::string_view name, std::chrono::milliseconds deadline) noexcept {
    try {
        const std::string line = late_thread_text(name, deadline) + "\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    } catch (...) { // NOLINT(bugprone-empty-catch): a report that cannot be made is dropped
    }
}

} // namespace base_core
