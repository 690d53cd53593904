// The byte-level reader of Standard MIDI Files: the header's format and
// division and, per track chunk, the events in file order with their
// deltas. It never reads outside the bytes it is given, and the events it
// returns borrow their payloads from them.
#pragma once

#include <midi_core/files/smf_event.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace midi_core::files {

// Faults that break the format's rules are "invalid midi", faults where the
// bytes end too soon or a length runs on are "malformed midi".
enum class MidiParseFault : std::uint8_t {
    NotMidi = 0,             // invalid: no "MThd" at the start
    HeaderLength = 1,        // invalid: a header chunk shorter than 6 bytes
    UnknownFormat = 2,       // invalid: a format other than 0, 1 and 2
    UnknownFrameRate = 3,    // invalid: a timecode rate other than 24, 25, 29 and 30
    MissingStatus = 4,       // invalid: a data byte before any channel status of its track
    SystemStatus = 5,        // invalid: a system common or real-time status inside a track
    DataByte = 6,            // invalid: a channel message data byte with its top bit set
    MetaLength = 7,          // invalid: a tempo, time-signature or end-of-track length
    TruncatedHeader = 8,     // malformed: the file ends inside the header chunk
    TruncatedChunk = 9,      // malformed: a chunk's length runs past the end of the file
    MissingTracks = 10,      // malformed: fewer track chunks than the header declares
    TruncatedEvent = 11,     // malformed: an event runs past the end of its chunk
    LongVariableLength = 12, // malformed: a variable-length quantity over 4 bytes
};

struct MidiParseError {
    MidiParseFault fault = MidiParseFault::NotMidi;
    std::size_t offset = 0; // where in the bytes the fault lies, at most their size

    // The fault's sentence, beginning "invalid midi: " or "malformed midi: ",
    // and " at byte " with the offset, such as "malformed midi: an event runs
    // past the end of its track chunk at byte 31".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const MidiParseError&, const MidiParseError&) = default;
};

struct ParsedSmf {
    SmfFormat format = SmfFormat::Parallel;
    Division division{};
    std::vector<TrackEvents> tracks; // one per track chunk, in file order

    friend bool operator==(const ParsedSmf&, const ParsedSmf&) = default;
};

// Reads `bytes`. The header chunk comes first and may be longer than 6
// bytes; chunks of other types are skipped; reading ends after the number
// of track chunks the header declares, so bytes after them are not read.
// A track ends at its end-of-track event (what follows it in the chunk is
// not read) or at the end of its chunk; running status carries across meta
// and system exclusive events, as files in the wild rely on; F0 and F7
// carry their length. Any division is returned as the file declares it.
[[nodiscard]] std::expected<ParsedSmf, MidiParseError>
parse_midi(std::span<const std::uint8_t> bytes);

} // namespace midi_core::files
