// The observation publisher: after each block the render side sends a
// snapshot of the selected track to a reader on another thread, at most one
// per interval and only from completed blocks. The reader chooses what to
// observe through a selector on its own thread; selections reach the render
// side through an owned mailbox and go back through it to be freed, and
// packets travel through a ring. Nothing blocks the render side: a packet
// that finds the ring full is counted as dropped.
#pragma once

#include <synth_core/synth/common/observation_error.hpp>
#include <synth_core/synth/common/probe.hpp>

#include <sync_core/owned_mailbox.hpp>
#include <sync_core/spsc_ring.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <variant>

namespace synth_core {
class SynthEngine;
} // namespace synth_core

namespace synth_core::output {

// What the reader asks to observe: a track at the generation it knows, or
// nothing.
struct ObservationSelection {
    std::uint64_t request = 0;
    std::optional<std::uint8_t> track;
    std::uint64_t generation = 0;
    ProbeRequest probe;
};

struct ObservationPacket {
    std::variant<ProbeResult, ObservationError> content;
    // The selected track's generation now; none when no such track exists.
    std::optional<std::uint64_t> generation;
    std::uint8_t track = 0;
    std::uint64_t request = 0;
    std::uint64_t frame = 0; // the latest frame seen minus 1, or 0
    std::uint32_t sample_rate = 0;

    friend bool operator==(const ObservationPacket&, const ObservationPacket&) = default;
};

static_assert(sync_core::RingItem<ObservationPacket>, "observation packets travel through a ring");

// How the block before a publication ended.
enum class ObservedBlock : std::uint8_t { Incomplete = 10, Completed = 12 };

// What the render side and the reader share.
class ObservationShared {
public:
    explicit ObservationShared(std::uint64_t packets);

    // The reader: moves up to destination.size() of the oldest packets out.
    std::size_t take(std::span<ObservationPacket> destination) noexcept {
        return packets_.pop(destination);
    }
    [[nodiscard]] std::uint64_t capacity() const noexcept { return packets_.capacity(); }
    // The request identity of the selection the render side took last.
    [[nodiscard]] std::uint64_t request() const noexcept {
        return request_.load(std::memory_order_acquire);
    }
    [[nodiscard]] std::uint64_t dropped() const noexcept {
        return dropped_.load(std::memory_order_relaxed);
    }
    // True once the render side has published at least once.
    [[nodiscard]] bool active() const noexcept {
        return active_.load(std::memory_order_acquire) != 0;
    }
    // Disabling makes the render side give its selection back and stop.
    void set_enabled(bool enabled) noexcept {
        enabled_.store(enabled ? 1 : 0, std::memory_order_release);
    }
    [[nodiscard]] bool enabled() const noexcept {
        return enabled_.load(std::memory_order_acquire) != 0;
    }

private:
    friend class ObservationPublisher;

    sync_core::SpscRing<ObservationPacket> packets_;
    std::atomic<std::uint64_t> request_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint8_t> active_{0};
    std::atomic<std::uint8_t> enabled_{1};
};

// The reader's end: chooses what to observe and frees what comes back.
class ObservationSelector {
public:
    // Selects `track` at `generation`; returns the request identity (from 1,
    // never wrapping: IdentitiesExhausted) or SourceStopped once the render
    // side is gone. A selection not yet taken is replaced.
    [[nodiscard]] std::expected<std::uint64_t, ObservationError>
    select(std::uint8_t track, std::uint64_t generation, ProbeRequest probe = {});
    // Selects nothing: the render side stops sending packets.
    [[nodiscard]] std::expected<std::uint64_t, ObservationError> select_none();

    // Frees the selections the render side gave back; returns how many.
    std::uint64_t reclaim();

    [[nodiscard]] const std::shared_ptr<ObservationShared>& shared() const noexcept {
        return shared_;
    }

private:
    friend class ObservationPublisher;
    ObservationSelector(sync_core::MailboxPublisher<ObservationSelection> mailbox,
                        std::shared_ptr<ObservationShared> shared) noexcept
        : mailbox_(std::move(mailbox)), shared_(std::move(shared)) {}

    [[nodiscard]] std::expected<std::uint64_t, ObservationError>
    publish(std::optional<std::uint8_t> track, std::uint64_t generation, ProbeRequest probe);

    sync_core::MailboxPublisher<ObservationSelection> mailbox_;
    std::shared_ptr<ObservationShared> shared_;
    std::uint64_t next_request_ = 1;
};

struct ObservationChannel;

class ObservationPublisher {
public:
    static constexpr std::uint64_t max_packets = 64;
    static constexpr std::uint64_t max_interval_us = 1000000;
    static constexpr std::uint32_t min_sample_rate = 8000;
    static constexpr std::uint32_t max_sample_rate = 384000;

    // A publisher at `sample_rate` that sends at most one packet every
    // ⌈rate × interval_us ÷ 10⁶⌉ frames into a ring of the next power of two
    // of `packets`, starting at `start_frame`, and its selector. Refused
    // with SampleRate outside 8000 ..= 384000, then InvalidPolicy for
    // packets outside 1 ..= 64 or an interval outside 1 ..= 1000000 µs.
    [[nodiscard]] static std::expected<ObservationChannel, ObservationError>
    create(std::uint32_t sample_rate, std::uint64_t packets, std::uint64_t interval_us,
           std::uint64_t start_frame);

    // After a block that ended at `frame`: takes a new selection, then sends
    // a pending error, the selected track's snapshot (completed blocks, at
    // or after the due frame) or the unsafe-sample error (any other block).
    void publish(SynthEngine& engine, std::uint64_t frame, ObservedBlock block) noexcept;

    [[nodiscard]] std::uint64_t interval_frames() const noexcept { return interval_; }
    [[nodiscard]] std::uint64_t due_frame() const noexcept { return due_; }
    [[nodiscard]] std::uint64_t latest_frame() const noexcept { return latest_; }
    [[nodiscard]] bool has_selection() const noexcept { return selection_.has_value(); }
    [[nodiscard]] const std::shared_ptr<ObservationShared>& shared() const noexcept {
        return shared_;
    }

private:
    ObservationPublisher(sync_core::MailboxConsumer<ObservationSelection> mailbox,
                         std::shared_ptr<ObservationShared> shared, std::uint32_t sample_rate,
                         std::uint64_t interval, std::uint64_t start_frame) noexcept;

    [[nodiscard]] std::variant<ProbeResult, ObservationError>
    snapshot(SynthEngine& engine, const ObservationSelection& selection) const noexcept;
    void send(const SynthEngine& engine, const ObservationSelection& selection,
              std::variant<ProbeResult, ObservationError> content) noexcept;

    sync_core::MailboxConsumer<ObservationSelection> mailbox_;
    std::optional<sync_core::Lease<ObservationSelection>> selection_;
    std::optional<ObservationError> pending_error_;
    std::shared_ptr<ObservationShared> shared_;
    std::uint64_t latest_;
    std::uint64_t due_;
    std::uint64_t interval_;
    std::uint32_t sample_rate_;
    bool exhausted_ = false; // the due frame passed the frame clock's end
    std::uint64_t dropped_ = 0;
};

struct ObservationChannel {
    ObservationPublisher publisher;
    ObservationSelector selector;
};

} // namespace synth_core::output
