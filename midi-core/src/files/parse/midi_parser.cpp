// Standard MIDI File bytes into a header and track event lists, every read
// bounded by the slice.
#include <midi_core/files/parse/midi_parser.hpp>

#include "files/smf_layout.hpp"

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

namespace midi_core::files {
namespace {

using Fault = MidiParseFault;

// Turns the input into a header and event lists by passing bounded cursors down through nested
// readers. parse_midi checks the header and walks the chunks, read_track loops over one chunk
// body, and read_event picks the reader for each event by its status byte. The first fault ends
// the whole parse and travels up unchanged with its absolute byte offset. Meta and system
// exclusive payloads are spans into the caller's bytes, so those bytes must outlive the parsed
// events.
constexpr std::array<base_core::MessageRow<Fault>, 13> fault_sentences{{
    {Fault::NotMidi, "invalid midi: the bytes do not begin with an MThd header chunk"},
    {Fault::HeaderLength, "invalid midi: the header chunk is shorter than 6 bytes"},
    {Fault::UnknownFormat, "invalid midi: the header names a file format other than 0, 1 and 2"},
    {Fault::UnknownFrameRate, "invalid midi: the timecode division names an unknown frame rate"},
    {Fault::MissingStatus, "invalid midi: a data byte stands where a status byte is needed"},
    {Fault::SystemStatus, "invalid midi: a system common or real-time status stands in a track"},
    {Fault::DataByte, "invalid midi: a channel message data byte has its top bit set"},
    {Fault::MetaLength,
     "invalid midi: a tempo, time-signature or end-of-track event has the wrong length"},
    {Fault::TruncatedHeader, "malformed midi: the bytes end inside the header chunk"},
    {Fault::TruncatedChunk, "malformed midi: a chunk runs past the end of the bytes"},
    {Fault::MissingTracks, "malformed midi: the bytes end before every declared track chunk"},
    {Fault::TruncatedEvent, "malformed midi: an event runs past the end of its track chunk"},
    {Fault::LongVariableLength, "malformed midi: a variable-length quantity runs over 4 bytes"},
}};
static_assert(base_core::rows_in_order(fault_sentences));

using namespace layout;

// A read position inside one slice of the bytes; `base` is the slice's
// offset in the whole input, so faults name absolute positions.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, std::size_t base) : bytes_(bytes), base_(base) {}

    [[nodiscard]] bool at_end() const noexcept { return at_ == bytes_.size(); }
    // Cannot wrap below zero, because byte and take check the bounds before they advance the
    // position.
    [[nodiscard]] std::size_t left() const noexcept { return bytes_.size() - at_; }
    [[nodiscard]] std::size_t offset() const noexcept { return base_ + at_; }

    [[nodiscard]] std::optional<std::uint8_t> byte() noexcept {
        if (at_end()) {
            return std::nullopt;
        }
        return bytes_[at_++];
    }
    [[nodiscard]] std::optional<std::uint8_t> peek() const noexcept {
        if (at_end()) {
            return std::nullopt;
        }
        return bytes_[at_];
    }
    // Comparing the count with what is left, instead of adding it to the position, keeps a huge
    // count from overflowing. A refused take leaves the position where it was.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> take(std::size_t count) noexcept {
        if (count > left()) {
            return std::nullopt;
        }
        const auto taken = bytes_.subspan(at_, count);
        at_ += count;
        return taken;
    }
    // Holds at most four bytes; a wider field would shift its leading bytes out of the result. The
    // bytes 00 00 01 E0 give 480.
    [[nodiscard]] std::optional<std::uint32_t> big_endian(std::size_t width) noexcept {
        const auto taken = take(width);
        if (!taken) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (const std::uint8_t b : *taken) {
            value = value << 8 | b;
        }
        return value;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t base_;
    std::size_t at_ = 0;
};

[[nodiscard]] std::unexpected<MidiParseError> fail(Fault fault, std::size_t offset) {
    return std::unexpected(MidiParseError{fault, offset});
}

// The comparison covers length as well as content, so a slice that is not four bytes long never
// matches.
[[nodiscard]] bool is_tag(std::span<const std::uint8_t> bytes,
                          const std::array<std::uint8_t, 4>& tag) noexcept {
    return std::ranges::equal(bytes, tag);
}

// A variable-length quantity of at most four bytes inside a track chunk.
[[nodiscard]] std::expected<std::uint32_t, MidiParseError> read_varlen(Cursor& cursor) {
    // Both faults below name the first byte of the quantity, not the byte where reading stopped.
    const std::size_t start = cursor.offset();
    std::uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const auto b = cursor.byte();
        if (!b) {
            return fail(Fault::TruncatedEvent, start);
        }
        // Each byte adds seven bits, highest first, and a clear top bit marks the last one. The
        // bytes 81 48 give 1 × 128 + 72 = 200.
        value = value << 7 | (*b & 0x7FU);
        if ((*b & 0x80) == 0) {
            return value;
        }
    }
    // Reached when the fourth byte still has its top bit set, so a returned value never exceeds 28
    // bits.
    return fail(Fault::LongVariableLength, start);
}

