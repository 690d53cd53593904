// Instants, the clock observation and the feed's read for the device
// callback.
#include <audio_io_core/device/callback/fill_buffer.hpp>

#include <limits>

namespace audio_io_core::callback {

// Does the time arithmetic and the buffer work of an output callback. An instant is a pair of
// seconds and nanoseconds, and a sum that would not fit, or that starts from a nanosecond part of
// a full second or more, gives nullopt instead of wrapping. A new watch and its supervision side
// share one slot: the callback feeds its frame counts to a clock probe, puts the verdict in that
// slot and then switches its watch off. Rendering reads stereo from the feed and offers the same
// samples to an optional capture.
std::optional<pcm_core::MonotonicInstant> instant_after(pcm_core::MonotonicInstant instant,
                                                        std::uint64_t nanoseconds) noexcept {
    if (instant.nanoseconds >= pcm_core::nanoseconds_per_second) {
        return std::nullopt;
    }
    const std::uint64_t seconds = nanoseconds / pcm_core::nanoseconds_per_second;
    const std::uint64_t sub = instant.nanoseconds + nanoseconds % pcm_core::nanoseconds_per_second;
    // Adding 1,200,000,000 ns to an instant with 900,000,000 ns gives seconds 1, sub 1,100,000,000
    // and carry 1, so the result is two seconds later with 100,000,000 ns.
    const std::uint64_t carry = sub / pcm_core::nanoseconds_per_second;
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    // Both limits are tested by subtraction, which cannot wrap; the second sum is formed only once
    // the first test has shown that it fits.
    if (instant.seconds > limit - seconds || instant.seconds + seconds > limit - carry) {
        return std::nullopt;
    }
    return pcm_core::MonotonicInstant{
        instant.seconds + seconds + carry,
        static_cast<std::uint32_t>(sub % pcm_core::nanoseconds_per_second)};
}

std::optional<pcm_core::MonotonicInstant> instant_after_frames(pcm_core::MonotonicInstant instant,
                                                               std::uint64_t frames,
                                                               std::uint32_t sample_rate) noexcept {
    const std::uint64_t rate = std::max<std::uint32_t>(sample_rate, 1);
    // Whole seconds apart, so the remainder's nanoseconds fit in 64 bits.
    const std::uint64_t seconds = frames / rate;
    // 48,100 frames at 48,000 Hz are 1 whole second and 100 frames over, which come to 2,083,333
    // ns, rounded down.
    const std::uint64_t rest_ns = frames % rate * pcm_core::nanoseconds_per_second / rate;
    if (seconds > std::numeric_limits<std::uint64_t>::max() / pcm_core::nanoseconds_per_second) {
        return std::nullopt;
    }
    const auto whole = instant_after(instant, seconds * pcm_core::nanoseconds_per_second);
    if (!whole) {
        return std::nullopt;
    }
    return instant_after(*whole, rest_ns);
}

std::optional<pcm_core::MonotonicInstant>
playback_instant(pcm_core::MonotonicInstant now, pcm_core::MonotonicInstant callback,
                 pcm_core::MonotonicInstant playback) noexcept {
    const std::optional<std::uint64_t> delay = pcm_core::nanoseconds_since(callback, playback);
    // Only the difference between the two device timestamps is used, so they need not share a
    // clock with now.
    if (!delay || *delay > max_playback_delay_nanoseconds) {
        return std::nullopt;
    }
    return instant_after(now, *delay);
}

void observe_playback_clock(CallbackWatch& watch, std::uint64_t frames, std::uint32_t sample_rate,
                            pcm_core::MonotonicInstant now) noexcept {
    const ClockVerdict verdict = watch.probe.observe(now, frames, sample_rate);
    if (verdict == ClockVerdict::Undecided) {
        return;
    }
    std::optional<ThreadIdentity> thread;
    SlotValue value = SlotValue::Clockless;
    if (verdict == ClockVerdict::Clocked) {
        thread = current_thread_identity();
        value = thread ? SlotValue::Clocked : SlotValue::ClockedAnonymous;
    }
    // A full slot is tried again on the next callback.
    if (watch.slot == nullptr || watch.slot->try_deliver(value, thread)) {
        watch.on = false;
    }
}

void render(CallbackState& state, std::span<float> left, std::span<float> right) noexcept {
    // The feed must be set, and it runs first so that the capture receives the samples just read.
    state.feed->read_stereo(left, right);
    if (state.capture) {
        // The result is dropped, so a push that fails does not disturb playback.
        static_cast<void>(state.capture->capture_push_frames(left, right, state.capture_rate));
    }
}

Watch new_watch(bool probe, std::uint32_t buffer_frames, std::uint32_t sample_rate,
                SupervisedKind kind) {
    Watch watch;
    if (!probe) {
        return watch;
    }
    auto slot = std::make_shared<RealtimeSlot>();
    watch.callback.on = true;
    // Copied here because the move below leaves the local pointer empty; both sides then own the
    // same slot.
    watch.callback.slot = slot;
    watch.supervision = SupervisionWatch{std::move(slot), buffer_frames, sample_rate, kind};
    return watch;
}

CallbackState CallbackState::create(std::unique_ptr<RenderFeed> feed, std::uint16_t channels,
                                    std::uint32_t buffer_frames, CallbackWatch watch) {
    CallbackState state;
    state.feed = std::move(feed);
    state.channels = channels;
    state.buffer_frames = buffer_frames;
    state.watch = std::move(watch);
    state.left.assign(buffer_frames, 0.0f);
    state.right.assign(buffer_frames, 0.0f);
    return state;
}

} // namespace audio_io_core::callback
