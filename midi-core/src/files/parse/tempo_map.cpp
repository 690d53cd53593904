// The tempo and meter maps, and positions in seconds.
#include <midi_core/files/parse/tempo_map.hpp>

#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace midi_core::files {
namespace {

constexpr std::array<base_core::MessageRow<TempoMapErrorKind>, 3> tempo_map_sentences{{
    {TempoMapErrorKind::Ppq, "MIDI ticks per quarter must be in 1..=32767"},
    {TempoMapErrorKind::TempoPoints,
     "MIDI tempo points need ordered ticks and a representable tempo"},
    {TempoMapErrorKind::MeterPoints,
     "MIDI meters need ordered ticks and a representable signature"},
}};
static_assert(base_core::rows_in_order(tempo_map_sentences));

// The largest value of the three-byte tempo field, 16,777,215 microseconds per quarter.
constexpr std::uint32_t largest_tempo = 0xFF'FFFF;

// Checks every point before building anything, so a bad point fails the call even where a later
// one at its tick would replace it.
[[nodiscard]] std::expected<std::vector<MeterSegment>, TempoMapError>
build_meter_map(std::span<const MeterPoint> points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if ((i > 0 && points[i].tick < points[i - 1].tick) ||
            !is_representable(Meter{points[i].numerator, points[i].denominator})) {
            return std::unexpected(TempoMapError{TempoMapErrorKind::MeterPoints});
        }
    }
    // Starting with 4/4 at tick 0 keeps the list from being empty and covers the ticks before the
    // first point.
    std::vector<MeterSegment> segments{MeterSegment{0, 4, 4}};
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Only the last point of a run at one tick counts.
        if (i + 1 < points.size() && points[i + 1].tick == points[i].tick) {
            continue;
        }
        const MeterPoint& point = points[i];
        MeterSegment& last = segments.back();
        // A point at tick 0 replaces the default instead of following it. Later points add a
        // segment when the meter changes: 3/4 at 0, 3/4 at 960 and 4/4 at 1920 give two segments,
        // at 0 and 1920.
        if (point.tick == 0) {
            last.numerator = point.numerator;
            last.denominator = point.denominator;
        } else if (point.numerator != last.numerator || point.denominator != last.denominator) {
            segments.push_back(MeterSegment{point.tick, point.numerator, point.denominator});
        }
    }
    return segments;
}

// The divisor that turns `elapsed`, a sum of ticks times microseconds per quarter, into seconds.
// With 480 ticks per quarter, 480 ticks at tempo 500,000 are 240,000,000; divided by 480,000,000
// that is 0.5 seconds.
[[nodiscard]] double microsecond_ticks_per_second(const TempoMap& map) noexcept {
    return static_cast<double>(map.ppq) * 1'000'000.0;
}

} // namespace

std::string TempoMapError::message() const {
    return std::string(base_core::sentence_of(kind, tempo_map_sentences));
}

std::expected<TempoMap, TempoMapError> build_tempo_map(std::int16_t ppq,
                                                       std::span<const TempoPoint> tempo_points,
                                                       std::span<const MeterPoint> meter_points) {
    if (ppq <= 0) {
        return std::unexpected(TempoMapError{TempoMapErrorKind::Ppq});
    }
    for (std::size_t i = 0; i < tempo_points.size(); ++i) {
        const TempoPoint& point = tempo_points[i];
        // Equal ticks are allowed, falling ones are not: the unsigned subtraction in the loop
        // below would wrap.
        if ((i > 0 && point.tick < tempo_points[i - 1].tick) || point.tempo < 1 ||
            point.tempo > largest_tempo) {
            return std::unexpected(TempoMapError{TempoMapErrorKind::TempoPoints});
        }
    }
    // The default tempo holds from tick 0 until the first point, which gives `tempo_point_at` a
    // segment for any tick.
    TempoMap map{static_cast<std::uint16_t>(ppq), {TempoSegment{0, default_smf_tempo, 0}}, {}};
    for (const TempoPoint& point : tempo_points) {
        TempoSegment& last = map.tempo.back();
        // The last point at a tick wins. This also lets a point at tick 0 replace the default, and
        // it keeps segment ticks strictly rising.
        if (point.tick == last.tick) {
            last.tempo = point.tempo;
            continue;
        }
        // The sum up to this point uses the tempo of the segment that ends here. It stays in whole
        // numbers, so no rounding builds up over many tempo changes. The tick difference is
        // converted first so that the product is formed in the wider type.
        const MicrosecondTicks elapsed =
            last.elapsed + MicrosecondTicks{point.tick - last.tick} * last.tempo;
        map.tempo.push_back(TempoSegment{point.tick, point.tempo, elapsed});
    }
    auto meter = build_meter_map(meter_points);
    if (!meter) {
        return std::unexpected(meter.error());
    }
    map.meter = std::move(*meter);
    return map;
}

// A tick on a boundary belongs to the segment that starts there. The result refers into `map` and
// is valid as long as its tempo list is unchanged.
const TempoSegment& tempo_point_at(const TempoMap& map, std::uint64_t tick) noexcept {
    // The first segment starts at tick 0, so the one before the first
    // segment after `tick` always exists.
    const auto after = std::ranges::upper_bound(map.tempo, tick, {}, &TempoSegment::tick);
    return *(after - 1);
}

double seconds_at_tick(const TempoMap& map, std::uint64_t tick) noexcept {
    const TempoSegment& segment = tempo_point_at(map, tick);
    // Adds the part inside the segment to the stored sum, so earlier segments need not be walked
    // again. Division happens once, at the end.
    const MicrosecondTicks elapsed =
        segment.elapsed + MicrosecondTicks{tick - segment.tick} * segment.tempo;
    return static_cast<double>(elapsed) / microsecond_ticks_per_second(map);
}

double seconds_at_fractional_tick(const TempoMap& map, double tick) noexcept {
    constexpr double beyond_ticks = 18'446'744'073'709'551'616.0; // 2^64
    std::uint64_t index = 0;
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such ticks are
    // capped. Negative ticks and NaN keep index 0 for the same reason.
    if (tick >= beyond_ticks) {
        index = std::numeric_limits<std::uint64_t>::max();
    } else if (tick > 0.0) {
        index = static_cast<std::uint64_t>(tick);
    }
    const TempoSegment& segment = tempo_point_at(map, index);
    return (static_cast<double>(segment.elapsed) +
            static_cast<double>(segment.tempo) * (tick - static_cast<double>(segment.tick))) /
           microsecond_ticks_per_second(map);
}

} // namespace midi_core::files
