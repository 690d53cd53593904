// The replacement recorder: it adds snapshots of track replacements to a
// take. The render side publishes each snapshot that a replacement group
// record carries, through the performance recorder, into a channel ring
// that a reader drains; the snapshot names its position in the command
// stream so that a replay can put it back in place.
#pragma once

#include <synth_core/synth/output/recording/performance_recorder.hpp>
#include <synth_core/synth/output/recording/recording_error.hpp>

#include <sync_core/spsc_ring.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

namespace synth_core::output {

struct SnapshotRecord {
    std::uint64_t recorder = 0;      // the replacement recorder's identity
    std::uint64_t snapshot = 0;      // the value the group record carried
    std::uint64_t frame = 0;         // absolute host frame of its block
    std::uint64_t sequence = 0;      // snapshots offered before it
    std::uint64_t command_count = 0; // commands the performance recorder had seen

    friend bool operator==(const SnapshotRecord&, const SnapshotRecord&) = default;
};

// The ring of snapshot records with its counters. The render side publishes;
// one reader takes.
class ReplacementChannel {
public:
    ReplacementChannel(std::uint64_t ring_capacity, std::uint64_t identity, std::uint64_t recorder);

    // Render side. Returns the flag bits to raise: 0 when stored; Fault for
    // a snapshot prepared for another recorder; SequenceExhausted when the
    // offered count is at its end; Disabled; CommandLost when the ring is
    // full or busy.
    [[nodiscard]] std::uint32_t publish(std::uint64_t frame, std::uint64_t command_count,
                                        std::uint64_t recorder, std::uint64_t snapshot) noexcept;

    // Reader.
    std::size_t take(std::span<SnapshotRecord> destination) noexcept {
        return ring_.pop(destination);
    }
    [[nodiscard]] std::uint64_t capacity() const noexcept { return ring_.capacity(); }
    [[nodiscard]] std::uint64_t identity() const noexcept { return identity_; }
    [[nodiscard]] std::uint64_t recorder() const noexcept { return recorder_; }
    [[nodiscard]] std::uint64_t offered() const noexcept {
        return offered_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint64_t stored() const noexcept {
        return stored_.load(std::memory_order_relaxed);
    }
    void disable() noexcept { enabled_.store(0, std::memory_order_release); }

private:
    sync_core::SpscRing<SnapshotRecord> ring_;
    std::uint64_t identity_;
    std::uint64_t recorder_;
    std::atomic<std::uint64_t> offered_{0};
    std::atomic<std::uint64_t> stored_{0};
    std::atomic<std::uint8_t> enabled_{1};
};

class ReplacementRecorder {
public:
    static constexpr std::uint64_t max_snapshots = 1000000;
    static constexpr std::uint64_t max_byte_budget = 268435456; // 256 MiB

    // Refused with the performance recorder's SampleRate outside 8000 ..=
    // 384000, with SnapshotBudget for a byte budget or snapshot capacity of
    // 0 or above its limit, with IdentitiesExhausted when the process has
    // no identity left.
    [[nodiscard]] static std::expected<ReplacementRecorder, ReplacementRecordingError>
    create(std::uint32_t sample_rate, std::uint64_t snapshot_capacity, std::uint64_t byte_budget);

    // Gives `recorder` a channel of `channel_capacity` snapshots (4096 for
    // 0). The recorder must be untouched (InvalidTake) and run at this
    // recorder's rate (ReplayRateMismatch); a capacity above 16384 is
    // CapacityExceeded and a channel without an identity PortableLimit, all
    // as Performance errors. Nothing changes on a refusal.
    [[nodiscard]] std::expected<void, ReplacementRecordingError>
    attach(PerformanceRecorder& recorder, std::uint64_t channel_capacity);

    [[nodiscard]] std::uint64_t identity() const noexcept { return identity_; }
    [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::uint64_t snapshot_capacity() const noexcept { return snapshot_capacity_; }
    [[nodiscard]] std::uint64_t byte_budget() const noexcept { return byte_budget_; }
    // The attached channel, for its reader; null before attach.
    [[nodiscard]] const std::shared_ptr<ReplacementChannel>& channel() const noexcept {
        return channel_;
    }

private:
    ReplacementRecorder(std::uint64_t identity, std::uint32_t sample_rate,
                        std::uint64_t snapshot_capacity, std::uint64_t byte_budget) noexcept
        : identity_(identity), sample_rate_(sample_rate), snapshot_capacity_(snapshot_capacity),
          byte_budget_(byte_budget) {}

    std::uint64_t identity_;
    std::uint32_t sample_rate_;
    std::uint64_t snapshot_capacity_;
    std::uint64_t byte_budget_;
    std::shared_ptr<ReplacementChannel> channel_;
};

// A prepared output's replacement recording, checked in this order: the
// snapshot capacity and byte budget (SnapshotBudget); a channel capacity of
// 16385 or more (CapacityExceeded); the recorder itself (its rate, budget
// and identity); a performance recorder on the output (InvalidTake when
// `recorder` is null); then attach.
[[nodiscard]] std::expected<ReplacementRecorder, ReplacementRecordingError>
set_up_replacement_recording(PerformanceRecorder* recorder, std::uint32_t sample_rate,
                             std::uint64_t snapshot_capacity, std::uint64_t byte_budget,
                             std::uint64_t channel_capacity);

} // namespace synth_core::output
