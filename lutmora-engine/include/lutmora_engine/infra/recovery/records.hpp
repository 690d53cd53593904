// The records of a recovery session on disk (settlement markers and the
// snapshot of the project) and the values a snapshot is listed and loaded as.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora_engine::recovery {

// The only record version written and accepted, for markers and snapshots.
inline constexpr std::uint32_t record_schema = 1;

// The entries of a session directory.
inline constexpr std::string_view ownership_file_name = "ownership.lock";
inline constexpr std::string_view state_file_name = "state.json";
inline constexpr std::string_view dismissed_file_name = "dismissed.json";
inline constexpr std::string_view snapshot_file_name = "snapshot.recovery.json";

// Session names: "session-" and, for the ones created here, six letters or
// digits; any valid name is 8 to 80 bytes of ASCII letters, digits, '-' and
// '_' beginning with "session-".
inline constexpr std::string_view session_name_prefix = "session-";
inline constexpr std::size_t session_random_characters = 6;
inline constexpr std::size_t min_session_name_length = session_name_prefix.size();
inline constexpr std::size_t max_session_name_length = 80;

// How far a session's snapshots are settled.
enum class Disposition : std::uint8_t {
    Unsaved,   // holds changes that were not saved to a project file
    Saved,     // the changes through the marker's revision were saved
    Discarded, // the user dropped the changes through the marker's revision
};

// The content of `state.json` and `dismissed.json`.
struct Marker {
    std::uint32_t schema = record_schema;
    std::string session_id;
    std::uint64_t through_revision = 0;
    Disposition disposition = Disposition::Unsaved;

    friend bool operator==(const Marker&, const Marker&) = default;

    // A snapshot of `revision` is settled by this marker when the marker
    // speaks for that revision or a later one and does not say `Unsaved`.
    [[nodiscard]] bool settles(std::uint64_t revision) const noexcept {
        return through_revision >= revision && disposition != Disposition::Unsaved;
    }
};

// One snapshot as the interface lists it. Paths are byte strings.
struct RecoveryCandidate {
    std::string session_name;
    std::string snapshot_path;
    // The project file the document belonged to; none for a project never
    // saved (or one stored in a form this platform does not write).
    std::optional<std::string> source_path;
    std::uint64_t saved_at_unix_ms = 0;
    std::uint64_t revision = 0;
    // The schema the stored document declares (before any migration).
    std::uint32_t document_schema = 0;

    friend bool operator==(const RecoveryCandidate&, const RecoveryCandidate&) = default;
};

// A snapshot read back: the decoded, validated document and its listing.
struct LoadedSnapshot {
    Document document;
    RecoveryCandidate candidate;

    friend bool operator==(const LoadedSnapshot&, const LoadedSnapshot&) = default;
};

// Whether `name` may name a session: 8 to 80 bytes, "session-" first, then
// only ASCII letters, digits, '-' and '_'. Anything else (a slash, a dot, a
// space, bytes beyond ASCII) is refused, so a valid name never leaves the
// recovery root.
[[nodiscard]] bool is_valid_session_name(std::string_view name) noexcept;

// Candidate order: `saved_at_unix_ms` descending, then `revision`
// descending, then the session name ascending byte by byte (a prefix first).
[[nodiscard]] bool lists_before(const RecoveryCandidate& a, const RecoveryCandidate& b) noexcept;

// Milliseconds since the Unix epoch of a wall-clock reading of `seconds` and
// `nanoseconds` (0 to 999,999,999): seconds × 1000 + nanoseconds ÷ 10^6,
// saturating at the largest 64-bit value; 0 for a reading before the epoch.
[[nodiscard]] std::uint64_t unix_milliseconds(std::int64_t seconds,
                                              std::int64_t nanoseconds) noexcept;

// The current wall-clock time in milliseconds since the Unix epoch
// (`unix_milliseconds` of CLOCK_REALTIME; 0 if the clock cannot be read).
[[nodiscard]] std::uint64_t wall_clock_unix_ms() noexcept;

} // namespace lutmora_engine::recovery
