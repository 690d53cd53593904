// XDG base directories with the home-directory fallbacks.
#include <base_core/file/user_directories.hpp>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace base_core {
namespace {

// Finds per-user directories: an absolute path in the given environment variable wins, otherwise a
// suffix is joined to the home directory. The home directory comes from HOME, then from the
// password database entry of the real user id. The path logic reads both sources through
// UserEnvironment, and this class answers from the live process. Nothing is cached, so each call
// looks again, and nullopt means that no source gave an answer.
class ProcessEnvironment final : public UserEnvironment {
public:
    std::optional<std::string> variable(std::string_view name) const override {
        // The view need not end in a null byte, so getenv gets a terminated copy.
        const char* const value = std::getenv(std::string(name).c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    }

    std::optional<std::string> database_home() const override {
        const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf returns -1 when it has no size to suggest; 4096 is then the start.
        std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096U);
        // getpwuid_r reports ERANGE while the buffer is too small for the
        // entry; entries are small, so the growth stops far below this bound.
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
            // A user id without an entry can come back as error 0 with a null result, so both are
            // tested.
            if (error_number != 0 || found == nullptr || found->pw_dir == nullptr ||
                found->pw_dir[0] == '\0') {
                return std::nullopt;
            }
            // pw_dir points into the local buffer, so the text is copied out before that goes
            // away.
            return std::string(found->pw_dir);
        }
    }
};

} // namespace

const UserEnvironment& process_environment() noexcept {
    static const ProcessEnvironment environment;
    return environment;
}

std::optional<std::string> home_directory(const UserEnvironment& environment) {
    if (auto home = environment.variable("HOME"); home && !home->empty()) {
        return home;
    }
    if (auto home = environment.database_home(); home && !home->empty()) {
        return home;
    }
    return std::nullopt;
}

std::optional<std::string> xdg_base_directory(const UserEnvironment& environment,
                                              std::string_view variable,
                                              std::string_view under_home) {
    // An empty or relative value counts as unset and falls through to the home directory.
    if (auto value = environment.variable(variable); value && value->starts_with('/')) {
        return value;
    }
    auto home = home_directory(environment);
    if (!home) {
        return std::nullopt;
    }
    // home_directory never returns an empty string, so back() is defined. Both "/home/u" and
    // "/home/u/" give "/home/u/x" for "x".
    if (home->back() != '/') {
        *home += '/';
    }
    *home += under_home;
    return home;
}

} // namespace base_core
