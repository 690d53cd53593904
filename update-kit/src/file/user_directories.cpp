// XDG base directories with the home-directory fallbacks.
#include "file/user_directories.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace update_kit {
namespace {

// The home directory of the current user's entry in the user database.
std::optional<std::string> database_home() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096U);
    // getpwuid_r reports ERANGE while the buffer is too small for the entry;
    // entries are small, so the growth stops far below this bound.
    constexpr std::size_t largest_buffer = std::size_t{1} << 20;
    while (true) {
        passwd entry{};
        passwd* found = nullptr;
        const int error_number =
            ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error_number == ERANGE && buffer.size() < largest_buffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error_number != 0 || found == nullptr || found->pw_dir == nullptr ||
            found->pw_dir[0] == '\0') {
            return std::nullopt;
        }
        return std::string(found->pw_dir);
    }
}

std::optional<std::string> home_directory() {
    const char* const home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home);
    }
    return database_home();
}

} // namespace

std::optional<std::string> xdg_base_directory(const char* variable, std::string_view under_home) {
    const char* const value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return std::string(value);
    }
    auto home = home_directory();
    if (!home) {
        return std::nullopt;
    }
    if (home->back() != '/') {
        *home += '/';
    }
    *home += under_home;
    return home;
}

bool is_single_path_component(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

} // namespace update_kit
