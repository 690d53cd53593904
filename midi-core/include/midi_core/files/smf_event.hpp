// The events of a Standard MIDI File track, as the writer hands them to the
// encoder and the parser reads them back: channel messages, the meta events
// read and written by their meaning, any other meta event and system
// exclusive data, each behind its delta time; and the header's format and
// division.
#pragma once

#include <midi_core/message/channel_message.hpp>

#include <algorithm>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace midi_core::files {

struct ChannelEvent {
    ChannelMessageKind kind = ChannelMessageKind::NoteOn;
    std::uint8_t channel = 0; // 0..15
    // Key, controller, program or pressure; for a pitch bend its low 7 bits.
    std::uint8_t first = 0;
    // Velocity, key pressure or controller value; for a pitch bend its high
    // 7 bits; 0 for the kinds with one data byte.
    std::uint8_t second = 0;

    friend bool operator==(const ChannelEvent&, const ChannelEvent&) = default;
};

// Meta event types the program writes or reads by number.
inline constexpr std::uint8_t meta_text = 0x01;
inline constexpr std::uint8_t meta_track_name = 0x03;

// A meta event other than tempo, time signature and end of track. `data`
// borrows: from the writer's own records, or from the bytes being parsed.
struct MetaEvent {
    std::uint8_t type = meta_text;
    std::span<const std::uint8_t> data{};

    friend bool operator==(const MetaEvent& a, const MetaEvent& b) {
        return a.type == b.type && std::ranges::equal(a.data, b.data);
    }
};

struct TempoEvent {
    std::uint32_t microseconds_per_quarter = 500'000; // 24 bits in the file

    friend bool operator==(const TempoEvent&, const TempoEvent&) = default;
};

struct TimeSignatureEvent {
    std::uint8_t numerator = 4;
    std::uint8_t denominator_exponent = 2; // the denominator is 2 to this power
    std::uint8_t clocks_per_click = 24;
    std::uint8_t thirty_seconds_per_quarter = 8;

    friend bool operator==(const TimeSignatureEvent&, const TimeSignatureEvent&) = default;
};

struct EndOfTrackEvent {
    friend bool operator==(const EndOfTrackEvent&, const EndOfTrackEvent&) = default;
};

// System exclusive data: an F0 message, or an F7 escape of arbitrary bytes.
// `data` borrows as `MetaEvent::data` does.
struct SysExEvent {
    bool escape = false;
    std::span<const std::uint8_t> data{};

    friend bool operator==(const SysExEvent& a, const SysExEvent& b) {
        return a.escape == b.escape && std::ranges::equal(a.data, b.data);
    }
};

using SmfEvent = std::variant<ChannelEvent, MetaEvent, TempoEvent, TimeSignatureEvent,
                              EndOfTrackEvent, SysExEvent>;

struct TrackEvent {
    std::uint32_t delta = 0; // ticks since the track's previous event, 28 bits
    SmfEvent event{};

    friend bool operator==(const TrackEvent&, const TrackEvent&) = default;
};

// One track chunk's events in file order.
using TrackEvents = std::vector<TrackEvent>;

enum class SmfFormat : std::uint8_t {
    SingleTrack = 0, // format 0
    Parallel = 1,    // format 1
    Sequential = 2,  // format 2
};

// Ticks per quarter note, 15 bits.
struct MetricalDivision {
    std::uint16_t ticks_per_quarter = 480;

    friend bool operator==(const MetricalDivision&, const MetricalDivision&) = default;
};

enum class TimecodeFps : std::uint8_t { Fps24 = 0, Fps25 = 1, Fps29 = 2, Fps30 = 3 };

// SMPTE timecode: frames per second (29 for 30 drop-frame) and ticks per
// frame.
struct TimecodeDivision {
    TimecodeFps fps = TimecodeFps::Fps25;
    std::uint8_t subframes = 40;

    friend bool operator==(const TimecodeDivision&, const TimecodeDivision&) = default;
};

using Division = std::variant<MetricalDivision, TimecodeDivision>;

} // namespace midi_core::files
