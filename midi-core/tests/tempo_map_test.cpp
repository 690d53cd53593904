// The tempo and meter maps: segments, exact elapsed time, the last point at
// one tick winning, refusals, and positions in seconds.
#include <midi_core/files/parse/tempo_map.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace tempo_map_test {

using namespace midi_core::files;

// Checks that tempo and meter points become segments, and that ticks convert to seconds through
// them. Elapsed time is kept as an integer count of microseconds per quarter times ticks, and is
// divided by ppq times 1'000'000 only when seconds are asked for, so the tests can compare for
// exact equality. Tests of accepted input build through `map_of`, which reports a refusal as a
// failure and returns a default map; the refusal test calls `build_tempo_map` itself to read the
// error.
TempoMap map_of(std::int16_t ppq, const std::vector<TempoPoint>& tempo,
                const std::vector<MeterPoint>& meter = {}) {
    auto map = build_tempo_map(ppq, tempo, meter);
    if (!map) {
        ADD_FAILURE() << map.error().message();
        return {};
    }
    return *map;
}

TEST(BuildTempoMap, OpensAt120BeatsAMinuteIn4_4) {
    const TempoMap map = map_of(480, {});
    EXPECT_EQ(map.tempo, (std::vector<TempoSegment>{{0, 500'000, 0}}));
    EXPECT_EQ(map.meter, (std::vector<MeterSegment>{{0, 4, 4}}));
    // 1920 ticks at 480 per quarter are four quarters of 500'000 microseconds, so 2 seconds.
    EXPECT_EQ(seconds_at_tick(map, 1920), 2.0);
}

TEST(BuildTempoMap, AccumulatesElapsedTimeExactly) {
    const TempoMap map = map_of(480, {{0, 500'000}, {960, 250'000}});
    // Stops the test here if the second segment is missing, since the next line indexes it.
    ASSERT_EQ(map.tempo.size(), 2U);
    // The third field is the time elapsed before the segment starts: 960 ticks * 500'000 =
    // 480'000'000.
    EXPECT_EQ(map.tempo[1], (TempoSegment{960, 250'000, 480'000'000}));
    // The second segment adds 960 * 250'000 = 240'000'000, and 720'000'000 / 480'000'000 is 1.5.
    EXPECT_EQ(seconds_at_tick(map, 1920), 1.5);
    EXPECT_EQ(seconds_at_tick(map, 960), 1.0);
    EXPECT_EQ(seconds_at_tick(map, 0), 0.0);
}

TEST(BuildTempoMap, LetsTheLastTempoPointAtATickWin) {
    struct Case {
        std::string name;
        std::vector<TempoPoint> points;
        std::vector<TempoSegment> segments;
    };
    // With no point at 0, the opening 500'000 segment stays in front. In the extremes, the first
    // tick lasts 1 microsecond and the next segment spans 2^64 - 2 ticks, so the factor is widened
    // to `MicrosecondTicks` before multiplying; a 64-bit product would wrap.
    const Case cases[] = {
        {"two points at 960",
         {{960, 600'000}, {960, 400'000}},
         {{0, 500'000, 0}, {960, 400'000, 480'000'000}}},
        {"a point at 0 replaces the opening tempo", {{0, 250'000}}, {{0, 250'000, 0}}},
        {"a repeated tempo still starts a segment",
         {{0, 500'000}, {480, 500'000}},
         {{0, 500'000, 0}, {480, 500'000, 240'000'000}}},
        {"the extremes",
         {{0, 1}, {1, 0xFF'FFFF}, {0xFFFF'FFFF'FFFF'FFFF, 7}},
         {{0, 1, 0},
          {1, 0xFF'FFFF, 1},
          {0xFFFF'FFFF'FFFF'FFFF, 7, 1 + MicrosecondTicks{0xFFFF'FFFF'FFFF'FFFE} * 0xFF'FFFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map_of(480, c.points).tempo, c.segments);
    }
}

TEST(BuildTempoMap, KeepsOneMeterSegmentPerChangeOfSignature) {
    struct Case {
        std::string name;
        std::vector<MeterPoint> points;
        std::vector<MeterSegment> segments;
    };
    // Unlike tempo, a meter equal to the one already in force adds no segment. Points at one tick
    // are settled first: at 960 the 3/4 replaces 6/8, and the 3/4 at 1920 then changes nothing. A
    // return to an earlier signature still counts as a change.
    const Case cases[] = {
        {"4/4 again at 1920 adds nothing", {{0, 4, 4}, {1920, 4, 4}}, {{0, 4, 4}}},
        {"3/4 at 0 replaces the opening 4/4", {{0, 3, 4}}, {{0, 3, 4}}},
        {"the last of one tick counts",
         {{960, 6, 8}, {960, 3, 4}, {1920, 3, 4}},
         {{0, 4, 4}, {960, 3, 4}}},
        {"a change and its return",
         {{0, 7, 8}, {100, 4, 4}, {200, 7, 8}},
         {{0, 7, 8}, {100, 4, 4}, {200, 7, 8}}},
        {"1/1 and 1/128", {{1, 1, 1}, {2, 1, 128}}, {{0, 4, 4}, {1, 1, 1}, {2, 1, 128}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map_of(480, {}, c.points).meter, c.segments);
    }
}

TEST(BuildTempoMap, RefusesPointsOutsideItsContract) {
    const std::string tempo = "MIDI tempo points need ordered ticks and a representable tempo";
    const std::string meter = "MIDI meters need ordered ticks and a representable signature";
    struct Case {
        std::string name;
        std::int16_t ppq;
        std::vector<TempoPoint> tempo;
        std::vector<MeterPoint> meter;
        std::string message;
    };
    // Two rows are wrong in two ways and fix the order of the checks: ppq first, then tempo, then
    // meter. Tempo 2^24 is one above 0xFF'FFFF, the largest value accepted above.
    const Case cases[] = {
        {"ppq 0", 0, {}, {}, "MIDI ticks per quarter must be in 1..=32767"},
        {"ppq −32768, before bad points",
         -32'768,
         {{5, 0}},
         {},
         "MIDI ticks per quarter must be in 1..=32767"},
        {"ticks out of order", 480, {{10, 500'000}, {5, 500'000}}, {}, tempo},
        {"tempo 0", 480, {{0, 0}}, {}, tempo},
        {"tempo 2^24, before bad meters", 480, {{0, 0x100'0000}}, {{0, 0, 4}}, tempo},
        {"meters out of order", 480, {}, {{10, 4, 4}, {5, 3, 4}}, meter},
        {"numerator 0", 480, {}, {{0, 0, 4}}, meter},
        {"denominator 6", 480, {}, {{0, 3, 6}}, meter},
        {"denominator 0", 480, {}, {{0, 3, 0}}, meter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto map = build_tempo_map(c.ppq, c.tempo, c.meter);
        // Ends the test if the input was accepted, because there is then no error to read.
        ASSERT_FALSE(map.has_value());
        EXPECT_EQ(map.error().message(), c.message);
    }
}

TEST(TempoPointAt, FindsTheLastSegmentStartingAtOrBeforeATick) {
    const TempoMap map = map_of(96, {{0, 400'000}, {100, 300'000}, {200, 200'000}});
    struct Case {
        std::uint64_t tick;
        std::uint32_t tempo;
    };
    // Ticks 99 and 100 sit on either side of a change, showing that a segment includes its own
    // start tick. The last segment has no end.
    const Case cases[] = {{0, 400'000},   {99, 400'000},
                          {100, 300'000}, {199, 300'000},
                          {200, 200'000}, {std::numeric_limits<std::uint64_t>::max(), 200'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(tempo_point_at(map, c.tick).tempo, c.tempo);
    }
}

TEST(SecondsAtTick, ConvertsOnceFromExactMicrosecondTicks) {
    // Beyond 2^64 microsecond-ticks the sum is still exact before the one
    // conversion.
    const TempoMap map = map_of(1, {{0, 0xFF'FFFF}});
    const std::uint64_t tick = 0xFFFF'FFFF'FFFF'FFFF;
    // The product needs 88 bits, so the tick is widened before it is multiplied. With a ppq of 1,
    // the divisor below is just 1'000'000.
    const MicrosecondTicks exact = MicrosecondTicks{tick} * 0xFF'FFFF;
    EXPECT_EQ(seconds_at_tick(map, tick), static_cast<double>(exact) / 1'000'000.0);
}

TEST(SecondsAtFractionalTick, InterpolatesWithinTheSegmentOfTheTick) {
    const TempoMap map = map_of(480, {{0, 500'000}, {960, 250'000}});
    struct Case {
        std::string name;
        double tick;
        double seconds;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Tick 720 gives 720 * 500'000 / 480e6 = 0.75. Negative ticks extend the first segment
    // backwards: -480 * 500'000 / 480e6 = -0.5. The value 1.9e19 is above 2^64, so it does not fit
    // a 64-bit tick, yet its distance from 960 is still used in full.
    const Case cases[] = {
        {"a bar line inside the first segment", 720.0, 0.75},
        {"at the change", 960.0, 1.0},
        {"half a tick into the second", 960.5, (480'000'000.0 + 250'000.0 * 0.5) / 480e6},
        {"a negative tick reads in the first segment", -480.0, -0.5},
        {"NaN reads in the first segment", nan, nan},
        {"2^64 and more read in the last", 1.9e19,
         (480'000'000.0 + 250'000.0 * (1.9e19 - 960.0)) / 480e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double seconds = seconds_at_fractional_tick(map, c.tick);
        // NaN compares unequal even to itself, so an equality check could not pass for that row.
        if (std::isnan(c.seconds)) {
            EXPECT_TRUE(std::isnan(seconds));
        } else {
            EXPECT_EQ(seconds, c.seconds);
        }
    }
}

} // namespace tempo_map_test
} // namespace
