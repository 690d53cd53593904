// A thread that did not end within its deadline at shutdown: the program
// says so on standard error and leaves it to end with the process, rather
// than waiting for it forever.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace base_core {

// "lutmora: the thread \"<name>\" did not end within <ms> ms; it is left to
// end with the program", the text `report_late_thread` writes.
[[nodiscard]] std::string late_thread_text(std::string_view name,
                                           std::chrono::milliseconds deadline);

// Writes `late_thread_text` and a line feed to standard error in one write
// and counts the thread as left running. Never throws; a failed write is
// ignored.
void report_late_thread(std::string_view name, std::chrono::milliseconds deadline) noexcept;

// How many threads this process has reported late: a program that left any
// ends without destroying its static objects, which they may still use.
[[nodiscard]] std::size_t late_thread_count() noexcept;

// A program's last step: when it left a thread running, flushes the standard
// streams and ends the process with `status` at once, so that no static
// object is destroyed under that thread; otherwise returns, and the program
// returns `status` from main as usual.
void end_now_if_threads_left(int status) noexcept;

} // namespace base_core
