// Reading a Standard MIDI File back into notes in seconds and a bar grid.
// Formats 0 and 1 with metrical division are read alike; format 2, timecode
// division and a division of zero ticks are refused.
#pragma once

#include <midi_core/files/parse/beat_grid.hpp>
#include <midi_core/files/parse/midi_parser.hpp>
#include <midi_core/files/parse/smf_import_track.hpp>
#include <midi_core/files/parse/tempo_map.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace midi_core::files {

struct SmfImport {
    // In file track order; within a file track, in the order in which each
    // channel first sounded a note.
    std::vector<SmfImportTrack> tracks;
    BeatGrid grid;

    friend bool operator==(const SmfImport&, const SmfImport&) = default;
};

enum class SmfImportErrorKind : std::uint8_t {
    Data = 0,       // carries the parser's MidiParseError
    Sequential = 1, // format 2
    Timecode = 2,   // carries the TimecodeDivision
    ZeroTicks = 3,  // a metrical division of 0
    TempoMap = 4,   // carries the TempoMapError
};

struct SmfImportError {
    using Cause = std::variant<std::monostate, MidiParseError, TimecodeDivision, TempoMapError>;

    SmfImportErrorKind kind = SmfImportErrorKind::Sequential;
    Cause cause{};

    // The refusal: "invalid SMF data: " and the parser's sentence; "SMF
    // format 2 (sequential independent tracks) is not supported; re-export
    // as format 0 or 1"; "SMPTE timecode division (Fps25, 40 subframes) is
    // not supported; only metrical ticks-per-beat files can be imported";
    // "metrical division declares zero ticks per beat"; or the tempo map's
    // sentence. A kind without its cause is a program fault.
    [[nodiscard]] std::string reason() const;
    // "midi parse failed: " and the reason.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const SmfImportError&, const SmfImportError&) = default;
};

// One note of a file track before conversion, in the track's absolute ticks.
struct TickNote {
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;

    friend bool operator==(const TickNote&, const TickNote&) = default;
};

// `SmfImportTrack` in ticks.
struct TickTrack {
    std::vector<TickNote> notes; // by start tick, then key
    std::optional<std::string> name;
    std::optional<std::uint8_t> channel;
    std::optional<std::uint8_t> program;
    bool percussion = false;

    friend bool operator==(const TickTrack&, const TickTrack&) = default;
};

// The notes of one file track, one entry per channel in the order in which
// each first sounded (a note-on of velocity above 0), or one entry without
// notes, channel or program when none did. A note-on on a sounding key
// closes the earlier note there; a note-off or a note-on of velocity 0
// closes it, or is ignored on a silent key; notes still open at the end
// close at the track's last tick. Every entry carries the track's first
// name; each channel keeps its first program change.
[[nodiscard]] std::vector<TickTrack> extract_track_notes(std::span<const TrackEvent> events);

// The first half of an import: the file parsed and its header checked, the
// tempo and meter points of all tracks in one map, and the notes in ticks.
struct SmfMeta {
    TempoMap tempo_map;
    std::vector<TickTrack> tracks;
};

// Refused, in order: bytes the parser refuses (`Data`), format 2, timecode
// division, a division of zero ticks, and the tempo map's refusal. Tempo
// events of 0 are ignored; a time signature of numerator 0 counts as 4/4
// and a denominator exponent above 7 as 7.
[[nodiscard]] std::expected<SmfMeta, SmfImportError>
read_smf_meta(std::span<const std::uint8_t> bytes);

// `read_smf_meta`, every note converted to seconds through the tempo map,
// and the bar grid over them.
[[nodiscard]] std::expected<SmfImport, SmfImportError>
import_smf(std::span<const std::uint8_t> bytes);

} // namespace midi_core::files
