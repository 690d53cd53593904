// Thread names: the program keeps a worker's full name; the kernel keeps at
// most 15 bytes of it.
#pragma once

#include <cstddef>
#include <string_view>

namespace base_core {

// The kernel's limit for a thread name, without the terminating NUL.
inline constexpr std::size_t os_thread_name_limit = 15;

// The prefix of `name` that is handed to the OS: at most 15 bytes, cut
// before a UTF-8 continuation byte so that no sequence is split.
[[nodiscard]] std::string_view os_thread_name(std::string_view name) noexcept;

// Names the calling thread. A failure is ignored: a thread without a name
// works exactly like one with a name.
void set_current_thread_name(std::string_view name) noexcept;

} // namespace base_core
