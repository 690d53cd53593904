// What lies beyond the ends of a prepared sample, shared by its reads and
// by the sample assets of modular patch documents (their `edge`).
#pragma once

#include <cstdint>
#include <string_view>

namespace synth_core {

// One byte. `Periodic` wraps positions and the interpolation window around
// the end (a loop); `Clamp` holds the first and the last frame.
enum class SampleLoopMode : std::uint8_t {
    Clamp = 0,
    Periodic = 1,
};

// The mode's text in JSON documents: "clamp" or "periodic". A byte outside
// the two (only a decoder of raw bytes could make one) is a program fault.
[[nodiscard]] std::string_view serialize(SampleLoopMode mode) noexcept;

} // namespace synth_core
