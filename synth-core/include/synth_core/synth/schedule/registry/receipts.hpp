// The receipt registry: one slot per pending submission that asked to learn
// what became of it. The submitting thread claims a slot under a new ticket;
// the render thread settles it exactly once, as applied at a frame or as
// dropped, and a reader sees `settled` rise monotonically.
//
// Every field is an atomic because both threads touch a slot: the claim
// writes the descriptive fields and then the ticket with release order; the
// render side loads the ticket with acquire order before reading them. A
// settlement writes state and frame and then raises `settled` by a
// compare-and-swap with release order, so a reader that sees the ticket
// settled also sees how. A slot is claimed again only once it is settled,
// so at most one settlement ever races with nothing.
#pragma once

#include <synth_core/synth/schedule/pending/pending_entry.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace synth_core::schedule {

enum class ReceiptState : std::uint8_t { Pending = 0, Applied = 1, Dropped = 2 };

// The track field of a receipt bound to no track.
inline constexpr std::uint16_t receipt_without_track = 256;

struct Receipt {
    std::atomic<std::uint64_t> ticket{0};
    std::atomic<std::uint64_t> settled{0}; // the highest ticket settled in this slot
    std::atomic<std::uint64_t> applied_frame{0};
    std::atomic<std::uint64_t> epoch{0};
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint16_t> track{receipt_without_track};
    std::atomic<ReceiptState> state{ReceiptState::Pending};
};

// What a reader learns of one ticket.
struct ReceiptStatus {
    enum class Kind : std::uint8_t {
        Pending,
        Applied, // at `frame`
        Dropped,
        Unknown, // the slot belongs to another ticket now
    };
    Kind kind = Kind::Pending;
    std::uint64_t frame = 0;

    friend bool operator==(const ReceiptStatus&, const ReceiptStatus&) = default;
};

class ReceiptRegistry {
public:
    // `slots` free slots (ticket 0, settled 0).
    explicit ReceiptRegistry(std::uint64_t slots);

    [[nodiscard]] std::uint64_t slot_count() const noexcept { return count_; }

    // --- the submitting thread ------------------------------------------

    // True when the slot holds no unsettled ticket.
    [[nodiscard]] bool is_free(std::uint32_t index) const noexcept;

    // Claims a free slot for `ticket` (above the slot's ticket) of `epoch`,
    // bound to `generation` of `track` when a track is given. Claiming a
    // busy slot or an old ticket is a program fault.
    void claim(std::uint32_t index, std::uint64_t ticket, std::uint64_t epoch,
               std::optional<std::uint8_t> track, std::uint64_t generation) noexcept;

    // The ticket's state as far as it has been settled. Exact on the
    // submitting thread, which alone reuses slots.
    [[nodiscard]] ReceiptStatus status(ReceiptRef receipt) const noexcept;

    // --- the render thread -------------------------------------------------

    // Examines min(slot count, limit) slots round-robin from `cursor`: an
    // unsettled slot of an older epoch, or bound to a track generation
    // below `generations`, is settled as dropped.
    void sweep(std::uint64_t& cursor, std::uint64_t epoch,
               std::span<const std::uint64_t, track_slots> generations,
               std::uint64_t limit) noexcept;

    // Settle the slot when it still belongs to `ticket` and is unsettled;
    // do nothing otherwise. An index past the slots is a program fault.
    void mark_applied(std::uint32_t index, std::uint64_t ticket, std::uint64_t frame) noexcept;
    void mark_dropped(std::uint32_t index, std::uint64_t ticket) noexcept;

private:
    [[nodiscard]] Receipt& slot(std::uint64_t index) noexcept;
    [[nodiscard]] const Receipt& slot(std::uint64_t index) const noexcept;
    void settle(Receipt& receipt, std::uint64_t ticket, ReceiptState state,
                std::uint64_t frame) noexcept;

    std::unique_ptr<Receipt[]> slots_;
    std::uint64_t count_;
};

} // namespace synth_core::schedule
