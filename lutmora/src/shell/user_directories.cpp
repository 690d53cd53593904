// The preferences path and the recovery root.
#include "shell/user_directories.hpp"

#include <base_core/message_table.hpp>

#include <array>
#include <filesystem>

namespace lutmora::shell {
namespace {

using Error = UserDirectoryError;

// Builds the preferences path and the recovery root from an XDG variable or its fallback under the
// home directory, and words the error when neither yields a base. Both public functions pass their
// variable, fallback, relative path and error kind to one helper, and message looks the sentence
// up in this table.
constexpr std::array<base_core::MessageRow<Error>, 2> sentences{{
    {Error::NoSettingsDirectory, "No settings directory is available"},
    {Error::NoDataDirectory, "A local data directory is unavailable; save your project explicitly"},
}};
// Adding or reordering an error kind without matching the table stops the build here.
static_assert(base_core::rows_in_order(sentences), "one row per kind, in declaration order");

std::expected<std::string, UserDirectoryError>
under_base(const base_core::UserEnvironment& environment, std::string_view variable,
           std::string_view under_home, std::filesystem::path relative, Error missing) {
    const auto base = base_core::xdg_base_directory(environment, variable, under_home);
    if (!base) {
        return std::unexpected(missing);
    }
    // The argument must stay relative: joining an absolute path would discard the base. With base
    // /home/u/.config the preferences path becomes /home/u/.config/lutmora/preferences.json.
    return (std::filesystem::path(*base) / relative).string();
}

} // namespace

std::string_view message(UserDirectoryError error) noexcept {
    return base_core::sentence_of(error, sentences);
}

std::expected<std::string, UserDirectoryError>
preferences_path(const base_core::UserEnvironment& environment) {
    return under_base(environment, "XDG_CONFIG_HOME", ".config", "lutmora/preferences.json",
                      Error::NoSettingsDirectory);
}

std::expected<std::string, UserDirectoryError>
recovery_root(const base_core::UserEnvironment& environment) {
    return under_base(environment, "XDG_DATA_HOME", ".local/share",
                      "velmor-software/lutmora/recovery", Error::NoDataDirectory);
}

} // namespace lutmora::shell
