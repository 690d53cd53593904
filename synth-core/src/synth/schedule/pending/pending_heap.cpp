// The pending heap, its generation pruning and the input capacity law.
#include <synth_core/synth/schedule/pending/pending_heap.hpp>

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <sync_core/capacity.hpp>

#include <algorithm>
#include <utility>

namespace synth_core::schedule {

std::uint64_t input_capacity(std::uint64_t requested) noexcept {
    // Zero stands for the default and is not an error. A request above the maximum is cut down
    // before ring_capacity sees it, so that function does not work on an unbounded number.
    const std::uint64_t bounded =
        requested == 0 ? default_input_capacity : std::min(requested, max_input_capacity);
    return sync_core::ring_capacity(bounded);
}

// Although const, this changes the registry, the pending count and the drop counter, because the
// account only refers to them. It is meant for an entry that has already left the ring or the
// heap.
void DropAccount::drop(const PendingEntry& entry) const noexcept {
    if (entry.receipt) {
        registry.mark_dropped(entry.receipt->index, entry.receipt->ticket);
    }
    // The receipt is settled before the room is given back. The release pairs with the acquire
    // load in EventSubmitter::submit, so a submitter that sees the room also sees the settled
    // receipt.
    pending.fetch_sub(1, std::memory_order_release);
    dropped = base_core::saturating_add(dropped, std::uint64_t{1});
}

PendingHeap::PendingHeap(std::uint64_t capacity)
    : pool_(static_cast<std::size_t>(capacity)), nodes_(static_cast<std::size_t>(capacity)) {
    // The slot numbers in nodes_ stay a permutation of the pool's indexes: positions below length_
    // name occupied slots and those from length_ on name free ones. Sifting then moves small nodes
    // while the entries stay where they are.
    for (std::size_t slot = 0; slot < nodes_.size(); ++slot) {
        nodes_[slot].slot = static_cast<std::uint32_t>(slot);
    }
}

const PendingEntry& PendingHeap::top() const noexcept {
    return at(0);
}

const PendingEntry& PendingHeap::at(std::size_t index) const noexcept {
    LUTMORA_INVARIANT(index < length_, "a heap position lies within the heap");
    return pool_[nodes_[index].slot];
}

void PendingHeap::push(const PendingEntry& entry) noexcept {
    LUTMORA_INVARIANT(length_ < pool_.size(), "no more entries are pending than the capacity");
    // The node just past the heap names a free slot. It has to be read before sift_up, which may
    // overwrite that node.
    const std::uint32_t slot = nodes_[length_].slot;
    pool_[slot] = entry;
    sift_up(length_, Node{entry.due, entry.sequence, slot});
    ++length_;
}

std::optional<PendingEntry> PendingHeap::remove_at(std::size_t index) noexcept {
    if (index >= length_) {
        return std::nullopt;
    }
    const std::uint32_t slot = nodes_[index].slot;
    const PendingEntry removed = pool_[slot];
    // The length shrinks first, so length_ now indexes the former last node and sift_down no
    // longer counts it as a child.
    --length_;
    if (index != length_) {
        const Node last = nodes_[length_];
        // The freed slot number is parked behind the heap for the next push; without this the slot
        // would be lost and another one used twice.
        nodes_[length_].slot = slot;
        // The last node can come from another subtree and belong above the hole. In a heap ordered
        // 1, 10, 2, 11, 12, 3, 4, removing position 3 puts 4 under 10, so it has to rise;
        // otherwise it can only sink.
        if (index > 0 && before(last, nodes_[(index - 1) / 2])) {
            sift_up(index, last);
        } else {
            sift_down(index, last);
        }
    }
    return removed;
}

std::size_t PendingHeap::clear() noexcept {
    // The nodes still hold every slot number once, so setting the length to zero is enough. The
    // caller needs the returned count to lower the pending total.
    return std::exchange(length_, 0);
}

// Moves a hole instead of swapping: parents slide down until the node fits, and it is written once
// at the end. The old content of the starting position is overwritten.
void PendingHeap::sift_up(std::size_t index, Node node) noexcept {
    while (index > 0) {
        const std::size_t parent = (index - 1) / 2;
        if (!before(node, nodes_[parent])) {
            break;
        }
        nodes_[index] = nodes_[parent];
        index = parent;
    }
    nodes_[index] = node;
}

void PendingHeap::sift_down(std::size_t index, Node node) noexcept {
    for (;;) {
        const std::size_t left = 2 * index + 1;
        if (left >= length_) {
            break;
        }
        const std::size_t right = left + 1;
        const std::size_t child =
            right < length_ && before(nodes_[right], nodes_[left]) ? right : left;
        if (!before(nodes_[child], node)) {
            break;
        }
        nodes_[index] = nodes_[child];
        index = child;
    }
    nodes_[index] = node;
}

void PendingHeap::prune_stale(std::uint64_t& cursor, std::uint64_t limit,
                              std::span<const std::uint64_t, track_slots> generations,
                              const DropAccount& drops) noexcept {
    // Steps alternate between the cursor and the root, so twice the length lets the cursor go
    // round once, unless the limit ends the pass sooner.
    const std::uint64_t steps =
        std::min(base_core::saturating_multiply(std::uint64_t{2}, std::uint64_t{length_}), limit);
    for (std::uint64_t step = 0; step < steps && length_ > 0; ++step) {
        // The heap may have shrunk since the cursor was saved, so it is wrapped first: with 3
        // entries a cursor of 7 looks at position 1 and moves on to 2.
        const std::uint64_t c = cursor % length_;
        cursor = c;
        std::size_t position = 0;
        if (prune_toggle_ == 0) {
            position = static_cast<std::size_t>(c);
            cursor = c + 1;
        }
        prune_toggle_ ^= 1;
        if (!is_superseded(at(position), generations)) {
            continue;
        }
        const std::optional<PendingEntry> removed = remove_at(position);
        LUTMORA_INVARIANT(removed.has_value(), "known heap member");
        drops.drop(*removed);
        // After a removal at the root the next step looks at the root again, since its replacement
        // may be stale too and a stale root stops take_due_groups.
        if (position == 0) {
            prune_toggle_ = 1;
        }
    }
}

} // namespace synth_core::schedule
