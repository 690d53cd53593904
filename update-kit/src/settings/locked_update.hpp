// Changes to the update settings file, each made under an exclusive lock on
// updates.lock beside it: re-read, change one field, replace the file
// atomically. Every running instance of the program shares the file.
#pragma once

#include "settings/prefs_file.hpp"
#include "support/semantic_version.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace update_kit {

// An automatic check falls due this long after the last one.
inline constexpr std::uint64_t automatic_check_interval_seconds = 86400;

// The wall clock in whole seconds since the UNIX epoch; 0 before it.
[[nodiscard]] std::uint64_t unix_now_secs();

struct CheckClaim {
    Prefs prefs; // as written
    bool due = false;
};

struct LoadedPrefs {
    Prefs prefs;
    // The pending version, when this start found it complete (the running
    // version is equal or higher) and cleared it.
    std::optional<SemanticVersion> completed;
};

// Each locked update returns the record as written, or a failure text:
// "No user configuration directory", "Invalid update settings directory",
// the reader's text (an unparsable file fails every update and stays as it
// is), "failed to persist temporary file: " and the cause, or the system's
// error text. The file is rewritten even when the record did not change;
// updates.json changes only by the final rename.

// `pending` := `version`. Called just before the AppImage is replaced.
[[nodiscard]] std::expected<Prefs, std::string> set_pending(std::string_view product,
                                                            std::string_view version);

// `pending` := none, but only when it equals `version` byte for byte.
[[nodiscard]] std::expected<Prefs, std::string> clear_pending_if(std::string_view product,
                                                                 std::string_view version);

// `automatic` := `automatic`.
[[nodiscard]] std::expected<Prefs, std::string> set_automatic(std::string_view product,
                                                              bool automatic);

// Whether a check may run now, stamping `last_check` when it may: a user's
// request always; an automatic one never while automatic checks are off,
// always when the clock went back, else once a day has passed.
[[nodiscard]] std::expected<CheckClaim, std::string> claim_check(std::string_view product,
                                                                 bool automatic);

// The same at the given time `now` (seconds since the UNIX epoch).
[[nodiscard]] std::expected<CheckClaim, std::string>
claim_check_at(std::string_view product, bool automatic, std::uint64_t now);

// The record to start with. When a pending version is complete (both it and
// `running_version` parse as semantic versions, and the running one is equal
// or higher), it is cleared under the lock, but only when the locked
// re-read still holds the same pending text: a concurrent instance's change
// wins. Otherwise nothing is written.
[[nodiscard]] std::expected<LoadedPrefs, std::string>
load_update_prefs(std::string_view product, std::string_view running_version);

} // namespace update_kit
