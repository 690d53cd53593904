// Naming the calling thread for diagnostics.
#include <base_core/thread_name.hpp>

#include <base_core/utf8.hpp>

#include <pthread.h>

#include <array>

namespace base_core {

// Names the calling thread, first cutting the name to os_thread_name_limit bytes without splitting
// a UTF-8 sequence.
std::string_view os_thread_name(std::string_view name) noexcept {
    return utf8_prefix(name, os_thread_name_limit);
}

void set_current_thread_name(std::string_view name) noexcept {
    const std::string_view prefix = os_thread_name(name);
    // The extra byte stays zero and terminates the longest name.
    std::array<char, os_thread_name_limit + 1> buffer{};
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // A null byte inside the name would end it early.
        buffer[i] = prefix[i] == '\0' ? ' ' : prefix[i];
    }
    (void)pthread_setname_np(pthread_self(), buffer.data());
}

} // namespace base_core
