// The preparing side of an engine's effect handoff channel, apart from the
// chains it hands over, so that the owners that only keep the channel need
// not see them.
#pragma once

#include <sync_core/owned_mailbox.hpp>

#include <memory>

namespace synth_core {

struct EffectIdentity;
struct EffectHandoff;

// The identity handoffs and control batches are prepared for, and the
// mailbox end that publishes handoffs and reclaims them once the render
// thread is done.
struct EffectHandoffChannel {
    std::shared_ptr<const EffectIdentity> identity;
    sync_core::MailboxPublisher<EffectHandoff> publisher;
};

} // namespace synth_core
