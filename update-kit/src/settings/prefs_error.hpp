// The fixed sentences of the update settings file. Other failures carry the
// operating system's or the JSON reader's own text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace update_kit {

enum class PrefsErrorKind : std::uint8_t {
    NoConfigurationDirectory, // neither a usable XDG_CONFIG_HOME nor a home directory
    InvalidSettingsDirectory, // the settings path has no folder, or the product id is no name
    NotRegularFile,           // updates.json is a directory, device, pipe or socket
    TooLarge,                 // updates.json holds more than `prefs_file_limit` bytes
    NotARecord,               // the value is neither an object nor an array
    MissingKey,               // {key}
    DuplicateKey,             // {key}
    WrongType,                // {key}, {expected type}
    WrongLength,              // {number of values in the array}
};

// The sentence of `kind` with its slots filled from `first` and `second`.
[[nodiscard]] std::string prefs_message(PrefsErrorKind kind, std::string_view first = {},
                                        std::string_view second = {});

} // namespace update_kit
