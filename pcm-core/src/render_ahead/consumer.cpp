// Taking frames out of the ring by absolute position on the device thread.
#include <pcm_core/render_ahead/consumer.hpp>

#include <base_core/saturating.hpp>

#include <algorithm>
#include <utility>

namespace pcm_core::render_ahead {
RenderAheadChannel new_channel(RenderAheadSettings settings) {
    auto shared = std::make_shared<RenderAheadShared>(settings);
    RenderAheadConsumer consumer(shared);
    return {std::move(shared), std::move(consumer)};
}

void RenderAheadConsumer::render_ahead_fill(std::span<float> left,
                                            std::span<float> right) noexcept {
    using base_core::saturating_add;
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    const std::uint64_t n = std::min(left.size(), right.size());
    if (n == 0) {
        return;
    }
    RenderAheadShared& shared = *shared_;
    // Every item examined costs one unit, so a ring full of stale items
    // cannot hold the callback longer than one pass over the ring.
    std::uint64_t budget = saturating_add(shared.ring_.capacity(), n);
    std::uint64_t decided = 0;
    std::uint64_t delivered = 0;
    std::uint64_t skipped = 0;
    std::uint64_t expected = expected_;
    while (decided < n && budget > 0) {
        if (next_ == count_) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(budget, consumer_batch_items));
            count_ = shared.ring_.pop(std::span(batch_).first(want));
            next_ = 0;
            if (count_ == 0) {
                break;
            }
        }
        const RenderAheadFrame& item = batch_[next_];
        if (item.frame < expected) {
            ++next_;
            ++skipped;
            --budget;
        } else if (item.frame == expected) {
            left[decided] = item.left;
            right[decided] = item.right;
            ++decided;
            ++delivered;
            expected = saturating_add(expected, std::uint64_t{1});
            ++next_;
            --budget;
        } else {
            // A gap before the item: silence up to it, the item waits.
            const std::uint64_t gap = std::min(n - decided, item.frame - expected);
            expected = saturating_add(expected, gap);
            decided += gap;
        }
    }
    // The callback's frames are consumed whether or not audio came for them.
    expected = saturating_add(expected, n - decided);
    if (delivered < n) {
        shared.underrun_frames_.fetch_add(n - delivered, std::memory_order_relaxed);
        shared.underrun_events_.fetch_add(1, std::memory_order_relaxed);
    }
    if (skipped > 0) {
        shared.late_frames_.fetch_add(skipped, std::memory_order_relaxed);
    }
    expected_ = expected;
    shared.expected_.store(expected, std::memory_order_relaxed);
}

void RenderAheadConsumer::render_ahead_callback(std::span<float> left,
                                                std::span<float> right) noexcept {
    const std::optional<MonotonicInstant> estimate = std::exchange(pending_estimate_, std::nullopt);
    if (frame_clock_) {
        // A refused publication marks the clock invalid for its observers;
        // the callback has nothing more to do about it.
        (void)frame_clock_->publish(expected_, std::min(left.size(), right.size()),
                                    MonotonicInstant::now(), estimate);
    }
    render_ahead_fill(left, right);
}

} // namespace pcm_core::render_ahead
