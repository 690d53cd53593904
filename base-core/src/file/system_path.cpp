// Refusing paths the system calls would read only in part.
#include <base_core/file/system_path.hpp>

namespace base_core::system_path {

std::expected<std::string, std::string> checked(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(embedded_nul));
    }
    return std::string(path);
}

} // namespace base_core::system_path
