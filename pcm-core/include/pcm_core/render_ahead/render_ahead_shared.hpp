// The render-ahead channel's vocabulary: the frame item, the settings and the
// record the producer and the consumer share.
//
// The producer renders stereo blocks ahead of the device and pushes every
// frame stamped with its absolute frame number; the consumer (the device
// callback) takes frames by absolute position, so late audio is skipped and
// missing audio becomes silence without the callback ever waiting. The ring
// is the only path for audio; the expected and produced frames are
// single-writer words, and the late count has both sides adding to it.
#pragma once

#include <pcm_core/render_ahead/render_ahead_error.hpp>

#include <sync_core/spsc_ring.hpp>

#include <atomic>
#include <cstdint>
#include <expected>

namespace pcm_core::render_ahead {

// The ring item: one stereo frame at its absolute position.
struct RenderAheadFrame {
    std::uint64_t frame = 0;
    float left = 0.0f;
    float right = 0.0f;
};
static_assert(sizeof(RenderAheadFrame) == 16, "a render-ahead frame item is 16 bytes");

inline constexpr std::uint32_t min_block_frames = 1;
inline constexpr std::uint32_t max_block_frames = 4096;
inline constexpr std::uint32_t min_ahead_blocks = 2;
inline constexpr std::uint32_t max_ahead_blocks = 16;

struct RenderAheadSettings {
    std::uint32_t block_frames = 0; // frames the source renders per step
    std::uint32_t ahead_blocks = 0; // blocks the producer stays ahead of the device

    // Block frames must lie in 1..=4096 and ahead blocks in 2..=16 (tag 0).
    [[nodiscard]] std::expected<void, RenderAheadError> validate() const;

    // Frames the producer keeps ahead of the consumer at most.
    [[nodiscard]] std::uint64_t ahead_frames() const noexcept {
        return std::uint64_t{block_frames} * ahead_blocks;
    }

    friend bool operator==(const RenderAheadSettings&, const RenderAheadSettings&) = default;
};

enum class RenderAheadState : std::uint8_t {
    Preparing = 0,         // rendering the initial audio
    InitialAudioReady = 1, // the producer reached its horizon once
    Finished = 2,          // the producer thread ended on request
    Failed = 3,            // ended by the source or by a failure
};

// Lets a test or a benchmark stage frames in the ring directly; defined only
// there.
template <typename Tag>
struct RenderAheadRingAccess;

class RenderAheadConsumer;
class RenderAheadProducer;
class RenderAheadSource;
class StartNotifier;

// The record shared by the producer handle, the producer thread and the
// consumer. The ring holds the next power of two of block frames × ahead
// blocks.
class RenderAheadShared {
public:
    // Settings outside their limits are a program fault: callers refuse them
    // first with `validate`.
    explicit RenderAheadShared(RenderAheadSettings settings);
    RenderAheadShared(const RenderAheadShared&) = delete;
    RenderAheadShared& operator=(const RenderAheadShared&) = delete;

    [[nodiscard]] RenderAheadSettings settings() const noexcept { return settings_; }
    [[nodiscard]] std::uint64_t ring_capacity() const noexcept { return ring_.capacity(); }

    // One past the last frame handed to the ring (or skipped as late).
    [[nodiscard]] std::uint64_t produced_frames() const noexcept { return load(produced_); }
    // The next frame the device will play.
    [[nodiscard]] std::uint64_t expected_frame() const noexcept { return load(expected_); }
    // Frames played as silence because their item was missing.
    [[nodiscard]] std::uint64_t underrun_frames() const noexcept { return load(underrun_frames_); }
    // Callbacks that played at least one such frame.
    [[nodiscard]] std::uint64_t underrun_events() const noexcept { return load(underrun_events_); }
    // Items the consumer discarded as stale plus frames the producer skipped
    // because the consumer had already passed them.
    [[nodiscard]] std::uint64_t late_frames() const noexcept { return load(late_frames_); }
    // Microseconds the source took for the last block (saturating).
    [[nodiscard]] std::uint64_t last_block_render_micros() const noexcept {
        return load(last_block_render_micros_);
    }
    [[nodiscard]] RenderAheadState state() const noexcept {
        return static_cast<RenderAheadState>(state_.load(std::memory_order_acquire));
    }
    [[nodiscard]] bool stop_requested() const noexcept {
        return stop_.load(std::memory_order_acquire) != 0;
    }

    // Asks the producer to end; it sees the request within one 250 µs sleep
    // or one block render.
    void request_stop() noexcept { stop_.store(1, std::memory_order_release); }

private:
    friend class RenderAheadConsumer;
    friend class RenderAheadProducer;
    template <typename>
    friend struct RenderAheadRingAccess;
    friend std::expected<void, RenderAheadError> produce(RenderAheadShared&, RenderAheadSettings,
                                                         RenderAheadSource&, StartNotifier);

    static std::uint64_t load(const std::atomic<std::uint64_t>& word) noexcept {
        return word.load(std::memory_order_relaxed);
    }
    void set_state(RenderAheadState state) noexcept {
        state_.store(static_cast<std::uint8_t>(state), std::memory_order_release);
    }

    RenderAheadSettings settings_;
    sync_core::SpscRing<RenderAheadFrame> ring_;
    std::atomic<std::uint64_t> produced_{0};
    std::atomic<std::uint64_t> expected_{0};
    std::atomic<std::uint64_t> underrun_frames_{0};
    std::atomic<std::uint64_t> underrun_events_{0};
    std::atomic<std::uint64_t> late_frames_{0};
    std::atomic<std::uint64_t> last_block_render_micros_{0};
    std::atomic<std::uint8_t> state_{0};
    std::atomic<std::uint8_t> stop_{0};
};

} // namespace pcm_core::render_ahead
