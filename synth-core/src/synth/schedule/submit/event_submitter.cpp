// The submitting side of the event scheduler and its refusals.
#include <synth_core/synth/schedule/submit/event_submitter.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>
#include <limits>
#include <utility>

namespace synth_core::schedule {
namespace {

// One row for each kind, in an order that the assertion below checks at build time; a new kind
// needs its row at the matching place.
constexpr std::array<base_core::MessageRow<SubmitErrorKind>, 7> submit_sentences{{
    {SubmitErrorKind::GroupSize, "scheduled input group needs 1..=256 commands"},
    {SubmitErrorKind::QueueFull, "scheduled input queue is full"},
    {SubmitErrorKind::ReceiptsSettling, "scheduled input receipts are still settling"},
    {SubmitErrorKind::SequencesExhausted, "scheduled input sequence numbers are exhausted"},
    {SubmitErrorKind::TicketsExhausted, "scheduled input receipt tickets are exhausted"},
    {SubmitErrorKind::EpochsExhausted, "scheduled input epochs are exhausted"},
    {SubmitErrorKind::GenerationBehind, "a committed track generation never goes back"},
}};
static_assert(base_core::rows_in_order(submit_sentences));

// Used as the limit for sequences, tickets and epochs, so that a counter is refused before it
// could wrap and make new values look older than earlier ones.
constexpr std::uint64_t counter_end = std::numeric_limits<std::uint64_t>::max();

std::unexpected<SubmitError> refused(SubmitErrorKind kind) {
    return std::unexpected(SubmitError{kind});
}

} // namespace

std::string SubmitError::message() const {
    return std::string(base_core::sentence_of(kind, submit_sentences));
}

// The table is sized through the member shared_, because the parameter has been moved from by
// then; shared_ must therefore be declared before claimed_.
EventSubmitter::EventSubmitter(std::shared_ptr<SchedulerShared> shared)
    : shared_(std::move(shared)), claimed_(static_cast<std::size_t>(shared_->capacity)) {
    batch_.reserve(block_event_limit);
    epoch_ = shared_->epoch.load(std::memory_order_acquire);
    for (std::size_t track = 0; track < track_slots; ++track) {
        generations_[track] = shared_->generations[track].load(std::memory_order_acquire);
    }
    gated_tracks_ = shared_->gated_tracks.load(std::memory_order_acquire);
}

// Expects a claimed and settled slot. The status is read before the ticket is cleared, since
// afterwards the slot may be claimed again and the result overwritten.
void EventSubmitter::collect(std::uint64_t slot) {
    std::optional<std::uint64_t>& ticket = claimed_[static_cast<std::size_t>(slot)];
    const ReceiptRef receipt{*ticket, static_cast<std::uint32_t>(slot)};
    settled_.push_back(SettledReceipt{receipt, shared_->registry.status(receipt)});
    ticket.reset();
}

// Searches round from just behind the last slot handed out, so reuse is spread over the table.
// Settled receipts met on the way are saved for collect_receipts. The slot is only chosen here;
// submit claims it.
std::optional<std::uint32_t> EventSubmitter::claim_slot() {
    const std::uint64_t slots = claimed_.size();
    for (std::uint64_t step = 0; step < slots; ++step) {
        const std::uint64_t slot = (slot_cursor_ + step) % slots;
        const auto index = static_cast<std::uint32_t>(slot);
        if (claimed_[slot] && shared_->registry.is_free(index)) {
            collect(slot);
        }
        if (!claimed_[slot]) {
            slot_cursor_ = slot + 1;
            return index;
        }
    }
    return std::nullopt;
}

// All refusals come before the claim and the push, so a refused group leaves nothing queued and
// uses up no sequence or ticket.
std::expected<Submission, SubmitError> EventSubmitter::submit(const InputGroup& group) {
    const std::uint64_t size = group.commands.size();
    if (size == 0 || size > block_event_limit) {
        return refused(SubmitErrorKind::GroupSize);
    }
    // Pending covers entries in the ring, the stash and the heap, so a group can be refused
    // although the ring itself has space. This limit is what lets the scheduler push to its heap
    // without a check for failure.
    if (shared_->pending.load(std::memory_order_acquire) + size > shared_->capacity) {
        return refused(SubmitErrorKind::QueueFull);
    }
    // Written as a subtraction so that the test itself cannot overflow; size is at least 1 and at
    // most the block limit by now.
    if (next_sequence_ > counter_end - size) {
        return refused(SubmitErrorKind::SequencesExhausted);
    }
    std::optional<ReceiptRef> receipt;
    if (group.receipt) {
        if (next_ticket_ == counter_end) {
            return refused(SubmitErrorKind::TicketsExhausted);
        }
        const std::optional<std::uint32_t> slot = claim_slot();
        if (!slot) {
            return refused(SubmitErrorKind::ReceiptsSettling);
        }
        receipt = ReceiptRef{next_ticket_, *slot};
    }

    // For a group without a gate, track and generation are mere placeholders of zero, and the
    // gated flag tells the difference.
    const std::uint8_t track = group.gate.value_or(0);
    const std::uint64_t generation = group.gate ? generations_[track] : 0;
    batch_.clear();
    for (std::uint64_t member = 0; member < size; ++member) {
        PendingEntry entry;
        entry.gated = group.gate.has_value();
        entry.generation = generation;
        entry.track = track;
        // Only the first member carries the receipt, so it is settled once for the group, and
        // likewise only the first carries the group's size.
        entry.receipt = member == 0 ? receipt : std::nullopt;
        entry.payload = group.commands[member];
        entry.due = group.due;
        entry.sequence = next_sequence_ + member;
        entry.epoch = epoch_;
        entry.group_size = member == 0 ? static_cast<std::uint16_t>(size) : std::uint16_t{1};
        batch_.push_back(entry);
    }
    // The receipt is claimed before the entries are pushed, because the scheduler may pop and
    // settle them at once and would find the wrong ticket in the slot.
    if (receipt) {
        shared_->registry.claim(receipt->index, receipt->ticket, epoch_, group.gate, generation);
        claimed_[receipt->index] = receipt->ticket;
        ++next_ticket_;
    }
    // Raised before the push; otherwise the scheduler could finish an entry and subtract it before
    // it had been added, taking the count below zero.
    shared_->pending.fetch_add(size, std::memory_order_acq_rel);
    const bool pushed = shared_->ring.push_all(batch_);
    LUTMORA_INVARIANT(pushed, "the input ring has room for every pending entry");
    const Submission submission{next_sequence_, receipt};
    next_sequence_ += size;
    return submission;
}

// Nothing is removed here. Raising the epoch makes the scheduler discard older entries at its next
// refills, and their room returns only then, so a submit right after this can still find the queue
// full.
std::expected<void, SubmitError> EventSubmitter::clear_pending() {
    if (epoch_ == counter_end) {
        return refused(SubmitErrorKind::EpochsExhausted);
    }
    ++epoch_;
    shared_->epoch.store(epoch_, std::memory_order_release);
    return {};
}

std::expected<void, SubmitError> EventSubmitter::commit_generation(std::uint8_t track,
                                                                   std::uint64_t generation) {
    // Only a step back is refused; committing the same generation again succeeds.
    if (generation < generations_[track]) {
        return refused(SubmitErrorKind::GenerationBehind);
    }
    generations_[track] = generation;
    shared_->generations[track].store(generation, std::memory_order_release);
    // The count is one past the highest gated track: a first commit for track 5 makes it 6. It is
    // stored after the generation so that refill, which reads it first, cannot see the track
    // without its value.
    if (std::uint32_t{track} + 1 > gated_tracks_) {
        gated_tracks_ = std::uint32_t{track} + 1;
        shared_->gated_tracks.store(gated_tracks_, std::memory_order_release);
    }
    return {};
}

ReceiptStatus EventSubmitter::status(ReceiptRef receipt) const noexcept {
    // An empty claim compares unequal to any ticket, so a receipt becomes unknown once it has been
    // collected, even if its slot has not been reused.
    if (receipt.index >= claimed_.size() || claimed_[receipt.index] != receipt.ticket) {
        return {ReceiptStatus::Kind::Unknown, 0};
    }
    return shared_->registry.status(receipt);
}

std::vector<SettledReceipt> EventSubmitter::collect_receipts() {
    for (std::uint64_t slot = 0; slot < claimed_.size(); ++slot) {
        if (claimed_[slot] && shared_->registry.is_free(static_cast<std::uint32_t>(slot))) {
            collect(slot);
        }
    }
    // Includes results saved earlier by claim_slot. The exchange leaves the list empty, so each
    // settled receipt is handed out once.
    return std::exchange(settled_, {});
}

} // namespace synth_core::schedule
