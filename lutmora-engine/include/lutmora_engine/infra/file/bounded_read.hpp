// Bounded reading of the program's own files: only regular files, never more
// than a reader's limit, closed before anything is parsed.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace lutmora_engine::bounded_read {

enum class Lookup {
    FollowLinks, // a symbolic link counts by its target
    NoFollow,    // a symbolic link is itself not a regular file
};

// One reader's checks, limit and sentences. A "{}" in a sentence stands for
// the path.
struct Rules {
    Lookup lookup = Lookup::NoFollow;
    std::size_t limit = 0;
    // The looked-up size must already be within the limit (else the
    // not-regular sentence).
    bool size_checked_before_open = false;
    // The type is looked at again through the opened file; a file that is no
    // longer regular gets `changed_type`.
    bool recheck_after_open = false;
    std::string_view not_regular;
    std::string_view changed_type;
    std::string_view too_large;
};

inline constexpr std::size_t project_limit = 2'097'152;
inline constexpr std::size_t preferences_limit = 65'536;
inline constexpr std::size_t recovery_marker_limit = 16'384;
inline constexpr std::size_t recovery_snapshot_limit = 2'162'688;

inline constexpr Rules project_file{
    .lookup = Lookup::FollowLinks,
    .limit = project_limit,
    .size_checked_before_open = false,
    .recheck_after_open = true,
    .not_regular = "The project is not a regular file",
    .changed_type = "The project changed type while opening",
    .too_large = "Project exceeds the 2 MiB limit",
};

inline constexpr Rules preferences_file{
    .lookup = Lookup::NoFollow,
    .limit = preferences_limit,
    .size_checked_before_open = true,
    .recheck_after_open = false,
    .not_regular = "Settings are not a bounded regular file",
    .changed_type = "Settings are not a bounded regular file",
    .too_large = "Settings exceed the 64 KiB limit",
};

inline constexpr Rules recovery_marker{
    .lookup = Lookup::NoFollow,
    .limit = recovery_marker_limit,
    .size_checked_before_open = false,
    .recheck_after_open = true,
    .not_regular = "Recovery entry '{}' is not a regular file; it was preserved",
    .changed_type = "Recovery entry changed type while opening; it was preserved",
    .too_large = "Recovery entry '{}' exceeds its size limit; it was preserved",
};

inline constexpr Rules recovery_snapshot{
    .lookup = Lookup::NoFollow,
    .limit = recovery_snapshot_limit,
    .size_checked_before_open = false,
    .recheck_after_open = true,
    .not_regular = recovery_marker.not_regular,
    .changed_type = recovery_marker.changed_type,
    .too_large = recovery_marker.too_large,
};

enum class FailureKind {
    Missing,     // the lookup found no entry (text: the system's error text)
    System,      // a lookup, open or read failed (text: the system's error text)
    NotRegular,  // not a regular file, or too large before opening
    ChangedType, // regular when looked up, not regular once opened
    TooLarge,    // more than the limit was read
};

struct Failure {
    FailureKind kind = FailureKind::System;
    std::string text;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// Reads the whole file at `path` under `rules`: refuses a path holding a NUL
// byte (`System`, with `system_path::embedded_nul`), looks the entry up (following
// links or not), refuses anything but a regular file without opening it,
// opens it read-only (never following a link when links are refused, never
// blocking on a pipe or device swapped in), checks the opened file's type,
// reads at most limit + 1 bytes and closes the file. A file of exactly the
// limit is read. An opened file that is no longer regular is always refused:
// with `changed_type` when the rules re-check, else with `not_regular`.
[[nodiscard]] std::expected<std::string, Failure> read_file(std::string_view path,
                                                            const Rules& rules);

} // namespace lutmora_engine::bounded_read
