// The mailbox through which a publisher hands replacement groups to a
// running engine. Its lease slots are the engine-wide reservation of old
// tails: a member whose replaced instrument still sounds keeps its slot
// until that tail ends, and its request comes back only then.
#pragma once

#include <sync_core/owned_mailbox.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <utility>

namespace synth_core {

// The request, its preparation context and the telemetry are only named
// here; whoever submits, reclaims or reads them includes their headers.
class EngineTelemetry;
class ReplacementRequest;
struct PreparationContext;

using ReplacementMailbox = sync_core::OwnedMailbox<ReplacementRequest>;
using ReplacementLeasePart = sync_core::LeasePart<ReplacementRequest>;

// The publisher's end. One publishing thread.
class ReplacementSubmitter {
public:
    explicit ReplacementSubmitter(
        sync_core::MailboxPublisher<ReplacementRequest> publisher) noexcept
        : publisher_(std::move(publisher)) {}

    // Makes `request` (not null) the pending one, never waiting. A request
    // still pending is displaced: its members without an outcome read "a
    // newer pending replacement superseded this request", its program
    // outcome "a later source publication superseded this request", and it
    // comes back here. When the engine is gone the request itself comes
    // back as the error.
    std::expected<std::unique_ptr<ReplacementRequest>, std::unique_ptr<ReplacementRequest>>
    submit(std::unique_ptr<ReplacementRequest> request) noexcept;

    // Collects every request the engine handed back (refused, committed,
    // or whose old tails all ended), in slot order, and gives each to
    // `handler`. Returns how many.
    template <typename Handler>
    std::uint64_t reclaim(Handler&& handler) {
        return publisher_.reclaim(std::forward<Handler>(handler));
    }

    [[nodiscard]] std::uint64_t busy_slots() const noexcept { return publisher_.busy_slots(); }
    [[nodiscard]] bool is_closed() const noexcept { return publisher_.is_closed(); }

private:
    sync_core::MailboxPublisher<ReplacementRequest> publisher_;
};

// What replacement_publisher hands to a publishing side: the context to
// prepare against, the mailbox's publisher end and the telemetry.
struct ReplacementPublisher {
    std::shared_ptr<const PreparationContext> context;
    std::shared_ptr<ReplacementSubmitter> submitter;
    std::shared_ptr<const EngineTelemetry> telemetry;
};

} // namespace synth_core
