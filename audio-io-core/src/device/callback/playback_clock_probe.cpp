// The windows of the playback-clock probe.
#include <audio_io_core/device/callback/playback_clock_probe.hpp>

#include <algorithm>
#include <cmath>

namespace audio_io_core::callback {

// Judges whether callbacks are paced by a playback clock, by comparing the frames counted in a
// time window with what the sample rate would use up in that time. A verdict becomes final once it
// matches the one stored from the window before; until then the answer is Undecided, and
// afterwards the final verdict is repeated without measuring.
void PlaybackClockProbe::start_window(pcm_core::MonotonicInstant now, std::uint64_t frames,
                                      std::uint32_t callbacks) noexcept {
    window_start_ = now;
    window_frames_ = frames;
    largest_callback_ = frames;
    window_callbacks_ = callbacks;
}

ClockVerdict PlaybackClockProbe::observe(pcm_core::MonotonicInstant now, std::uint64_t frames,
                                         std::uint32_t sample_rate) noexcept {
    if (final_ != ClockVerdict::Undecided) {
        return final_;
    }
    if (!window_start_) {
        start_window(now, 0, 0);
    }
    const std::uint64_t elapsed = pcm_core::nanoseconds_since(*window_start_, now).value_or(0);
    if (elapsed >= clock_window_nanoseconds && window_callbacks_ > clock_window_min_callbacks) {
        const double expected = static_cast<double>(sample_rate) * static_cast<double>(elapsed) /
                                static_cast<double>(pcm_core::nanoseconds_per_second);
        const double twice_largest = 2.0 * static_cast<double>(largest_callback_);
        // At 48,000 Hz over one second, callbacks of at most 1,024 frames get a slack of 48,000,
        // so up to 96,000 frames pass as Clocked. A largest callback of 30,000 raises the slack to
        // 60,000.
        const double slack =
            (std::isnan(expected) || twice_largest > expected) ? twice_largest : expected;
        const ClockVerdict verdict = static_cast<double>(window_frames_) <= expected + slack
                                         ? ClockVerdict::Clocked
                                         : ClockVerdict::Clockless;
        const bool agrees = verdict == previous_;
        // The callback that closes a window is not counted in it but becomes the first of the
        // next.
        start_window(now, frames, 1);
        previous_ = verdict;
        if (agrees) {
            final_ = verdict;
            return verdict;
        }
        return ClockVerdict::Undecided;
    }
    window_callbacks_ += 1;
    window_frames_ += frames;
    largest_callback_ = std::max(largest_callback_, frames);
    return ClockVerdict::Undecided;
}

} // namespace audio_io_core::callback
