// The bar grid of an imported file.
#include <midi_core/files/parse/beat_grid.hpp>

#include <algorithm>

namespace midi_core::files {

// Walks bar by bar in fractional ticks from tick 0 and turns each bar line into seconds through
// the tempo map. It stops when a bar would start at or after the latest note end, so without notes
// the grid has no bars, or when the grid is full.
BeatGrid synthesize_beat_grid(std::span<const SmfImportTrack> tracks, const TempoMap& map) {
    double end_time = 0.0;
    for (const SmfImportTrack& track : tracks) {
        for (const SmfImportNote& note : track.notes) {
            end_time = std::max(end_time, note.start + note.duration);
        }
    }
    const MeterSegment& opening = map.meter.front();
    BeatGrid grid{{},
                  60'000'000.0 / static_cast<double>(map.tempo.front().tempo),
                  opening.numerator,
                  opening.denominator};

    MeterSegment current = opening;
    std::size_t next_change = 1;
    double bar_tick = 0.0;
    while (grid.bars.size() < most_grid_bars) {
        const double start = seconds_at_fractional_tick(map, bar_tick);
        if (start >= end_time) {
            break;
        }
        // A 6/8 bar at 480 ticks per quarter lasts 6 × 4 / 8 × 480 = 1440 ticks.
        double end_tick = bar_tick + (current.numerator * 4.0) / current.denominator *
                                         static_cast<double>(map.ppq);
        // A change inside the bar cuts it short, so the next bar opens exactly on the change with
        // the new meter.
        if (next_change < map.meter.size() &&
            end_tick >= static_cast<double>(map.meter[next_change].tick)) {
            end_tick = static_cast<double>(map.meter[next_change].tick);
            current = map.meter[next_change];
            ++next_change;
        }
        grid.bars.push_back(
            GridBar{grid.bars.size() + 1, start, seconds_at_fractional_tick(map, end_tick)});
        bar_tick = end_tick;
    }
    return grid;
}

} // namespace midi_core::files