// A length-prefixed payload (meta or system exclusive) inside a chunk.
[[nodiscard]] std::expected<std::span<const std::uint8_t>, MidiParseError>
read_payload(Cursor& cursor, std::size_t event_start) {
    const auto length = read_varlen(cursor);
    if (!length) {
        return std::unexpected(length.error());
    }
    // The declared length is checked against the rest of this chunk, so a payload cannot reach
    // into the next one. Nothing is copied.
    const auto data = cursor.take(*length);
    if (!data) {
        return fail(Fault::TruncatedEvent, event_start);
    }
    return *data;
}

[[nodiscard]] std::expected<SmfEvent, MidiParseError> read_meta(Cursor& cursor,
                                                                std::size_t event_start) {
    const auto type = cursor.byte();
    if (!type) {
        return fail(Fault::TruncatedEvent, event_start);
    }
    const auto data = read_payload(cursor, event_start);
    if (!data) {
        return std::unexpected(data.error());
    }
    // The cases below index the payload directly, so each must check its exact size first.
    const auto sized = [&](std::size_t size) {
        return data->size() == size;
    };
    switch (*type) {
    case meta_tempo:
        if (!sized(3)) {
            return fail(Fault::MetaLength, event_start);
        }
        // Three bytes, highest first: 07 A1 20 gives 500,000 microseconds per quarter.
        return TempoEvent{std::uint32_t{(*data)[0]} << 16 | std::uint32_t{(*data)[1]} << 8 |
                          (*data)[2]};
    case meta_time_signature:
        if (!sized(4)) {
            return fail(Fault::MetaLength, event_start);
        }
        // The second byte stays an exponent: 6/8 arrives as 6 and 3, since 2 to the power 3 is 8.
        return TimeSignatureEvent{(*data)[0], (*data)[1], (*data)[2], (*data)[3]};
    case meta_end_of_track:
        if (!sized(0)) {
            return fail(Fault::MetaLength, event_start);
        }
        return EndOfTrackEvent{};
    default:
        return MetaEvent{*type, *data};
    }
}

// A channel message whose status is `status` (read, or running); `cursor`
// stands at its first data byte.
[[nodiscard]] std::expected<SmfEvent, MidiParseError>
read_channel(Cursor& cursor, std::uint8_t status, std::size_t event_start) {
    // Needs a status from 0x80 to 0xEF, which read_event ensures. Status 0x93 gives 9 − 8 = 1, a
    // note-on, on channel index 3.
    const auto kind = static_cast<ChannelMessageKind>((status >> 4) - 8);
    ChannelEvent event{kind, static_cast<std::uint8_t>(status & 0x0F), 0, 0};
    // Kinds with one data byte run the loop once and leave the second value at 0.
    for (unsigned i = 0; i < data_byte_count(kind); ++i) {
        const std::size_t at = cursor.offset();
        const auto data = cursor.byte();
        if (!data) {
            return fail(Fault::TruncatedEvent, event_start);
        }
        if (*data > 0x7F) {
            // Points at the offending byte itself, while a truncated message is reported at the
            // start of its event.
            return fail(Fault::DataByte, at);
        }
        (i == 0 ? event.first : event.second) = *data;
    }
    return event;
}

// One event after its delta. A data byte in place of the status repeats
// the running status, which only channel messages set.
[[nodiscard]] std::expected<SmfEvent, MidiParseError>
read_event(Cursor& cursor, std::optional<std::uint8_t>& running_status, std::size_t event_start) {
    const std::size_t status_at = cursor.offset();
    // Peeking leaves the byte unread, because under running status it is already the first data
    // byte and read_channel must still take it.
    const auto lead = cursor.peek();
    if (!lead) {
        return fail(Fault::TruncatedEvent, event_start);
    }
    if (*lead < 0x80) {
        if (!running_status) {
            return fail(Fault::MissingStatus, status_at);
        }
        return read_channel(cursor, *running_status, event_start);
    }
    const std::uint8_t status = *cursor.byte();
    if (status < 0xF0) {
        running_status = status;
        return read_channel(cursor, status, event_start);
    }
    if (status == meta_status) {
        return read_meta(cursor, event_start);
    }
    // In a file both forms carry a length prefix, so they share one reader and differ only in the
    // escape flag.
    if (status == sysex_status || status == sysex_escape_status) {
        const auto data = read_payload(cursor, event_start);
        if (!data) {
            return std::unexpected(data.error());
        }
        return SysExEvent{status == sysex_escape_status, *data};
    }
    return fail(Fault::SystemStatus, status_at);
}

