// Display sentences of the recovery store's failures.
#include <lutmora_engine/infra/recovery/store_failure.hpp>

#include <lutmora_engine/infra/file/bounded_read.hpp>

#include "infra/recovery/slot_sentence.hpp"

#include <array>

namespace lutmora_engine::recovery {
namespace {

// One row per kind, in declaration order. The bounded reader's rows carry
// the sentences of the entry checks, so both name them once.
constexpr std::array<base_core::MessageRow<StoreFailureKind>, 29> store_sentences{{
    {StoreFailureKind::System, "{}"},
    {StoreFailureKind::Publish, "{}"},
    {StoreFailureKind::Encode, "{}"},
    {StoreFailureKind::DocumentValue, "{}"},
    {StoreFailureKind::EntryNotRegular, bounded_read::recovery_marker.not_regular},
    {StoreFailureKind::EntryChangedType, bounded_read::recovery_marker.changed_type},
    {StoreFailureKind::EntryTooLarge, bounded_read::recovery_marker.too_large},
    {StoreFailureKind::UnreadableState, "Unreadable recovery state '{}': {}; file preserved"},
    {StoreFailureKind::MismatchedState,
     "Unsupported or mismatched recovery state '{}'; file preserved"},
    {StoreFailureKind::UnreadableSnapshot, "Unreadable recovery snapshot '{}': {}; file preserved"},
    {StoreFailureKind::MismatchedSnapshot,
     "Unsupported or mismatched recovery snapshot '{}'; file preserved"},
    {StoreFailureKind::DocumentWithoutSchema,
     "Recovery document has no valid schema; snapshot preserved"},
    {StoreFailureKind::UndecodableSnapshot, "Recovery snapshot '{}': {}; file preserved"},
    {StoreFailureKind::RecordTooLarge,
     "Recovery record exceeds its bounded size; the previous snapshot was preserved"},
    {StoreFailureKind::CreateDirectory, "Could not create the recovery directory: {}"},
    {StoreFailureKind::RootNotDirectory,
     "The recovery root is not a regular directory; existing files were preserved"},
    {StoreFailureKind::CreateSession, "Could not create a recovery session: {}"},
    {StoreFailureKind::InvalidSessionName, "Invalid recovery session name"},
    {StoreFailureKind::OwnNewSession, "Could not own the new recovery session: {}"},
    {StoreFailureKind::SessionDirectoryDurability,
     "Could not confirm recovery-session directory durability: {}"},
    {StoreFailureKind::DirectoryDurability, "Could not confirm recovery-directory durability: {}"},
    {StoreFailureKind::InvalidIdentity, "Invalid recovery identity"},
    {StoreFailureKind::SessionNotDirectory,
     "Recovery session is not a regular directory; it was preserved"},
    {StoreFailureKind::OwnershipNotRegular,
     "Recovery ownership is not a regular file; existing entries were preserved"},
    {StoreFailureKind::ClaimOwnership, "Could not claim recovery ownership: {}"},
    {StoreFailureKind::SessionLocked,
     "This recovery session is currently locked; its files were not changed"},
    {StoreFailureKind::InspectSessions, "Could not inspect recovery sessions: {}"},
    {StoreFailureKind::InspectEntry, "Could not inspect a recovery entry: {}"},
    {StoreFailureKind::OlderCandidatesOmitted,
     "Only the newest recovery candidates are listed; older snapshots were preserved"},
}};
// Stops the build when a row is out of the enumeration's order. A new kind therefore needs its row
// at the position of its declaration, and the array's count raised with it.
static_assert(base_core::rows_in_order(store_sentences));

} // namespace

// The subject always fills the first slot and the cause the second, so whoever builds a failure
// must place its texts to suit the row. Rows with a single slot show only the subject: an Encode
// failure built with "disk full" as subject reads just "disk full", and a text put in its cause
// would not appear. An UnreadableSnapshot with subject "/r/a" and cause "bad token" reads
// "Unreadable recovery snapshot '/r/a': bad token; file preserved". Rows without slots ignore both
// texts.
std::string StoreFailure::message() const {
    // The kind type is named explicitly because it cannot be deduced from a std::array where the
    // parameter is a span; once named, the table converts by itself. The subject and cause are
    // arguments and not part of the pattern, so braces inside a path or a system message are
    // copied as they stand.
    return detail::slot_sentence<StoreFailureKind>(kind, store_sentences, subject, cause);
}

} // namespace lutmora_engine::recovery
