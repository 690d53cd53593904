// XDG base directories with the home-directory fallbacks, as every component
// finds them.
#include "file/user_directories.hpp"

#include <base_core/file/user_directories.hpp>

namespace update_kit {

std::optional<std::string> xdg_base_directory(const char* variable, std::string_view under_home) {
    return base_core::xdg_base_directory(base_core::process_environment(), variable, under_home);
}

bool is_single_path_component(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

} // namespace update_kit
