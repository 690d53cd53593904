// The per-user base directories of the XDG rules, and the environment they
// are read from: the process's variables and user database, or a stand-in
// that a test gives, so that every component finds them alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base_core {

class UserEnvironment {
public:
    UserEnvironment() = default;
    UserEnvironment(const UserEnvironment&) = delete;
    UserEnvironment& operator=(const UserEnvironment&) = delete;
    virtual ~UserEnvironment() = default;

    // The bytes of the environment variable `name` exactly as they stand
    // (possibly empty, possibly not UTF-8); none when it is unset.
    [[nodiscard]] virtual std::optional<std::string> variable(std::string_view name) const = 0;
    // The home directory of the current user's entry in the user database;
    // none without an entry or when the entry names none.
    [[nodiscard]] virtual std::optional<std::string> database_home() const = 0;
};

// The running process's: `getenv` and `getpwuid_r` for the real user id.
[[nodiscard]] const UserEnvironment& process_environment() noexcept;

// HOME when it is set and not empty, else the user database's home; none
// when neither names one.
[[nodiscard]] std::optional<std::string> home_directory(const UserEnvironment& environment);

// The value of `variable` when it is an absolute path (it begins with "/");
// otherwise, for an unset, empty or relative value alike, the home
// directory, "/" (unless it already ends in one) and `under_home` (".config"
// for XDG_CONFIG_HOME). None without a home directory.
[[nodiscard]] std::optional<std::string> xdg_base_directory(const UserEnvironment& environment,
                                                            std::string_view variable,
                                                            std::string_view under_home);

} // namespace base_core