// The cursor comes by value and the running status is local, so no state passes from one track to
// the next. A body that ends without an end-of-track event is accepted as it stands, and an empty
// body gives an empty list.
[[nodiscard]] std::expected<TrackEvents, MidiParseError> read_track(Cursor cursor) {
    TrackEvents events;
    std::optional<std::uint8_t> running_status;
    while (!cursor.at_end()) {
        const std::size_t event_start = cursor.offset();
        const auto delta = read_varlen(cursor);
        if (!delta) {
            return std::unexpected(delta.error());
        }
        auto event = read_event(cursor, running_status, event_start);
        if (!event) {
            return std::unexpected(event.error());
        }
        // Must be tested before the event is moved from on the next line.
        const bool end = std::holds_alternative<EndOfTrackEvent>(*event);
        events.push_back(TrackEvent{*delta, std::move(*event)});
        // Bytes after the end-of-track event are ignored; the caller has already stepped over the
        // whole chunk body.
        if (end) {
            break;
        }
    }
    return events;
}

[[nodiscard]] std::expected<Division, MidiParseError> read_division(std::uint16_t word,
                                                                    std::size_t offset) {
    if ((word & 0x8000) == 0) {
        return MetricalDivision{word};
    }
    // The high byte is the frame rate negated in two's complement.
    const auto fps = fps_of_rate(256U - (word >> 8));
    if (!fps) {
        return fail(Fault::UnknownFrameRate, offset);
    }
    // The word 0xE728 has high byte 231, so the rate is 256 − 231 = 25, and its low byte gives 40
    // ticks per frame.
    return TimecodeDivision{*fps, static_cast<std::uint8_t>(word & 0xFF)};
}

} // namespace

std::string MidiParseError::message() const {
    return fmt::format("{} at byte {}", base_core::sentence_of(fault, fault_sentences), offset);
}

std::expected<ParsedSmf, MidiParseError> parse_midi(std::span<const std::uint8_t> bytes) {
    Cursor file(bytes, 0);
    const auto tag = file.take(4);
    // Input shorter than four bytes gets the same fault as a wrong tag.
    if (!tag || !is_tag(*tag, header_tag)) {
        return fail(Fault::NotMidi, 0);
    }
    const auto header_length = file.big_endian(4);
    if (!header_length) {
        return fail(Fault::TruncatedHeader, 4);
    }
    // A longer header is accepted: the take below consumes its full declared length, and fields
    // past the first three are not read.
    if (*header_length < header_body_bytes) {
        return fail(Fault::HeaderLength, 4);
    }
    const std::size_t body_at = file.offset();
    const auto header = file.take(*header_length);
    if (!header) {
        return fail(Fault::TruncatedHeader, body_at);
    }
    Cursor fields(*header, body_at);
    // These three reads can be dereferenced unchecked because the length check above guarantees
    // their six bytes.
    const std::uint32_t format = *fields.big_endian(2);
    const std::uint32_t declared_tracks = *fields.big_endian(2);
    const std::uint32_t division_word = *fields.big_endian(2);
    if (format > 2) {
        return fail(Fault::UnknownFormat, body_at);
    }
    const auto division = read_division(static_cast<std::uint16_t>(division_word), body_at + 4);
    if (!division) {
        return std::unexpected(division.error());
    }

    ParsedSmf parsed{static_cast<SmfFormat>(format), *division, {}};
    // The declared count is untrusted input, and every chunk needs at least 8 bytes for tag and
    // length. A 100-byte input declaring 65,535 tracks therefore reserves room for only 12.
    parsed.tracks.reserve(std::min<std::size_t>(declared_tracks, bytes.size() / 8));
    // Only track chunks count towards the declared number. Skipped chunks still consume their
    // bytes, so the loop always ends, and whatever follows the last declared track is not looked
    // at.
    while (parsed.tracks.size() < declared_tracks) {
        const std::size_t chunk_at = file.offset();
        if (file.at_end()) {
            return fail(Fault::MissingTracks, chunk_at);
        }
        const auto chunk_tag = file.take(4);
        const auto length = file.big_endian(4);
        if (!chunk_tag || !length) {
            return fail(Fault::TruncatedChunk, chunk_at);
        }
        const std::size_t chunk_body_at = file.offset();
        const auto body = file.take(*length);
        if (!body) {
            return fail(Fault::TruncatedChunk, chunk_at);
        }
        if (!is_tag(*chunk_tag, track_tag)) {
            continue; // a chunk of another kind is skipped, as the format asks
        }
        // Passing the body's offset as the base keeps fault positions absolute within the input.
        auto events = read_track(Cursor(*body, chunk_body_at));
        if (!events) {
            return std::unexpected(events.error());
        }
        parsed.tracks.push_back(std::move(*events));
    }
    return parsed;
}

} // namespace midi_core::files
