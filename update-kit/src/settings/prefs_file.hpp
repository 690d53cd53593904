// The update settings record and its file: where it lies, how it is read
// and how it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace update_kit {

// What the updater keeps per user and product. The defaults stand for a
// missing file.
struct Prefs {
    bool automatic = true;              // automatic update checks are on
    std::uint64_t last_check = 0;       // seconds since the UNIX epoch of the last allowed check
    std::optional<std::string> pending; // a version installed in place, not yet seen running

    friend bool operator==(const Prefs&, const Prefs&) = default;
};

// A settings file is a few dozen bytes; a larger one is not ours.
inline constexpr std::size_t prefs_file_limit = std::size_t{1} << 20;

// <configuration directory>/velmor-software/<product>/updates.json, the
// configuration directory being an absolute XDG_CONFIG_HOME, else ".config"
// in the home directory. Failure: "No user configuration directory", or
// "Invalid update settings directory" for a product id that is not one
// path component.
[[nodiscard]] std::expected<std::string, std::string> update_prefs_path(std::string_view product);

// Reads the file at `path`: the defaults when it does not exist; the
// system's error text when it cannot be read; a sentence for a file that is
// not regular or is larger than 1 MiB; the JSON reader's text (or the
// record's: a missing, repeated or mistyped key, an array of other than
// three values) when it does not parse.
[[nodiscard]] std::expected<Prefs, std::string> read_prefs(const std::string& path);

// Reads a record from JSON text: an object with "automatic" and
// "last_check" (required) and "pending" (string, null or absent), keys in
// any order, others skipped, none twice; or an array of the three values in
// that order. Only white space may follow.
[[nodiscard]] std::expected<Prefs, std::string> parse_prefs(std::string_view text);

// The file's bytes: {"automatic":…,"last_check":…,"pending":…} with no
// spaces and no trailing newline, "pending" null when nothing is pending.
[[nodiscard]] std::string serialize_prefs(const Prefs& prefs);

} // namespace update_kit
