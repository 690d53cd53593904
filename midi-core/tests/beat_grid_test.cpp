// The bar grid: bars of the meter in force up to the last note's end, cut
// at meter changes, within the bar limit.
#include <midi_core/files/parse/beat_grid.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace beat_grid_test {

using namespace midi_core::files;

// Builds the map at 480 ticks to a quarter note. A refused map marks the test as failed and yields
// a default map, so the remaining cases still run.
TempoMap map_of(const std::vector<TempoPoint>& tempo, const std::vector<MeterPoint>& meter) {
    auto map = build_tempo_map(480, tempo, meter);
    if (!map) {
        ADD_FAILURE() << map.error().message();
        return {};
    }
    return *map;
}

// One track whose notes end at `ends` seconds.
std::vector<SmfImportTrack> ending_at(std::initializer_list<double> ends) {
    SmfImportTrack track;
    for (const double end : ends) {
        // The first two values are start and length, so they add up to the wanted end: 2.5 becomes
        // a note from 1.25 lasting 1.25.
        track.notes.push_back(SmfImportNote{end / 2, end / 2, 60, 100});
    }
    return {track};
}

TEST(SynthesizeBeatGrid, LaysBarsUpToTheEndOfTheLastNote) {
    struct Case {
        std::string name;
        std::vector<TempoPoint> tempo;
        std::vector<MeterPoint> meter;
        std::vector<SmfImportTrack> tracks;
        std::vector<GridBar> bars;
    };
    // With no tempo or meter given, a bar is 4/4 at 120 bpm and lasts 2 s. Tick 960 is then 1.0 s,
    // where the change to 3/4 closes bar 1 early and bars of 1.5 s follow. At 250,000 microseconds
    // a quarter, a 6/8 bar is three quarters, or 0.75 s, so a note ending at 1.6 needs a third
    // bar.
    const std::vector<Case> cases{
        {"a note of one bar", {}, {}, ending_at({2.0}), {{1, 0.0, 2.0}}},
        {"a note into the second bar",
         {},
         {},
         ending_at({2.5, 1.0}),
         {{1, 0.0, 2.0}, {2, 2.0, 4.0}}},
        {"3/4 at tick 960 cuts the first bar",
         {},
         {{0, 4, 4}, {960, 3, 4}},
         ending_at({3.0}),
         {{1, 0.0, 1.0}, {2, 1.0, 2.5}, {3, 2.5, 4.0}}},
        {"6/8 bars at double tempo",
         {{0, 250'000}},
         {{0, 6, 8}},
         ending_at({1.6}),
         {{1, 0.0, 0.75}, {2, 0.75, 1.5}, {3, 1.5, 2.25}}},
        {"the last note of several tracks",
         {},
         {},
         [] {
             // The later end is in the second track, so a grid that looked at the first track
             // alone would stop after one bar.
             auto tracks = ending_at({1.0});
             tracks.push_back(ending_at({4.5})[0]);
             return tracks;
         }(),
         {{1, 0.0, 2.0}, {2, 2.0, 4.0}, {3, 4.0, 6.0}}},
        {"no notes", {}, {}, {SmfImportTrack{}}, {}},
        {"notes ending at 0", {}, {}, {SmfImportTrack{{{0.0, 0.0, 60, 90}}, {}, 0, {}, false}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(synthesize_beat_grid(c.tracks, map_of(c.tempo, c.meter)).bars, c.bars);
    }
}

TEST(SynthesizeBeatGrid, ReportsTheOpeningTempoAndMeter) {
    const BeatGrid grid = synthesize_beat_grid(
        ending_at({3.0}), map_of({{0, 400'000}, {480, 600'000}}, {{0, 4, 4}, {960, 3, 4}}));
    // 60,000,000 / 400,000 is 150. The 600,000 at tick 480 would give 100 and must not show here.
    EXPECT_EQ(grid.bpm, 150.0);
    EXPECT_EQ(grid.numerator, 4U);
    EXPECT_EQ(grid.denominator, 4U);

    // Without tracks there are no bars, yet the meter still comes from the map and the tempo falls
    // back to 120.
    const BeatGrid empty = synthesize_beat_grid({}, map_of({}, {{0, 7, 8}}));
    EXPECT_EQ(empty.bpm, 120.0);
    EXPECT_EQ(empty.numerator, 7U);
    EXPECT_EQ(empty.denominator, 8U);
    EXPECT_TRUE(empty.bars.empty());
}

TEST(SynthesizeBeatGrid, StopsAtItsBarLimit) {
    // 1/128 bars of 15 ticks, about 16 ms each: a note of an hour.
    const BeatGrid grid = synthesize_beat_grid(ending_at({3600.0}), map_of({}, {{0, 1, 128}}));
    // The size is asserted first because back() on an empty vector is undefined.
    ASSERT_EQ(grid.bars.size(), most_grid_bars);
    EXPECT_EQ(grid.bars.back().number, 100'000U);
    // A bar is 15 ticks of 480, or 0.015625 s, so 100,000 bars end at 1562.5 s, well short of the
    // note's end. It is the limit that stops the grid, not the note.
    EXPECT_LT(grid.bars.back().end, 3600.0);
}

} // namespace beat_grid_test
} // namespace
