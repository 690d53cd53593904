// The chunk and event encoder: a header and track event lists become the
// bytes of a Standard MIDI File, with variable-length deltas and running
// status. It adds and removes no event; what it is given is what it writes.
#pragma once

#include <midi_core/files/smf_event.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace midi_core::files {

enum class SmfEncodeErrorKind : std::uint8_t {
    TrackCount = 0,       // more than 65,535 track chunks
    ChunkSize = 1,        // a chunk body above 4,294,967,295 bytes
    VarlenSlice = 2,      // a meta or system exclusive payload of 2^28 bytes or more
    DeltaTime = 3,        // a delta above 28 bits
    ChannelData = 4,      // a channel above 15 or a data byte above 127
    TempoRange = 5,       // a tempo above 24 bits
    MetricalDivision = 6, // ticks per quarter above 15 bits
};

struct SmfEncodeError {
    SmfEncodeErrorKind kind = SmfEncodeErrorKind::TrackCount;

    // "track count exceeds 16 bit range", "midi chunk size exceeds 32 bit
    // range", "varlen slice exceeds 28 bits", "delta time exceeds 28 bits",
    // "channel message outside its 4-bit channel and 7-bit data", "tempo
    // exceeds 24 bits", "metrical division exceeds 15 bits".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const SmfEncodeError&, const SmfEncodeError&) = default;
};

// The largest delta time and the largest payload length a variable-length
// quantity of four bytes can carry.
inline constexpr std::uint32_t largest_delta = 0x0FFF'FFFF;

// The file: the 14-byte header chunk ("MThd", length 6, format, track count,
// division; a timecode division as the negated frame rate and the ticks per
// frame), then one "MTrk" chunk per event list in order. Every event is its
// delta as a variable-length quantity (at most four bytes) and its bytes; a
// channel event leaves out its status byte when it repeats the previous
// channel event's status with no meta or system exclusive event between
// them, and running status starts cancelled in every chunk. The first
// refusal in file order is returned; nothing partial.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, SmfEncodeError>
encode_smf(SmfFormat format, Division division, std::span<const TrackEvents> tracks);

} // namespace midi_core::files
