// A file's tempo and meter changes as a map from ticks to seconds: tempo
// segments that carry the exact time elapsed before them, and meter
// segments. Elapsed time is kept in integer microsecond-ticks (microseconds
// times ticks per quarter), so a position in seconds is one conversion to
// binary64 and one division, whatever the number of tempo changes.
#pragma once

#include <midi_core/files/timing_points.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace midi_core::files {

__extension__ typedef unsigned __int128 MicrosecondTicks;

inline constexpr std::uint32_t default_smf_tempo = 500'000; // 120 BPM

struct TempoSegment {
    std::uint64_t tick = 0;                  // where it starts
    std::uint32_t tempo = default_smf_tempo; // microseconds per quarter, 1..=16,777,215
    MicrosecondTicks elapsed = 0;            // from tick 0 to `tick`

    friend bool operator==(const TempoSegment&, const TempoSegment&) = default;
};

struct MeterSegment {
    std::uint64_t tick = 0;
    std::uint8_t numerator = 4;   // at least 1
    std::uint8_t denominator = 4; // a power of two, 1..=128

    friend bool operator==(const MeterSegment&, const MeterSegment&) = default;
};

// Both lists are non-empty with strictly increasing ticks, the first at 0.
struct TempoMap {
    std::uint16_t ppq = 480; // 1..=32767
    std::vector<TempoSegment> tempo;
    std::vector<MeterSegment> meter;

    friend bool operator==(const TempoMap&, const TempoMap&) = default;
};

enum class TempoMapErrorKind : std::uint8_t { Ppq = 0, TempoPoints = 1, MeterPoints = 2 };

struct TempoMapError {
    TempoMapErrorKind kind = TempoMapErrorKind::Ppq;

    // "MIDI ticks per quarter must be in 1..=32767", "MIDI tempo points need
    // ordered ticks and a representable tempo", "MIDI meters need ordered
    // ticks and a representable signature".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const TempoMapError&, const TempoMapError&) = default;
};

// The map of `tempo_points` and `meter_points`, each sorted by tick. Refused
// in order: `ppq` of 0 or less; a tempo point before the one ahead of it or
// with a tempo outside 1..=16,777,215; a meter point before the one ahead of
// it, with numerator 0, or with a denominator that is not a power of two
// from 1 to 128. Tempo opens at 500,000 and meter at 4/4 on tick 0; of the
// points at one tick the last wins (at tick 0 it replaces the opening
// value). Every later tempo point starts a segment, even one that repeats
// the tempo; a meter point that repeats the meter in force adds nothing.
[[nodiscard]] std::expected<TempoMap, TempoMapError>
build_tempo_map(std::int16_t ppq, std::span<const TempoPoint> tempo_points,
                std::span<const MeterPoint> meter_points);

// The tempo segment in force at `tick`: the last that starts at or before it.
[[nodiscard]] const TempoSegment& tempo_point_at(const TempoMap& map, std::uint64_t tick) noexcept;

// Seconds from the start of the file to `tick`: the exact elapsed
// microsecond-ticks, converted once and divided by ppq × 1,000,000.
[[nodiscard]] double seconds_at_tick(const TempoMap& map, std::uint64_t tick) noexcept;

// The same for a fractional tick (a bar line of an odd meter): the segment
// of the tick saturated to 0..2^64 − 1 (NaN gives 0), then (elapsed + tempo
// × (tick − segment start)) in binary64, divided by ppq × 1,000,000.
[[nodiscard]] double seconds_at_fractional_tick(const TempoMap& map, double tick) noexcept;

} // namespace midi_core::files
