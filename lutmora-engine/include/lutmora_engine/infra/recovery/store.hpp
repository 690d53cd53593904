// The recovery store: the instance's own session (created, its markers and
// snapshots written and read back) and the sessions other instances left
// behind (claimed, loaded, dismissed and listed). Synchronous file-system
// operations that keep no state between calls; they run on the recovery
// service's thread only.
#pragma once

#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/file/bounded_read.hpp>
#include <lutmora_engine/infra/recovery/records.hpp>
#include <lutmora_engine/infra/recovery/session.hpp>
#include <lutmora_engine/infra/recovery/store_directory.hpp>
#include <lutmora_engine/infra/recovery/store_failure.hpp>

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::recovery {

// Bounds on reading a marker (16,384 bytes) and a snapshot (2,162,688 bytes,
// also the bound on writing one).
inline constexpr std::size_t marker_size_limit = bounded_read::recovery_marker_limit;
inline constexpr std::size_t snapshot_size_limit = bounded_read::recovery_snapshot_limit;
// The room a record's text starts with; it grows as the record needs.
inline constexpr std::size_t record_initial_capacity = 128;

// A listing handles at most this many directory entries a step, keeps at
// most this many candidates, and a step carries at most 16 warnings.
inline constexpr std::size_t listing_step_entries = 32;
inline constexpr std::size_t max_listed_candidates = 32;
inline constexpr std::size_t max_step_warnings = 16;

// Fresh random names tried for a new session before giving up with "Could
// not create a recovery session: " and the "File exists" error: as many as
// for a temporary file, whose names are drawn alike (62^6 names make a single
// collision already rare).
inline constexpr int session_name_attempts = atomic_file::temp_name_attempts;

// The two marker files of a session.
enum class MarkerFile : std::uint8_t {
    State,     // `state.json`: how far the owner settled its snapshots
    Dismissed, // `dismissed.json`: the user dismissed the snapshot
};

[[nodiscard]] std::string_view marker_file_name(MarkerFile file) noexcept;

// The result of claiming another instance's session.
struct Claimed {
    RecoverySession session; // holds the lock until dropped
};
struct Locked {}; // a running instance holds it; nothing was changed
struct Failed {
    StoreFailure failure;
};
using ClaimOutcome = std::variant<Claimed, Locked, Failed>;

// A snapshot loaded for review with the claim that keeps its session locked.
struct ClaimedSnapshot {
    LoadedSnapshot snapshot;
    RecoverySession session;
};

struct DirectoryStreamCloser {
    void operator()(DIR* stream) const noexcept;
};

// A listing in progress over the recovery root.
struct RecoveryListing {
    std::string own_name;
    StoreDirectory root;
    std::unique_ptr<DIR, DirectoryStreamCloser> iteration;
    std::vector<RecoveryCandidate> candidates; // at most 32, in candidate order
    std::uint64_t total = 0;                   // qualifying candidates seen; saturates
    bool ended = false;
};

// What one listing step found.
struct ListingBatch {
    std::vector<RecoveryCandidate> candidates; // a copy of those found so far
    std::vector<std::string> warnings;         // at most 16, each bounded to 4096 bytes
    bool ended = false;
};

class RecoveryStore {
public:
    RecoveryStore() = delete;

    // --- the instance's own session ---

    // Creates the own session under `root`: the missing directories up to
    // the root (0777 less the file-creation mask), then a session directory
    // "session-" and six random letters or digits with permissions 0700
    // holding an empty `ownership.lock` on which an exclusive advisory lock
    // is held, and the first `state.json` (revision 0, `Unsaved`); then the
    // root and every created directory's parent are flushed. The session is
    // built under a hidden name that no listing considers and renamed into
    // place, never over an existing entry, only once its lock is held: no
    // other instance can claim it in between. Refuses a root that is not a
    // directory (a symbolic link included). A failure after the session
    // directory was made leaves it in place.
    [[nodiscard]] static std::expected<RecoverySession, StoreFailure>
    create_session(std::string_view root);

    // The bounded reader of every recovery file: the entry `name` of
    // `directory`, looked up and opened without following a link, only a
    // regular file, at most `rules.limit` bytes (`bounded_read::recovery_marker`
    // or `bounded_read::recovery_snapshot`); a file of exactly the limit is
    // read. Fails with the system's error text (a missing file included),
    // `EntryNotRegular`, `EntryChangedType` or `EntryTooLarge`.
    [[nodiscard]] static std::expected<std::string, StoreFailure>
    open_entry(const StoreDirectory& directory, std::string_view name,
               const bounded_read::Rules& rules);

    // Reads a marker of `directory`; fails with the reader's failure,
    // `UnreadableState`, or `MismatchedState` for another schema or a
    // `session_id` other than `expected_name`.
    [[nodiscard]] static std::expected<Marker, StoreFailure>
    read_state(const StoreDirectory& directory, MarkerFile file, std::string_view expected_name);

    // Writes a compact marker into the session's directory with the session's
    // name. An existing entry there is read first: a failure is returned and
    // nothing is written; a marker with a higher `through_revision` is kept
    // and the call succeeds (a marker never moves back; an equal revision is
    // written, so the disposition can change).
    [[nodiscard]] static std::expected<void, StoreFailure>
    write_state(const RecoverySession& session, MarkerFile file, std::uint64_t through_revision,
                Disposition disposition);

    // Reads and decodes `snapshot.recovery.json` of `directory`: the
    // envelope, its schema and session, the document's declared schema, then
    // the project decoding with migration and validation.
    [[nodiscard]] static std::expected<LoadedSnapshot, StoreFailure>
    read_snapshot(const StoreDirectory& directory, std::string_view expected_name);

    // Writes the snapshot of `document` at `revision` (with the wall-clock
    // time and the source path), then `state.json` as `Unsaved` through that
    // revision. The document is encoded (validated, at most 2 MiB) first; an
    // existing snapshot that cannot be read back is never overwritten; an
    // envelope above 2,162,688 bytes is refused. The snapshot is on disk
    // before the marker that speaks for it.
    [[nodiscard]] static std::expected<void, StoreFailure>
    save_snapshot(const RecoverySession& session, const Document& document,
                  const std::optional<std::string>& source, std::uint64_t revision);

    // --- sessions of other instances ---

    // Takes the lock of root/name without waiting. An invalid name fails
    // with `InvalidIdentity` before anything is touched; a name that is not
    // a directory, an `ownership.lock` that is not a regular file, and a
    // lock that fails for another reason than being held elsewhere fail with
    // their sentences.
    [[nodiscard]] static ClaimOutcome claim_session(std::string_view root, std::string_view name);

    // Claims the session and reads its snapshot; the claim stays with the
    // result. A session locked elsewhere fails with `SessionLocked`.
    [[nodiscard]] static std::expected<ClaimedSnapshot, StoreFailure>
    load_session(std::string_view root, std::string_view name);

    // Claims the session, reads its snapshot and writes its
    // `dismissed.json` (`Discarded` through the snapshot's revision), then
    // releases it. An unreadable snapshot fails and writes nothing.
    [[nodiscard]] static std::expected<void, StoreFailure> dismiss_session(std::string_view root,
                                                                           std::string_view name);

    // The same for a session the caller holds; it stays held.
    [[nodiscard]] static std::expected<void, StoreFailure>
    dismiss_owned(const RecoverySession& session);

    // Starts a listing of `root`, which never lists `own_name`. Fails with
    // `InspectSessions`.
    [[nodiscard]] static std::expected<RecoveryListing, StoreFailure>
    open_root(std::string_view root, std::string_view own_name);

    // One step of at most 32 directory entries: each session that no running
    // instance locks, with a readable snapshot that its markers do not
    // settle, joins the candidates (the 32 first in candidate order are
    // kept). Every failure about one entry is a warning of the step. Once
    // the iteration has ended, more than 32 candidates found add the warning
    // `OlderCandidatesOmitted`. An iteration error is a warning and ends the
    // listing (a directory stream cannot go on past it).
    [[nodiscard]] static ListingBatch list_candidates(RecoveryListing& listing);

    // Appends `text`, bounded to 4096 bytes, to a step's warnings, removing
    // the oldest when 16 are held.
    static void note_warning(std::vector<std::string>& warnings, std::string_view text);
};

} // namespace lutmora_engine::recovery
