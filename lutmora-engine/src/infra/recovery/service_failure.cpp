// Display sentences of the recovery service.
#include <lutmora_engine/infra/recovery/service_failure.hpp>

#include "infra/recovery/slot_sentence.hpp"

#include <array>

namespace lutmora_engine::recovery {
namespace {

using Kind = ServiceFailureKind;

constexpr std::array<base_core::MessageRow<Kind>, 13> service_sentences{{
    {Kind::InvalidOptions, "Invalid recovery quiet-period or maximum-write interval"},
    {Kind::CouldNotStart, "Could not start recovery: {}"},
    {Kind::Stopped, "The recovery service has stopped"},
    {Kind::ObsoleteRevision, "An obsolete recovery revision was refused"},
    {Kind::Busy, "Recovery is busy; try this operation again"},
    {Kind::AlreadyAwaitingReview, "A recovery request is already waiting for review"},
    {Kind::RequestIdentityExhausted, "Recovery request identities are exhausted"},
    {Kind::SaveFailed, "Could not save recovery revision {}: {}"},
    {Kind::SettleFailed, "Could not settle recovery revision {}: {}"},
    {Kind::AlreadyLoaded, "This recovery snapshot has already been loaded by this instance"},
    {Kind::TooManyHeld, "Release a reviewed recovery snapshot before loading another"},
    {Kind::WorkerStoppedUnexpectedly, "The recovery worker stopped unexpectedly"},
    {Kind::DurabilityUnconfirmed, "Durability of the latest recovery revision could not be "
                                  "confirmed; recovery files were left in place"},
}};
static_assert(base_core::rows_in_order(service_sentences));

} // namespace

std::string ServiceFailure::message() const {
    return detail::slot_sentence<Kind>(kind, service_sentences, subject, cause);
}

} // namespace lutmora_engine::recovery
