// Refusals of the frame clock: creating it, publishing to it and reading it.
#pragma once

#include <cstdint>
#include <string_view>

namespace pcm_core {

// In their numbered order, 0 to 12.
enum class FrameClockErrorKind : std::uint8_t {
    NonPositiveSampleRate,
    InvalidBounds,
    NoAnchor,
    Disconnected,
    SnapshotChanged,
    AnchorInvalid, // the last publication was refused: invalid or regressed
    CounterExhausted,
    DriverEstimateUnavailable,
    Stale,
    LaterThanCurrentTime,
    HorizonExceeded,
    FrameOutOfRange,
    HostInstantOutOfRange,
};

struct FrameClockError {
    FrameClockErrorKind kind = FrameClockErrorKind::NoAnchor;

    // The fixed display sentence, such as "frame clock anchor is invalid or
    // regressed". Never allocates, so the callback side may report it.
    [[nodiscard]] std::string_view message() const noexcept;

    friend bool operator==(const FrameClockError&, const FrameClockError&) = default;
};

} // namespace pcm_core
