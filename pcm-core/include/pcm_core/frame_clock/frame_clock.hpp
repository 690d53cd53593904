// Where in the stream the device is, and when: the device callback publishes
// an anchor (the first frame of the callback, its length and the monotonic
// time it started, with the driver's playback estimate when there is one),
// and observers on other threads read the latest one.
//
// A sequence lock: one writer, the callback. The writer makes the sequence
// odd, writes every field, then makes it even again; a reader that sees the
// same even sequence before and after reading the fields has one consistent
// publication, and otherwise retries. Every field is an atomic, stored with
// release and loaded with acquire ordering, so a reader racing the writer
// reads stale or new words, never torn ones, and a word of a newer
// publication always shows as a changed sequence. Nothing here locks,
// allocates or waits.
#pragma once

#include <pcm_core/frame_clock/frame_clock_error.hpp>
#include <pcm_core/frame_clock/monotonic_instant.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace pcm_core {

// How old an observation may be, and how far past it a mapping may
// extrapolate.
struct FrameClockBounds {
    static constexpr std::chrono::nanoseconds longest = std::chrono::seconds(60);

    std::chrono::nanoseconds stale_age{0};
    std::chrono::nanoseconds extrapolation_horizon{0};

    // Each bound must be above 0 and at most 60 seconds (error 1).
    [[nodiscard]] std::expected<void, FrameClockError> validate() const noexcept;

    friend bool operator==(const FrameClockBounds&, const FrameClockBounds&) = default;
};

class FrameClockPublisher;
class FrameClockObserver;
struct FrameClockPair;

// The shared record. Host times and the driver estimate count nanoseconds
// from the origin, the monotonic instant the clock was created with.
class FrameClock {
public:
    // A clock for a stream at `sample_rate` frames per second: its publisher
    // (for the callback side) and a first observer share. Refuses bad bounds
    // (error 1, checked first) and a sample rate of 0 (error 0).
    [[nodiscard]] static std::expected<FrameClockPair, FrameClockError>
    new_publisher(std::uint32_t sample_rate, FrameClockBounds bounds, MonotonicInstant origin);

    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    [[nodiscard]] MonotonicInstant origin() const noexcept { return origin_; }
    [[nodiscard]] FrameClockBounds bounds() const noexcept { return bounds_; }
    [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }

private:
    friend class FrameClockPublisher;
    friend class FrameClockObserver;

    FrameClock(std::uint32_t sample_rate, FrameClockBounds bounds, MonotonicInstant origin) noexcept
        : origin_(origin), bounds_(bounds), sample_rate_(sample_rate) {}

    const MonotonicInstant origin_;
    const FrameClockBounds bounds_;
    const std::uint32_t sample_rate_;
    std::atomic<std::uint64_t> sequence_{0}; // odd while a publication is written
    std::atomic<std::uint64_t> anchor_frame_{0};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> host_time_{0};
    std::atomic<std::uint64_t> driver_estimate_{0}; // 0 when unavailable
    std::atomic<std::uint8_t> disconnected_{0};     // the publisher was dropped or replaced
    std::atomic<std::uint8_t> exhausted_{0};        // the sequence cannot advance any more
    std::atomic<std::uint8_t> anchor_valid_{0};     // the last publication was accepted
    std::atomic<std::uint8_t> driver_estimate_available_{0};
};

// The callback side's writer. Dropping or replacing it marks its clock
// disconnected.
class FrameClockPublisher {
public:
    FrameClockPublisher(FrameClockPublisher&& other) noexcept;
    FrameClockPublisher& operator=(FrameClockPublisher&& other) noexcept;
    ~FrameClockPublisher();

    // Publishes the callback that starts at stream frame `anchor_frame`,
    // holds `frames` frames and started at `now`, with the driver's playback
    // instant for the anchor when known. Refused with error 5 — the
    // previous values stay and the anchor is marked invalid — when `now` is
    // before the origin or too far past it, earlier than the last accepted
    // publication, the driver estimate is malformed, or the anchor frame is
    // below the last accepted one; error 6 once the sequence is exhausted.
    std::expected<void, FrameClockError>
    publish(std::uint64_t anchor_frame, std::uint64_t frames, MonotonicInstant now,
            std::optional<MonotonicInstant> driver_estimate) noexcept;

    // Marks the last publication invalid (a block that did not complete)
    // under the sequence; error 6 once the sequence is exhausted.
    std::expected<void, FrameClockError> invalidate() noexcept;

    [[nodiscard]] const FrameClock& clock() const noexcept { return *clock_; }

private:
    friend class FrameClock;
    explicit FrameClockPublisher(std::shared_ptr<FrameClock> clock) noexcept
        : clock_(std::move(clock)) {}

    // Writes one publication between an odd and the next even sequence;
    // false (and the exhausted flag set) when the sequence cannot advance.
    template <typename Write>
    bool write_publication(Write&& write) noexcept;
    void disconnect() noexcept;

    std::shared_ptr<FrameClock> clock_;
    bool anchored_ = false; // an anchor was ever accepted
    std::uint64_t last_anchor_frame_ = 0;
    std::uint64_t last_host_time_ = 0;
    std::uint64_t sequence_ = 0;
};

// One consistent publication, as written.
struct FrameClockReading {
    std::uint64_t sequence = 0; // even; 0 before the first publication
    std::uint64_t anchor_frame = 0;
    std::uint64_t frames = 0;
    std::uint64_t host_time = 0;                  // nanoseconds from the origin
    std::optional<std::uint64_t> driver_estimate; // nanoseconds from the origin
    bool anchor_valid = false;
    bool disconnected = false;
    bool exhausted = false;

    friend bool operator==(const FrameClockReading&, const FrameClockReading&) = default;
};

// The last accepted anchor of a live clock.
struct FrameClockSnapshot {
    std::uint64_t anchor_frame = 0;
    std::uint64_t frames = 0;
    std::uint64_t host_time = 0;                  // nanoseconds from the origin
    std::optional<std::uint64_t> driver_estimate; // nanoseconds from the origin
    std::uint32_t sample_rate = 0;

    friend bool operator==(const FrameClockSnapshot&, const FrameClockSnapshot&) = default;
};

// A reader's share of a clock; any thread, any number of copies.
class FrameClockObserver {
public:
    // How many times a read retries a publication being written before it
    // gives up (error 4).
    static constexpr int read_attempts = 64;

    // The current publication, read consistently.
    [[nodiscard]] std::expected<FrameClockReading, FrameClockError> read() const noexcept;

    // The current anchor, or why there is none to use: the publisher is gone
    // (3), the sequence is exhausted (6), nothing was published yet (2), the
    // last publication was refused (5), or the clock kept changing (4).
    [[nodiscard]] std::expected<FrameClockSnapshot, FrameClockError> snapshot() const noexcept;

    [[nodiscard]] const FrameClock& clock() const noexcept { return *clock_; }

private:
    friend class FrameClock;
    explicit FrameClockObserver(std::shared_ptr<const FrameClock> clock) noexcept
        : clock_(std::move(clock)) {}

    std::shared_ptr<const FrameClock> clock_;
};

struct FrameClockPair {
    FrameClockPublisher publisher;
    FrameClockObserver observer;
};

} // namespace pcm_core
