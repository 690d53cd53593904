// The per-user base directories of the XDG rules, as the updater finds its
// settings (and its staging folder) under them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace update_kit {

// The maker's folder under the configuration and cache directories, which
// holds one folder per product.
inline constexpr std::string_view maker_folder = "velmor-software";

// The value of the environment variable `variable` when it is set and
// absolute; otherwise the home directory followed by "/" and
// `under_home` (".config" for XDG_CONFIG_HOME). The home directory is HOME
// when it is set and not empty, else the current user's entry in the user
// database. None when neither gives one.
[[nodiscard]] std::optional<std::string> xdg_base_directory(const char* variable,
                                                            std::string_view under_home);

// Whether `name` can stand as one path component inside a folder: not
// empty, not "." or "..", and without "/" or NUL.
[[nodiscard]] bool is_single_path_component(std::string_view name) noexcept;

} // namespace update_kit
