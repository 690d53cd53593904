// The timing points of a MIDI file: tempo changes and time signatures at
// absolute ticks, as the writer takes them and the reader collects them.
#pragma once

#include <cstdint>

namespace midi_core::files {

struct TempoPoint {
    std::uint64_t tick = 0;
    std::uint32_t tempo = 0; // microseconds per quarter note

    friend bool operator==(const TempoPoint&, const TempoPoint&) = default;
};

// A time signature such as 6/8.
struct Meter {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    friend bool operator==(const Meter&, const Meter&) = default;
};

struct MeterPoint {
    std::uint64_t tick = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    friend bool operator==(const MeterPoint&, const MeterPoint&) = default;
};

// The largest denominator a file's time signature can carry (2^7).
inline constexpr std::uint8_t largest_meter_denominator = 128;

// Whether a file can carry `meter`: a numerator of at least 1 and a
// denominator that is a power of two from 1 to 128.
[[nodiscard]] constexpr bool is_representable(Meter meter) noexcept {
    const unsigned d = meter.denominator;
    return meter.numerator >= 1 && d >= 1 && d <= largest_meter_denominator && (d & (d - 1)) == 0;
}

} // namespace midi_core::files
