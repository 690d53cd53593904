// Claims, settlements and the sweep of the receipt registry.
#include <synth_core/synth/schedule/registry/receipts.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::schedule {

ReceiptRegistry::ReceiptRegistry(std::uint64_t slots)
    : slots_(std::make_unique<Receipt[]>(static_cast<std::size_t>(slots))), count_(slots) {}

Receipt& ReceiptRegistry::slot(std::uint64_t index) noexcept {
    LUTMORA_INVARIANT(index < count_, "a receipt names a registry slot");
    return slots_[static_cast<std::size_t>(index)];
}

const Receipt& ReceiptRegistry::slot(std::uint64_t index) const noexcept {
    LUTMORA_INVARIANT(index < count_, "a receipt names a registry slot");
    return slots_[static_cast<std::size_t>(index)];
}

// A slot is free when its settled ticket has caught up with its claimed one. The acquire pairs
// with the release in settle, so a new claim cannot overlap the writes of the old settlement.
bool ReceiptRegistry::is_free(std::uint32_t index) const noexcept {
    const Receipt& receipt = slot(index);
    return receipt.settled.load(std::memory_order_acquire) >=
           receipt.ticket.load(std::memory_order_relaxed);
}

void ReceiptRegistry::claim(std::uint32_t index, std::uint64_t ticket, std::uint64_t epoch,
                            std::optional<std::uint8_t> track, std::uint64_t generation) noexcept {
    Receipt& receipt = slot(index);
    LUTMORA_INVARIANT(is_free(index) && ticket > receipt.ticket.load(std::memory_order_relaxed),
                      "a receipt slot is claimed only when settled, by a newer ticket");
    receipt.epoch.store(epoch, std::memory_order_relaxed);
    // A receipt without a track gets generation 0 and the marker receipt_without_track; sweep then
    // judges it by its epoch alone.
    receipt.generation.store(track ? generation : 0, std::memory_order_relaxed);
    receipt.track.store(track ? *track : receipt_without_track, std::memory_order_relaxed);
    receipt.applied_frame.store(0, std::memory_order_relaxed);
    receipt.state.store(ReceiptState::Pending, std::memory_order_relaxed);
    // The ticket is stored last and with release, because it makes the slot unsettled. A thread
    // that acquires the new ticket also sees the epoch, generation and track stored above.
    receipt.ticket.store(ticket, std::memory_order_release);
}

ReceiptStatus ReceiptRegistry::status(ReceiptRef ref) const noexcept {
    const Receipt& receipt = slot(ref.index);
    // A slot is reused under newer tickets, so an old reference must not read the new owner's
    // result. With ticket 7 in the slot and 5 settled, a reference to 7 is pending and one to 5 is
    // unknown.
    if (receipt.ticket.load(std::memory_order_relaxed) != ref.ticket) {
        return {ReceiptStatus::Kind::Unknown, 0};
    }
    // State and frame may be read only after this acquire has seen the ticket settled; before that
    // they can still be the placeholders from claim.
    if (receipt.settled.load(std::memory_order_acquire) < ref.ticket) {
        return {ReceiptStatus::Kind::Pending, 0};
    }
    if (receipt.state.load(std::memory_order_relaxed) == ReceiptState::Applied) {
        return {ReceiptStatus::Kind::Applied,
                receipt.applied_frame.load(std::memory_order_relaxed)};
    }
    return {ReceiptStatus::Kind::Dropped, 0};
}

// Settles receipts whose entries are out of date without needing the entries themselves. This
// covers the heap that refill clears as a whole, where no entry is dropped one by one. The cursor
// carries over between calls, so a limit below the slot count still reaches all slots in turn.
void ReceiptRegistry::sweep(std::uint64_t& cursor, std::uint64_t epoch,
                            std::span<const std::uint64_t, track_slots> generations,
                            std::uint64_t limit) noexcept {
    if (count_ == 0) {
        return;
    }
    const std::uint64_t steps = std::min(count_, limit);
    for (std::uint64_t step = 0; step < steps; ++step) {
        const std::uint64_t index = cursor % count_;
        cursor = index + 1;
        Receipt& receipt = slots_[static_cast<std::size_t>(index)];
        const std::uint64_t ticket = receipt.ticket.load(std::memory_order_acquire);
        if (receipt.settled.load(std::memory_order_relaxed) >= ticket) {
            continue;
        }
        const std::uint16_t track = receipt.track.load(std::memory_order_relaxed);
        // A newer epoch counts as current, because the submitter can claim under it before the
        // scheduler has taken it over: with epoch 4 here, a receipt of epoch 5 stays and one of
        // epoch 3 is dropped.
        const bool current_epoch = receipt.epoch.load(std::memory_order_relaxed) >= epoch;
        const bool current_generation =
            track >= track_slots ||
            receipt.generation.load(std::memory_order_relaxed) >= generations[track];
        if (current_epoch && current_generation) {
            continue;
        }
        settle(receipt, ticket, ReceiptState::Dropped, 0);
    }
}

void ReceiptRegistry::mark_applied(std::uint32_t index, std::uint64_t ticket,
                                   std::uint64_t frame) noexcept {
    settle(slot(index), ticket, ReceiptState::Applied, frame);
}

void ReceiptRegistry::mark_dropped(std::uint32_t index, std::uint64_t ticket) noexcept {
    settle(slot(index), ticket, ReceiptState::Dropped, 0);
}

void ReceiptRegistry::settle(Receipt& receipt, std::uint64_t ticket, ReceiptState state,
                             std::uint64_t frame) noexcept {
    // The first settlement wins. An entry whose receipt the sweep has already dropped may still
    // come out of the ring and be dropped again, and that second call, or one with an outdated
    // ticket, must change nothing.
    if (receipt.ticket.load(std::memory_order_acquire) != ticket ||
        receipt.settled.load(std::memory_order_relaxed) >= ticket) {
        return;
    }
    receipt.applied_frame.store(frame, std::memory_order_relaxed);
    receipt.state.store(state, std::memory_order_relaxed);
    std::uint64_t settled = receipt.settled.load(std::memory_order_relaxed);
    // The exchange only ever raises the settled ticket, and its release publishes the frame and
    // state stored above. A failed attempt reloads the value, so the loop also ends if the ticket
    // has been reached meanwhile.
    while (settled < ticket &&
           !receipt.settled.compare_exchange_weak(settled, ticket, std::memory_order_release,
                                                  std::memory_order_relaxed)) {
    }
}

} // namespace synth_core::schedule
