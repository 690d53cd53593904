// Display sentences of the recovery service.
#include <lutmora_engine/infra/recovery/service_failure.hpp>

#include "infra/recovery/slot_sentence.hpp"

#include <array>

namespace lutmora_engine::recovery {
namespace {

// Maps each kind of service failure to the sentence shown for it, and message() fills the
// sentence's {} slots from the failure's subject and cause. The table is checked at compile time,
// so a row in the wrong place stops the build instead of showing the wrong sentence.
constexpr std::array<base_core::MessageRow<ServiceFailureKind>, 13> service_sentences{{
    {ServiceFailureKind::InvalidOptions, "Invalid recovery quiet-period or maximum-write interval"},
    {ServiceFailureKind::CouldNotStart, "Could not start recovery: {}"},
    {ServiceFailureKind::Stopped, "The recovery service has stopped"},
    {ServiceFailureKind::ObsoleteRevision, "An obsolete recovery revision was refused"},
    {ServiceFailureKind::Busy, "Recovery is busy; try this operation again"},
    {ServiceFailureKind::AlreadyAwaitingReview, "A recovery request is already waiting for review"},
    {ServiceFailureKind::RequestIdentityExhausted, "Recovery request identities are exhausted"},
    {ServiceFailureKind::SaveFailed, "Could not save recovery revision {}: {}"},
    {ServiceFailureKind::SettleFailed, "Could not settle recovery revision {}: {}"},
    {ServiceFailureKind::AlreadyLoaded,
     "This recovery snapshot has already been loaded by this instance"},
    {ServiceFailureKind::TooManyHeld,
     "Release a reviewed recovery snapshot before loading another"},
    {ServiceFailureKind::WorkerStoppedUnexpectedly, "The recovery worker stopped unexpectedly"},
    {ServiceFailureKind::DurabilityUnconfirmed,
     "Durability of the latest recovery revision could not be "
     "confirmed; recovery files were left in place"},
}};
// A new kind needs its row at the matching place and a larger array size.
static_assert(base_core::rows_in_order(service_sentences));

} // namespace

// Subject is passed before cause, the order in which a sentence with two slots names them: for
// SaveFailed, first the revision and then the reason.
std::string ServiceFailure::message() const {
    return detail::slot_sentence<ServiceFailureKind>(kind, service_sentences, subject, cause);
}

} // namespace lutmora_engine::recovery
