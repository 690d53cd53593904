// The pending heap and the receipt registry on their own: order by due
// frame and sequence, removal anywhere, generation pruning, settlements and
// the sweep.
#include <synth_core/synth/schedule/pending/pending_heap.hpp>
#include <synth_core/synth/schedule/registry/receipts.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace schedule_pending_heap_test {

using namespace synth_core;
using namespace synth_core::schedule;
using Status = ReceiptStatus::Kind;

// Builds an entry from the two keys the heap orders by. The remaining fields keep their defaults,
// so tests that need a track or a receipt set those afterwards.
PendingEntry entry(std::uint64_t due, std::uint64_t sequence) {
    PendingEntry e;
    e.due = due;
    e.sequence = sequence;
    return e;
}

PendingEntry gated(std::uint64_t due, std::uint64_t sequence, std::uint8_t track,
                   std::uint64_t generation) {
    PendingEntry e = entry(due, sequence);
    e.gated = true;
    e.track = track;
    e.generation = generation;
    return e;
}

// Takes position 0 until remove_at yields nothing, so the pairs come back in the heap's own order.
// The heap is empty afterwards; a test that needs its size or entries must look first.
std::vector<std::pair<std::uint64_t, std::uint64_t>> drain(PendingHeap& heap) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
    while (const auto e = heap.remove_at(0)) {
        order.emplace_back(e->due, e->sequence);
    }
    return order;
}

TEST(PendingHeap, ComesOutByDueFrameThenSubmissionOrder) {
    PendingHeap heap(16);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> pushed{
        {50, 3}, {10, 7}, {50, 1}, {0, 9}, {10, 2}, {50, 2}, {99, 0}, {10, 8}};
    for (const auto& [due, sequence] : pushed) {
        heap.push(entry(due, sequence));
    }
    // Pairs compare by first and then by second, so a plain sort gives the expected order: {0, 9},
    // {10, 2}, {10, 7}, {10, 8}, {50, 1} and so on up to {99, 0}.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted = pushed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(drain(heap), sorted);
    EXPECT_FALSE(heap.remove_at(0).has_value());
}

