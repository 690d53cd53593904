// Refusing paths the system calls would read only in part.
#include <lutmora_engine/infra/file/system_path.hpp>

namespace lutmora_engine::system_path {

std::expected<std::string, std::string> checked(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(embedded_nul));
    }
    return std::string(path);
}

} // namespace lutmora_engine::system_path
