// The system's error text.
#include <base_core/file/system_error.hpp>

#include <cstring>
#include <fmt/format.h>

namespace base_core {

std::string system_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be `buffer`.
    const char* description = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", description, error_number);
}

} // namespace base_core
