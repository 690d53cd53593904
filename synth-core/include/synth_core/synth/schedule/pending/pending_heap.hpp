// The render side's store of accepted pending entries: a fixed-capacity
// binary min-heap by (due frame, sequence number), so entries come out in
// time order and same-frame entries in submission order.
#pragma once

#include <synth_core/synth/schedule/pending/pending_entry.hpp>
#include <synth_core/synth/schedule/registry/receipts.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace synth_core::schedule {

// How the render side gives up an entry: its receipt is settled as dropped
// first and only then is `pending` lowered, so a submitter that sees room
// also finds the receipt slot free; the scheduler's dropped count grows
// (saturating).
struct DropAccount {
    std::atomic<std::uint64_t>& pending;
    ReceiptRegistry& registry;
    std::uint64_t& dropped;

    void drop(const PendingEntry& entry) const noexcept;
};

// Entries stay where they were pushed, in a fixed pool; the heap orders
// small (due, sequence, slot) nodes, so a sift moves 24 bytes a level
// instead of a whole entry. The nodes past the heap's length hold the
// pool's free slots, so clearing the heap is a matter of its length.
class PendingHeap {
public:
    // Room for `capacity` entries, allocated here and never again.
    explicit PendingHeap(std::uint64_t capacity);

    [[nodiscard]] std::size_t size() const noexcept { return length_; }
    [[nodiscard]] bool empty() const noexcept { return length_ == 0; }
    [[nodiscard]] std::size_t capacity() const noexcept { return pool_.size(); }
    // The earliest entry; the heap must not be empty.
    [[nodiscard]] const PendingEntry& top() const noexcept;
    // The entry at heap position `index` (below size()).
    [[nodiscard]] const PendingEntry& at(std::size_t index) const noexcept;

    // Sifts `entry` up into place. A push into a full heap is a program
    // fault: the submitter never has more entries pending than the capacity.
    void push(const PendingEntry& entry) noexcept;

    // Removes the entry at `index`: the last entry takes its place and is
    // sifted up or down. None when the index is past the length.
    std::optional<PendingEntry> remove_at(std::size_t index) noexcept;

    // Forgets every entry and returns how many there were.
    std::size_t clear() noexcept;

    // Generation pruning, a bounded step of it per call: min(2 × length,
    // limit) examinations that alternate between the root and a round-robin
    // position, so a superseded root is found at once and the rest of the
    // heap over time. A gated entry whose generation is below its track's
    // current one is removed and dropped through `drops`.
    void prune_stale(std::uint64_t& cursor, std::uint64_t limit,
                     std::span<const std::uint64_t, track_slots> generations,
                     const DropAccount& drops) noexcept;

private:
    struct Node {
        std::uint64_t due = 0;
        std::uint64_t sequence = 0;
        std::uint32_t slot = 0; // where the entry sits in the pool
    };
    [[nodiscard]] static bool before(const Node& a, const Node& b) noexcept {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    }
    // Places `node` at the hole `index` and moves it up or down into order.
    void sift_up(std::size_t index, Node node) noexcept;
    void sift_down(std::size_t index, Node node) noexcept;

    std::vector<PendingEntry> pool_;
    std::vector<Node> nodes_; // the heap, then the free slots

    std::size_t length_ = 0;
    std::uint8_t prune_toggle_ = 1; // 1: the next pruning step examines the root
};

} // namespace synth_core::schedule
