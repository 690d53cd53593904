// The device side of the render-ahead channel: fills the device's planes from
// the ring by absolute frame position, and publishes the frame clock.
#pragma once

#include <pcm_core/frame_clock/frame_clock.hpp>
#include <pcm_core/render_ahead/render_ahead_shared.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace pcm_core::render_ahead {

// Items popped from the ring at a time.
inline constexpr std::size_t consumer_batch_items = 256;

class RenderAheadConsumer {
public:
    explicit RenderAheadConsumer(std::shared_ptr<RenderAheadShared> shared) noexcept
        : shared_(std::move(shared)) {}

    // Fills `left` and `right` for the next callback, once per device
    // callback: both are zeroed whole, then the first min(sizes) frames get
    // the ring's items for frames expected, expected + 1, …. Stale items are
    // discarded and counted late; a frame without its item stays silent and
    // counts as an underrun; an item ahead of the frame is kept for a later
    // callback. The expected frame always moves on by the callback's length.
    // Looks at no more than ring capacity + n items.
    void render_ahead_fill(std::span<float> left, std::span<float> right) noexcept;

    // The consumer entry of the device callback: publishes the frame clock
    // when one is configured (anchor: the expected frame before the fill;
    // frames: the smaller length; host time: now; the pending driver
    // estimate, which it clears), then runs `render_ahead_fill`.
    void render_ahead_callback(std::span<float> left, std::span<float> right) noexcept;

    // The frame clock the callback publishes to; none stops publishing.
    void set_frame_clock(std::optional<FrameClockPublisher> publisher) noexcept {
        frame_clock_ = std::move(publisher);
    }
    // The driver's playback instant for the next callback's anchor, left by
    // the device callback before it calls `render_ahead_callback`.
    void set_pending_playback_estimate(std::optional<MonotonicInstant> estimate) noexcept {
        pending_estimate_ = estimate;
    }

    [[nodiscard]] std::uint64_t expected_frame() const noexcept { return expected_; }
    [[nodiscard]] const RenderAheadShared& shared() const noexcept { return *shared_; }

private:
    std::shared_ptr<RenderAheadShared> shared_;
    std::array<RenderAheadFrame, consumer_batch_items> batch_{};
    std::size_t next_ = 0;  // the next unread item of `batch_`
    std::size_t count_ = 0; // the items in `batch_`
    std::uint64_t expected_ = 0;
    std::optional<FrameClockPublisher> frame_clock_;
    std::optional<MonotonicInstant> pending_estimate_;
};

// A channel's two sides before the producer starts: the record (the
// producer thread and the owner's statistics hold it) and the consumer.
struct RenderAheadChannel {
    std::shared_ptr<RenderAheadShared> shared;
    RenderAheadConsumer consumer;
};

// A channel for validated `settings` (others are a program fault).
[[nodiscard]] RenderAheadChannel new_channel(RenderAheadSettings settings);

} // namespace pcm_core::render_ahead
