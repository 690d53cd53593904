// Display sentences of the recovery store's failures.
#include <lutmora_engine/infra/recovery/store_failure.hpp>

#include <lutmora_engine/infra/file/bounded_read.hpp>

#include "infra/recovery/slot_sentence.hpp"

#include <array>

namespace lutmora_engine::recovery {
namespace {

using Kind = StoreFailureKind;

// One row per kind, in declaration order. The bounded reader's rows carry
// the sentences of the entry checks, so both name them once.
constexpr std::array<base_core::MessageRow<Kind>, 29> store_sentences{{
    {Kind::System, "{}"},
    {Kind::Publish, "{}"},
    {Kind::Encode, "{}"},
    {Kind::DocumentValue, "{}"},
    {Kind::EntryNotRegular, bounded_read::recovery_marker.not_regular},
    {Kind::EntryChangedType, bounded_read::recovery_marker.changed_type},
    {Kind::EntryTooLarge, bounded_read::recovery_marker.too_large},
    {Kind::UnreadableState, "Unreadable recovery state '{}': {}; file preserved"},
    {Kind::MismatchedState, "Unsupported or mismatched recovery state '{}'; file preserved"},
    {Kind::UnreadableSnapshot, "Unreadable recovery snapshot '{}': {}; file preserved"},
    {Kind::MismatchedSnapshot, "Unsupported or mismatched recovery snapshot '{}'; file preserved"},
    {Kind::DocumentWithoutSchema, "Recovery document has no valid schema; snapshot preserved"},
    {Kind::UndecodableSnapshot, "Recovery snapshot '{}': {}; file preserved"},
    {Kind::RecordTooLarge,
     "Recovery record exceeds its bounded size; the previous snapshot was preserved"},
    {Kind::CreateDirectory, "Could not create the recovery directory: {}"},
    {Kind::RootNotDirectory,
     "The recovery root is not a regular directory; existing files were preserved"},
    {Kind::CreateSession, "Could not create a recovery session: {}"},
    {Kind::InvalidSessionName, "Invalid recovery session name"},
    {Kind::OwnNewSession, "Could not own the new recovery session: {}"},
    {Kind::SessionDirectoryDurability,
     "Could not confirm recovery-session directory durability: {}"},
    {Kind::DirectoryDurability, "Could not confirm recovery-directory durability: {}"},
    {Kind::InvalidIdentity, "Invalid recovery identity"},
    {Kind::SessionNotDirectory, "Recovery session is not a regular directory; it was preserved"},
    {Kind::OwnershipNotRegular,
     "Recovery ownership is not a regular file; existing entries were preserved"},
    {Kind::ClaimOwnership, "Could not claim recovery ownership: {}"},
    {Kind::SessionLocked, "This recovery session is currently locked; its files were not changed"},
    {Kind::InspectSessions, "Could not inspect recovery sessions: {}"},
    {Kind::InspectEntry, "Could not inspect a recovery entry: {}"},
    {Kind::OlderCandidatesOmitted,
     "Only the newest recovery candidates are listed; older snapshots were preserved"},
}};
static_assert(base_core::rows_in_order(store_sentences));

} // namespace

std::string StoreFailure::message() const {
    return detail::slot_sentence<Kind>(kind, store_sentences, subject, cause);
}

} // namespace lutmora_engine::recovery
