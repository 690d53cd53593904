// The preferences file: a bounded load that turns a missing file into the
// defaults, and a guarded save that never overwrites a file it could not
// read back unless asked to reset it.
#pragma once

#include <lutmora_engine/infra/json/error.hpp>
#include <lutmora_engine/infra/settings/settings_error.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace lutmora_engine::settings_file {

// The largest preferences file read or written, in bytes.
inline constexpr std::size_t size_limit = 65'536;

inline constexpr std::string_view not_bounded_regular_file =
    "Settings are not a bounded regular file";
inline constexpr std::string_view exceeds_limit = "Settings exceed the 64 KiB limit";
inline constexpr std::string_view unverified_prefix =
    "Existing settings changed or could not be verified; they were preserved until an explicit "
    "reset: ";
inline constexpr std::string_view no_parent_directory = "Settings need a parent directory";

enum class LoadErrorKind : std::uint8_t {
    System,                // the lookup, open or read failed; carries the system's error text
    NotBoundedRegularFile, // not a regular file (a symbolic link included), or too large
    ExceedsLimit,          // the file grew beyond the limit while it was read
    Malformed,             // carries the reader's json::Error
    Invalid,               // carries the SettingsError of AppPreferences::validate
};

struct LoadError {
    using Cause = std::variant<std::monostate, std::string, json::Error, SettingsError>;

    LoadErrorKind kind = LoadErrorKind::System;
    Cause cause{};

    // The system's error text ("Permission denied (os error 13)"), "Settings
    // are not a bounded regular file", "Settings exceed the 64 KiB limit", the
    // reader's text with its line and column, or the validation sentence. A
    // kind without its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const LoadError&, const LoadError&) = default;
};

// A failed save. `preserved` is true only when an existing file was kept
// because it could not be read back or accepted: the service then refuses
// ordinary saves until the user resets the preferences.
struct SettingsSaveFailure {
    std::string message;
    bool preserved = false;

    friend bool operator==(const SettingsSaveFailure&, const SettingsSaveFailure&) = default;
};

// Loads the preferences at `path`. The entry is looked up without following a
// symbolic link: none there gives the defaults (not a failure); anything but
// a regular file of at most 64 KiB is refused unopened. The content is read
// strictly and validated; a failure never yields a partial record.
[[nodiscard]] std::expected<AppPreferences, LoadError> load(std::string_view path);

// Writes `preferences` at `path`, in this order: validates them (nothing is
// touched on failure); unless `reset`, loads the existing file and keeps it,
// failing with `unverified_prefix` and the load's sentence (`preserved`
// true), when it does not load; creates the parent directory and its missing
// ancestors; writes the pretty JSON text (at most 64 KiB) and publishes it
// atomically. With `reset` the existing file is not looked at, though the
// publication still refuses to replace anything but a regular file.
[[nodiscard]] std::expected<void, SettingsSaveFailure>
save(std::string_view path, const AppPreferences& preferences, bool reset);

} // namespace lutmora_engine::settings_file
