// Bars laid over the music read from a file, from its start to the end of
// its last note, through the file's tempo and meter maps.
#pragma once

#include <midi_core/files/parse/smf_import_track.hpp>
#include <midi_core/files/parse/tempo_map.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace midi_core::files {

// No grid has more bars, however long the file.
inline constexpr std::size_t most_grid_bars = 100'000;

struct GridBar {
    std::uint64_t number = 1; // 1 for the first, then consecutive
    double start = 0.0;       // seconds
    double end = 0.0;

    friend bool operator==(const GridBar&, const GridBar&) = default;
};

struct BeatGrid {
    std::vector<GridBar> bars;
    double bpm = 120.0;         // of the opening tempo
    std::uint8_t numerator = 4; // of the opening meter
    std::uint8_t denominator = 4;

    friend bool operator==(const BeatGrid&, const BeatGrid&) = default;
};

// Bars of the meter in force, each numerator × 4 ÷ denominator quarters
// long, from tick 0 while a bar starts before the end of the last note of
// `tracks`; a bar that reaches a meter change ends at it, and the next bars
// take the new meter. At most 100,000 bars; none when no note ends after 0.
[[nodiscard]] BeatGrid synthesize_beat_grid(std::span<const SmfImportTrack> tracks,
                                            const TempoMap& map);

} // namespace midi_core::files