TEST(PendingHeap, RemovalAnywhereKeepsTheOrderAndFreesTheSlot) {
    PendingHeap heap(64);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
    std::uint64_t state = 12345;
    for (std::uint64_t sequence = 0; sequence < 64; ++sequence) {
        // A fixed seed and wrapping unsigned arithmetic give the same due frames on each run.
        // Sixty-four entries over twenty possible frames must collide, so the sequence has to
        // decide part of the order.
        state = state * 6364136223846793005ULL + 1;
        const std::uint64_t due = (state >> 40) % 20;
        heap.push(entry(due, sequence));
        kept.emplace_back(due, sequence);
    }
    // Each position must be valid for the heap as it shrinks: 63 is the last of 64 entries, and 40
    // is still in range when 60 are left.
    for (const std::size_t position :
         {std::size_t{63}, std::size_t{30}, std::size_t{7}, std::size_t{1}, std::size_t{40}}) {
        // Copied before the removal, because the position may hold another entry afterwards.
        const PendingEntry expected = heap.at(position);
        const auto removed = heap.remove_at(position);
        ASSERT_TRUE(removed.has_value());
        EXPECT_EQ(*removed, expected);
        std::erase(kept, std::pair{removed->due, removed->sequence});
    }
    // The size is one past the last position; removing there yields nothing instead of faulting.
    EXPECT_FALSE(heap.remove_at(heap.size()).has_value());
    // Freed slots take new entries.
    for (std::uint64_t sequence = 64; sequence < 69; ++sequence) {
        // Five removals left 59 entries, so these five pushes bring the heap back to its capacity
        // of 64. They succeed only if each removal gave its slot back.
        heap.push(entry(5, sequence));
        kept.emplace_back(5, sequence);
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(drain(heap), kept);
}

TEST(PendingHeap, AClearedHeapTakesAFullLoadAgain) {
    PendingHeap heap(8);
    for (std::uint64_t sequence = 0; sequence < 8; ++sequence) {
        heap.push(entry(100 - sequence, sequence));
    }
    // clear returns how many entries it discarded.
    EXPECT_EQ(heap.clear(), 8u);
    EXPECT_TRUE(heap.empty());
    for (std::uint64_t sequence = 8; sequence < 16; ++sequence) {
        // Sequences 9, 12 and 15 get due frame 0, and the lowest of them must come out first.
        heap.push(entry(sequence % 3, sequence));
    }
    EXPECT_EQ(drain(heap).front(), (std::pair<std::uint64_t, std::uint64_t>{0, 9}));
}

TEST(PendingHeap, APushBeyondTheCapacityIsAProgramFault) {
    PendingHeap heap(2);
    heap.push(entry(1, 0));
    heap.push(entry(1, 1));
    // The death test runs the push in a child process, so the heap here keeps its two entries.
    EXPECT_DEATH(heap.push(entry(1, 2)),
                 "program fault: no more entries are pending than the capacity");
}

// The state a prune works on besides the heap, kept together so that the test can read it back
// after each call.
struct Pruning {
    ReceiptRegistry registry{8};
    std::atomic<std::uint64_t> pending{0};
    std::uint64_t dropped = 0;
    TrackGenerations generations{};
    // Handed to each prune in turn, so that a later call can go on from where the last one
    // stopped.
    std::uint64_t cursor = 0;

    // The account writes through to these members, so it must not outlive this object.
    DropAccount drops() { return DropAccount{pending, registry, dropped}; }
};

TEST(PendingHeap, PruningDropsSupersededEntriesAndSettlesTheirReceipts) {
    Pruning p;
    // Track 2 is now at generation 5 while the others stay at zero, so a gated entry of track 1
    // with generation 0 is current.
    p.generations[2] = 5;
    PendingHeap heap(16);
    PendingEntry stale_root = gated(0, 0, 2, 4);
    p.registry.claim(3, 1, 0, std::uint8_t{2}, 4);
    // The reference names ticket 1 and then slot 3, the reverse of the argument order in claim.
    stale_root.receipt = ReceiptRef{1, 3};
    heap.push(stale_root);
    heap.push(gated(10, 1, 2, 5));
    heap.push(gated(20, 2, 2, 3));
    heap.push(entry(30, 3));
    heap.push(gated(40, 4, 1, 0));
    heap.push(gated(50, 5, 2, 0));
    // Set by hand, since the heap's push knows nothing of this counter. The prunes take it from 6
    // to 5 and then to 3.
    p.pending = 6;

    // One step examines the root alone.
    heap.prune_stale(p.cursor, 1, p.generations, p.drops());
    EXPECT_EQ(heap.size(), 5u);
    EXPECT_EQ(p.dropped, 1u);
    EXPECT_EQ(p.pending.load(), 5u);
    EXPECT_EQ(p.registry.status({1, 3}).kind, Status::Dropped);

    // A budget of 256 covers the five entries left. Sequences 2 and 5 go, as their generations 3
    // and 0 are behind 5.
    heap.prune_stale(p.cursor, 256, p.generations, p.drops());
    EXPECT_EQ(p.dropped, 3u);
    EXPECT_EQ(p.pending.load(), 3u);
    std::vector<std::uint64_t> left;
    while (const auto e = heap.remove_at(0)) {
        left.push_back(e->sequence);
    }
    EXPECT_EQ(left, (std::vector<std::uint64_t>{1, 3, 4}));
}

TEST(ReceiptRegistry, ASlotSettlesOnceForTheTicketThatOwnsIt) {
    ReceiptRegistry registry(4);
    EXPECT_TRUE(registry.is_free(0));
    registry.claim(0, 7, 0, std::nullopt, 0);
    EXPECT_FALSE(registry.is_free(0));
    EXPECT_EQ(registry.status({7, 0}).kind, Status::Pending);
    registry.mark_applied(0, 6, 100); // an older ticket's entry
    EXPECT_EQ(registry.status({7, 0}).kind, Status::Pending);
    registry.mark_applied(0, 7, 480);
    // The slot settled at frame 480, so this drop and the second apply change nothing.
    registry.mark_dropped(0, 7);
    registry.mark_applied(0, 7, 999);
    EXPECT_EQ(registry.status({7, 0}), (ReceiptStatus{Status::Applied, 480}));
    EXPECT_TRUE(registry.is_free(0));
    registry.claim(0, 8, 0, std::nullopt, 0);
    // Once ticket 8 owns the slot, ticket 7 can no longer learn its outcome there.
    EXPECT_EQ(registry.status({7, 0}).kind, Status::Unknown);
    EXPECT_EQ(registry.status({8, 0}).kind, Status::Pending);
    // Ticket 9 is newer, but the slot is still pending for ticket 8, and that alone makes the
    // claim a fault.
    EXPECT_DEATH(registry.claim(0, 9, 0, std::nullopt, 0),
                 "program fault: a receipt slot is claimed only when settled, by a newer ticket");
}

TEST(ReceiptRegistry, TheSweepDropsWhatNoLongerBelongsToTheCurrentInput) {
    struct Case {
        std::string label;
        std::uint64_t epoch;
        std::optional<std::uint8_t> track;
        std::uint64_t generation;
        Status expected;
    };
    const std::vector<Case> cases{
        {"current, unbound", 2, std::nullopt, 0, Status::Pending},
        {"future epoch", 3, std::nullopt, 0, Status::Pending},
        {"older epoch", 1, std::nullopt, 0, Status::Dropped},
        {"current generation", 2, std::uint8_t{4}, 6, Status::Pending},
        {"later generation", 2, std::uint8_t{4}, 7, Status::Pending},
        {"older generation", 2, std::uint8_t{4}, 5, Status::Dropped},
        {"older epoch, current generation", 1, std::uint8_t{4}, 6, Status::Dropped},
    };
    TrackGenerations generations{};
    generations[4] = 6;
    ReceiptRegistry registry(cases.size());
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
        // The index of a case is also its slot, and each slot is claimed with ticket 1.
        registry.claim(i, 1, cases[i].epoch, cases[i].track, cases[i].generation);
    }
    std::uint64_t cursor = 0;
    // The budget of 3 examines slots 0 to 2. Slot 5 is just as outdated but has not been reached,
    // so it still reads as pending.
    registry.sweep(cursor, 2, generations, 3);
    EXPECT_EQ(cursor, 3u);
    EXPECT_EQ(registry.status({1, 2}).kind, Status::Dropped);
    EXPECT_EQ(registry.status({1, 5}).kind, Status::Pending);
    // One call goes round the seven slots at most once, from slot 3 back to slot 3. Spending the
    // whole budget of 256 would leave the cursor at (3 + 256) % 7 = 0.
    registry.sweep(cursor, 2, generations, 256);
    EXPECT_EQ(cursor, 3u);
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(registry.status({1, i}).kind, cases[i].expected);
    }
}

} // namespace schedule_pending_heap_test
} // namespace
