// What the device callback owns once the stream runs: the render feed, the
// optional waveform tap, the playback-clock watch and the scratch planes,
// handed over through a take-once slot so that of several stream build
// attempts only the stream whose callback runs first gets it.
#pragma once

#include <audio_io_core/device/callback/playback_clock_probe.hpp>
#include <audio_io_core/device/callback/realtime_slot.hpp>

#include <pcm_core/frame_clock/monotonic_instant.hpp>
#include <pcm_core/render_ahead/consumer.hpp>
#include <pcm_core/waveform/writer.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace audio_io_core::callback {

// The renderer that serves the stream. Both calls run on the device thread
// and must neither allocate nor lock.
class RenderFeed {
public:
    virtual ~RenderFeed() = default;
    // The driver's playback instant of the next read's first frame.
    virtual void
        set_pending_playback_estimate(std::optional<pcm_core::MonotonicInstant>) noexcept = 0;
    // Fills both planes (of equal length) with the next stereo frames.
    virtual void read_stereo(std::span<float> left, std::span<float> right) noexcept = 0;
};

// The render-ahead consumer as a feed.
class RenderAheadFeed final : public RenderFeed {
public:
    explicit RenderAheadFeed(pcm_core::render_ahead::RenderAheadConsumer consumer) noexcept
        : consumer_(std::move(consumer)) {}
    void set_pending_playback_estimate(
        std::optional<pcm_core::MonotonicInstant> when) noexcept override {
        consumer_.set_pending_playback_estimate(when);
    }
    void read_stereo(std::span<float> left, std::span<float> right) noexcept override {
        consumer_.render_ahead_callback(left, right);
    }
    [[nodiscard]] const pcm_core::render_ahead::RenderAheadConsumer& consumer() const noexcept {
        return consumer_;
    }

private:
    pcm_core::render_ahead::RenderAheadConsumer consumer_;
};

// The callback's half of the playback-clock watch.
struct CallbackWatch {
    bool on = false;
    PlaybackClockProbe probe;
    std::shared_ptr<RealtimeSlot> slot;
};

// What the supervision needs; PCM kind Off means nothing to supervise.
enum class SupervisedKind : std::uint8_t { Other = 0, DirectHardware = 1, Off = 2 };

struct SupervisionWatch {
    std::shared_ptr<RealtimeSlot> slot;
    std::uint32_t buffer_frames = 0;
    std::uint32_t sample_rate = 0;
    SupervisedKind kind = SupervisedKind::Off;
};

struct Watch {
    CallbackWatch callback;
    SupervisionWatch supervision;
};

// A probing watch when `probe` is set (one slot, a share for each side),
// else one that is off on both sides.
[[nodiscard]] Watch new_watch(bool probe, std::uint32_t buffer_frames, std::uint32_t sample_rate,
                              SupervisedKind kind);

struct CallbackState {
    std::unique_ptr<RenderFeed> feed;
    std::optional<pcm_core::CaptureWriter> capture;
    std::uint32_t capture_rate = 0;
    CallbackWatch watch;
    std::vector<float> left; // scratch planes of buffer frames each
    std::vector<float> right;
    std::uint16_t channels = 2; // 0 counts as 1
    std::uint32_t buffer_frames = 0;

    // A state with planes of `buffer_frames` each.
    [[nodiscard]] static CallbackState create(std::unique_ptr<RenderFeed> feed,
                                              std::uint16_t channels, std::uint32_t buffer_frames,
                                              CallbackWatch watch);
};

// Holds the state until the first callback takes it.
class TakeOnceSlot {
public:
    explicit TakeOnceSlot(CallbackState state)
        : state_(std::make_unique<CallbackState>(std::move(state))) {}

    // The state for the first caller, none for every later one. Never waits.
    [[nodiscard]] CallbackState* take() noexcept {
        std::uint8_t expected = 0;
        if (!taken_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            return nullptr;
        }
        return state_.get();
    }

private:
    std::unique_ptr<CallbackState> state_;
    std::atomic<std::uint8_t> taken_{0};
};

} // namespace audio_io_core::callback
