// Whether a device plays at its sample rate: frames delivered per window of
// at least 100 ms and 4 callbacks are compared with what the rate allows,
// and two agreeing windows make the verdict final. A device that swallows
// audio as fast as it is produced (several times its rate) is clockless.
//
// A window of elapsed t seconds is clocked when
//   frames <= expected + slack,   expected = rate x t,
//   slack = 2 x largest callback when that exceeds expected, else expected,
// so a clocked device may run up to twice its rate, or two of its largest
// buffers ahead, within one window.
#pragma once

#include <pcm_core/frame_clock/monotonic_instant.hpp>

#include <cstdint>
#include <optional>

namespace audio_io_core::callback {

inline constexpr std::uint64_t clock_window_nanoseconds = 100'000'000;
// A window is judged once it holds more than this many callbacks.
inline constexpr std::uint32_t clock_window_min_callbacks = 3;

enum class ClockVerdict : std::uint8_t { Clockless = 0, Clocked = 1, Undecided = 2 };

class PlaybackClockProbe {
public:
    // Counts one callback of `frames` at `now`; the final verdict once two
    // consecutive windows agree, else Undecided. A final verdict stays.
    ClockVerdict observe(pcm_core::MonotonicInstant now, std::uint64_t frames,
                         std::uint32_t sample_rate) noexcept;

    [[nodiscard]] ClockVerdict final_verdict() const noexcept { return final_; }

private:
    void start_window(pcm_core::MonotonicInstant now, std::uint64_t frames,
                      std::uint32_t callbacks) noexcept;

    std::optional<pcm_core::MonotonicInstant> window_start_;
    std::uint64_t window_frames_ = 0;
    std::uint64_t largest_callback_ = 0;
    std::uint32_t window_callbacks_ = 0;
    ClockVerdict previous_ = ClockVerdict::Undecided;
    ClockVerdict final_ = ClockVerdict::Undecided;
};

} // namespace audio_io_core::callback
