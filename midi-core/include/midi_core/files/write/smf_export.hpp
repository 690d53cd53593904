// The export model of a Standard MIDI File and its writer: a header, source
// tracks of notes (one channel each), controller events on those tracks, a
// conductor (tempo changes and an opening meter) and meter changes become
// one format-1 file with a conductor track named "Tempo" and one track chunk
// per source track. Ticks are absolute in the model; deltas exist only in
// the file.
#pragma once

#include <midi_core/files/smf_event.hpp>
#include <midi_core/files/timing_points.hpp>
#include <midi_core/files/write/smf_export_error.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace midi_core::files {

inline constexpr std::size_t most_smf_tracks = 128;    // source tracks; plus the conductor
inline constexpr std::size_t most_smf_notes = 262'144; // summed over all tracks
inline constexpr std::size_t most_smf_controls = 262'144;
inline constexpr std::size_t most_smf_name_bytes = 1024;
inline constexpr std::uint64_t latest_smf_end_tick = 0xFFFF'FFFF;
inline constexpr std::uint32_t largest_smf_tempo = 0xFF'FFFF; // microseconds per quarter

struct SmfExportHeader {
    std::uint64_t end_tick = 0; // where every track ends, at most 4,294,967,295
    // Microseconds per quarter note, 1..=16,777,215: the opening tempo when
    // the conductor has no tempo points.
    std::uint32_t tempo = 500'000;
    std::int16_t ppq = 480; // ticks per quarter note, 1..=32767: the file's division

    friend bool operator==(const SmfExportHeader&, const SmfExportHeader&) = default;
};

struct SmfNote {
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;  // strictly after the start
    std::uint8_t pitch = 60;     // 0..=127
    std::uint8_t velocity = 100; // 1..=127

    friend bool operator==(const SmfNote&, const SmfNote&) = default;
};

struct SmfTrack {
    std::string name; // bytes, written unchanged, at most 1024
    std::vector<SmfNote> notes;
    std::optional<std::uint8_t> program; // below 128
    std::uint8_t channel = 0;            // 0..=15

    friend bool operator==(const SmfTrack&, const SmfTrack&) = default;
};

// A controller event on source track `track` (an index into the track list).
struct SmfControl {
    std::uint64_t track = 0;
    std::uint64_t tick = 0;
    std::uint8_t controller = 0; // 0..=127
    std::uint8_t value = 0;      // 0..=127

    friend bool operator==(const SmfControl&, const SmfControl&) = default;
};

struct SmfConductor {
    // Empty, or opening at tick 0 with strictly increasing ticks.
    std::vector<TempoPoint> tempo_points;
    // Written only when a file can carry it; anything else is dropped.
    std::optional<Meter> initial_meter;

    friend bool operator==(const SmfConductor&, const SmfConductor&) = default;
};

// Checks the model, first failure in order: `ppq` of 0 or less, or a tempo
// outside 1..=16,777,215 ("tempo or PPQ outside SMF bounds"); no track or
// more than 128, `end_tick` above 4,294,967,295 or more than 262,144
// controls (SizeBounds); then track by track a running note total above
// 262,144 or a name above 1024 bytes (SizeBounds), a channel above 15 or a
// program of 128 or more ("channel or program outside MIDI bounds"), a note
// that does not start before it ends, ends after `end_tick`, or has a pitch
// of 128 or more or a velocity of 0 or 128 or more ("invalid note pitch,
// velocity or tick interval"); then each control with a track index not
// below the track count, a tick after `end_tick`, or a controller or value
// of 128 or more ("invalid control track, tick, controller or value").
[[nodiscard]] std::expected<void, SmfExportError>
validate_smf_export(const SmfExportHeader& header, std::span<const SmfTrack> tracks,
                    std::span<const SmfControl> controls);

// The file's bytes, a pure function of its arguments. `validate_smf_export`
// first; then each tempo point in order: a tempo outside 1..=0xffffff, a
// tick after `end_tick` ("a tempo change lies past the end of the file"),
// from the second on a tick not after the previous one's ("a tempo map is
// not in tick order"); then a first tempo point off tick 0 ("a tempo map
// opens at the first tick"); then a meter change the file would carry at a
// tick after `end_tick` ("a meter change lies past the end of the file":
// the end of the track cannot come before it). Then the conductor track and
// the source tracks in order are encoded; an encoder refusal is `Encoding`.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, SmfExportError>
export_smf(const SmfExportHeader& header, std::span<const SmfTrack> tracks,
           std::span<const SmfControl> controls, SmfConductor conductor,
           std::span<const MeterPoint> meters);

// Appends `event` at absolute `tick` to `events`, whose last event stands at
// `previous_tick` (then set to `tick`). A gap beyond the largest 28-bit delta
// is bridged by empty text events (FF 01 00) of delta 0x0FFFFFFF first. A
// tick before `previous_tick` is a program fault.
void push_at_tick(TrackEvents& events, std::uint64_t& previous_tick, std::uint64_t tick,
                  SmfEvent event);

// The conductor track of a checked model: at delta 0 the name "Tempo", the
// opening tempo (the first tempo point's, else the header's) and the
// initial meter when a file can carry it; then the later tempo points and
// every meter change a file can carry, stably by tick (tempo changes first
// at one tick); end of track at `end_tick`.
[[nodiscard]] TrackEvents encode_conductor_track(const SmfExportHeader& header,
                                                 const SmfConductor& conductor,
                                                 std::span<const MeterPoint> meters);

// One source track of a checked model with its own controls: at delta 0
// its name and, when present, its program change; then note-offs, controls
// and note-ons stably by tick (at one tick every note-off, then every
// control, then every note-on, each in list order); end of track at
// `end_tick`. The events borrow the track's name.
[[nodiscard]] TrackEvents encode_source_track(const SmfExportHeader& header, const SmfTrack& track,
                                              std::span<const SmfControl> controls);

} // namespace midi_core::files
