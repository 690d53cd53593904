// A thread that did not end within its deadline at shutdown: the program
// says so on standard error and leaves it to end with the process, rather
// than waiting for it forever.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace base_core {

// "lutmora: the thread \"<name>\" did not end within <ms> ms; it is left to
// end with the program", the text `report_late_thread` writes.
[[nodiscard]] std::string late_thread_text(std::string_view name,
                                           std::chrono::milliseconds deadline);

// Writes `late_thread_text` and a line feed to standard error in one write.
// Never throws; a failed write is ignored.
void report_late_thread(std::string_view name, std::chrono::milliseconds deadline) noexcept;

} // namespace base_core
