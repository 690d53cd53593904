// The two user directories the application writes to: the preferences file
// under the configuration directory and the crash-recovery root under the
// data directory, found by the XDG rules (a variable counts only when it is
// an absolute path; the home directory is HOME, else the user database's).
#pragma once

#include <base_core/file/user_directories.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lutmora::shell {

enum class UserDirectoryError : std::uint8_t {
    NoSettingsDirectory, // "No settings directory is available"
    NoDataDirectory,     // "A local data directory is unavailable; save your project explicitly"
};

[[nodiscard]] std::string_view message(UserDirectoryError error) noexcept;

// <configuration directory>/lutmora/preferences.json.
[[nodiscard]] std::expected<std::string, UserDirectoryError>
preferences_path(const base_core::UserEnvironment& environment = base_core::process_environment());

// <data directory>/velmor-software/lutmora/recovery. Nothing is created here.
[[nodiscard]] std::expected<std::string, UserDirectoryError>
recovery_root(const base_core::UserEnvironment& environment = base_core::process_environment());

} // namespace lutmora::shell
