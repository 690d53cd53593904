// What the submitting side and the render side of the event scheduler
// share: the ring of pending entries, the track generation table, the
// receipt registry, the pending count, the epoch and the published counters.
//
// The submitting side writes `generations`, `gated_tracks` and `epoch`
// (release) and raises `pending` before it pushes; the render side reads
// them (acquire), lowers `pending` for every entry it applies or drops, and
// alone writes the stats. Every value is an atomic: each is read on the
// other thread while it changes.
#pragma once

#include <synth_core/synth/schedule/pending/pending_entry.hpp>
#include <synth_core/synth/schedule/registry/receipts.hpp>

#include <sync_core/spsc_ring.hpp>

#include <array>
#include <atomic>
#include <cstdint>

namespace synth_core::schedule {

// The scheduler's counters after a block; all saturate.
struct SchedulerCounts {
    std::uint64_t frame = 0; // absolute host frame of the next block
    std::uint64_t epoch = 0;
    std::uint64_t committed = 0; // entries applied in total
    std::uint64_t late = 0;      // entries applied after their due frame
    std::uint64_t dropped = 0;   // entries dropped in total

    friend bool operator==(const SchedulerCounts&, const SchedulerCounts&) = default;
};

// The counters as published by the render thread after every block. Each
// value is read on its own (relaxed): a reader may see two fields of
// different blocks while blocks render, never a torn value.
class SchedulerStats {
public:
    void publish(const SchedulerCounts& counts) noexcept;
    [[nodiscard]] SchedulerCounts read() const noexcept;

private:
    std::atomic<std::uint64_t> frame_{0};
    std::atomic<std::uint64_t> epoch_{0};
    std::atomic<std::uint64_t> committed_{0};
    std::atomic<std::uint64_t> late_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

struct SchedulerShared {
    // A ring and a registry of `capacity` (a power of two), generations 0,
    // nothing pending, epoch 0, no gated track.
    explicit SchedulerShared(std::uint64_t capacity);

    SchedulerShared(const SchedulerShared&) = delete;
    SchedulerShared& operator=(const SchedulerShared&) = delete;

    std::uint64_t capacity;
    sync_core::SpscRing<PendingEntry> ring;
    std::array<std::atomic<std::uint64_t>, track_slots> generations{};
    ReceiptRegistry registry;
    SchedulerStats stats;
    // Entries submitted and not yet applied or dropped; never above capacity.
    std::atomic<std::uint64_t> pending{0};
    std::atomic<std::uint64_t> epoch{0};
    // How many leading entries of `generations` are in use (at most 256);
    // with none, no generation pruning runs.
    std::atomic<std::uint32_t> gated_tracks{0};
};

} // namespace synth_core::schedule
