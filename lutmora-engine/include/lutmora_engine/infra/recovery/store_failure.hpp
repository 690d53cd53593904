// Why an operation of the recovery store failed, and the sentence that says
// so.
#pragma once

#include <cstdint>
#include <string>

namespace lutmora_engine::recovery {

// Each kind's sentence is shown beside it; `subject` fills the first {} and
// `cause` the second.
enum class StoreFailureKind : std::uint8_t {
    System,                     // subject: the system's error text, as such
    Publish,                    // subject: the sentence of the atomic publication
    Encode,                     // subject: the project writer's sentence
    DocumentValue,              // subject: the JSON reader's text for the encoded document
    EntryNotRegular,            // "Recovery entry '{}' is not a regular file; …" (path)
    EntryChangedType,           // "Recovery entry changed type while opening; …"
    EntryTooLarge,              // "Recovery entry '{}' exceeds its size limit; …" (path)
    UnreadableState,            // "Unreadable recovery state '{}': {}; …" (path, reader text)
    MismatchedState,            // "Unsupported or mismatched recovery state '{}'; …" (path)
    UnreadableSnapshot,         // "Unreadable recovery snapshot '{}': {}; …" (path, reader text)
    MismatchedSnapshot,         // "Unsupported or mismatched recovery snapshot '{}'; …" (path)
    DocumentWithoutSchema,      // "Recovery document has no valid schema; …"
    UndecodableSnapshot,        // "Recovery snapshot '{}': {}; …" (path, decoder sentence)
    RecordTooLarge,             // "Recovery record exceeds its bounded size; …"
    CreateDirectory,            // "Could not create the recovery directory: {}"
    RootNotDirectory,           // "The recovery root is not a regular directory; …"
    CreateSession,              // "Could not create a recovery session: {}"
    InvalidSessionName,         // "Invalid recovery session name"
    OwnNewSession,              // "Could not own the new recovery session: {}"
    SessionDirectoryDurability, // "Could not confirm recovery-session directory durability: {}"
    DirectoryDurability,        // "Could not confirm recovery-directory durability: {}"
    InvalidIdentity,            // "Invalid recovery identity"
    SessionNotDirectory,        // "Recovery session is not a regular directory; …"
    OwnershipNotRegular,        // "Recovery ownership is not a regular file; …"
    ClaimOwnership,             // "Could not claim recovery ownership: {}"
    SessionLocked,              // "This recovery session is currently locked; …"
    InspectSessions,            // "Could not inspect recovery sessions: {}"
    InspectEntry,               // "Could not inspect a recovery entry: {}"
    OlderCandidatesOmitted,     // "Only the newest recovery candidates are listed; …"
};

struct StoreFailure {
    StoreFailureKind kind = StoreFailureKind::System;
    std::string subject;
    std::string cause;

    friend bool operator==(const StoreFailure&, const StoreFailure&) = default;

    // The display sentence, with `subject` and `cause` in its slots. Not
    // bounded: the service bounds every text it hands to the interface.
    [[nodiscard]] std::string message() const;
};

} // namespace lutmora_engine::recovery
