// The ends through which other threads reach a running output renderer
// without seeing its engine: the block timing it publishes, and the slot
// and writer that hand it legacy note sequences.
#pragma once

#include <sync_core/spsc_ring.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace synth_core {
struct SequenceUpdate;
} // namespace synth_core

namespace synth_core::output {

// The real-time cost of the last block, read by other threads.
struct RenderTiming {
    std::atomic<std::uint32_t> elapsed_us{0};
    std::atomic<std::uint32_t> budget_us{0};
    std::atomic<std::uint32_t> overruns{0};
};

// The slot through which another thread hands legacy note sequences to a
// running output, and the ring through which the replaced ones come back
// to be freed there.
struct SequenceHandoff {
    static constexpr std::uint64_t return_capacity = 8;
    std::atomic<SequenceUpdate*> slot{nullptr};
    sync_core::SpscChannel<SequenceUpdate*> returns =
        sync_core::make_spsc_channel<SequenceUpdate*>(return_capacity);

    SequenceHandoff() = default;
    SequenceHandoff(const SequenceHandoff&) = delete;
    SequenceHandoff& operator=(const SequenceHandoff&) = delete;
    ~SequenceHandoff();
};

// The writer's end (one writing thread).
class SequenceWriter {
public:
    explicit SequenceWriter(std::shared_ptr<SequenceHandoff> handoff) noexcept
        : handoff_(std::move(handoff)) {}
    // Offers `update`; an update still waiting is displaced and returned.
    std::unique_ptr<SequenceUpdate> offer(std::unique_ptr<SequenceUpdate> update) noexcept;
    // Frees every update the renderer handed back (holding the sequences
    // they replaced); returns how many.
    std::uint64_t collect() noexcept;

private:
    std::shared_ptr<SequenceHandoff> handoff_;
};

} // namespace synth_core::output
