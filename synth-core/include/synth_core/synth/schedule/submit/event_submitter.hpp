// The submitting side of the event scheduler: the one thread that hands
// timed input to a running output. It numbers every entry, keeps groups
// together, stamps the epoch and the track generation, claims receipt slots
// and keeps the promises the render side relies on: never more entries
// pending than the capacity, entries in rising sequence order, members of a
// group consecutive with their first member's due frame and epoch, and a
// receipt's ticket raised before its entry is pushed.
//
// Generation gates are stamped only from generations the engine reported
// committed (commit_generation): an entry made for a generation that never
// comes would wait at the head of the ring for good and hold back all input
// behind it. A group bound to a replacement that was then refused is
// cleared with a new epoch (clear_pending), after which input flows again.
#pragma once

#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/schedule/pending/pending_entry.hpp>
#include <synth_core/synth/schedule/registry/receipts.hpp>
#include <synth_core/synth/schedule/shared/scheduler_shared.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace synth_core::schedule {

// In tag order.
enum class SubmitErrorKind : std::uint8_t {
    GroupSize,          // a group of no command or of more than a block takes
    QueueFull,          // the entries would exceed the capacity
    ReceiptsSettling,   // every receipt slot is still waiting for its settlement
    SequencesExhausted, // the sequence numbers would wrap
    TicketsExhausted,   // the receipt tickets would wrap
    EpochsExhausted,    // the epoch would wrap
    GenerationBehind,   // a committed generation below the one already known
};

struct SubmitError {
    SubmitErrorKind kind = SubmitErrorKind::GroupSize;

    // "scheduled input group needs 1..=256 commands", …
    [[nodiscard]] std::string message() const;

    friend bool operator==(const SubmitError&, const SubmitError&) = default;
};

// One group of commands applied together at one absolute frame.
struct InputGroup {
    std::uint64_t due = 0;
    std::span<const EventPayload> commands;
    // When given, the group is valid only while this track keeps the
    // generation the engine last reported committed for it.
    std::optional<std::uint8_t> gate;
    // Whether to claim a receipt that settles when the group is applied or
    // dropped.
    bool receipt = true;
};

struct Submission {
    std::uint64_t first_sequence = 0;
    std::optional<ReceiptRef> receipt;
    friend bool operator==(const Submission&, const Submission&) = default;
};

struct SettledReceipt {
    ReceiptRef receipt;
    ReceiptStatus status;
    friend bool operator==(const SettledReceipt&, const SettledReceipt&) = default;
};

class EventSubmitter {
public:
    // The only submitter of `shared`'s ring.
    explicit EventSubmitter(std::shared_ptr<SchedulerShared> shared);

    EventSubmitter(const EventSubmitter&) = delete;
    EventSubmitter& operator=(const EventSubmitter&) = delete;
    EventSubmitter(EventSubmitter&&) noexcept = default;
    EventSubmitter& operator=(EventSubmitter&&) noexcept = default;

    // Queues one group of 1 ..= 256 commands due at `group.due` in the
    // current epoch. Refused, with nothing queued, when the group size is
    // out of range, the entries would not fit the capacity, no receipt slot
    // is free (after an epoch change the render side settles the flushed
    // ones within capacity ÷ 256 blocks), or a counter would wrap.
    [[nodiscard]] std::expected<Submission, SubmitError> submit(const InputGroup& group);

    // Starts a new epoch: every entry submitted before it that has not been
    // applied yet is dropped.
    [[nodiscard]] std::expected<void, SubmitError> clear_pending();

    // The engine reported `track` committed at `generation`: later gated
    // groups for that track are stamped with it, and gated entries of older
    // generations are dropped. A generation below the known one is refused.
    [[nodiscard]] std::expected<void, SubmitError> commit_generation(std::uint8_t track,
                                                                     std::uint64_t generation);

    // What became of a submission so far; Unknown once collected.
    [[nodiscard]] ReceiptStatus status(ReceiptRef receipt) const noexcept;

    // Every receipt settled since the last call, each exactly once; their
    // slots become free for new submissions.
    [[nodiscard]] std::vector<SettledReceipt> collect_receipts();

    [[nodiscard]] std::uint64_t epoch() const noexcept { return epoch_; }
    [[nodiscard]] std::uint64_t generation(std::uint8_t track) const noexcept {
        return generations_[track];
    }
    [[nodiscard]] std::uint64_t capacity() const noexcept { return shared_->capacity; }
    [[nodiscard]] std::uint64_t pending() const noexcept {
        return shared_->pending.load(std::memory_order_acquire);
    }
    [[nodiscard]] SchedulerCounts counts() const noexcept { return shared_->stats.read(); }

private:
    [[nodiscard]] std::optional<std::uint32_t> claim_slot();
    void collect(std::uint64_t slot);

    std::shared_ptr<SchedulerShared> shared_;
    std::vector<PendingEntry> batch_;
    std::vector<std::optional<std::uint64_t>> claimed_; // per receipt slot: its uncollected ticket
    std::vector<SettledReceipt> settled_;
    TrackGenerations generations_{};
    std::uint64_t next_sequence_ = 0;
    std::uint64_t next_ticket_ = 1;
    std::uint64_t epoch_ = 0;
    std::uint64_t slot_cursor_ = 0;
    std::uint32_t gated_tracks_ = 0;
};

} // namespace synth_core::schedule
