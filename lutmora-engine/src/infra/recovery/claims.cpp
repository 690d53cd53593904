// Claiming, loading and dismissing the sessions other instances left behind.
#include <lutmora_engine/infra/recovery/store.hpp>

#include <lutmora_engine/infra/file/system_error.hpp>

#include "infra/file/posix.hpp"
#include "infra/recovery/claim_at.hpp"
#include "infra/recovery/lookup.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lutmora_engine::recovery {
namespace {

// Takes over a session directory left by another instance: the name is validated, the directory
// opened relative to the root, and an exclusive lock taken on its ownership file. The lock travels
// inside the returned session object, so the claim lasts as long as the caller keeps that object.
// Loading and dismissing both claim first and read the snapshot second; dismissing then records a
// marker instead of deleting anything here. A lock held elsewhere is an outcome of its own until
// those two paths turn it into an ordinary failure.
Failed failed(StoreFailureKind kind, std::string subject = {}) {
    return Failed{StoreFailure{kind, std::move(subject), {}}};
}

Failed failed_system(int error_number) {
    return failed(StoreFailureKind::System, system_error_text(error_number));
}

// Takes the claim out of an outcome: a lock held elsewhere becomes
// `SessionLocked`, as loading and dismissing report it.
std::expected<RecoverySession, StoreFailure> held_claim(ClaimOutcome outcome) {
    if (auto* claimed = std::get_if<Claimed>(&outcome)) {
        return std::move(claimed->session);
    }
    if (auto* refused = std::get_if<Failed>(&outcome)) {
        return std::unexpected(std::move(refused->failure));
    }
    return std::unexpected(StoreFailure{StoreFailureKind::SessionLocked, {}, {}});
}

} // namespace

ClaimOutcome detail::claim_at(const StoreDirectory& root, std::string_view name) {
    if (!is_valid_session_name(name)) {
        return failed(StoreFailureKind::InvalidIdentity);
    }
    // The entry itself is examined, not what it points to, so a link with a valid session name
    // fails the directory test below.
    const auto entry = lookup(root, name, Follow::No);
    if (!entry) {
        return failed_system(entry.error());
    }
    if (!S_ISDIR(entry->st_mode)) {
        return failed(StoreFailureKind::SessionNotDirectory);
    }
    auto session = root.open_child(name);
    if (!session) {
        // The entry may have changed since the lookup. These two errors mean that a link or a
        // non-directory now stands there, so they get the same answer as the test above.
        if (session.error() == ELOOP || session.error() == ENOTDIR) {
            return failed(StoreFailureKind::SessionNotDirectory);
        }
        return failed_system(session.error());
    }

    const auto ownership = lookup(*session, ownership_file_name, Follow::No);
    if (!ownership) {
        return failed_system(ownership.error());
    }
    if (!S_ISREG(ownership->st_mode)) {
        return failed(StoreFailureKind::OwnershipNotRegular);
    }
    // Never created here; O_NONBLOCK so that a device or pipe swapped in
    // after the lookup cannot stall the open (the check below refuses it).
    const auto descriptor =
        open_at(session->descriptor(), ownership_file_name, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (!descriptor) {
        return failed_system(descriptor.error());
    }
    // Built before the lock is attempted, so that the directory and the descriptor have an owner
    // on every return below.
    RecoverySession claim(std::string(name), std::move(*session), *descriptor);
    struct stat opened {};
    if (::fstat(claim.lock_descriptor(), &opened) != 0) {
        return failed_system(errno);
    }
    // Tests the file that was really opened, not the name, which catches a replacement made after
    // the lookup and before anything is locked.
    if (!S_ISREG(opened.st_mode)) {
        return failed(StoreFailureKind::OwnershipNotRegular);
    }
    if (const int error_number = posix::lock_exclusive_now(claim.lock_descriptor());
        error_number != 0) {
        // Somebody else holds the lock. This is kept apart from `Failed` so that a caller can tell
        // a session in use from one that could not be claimed.
        if (error_number == EWOULDBLOCK) {
            return Locked{};
        }
        return failed(StoreFailureKind::ClaimOwnership, system_error_text(error_number));
    }
    return Claimed{std::move(claim)};
}

ClaimOutcome RecoveryStore::claim_session(std::string_view root, std::string_view name) {
    // The name is checked before the root is even opened.
    if (!is_valid_session_name(name)) {
        return failed(StoreFailureKind::InvalidIdentity);
    }
    auto root_directory = StoreDirectory::open(root);
    if (!root_directory) {
        return failed_system(root_directory.error());
    }
    return detail::claim_at(*root_directory, name);
}

std::expected<ClaimedSnapshot, StoreFailure> RecoveryStore::load_session(std::string_view root,
                                                                         std::string_view name) {
    auto session = held_claim(claim_session(root, name));
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    auto snapshot = read_snapshot(session->directory(), name);
    if (!snapshot) {
        return std::unexpected(std::move(snapshot.error())); // the claim is released here
    }
    // The session goes out with its snapshot, so the lock stays held while the caller works with
    // the loaded text.
    return ClaimedSnapshot{std::move(*snapshot), std::move(*session)};
}

std::expected<void, StoreFailure> RecoveryStore::dismiss_session(std::string_view root,
                                                                 std::string_view name) {
    // Held until the return, so the revision read and the marker written from it fall under the
    // same lock.
    const auto session = held_claim(claim_session(root, name));
    if (!session) {
        return std::unexpected(session.error());
    }
    return dismiss_owned(*session);
}

std::expected<void, StoreFailure> RecoveryStore::dismiss_owned(const RecoverySession& session) {
    // The marker's revision comes from the snapshot: one at revision 12 is discarded through 12. A
    // snapshot that cannot be read therefore cannot be dismissed, and no marker is written.
    const auto snapshot = read_snapshot(session.directory(), session.name());
    if (!snapshot) {
        return std::unexpected(snapshot.error());
    }
    return write_state(session, MarkerFile::Dismissed, snapshot->candidate.revision,
                       Disposition::Discarded);
}

} // namespace lutmora_engine::recovery
