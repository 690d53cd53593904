// The scheduler's shared record and its published counters.
#include <synth_core/synth/schedule/shared/scheduler_shared.hpp>

namespace synth_core::schedule {

// Each counter is stored on its own with no ordering between them; they are for observation and
// must not be used to synchronise other data.
void SchedulerStats::publish(const SchedulerCounts& counts) noexcept {
    frame_.store(counts.frame, std::memory_order_relaxed);
    epoch_.store(counts.epoch, std::memory_order_relaxed);
    committed_.store(counts.committed, std::memory_order_relaxed);
    late_.store(counts.late, std::memory_order_relaxed);
    dropped_.store(counts.dropped, std::memory_order_relaxed);
}

// A read during a publish can mix counters of two blocks, though each value by itself is intact.
SchedulerCounts SchedulerStats::read() const noexcept {
    return {frame_.load(std::memory_order_relaxed), epoch_.load(std::memory_order_relaxed),
            committed_.load(std::memory_order_relaxed), late_.load(std::memory_order_relaxed),
            dropped_.load(std::memory_order_relaxed)};
}

// Ring, registry and the submitter's table of claims are sized from one number, so a slot index
// valid in one is valid in the other two.
SchedulerShared::SchedulerShared(std::uint64_t ring_capacity)
    : capacity(ring_capacity),
      ring(sync_core::SpscRing<PendingEntry>::with_capacity(ring_capacity)),
      registry(ring_capacity) {}

} // namespace synth_core::schedule
