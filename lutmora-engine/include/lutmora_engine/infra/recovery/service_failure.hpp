// Refusals of the recovery client and warnings of the recovery worker, and
// the sentences that say so.
#pragma once

#include <cstdint>
#include <string>

namespace lutmora_engine::recovery {

// Each kind's sentence is shown beside it; `subject` fills the first {} and
// `cause` the second.
enum class ServiceFailureKind : std::uint8_t {
    InvalidOptions,            // "Invalid recovery quiet-period or maximum-write interval"
    CouldNotStart,             // "Could not start recovery: {}" (the system's error text)
    Stopped,                   // "The recovery service has stopped"
    ObsoleteRevision,          // "An obsolete recovery revision was refused"
    Busy,                      // "Recovery is busy; try this operation again"
    AlreadyAwaitingReview,     // "A recovery request is already waiting for review"
    RequestIdentityExhausted,  // "Recovery request identities are exhausted"
    SaveFailed,                // "Could not save recovery revision {}: {}"
    SettleFailed,              // "Could not settle recovery revision {}: {}"
    AlreadyLoaded,             // "This recovery snapshot has already been loaded by this instance"
    TooManyHeld,               // "Release a reviewed recovery snapshot before loading another"
    WorkerStoppedUnexpectedly, // "The recovery worker stopped unexpectedly"
    DurabilityUnconfirmed,     // "Durability of the latest recovery revision could not be …"
};

struct ServiceFailure {
    ServiceFailureKind kind = ServiceFailureKind::Stopped;
    std::string subject;
    std::string cause;

    friend bool operator==(const ServiceFailure&, const ServiceFailure&) = default;

    // The display sentence with `subject` and `cause` in its slots; not
    // bounded (the worker bounds what it puts in the status).
    [[nodiscard]] std::string message() const;
};

} // namespace lutmora_engine::recovery
