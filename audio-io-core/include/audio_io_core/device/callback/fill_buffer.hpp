// One device buffer: rendered in chunks of the state's buffer frames into
// the scratch planes, interleaved to the device's channels and converted to
// its sample format. Runs on the device thread: nothing here allocates,
// locks or waits.
#pragma once

#include <audio_io_core/device/callback/callback_state.hpp>
#include <audio_io_core/device/callback/sample_conversion.hpp>

#include <pcm_core/frame_clock/monotonic_instant.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace audio_io_core::callback {

// The largest delay between a callback and its playback taken as real.
inline constexpr std::uint64_t max_playback_delay_nanoseconds = 2'000'000'000;

// `instant` moved on by `nanoseconds`; none on overflow.
[[nodiscard]] std::optional<pcm_core::MonotonicInstant>
instant_after(pcm_core::MonotonicInstant instant, std::uint64_t nanoseconds) noexcept;

// `instant` moved on by `frames` at `sample_rate` (at least 1); none on
// overflow.
[[nodiscard]] std::optional<pcm_core::MonotonicInstant>
instant_after_frames(pcm_core::MonotonicInstant instant, std::uint64_t frames,
                     std::uint32_t sample_rate) noexcept;

// The playback instant of a callback at `now` whose platform reports
// `callback` and `playback` instants: now plus their distance, none when
// that distance is negative or more than 2 s.
[[nodiscard]] std::optional<pcm_core::MonotonicInstant>
playback_instant(pcm_core::MonotonicInstant now, pcm_core::MonotonicInstant callback,
                 pcm_core::MonotonicInstant playback) noexcept;

// Feeds the probe one callback of `frames`; a final verdict goes to the
// slot (with this thread's identity when clocked) and switches the watch
// off once the slot took it; a full slot is tried again next time.
void observe_playback_clock(CallbackWatch& watch, std::uint64_t frames, std::uint32_t sample_rate,
                            pcm_core::MonotonicInstant now) noexcept;

// The feed's read into both planes, then the capture tap with the same
// planes (its outcome ignored).
void render(CallbackState& state, std::span<float> left, std::span<float> right) noexcept;

template <DeviceSample T>
void fill_silence(std::span<T> buffer) noexcept {
    std::fill(buffer.begin(), buffer.end(), sample_silence<T>());
}

template <DeviceSample T>
void fill_buffer(std::span<T> buffer, CallbackState& state,
                 std::optional<pcm_core::MonotonicInstant> playback,
                 std::uint32_t sample_rate) noexcept {
    const std::size_t channels = std::max<std::size_t>(state.channels, 1);
    const std::size_t samples = buffer.size();
    if (state.watch.on) {
        observe_playback_clock(state.watch, samples / channels, sample_rate,
                               pcm_core::MonotonicInstant::now());
    }
    const std::size_t chunk = std::min(
        {static_cast<std::size_t>(state.buffer_frames), state.left.size(), state.right.size()});
    if (chunk == 0) {
        fill_silence(buffer);
        return;
    }
    const std::size_t piece_samples = chunk * channels;
    std::uint64_t piece = 0;
    for (std::size_t offset = 0; offset < samples; offset += piece_samples, ++piece) {
        const std::size_t length = std::min(piece_samples, samples - offset);
        const std::size_t frames = length / channels;
        if (frames >= 1) {
            std::optional<pcm_core::MonotonicInstant> when;
            if (playback) {
                when = instant_after_frames(*playback, piece * chunk, sample_rate);
            }
            state.feed->set_pending_playback_estimate(when);
            render(state, std::span(state.left).first(frames),
                   std::span(state.right).first(frames));
        }
        T* out = buffer.data() + offset;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const float left = state.left[frame];
            const float right = state.right[frame];
            if (channels < 2) {
                *out++ = convert_sample<T>((left + right) * 0.5f);
                continue;
            }
            *out++ = convert_sample<T>(left);
            *out++ = convert_sample<T>(right);
            for (std::size_t channel = 2; channel < channels; ++channel) {
                *out++ = convert_sample<T>(0.0f);
            }
        }
        // An incomplete trailing frame stays silent.
        std::fill(out, buffer.data() + offset + length, sample_silence<T>());
    }
}

// The data handler of one sample format: takes the state on its first call
// (silence when another stream took it), works out the playback instant
// and fills the buffer.
template <DeviceSample T>
class DataHandler {
public:
    DataHandler(std::shared_ptr<TakeOnceSlot> slot, std::uint32_t sample_rate) noexcept
        : slot_(std::move(slot)), sample_rate_(sample_rate) {}

    void operator()(std::span<T> buffer, pcm_core::MonotonicInstant callback,
                    pcm_core::MonotonicInstant playback) noexcept {
        if (state_ == nullptr) {
            state_ = slot_->take();
            if (state_ == nullptr) {
                fill_silence(buffer);
                return;
            }
        }
        const auto when = playback_instant(pcm_core::MonotonicInstant::now(), callback, playback);
        fill_buffer(buffer, *state_, when, sample_rate_);
    }

    [[nodiscard]] bool holds_state() const noexcept { return state_ != nullptr; }

private:
    std::shared_ptr<TakeOnceSlot> slot_;
    CallbackState* state_ = nullptr;
    std::uint32_t sample_rate_;
};

} // namespace audio_io_core::callback
