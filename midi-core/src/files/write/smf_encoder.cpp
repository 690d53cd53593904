// Standard MIDI File bytes from event lists.
#include <midi_core/files/write/smf_encoder.hpp>

#include "files/smf_layout.hpp"

#include <base_core/message_table.hpp>
#include <base_core/overloaded.hpp>

#include <array>
#include <limits>
#include <optional>

namespace midi_core::files {
namespace {

constexpr std::array<base_core::MessageRow<SmfEncodeErrorKind>, 7> encode_sentences{{
    {SmfEncodeErrorKind::TrackCount, "track count exceeds 16 bit range"},
    {SmfEncodeErrorKind::ChunkSize, "midi chunk size exceeds 32 bit range"},
    {SmfEncodeErrorKind::VarlenSlice, "varlen slice exceeds 28 bits"},
    {SmfEncodeErrorKind::DeltaTime, "delta time exceeds 28 bits"},
    {SmfEncodeErrorKind::ChannelData, "channel message outside its 4-bit channel and 7-bit data"},
    {SmfEncodeErrorKind::TempoRange, "tempo exceeds 24 bits"},
    {SmfEncodeErrorKind::MetricalDivision, "metrical division exceeds 15 bits"},
}};
static_assert(base_core::rows_in_order(encode_sentences));

using namespace layout;

// Bytes appended to one growing buffer; the first refusal sticks.
class ByteSink {
public:
    // The sink keeps a reference, so `out` must outlive it. `encode_smf` reads and patches the
    // same vector between writes.
    explicit ByteSink(std::vector<std::uint8_t>& out) : out_(out) {}

    void byte(std::uint8_t value) { out_.push_back(value); }
    void bytes(std::span<const std::uint8_t> values) {
        out_.insert(out_.end(), values.begin(), values.end());
    }
    void big_endian(std::uint32_t value, unsigned width) {
        // Writes the highest byte first: 480 with width 2 gives 01 E0. Bits above `width` bytes
        // are dropped, so callers check the range beforehand. Testing before the decrement lets
        // the unsigned index reach 0 without wrapping.
        for (unsigned i = width; i-- > 0;) {
            byte(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    // Seven bits a byte, most significant group first, bit 7 set on all
    // but the last; at most four bytes, so `value` has at most 28 bits.
    void varlen(std::uint32_t value) {
        // Zero still takes one byte. 480 is 3 * 128 + 96, so it takes two groups and is written as
        // 83 60.
        unsigned groups = 1;
        while (groups < 4 && (value >> (7 * groups)) != 0) {
            ++groups;
        }
        for (unsigned i = groups; i-- > 0;) {
            const auto group = static_cast<std::uint8_t>((value >> (7 * i)) & 0x7F);
            byte(i == 0 ? group : static_cast<std::uint8_t>(group | 0x80));
        }
    }

private:
    std::vector<std::uint8_t>& out_;
};

// A payload's length is written as a varlen too, so it has the same limit as a delta time. This
// check also makes the casts of `size()` to 32 bits lossless.
[[nodiscard]] bool payload_fits(std::span<const std::uint8_t> data) noexcept {
    return data.size() <= largest_delta;
}

// Why `event` cannot be written, checked before any byte of it is.
[[nodiscard]] std::optional<SmfEncodeError> refusal_of(const SmfEvent& event) noexcept {
    // Turns a passed check into "no refusal" and a failed one into an error of the given kind.
    const auto refused = [](bool fits, SmfEncodeErrorKind kind) -> std::optional<SmfEncodeError> {
        return fits ? std::nullopt : std::optional<SmfEncodeError>(SmfEncodeError{kind});
    };
    return std::visit(base_core::Overloaded{
                          [&](const ChannelEvent& e) {
                              // A channel above 15 would spill into the kind bits of the status
                              // byte, and a data byte above 0x7F would read as a status. The kind
                              // is compared as well because an enum can hold a value beyond its
                              // last name.
                              return refused(e.channel <= 15 && e.first <= 0x7F &&
                                                 e.second <= 0x7F &&
                                                 e.kind <= ChannelMessageKind::PitchBend,
                                             SmfEncodeErrorKind::ChannelData);
                          },
                          [&](const MetaEvent& e) {
                              return refused(payload_fits(e.data), SmfEncodeErrorKind::VarlenSlice);
                          },
                          [&](const SysExEvent& e) {
                              return refused(payload_fits(e.data), SmfEncodeErrorKind::VarlenSlice);
                          },
                          [&](const TempoEvent& e) {
                              // The tempo is written as three bytes, so higher bits would be lost
                              // without notice.
                              return refused(e.microseconds_per_quarter <= 0xFF'FFFF,
                                             SmfEncodeErrorKind::TempoRange);
                          },
                          [](const auto&) -> std::optional<SmfEncodeError> { return std::nullopt; },
                      },
                      event);
}

// Layout is FF, type, length, data. The length counts the data alone, so an empty payload still
// writes a length byte of 0.
void write_meta(ByteSink& sink, std::uint8_t type, std::span<const std::uint8_t> data) {
    sink.byte(meta_status);
    sink.byte(type);
    sink.varlen(static_cast<std::uint32_t>(data.size()));
    sink.bytes(data);
}

// The status byte a following channel message may omit. A plain integer with
// an out-of-range "none" rather than an optional byte: GCC's optimizer reports
// the optional's payload as maybe-uninitialized in release builds.
struct RunningStatus {
    // 0x100 lies above any byte, so it equals no status and the next channel message writes its
    // own.
    unsigned status = 0x100;
};

// The bytes of `event` after its delta. Every event but a channel message
// cancels the running status.
void write_event(const SmfEvent& event, RunningStatus& running_status, ByteSink& sink) {
    if (const auto* channel = std::get_if<ChannelEvent>(&event)) {
        // The kind goes in the high four bits and the channel in the low four: kind 1 on channel 9
        // gives 0x80 + 16 + 9 = 0x99.
        const auto status = static_cast<std::uint8_t>(
            0x80 + 16 * static_cast<unsigned>(channel->kind) + channel->channel);
        // A run of messages with the same kind and channel writes its status once. Two messages
        // with status 99 become 99 24 64 and then just 26 64, each after its own delta.
        if (running_status.status != status) {
            sink.byte(status);
            running_status.status = status;
        }
        sink.byte(channel->first);
        // Kinds with a single data byte, such as program change, leave `second` out. Writing it
        // would make a reader take it for the start of the next delta.
        if (data_byte_count(channel->kind) == 2) {
            sink.byte(channel->second);
        }
        return;
    }
    // Must happen for each event that is not a channel message, since a reader forgets the status
    // there. The next channel message then spells it out again.
    running_status = {};
    std::visit(base_core::Overloaded{
                   [](const ChannelEvent&) {},
                   [&](const MetaEvent& e) { write_meta(sink, e.type, e.data); },
                   [&](const TempoEvent& e) {
                       const std::uint32_t tempo = e.microseconds_per_quarter;
                       // Highest byte first: a tempo of 500,000 is 0x07A120 and gives 07 A1 20.
                       const std::array<std::uint8_t, 3> data{
                           static_cast<std::uint8_t>(tempo >> 16),
                           static_cast<std::uint8_t>(tempo >> 8), static_cast<std::uint8_t>(tempo)};
                       write_meta(sink, meta_tempo, data);
                   },
                   [&](const TimeSignatureEvent& e) {
                       const std::array<std::uint8_t, 4> data{e.numerator, e.denominator_exponent,
                                                              e.clocks_per_click,
                                                              e.thirty_seconds_per_quarter};
                       write_meta(sink, meta_time_signature, data);
                   },
                   [&](const EndOfTrackEvent&) { write_meta(sink, meta_end_of_track, {}); },
                   [&](const SysExEvent& e) {
                       // The length covers the data that follows it and leaves out the status
                       // byte. The data is written as given, with no end marker added.
                       sink.byte(e.escape ? sysex_escape_status : sysex_status);
                       sink.varlen(static_cast<std::uint32_t>(e.data.size()));
                       sink.bytes(e.data);
                   },
               },
               event);
}

// One track chunk's body, appended to `sink`.
[[nodiscard]] std::optional<SmfEncodeError> encode_events(const TrackEvents& events,
                                                          ByteSink& sink) {
    // Starts afresh for each track, because a running status does not carry over from one chunk to
    // the next.
    RunningStatus running_status;
    for (const TrackEvent& event : events) {
        // Both checks come before the first byte of the event, so a refused event leaves nothing
        // of itself in the sink. Events before it stay there, and `encode_smf` drops the whole
        // buffer on a refusal.
        if (event.delta > largest_delta) {
            return SmfEncodeError{SmfEncodeErrorKind::DeltaTime};
        }
        if (auto refusal = refusal_of(event.event)) {
            return refusal;
        }
        sink.varlen(event.delta);
        write_event(event.event, running_status, sink);
    }
    // No value means success. Nothing is appended after the last event, so the list itself has to
    // close with an end-of-track event.
    return std::nullopt;
}

// Bit 15 of the word tells the two forms apart: clear for ticks per quarter, set for timecode.
[[nodiscard]] std::expected<std::uint16_t, SmfEncodeError> division_word(Division division) {
    if (const auto* metrical = std::get_if<MetricalDivision>(&division)) {
        // A value above 0x7FFF would set bit 15 and be read as timecode.
        if (metrical->ticks_per_quarter > 0x7FFF) {
            return std::unexpected(SmfEncodeError{SmfEncodeErrorKind::MetricalDivision});
        }
        return metrical->ticks_per_quarter;
    }
    const auto& timecode = std::get<TimecodeDivision>(division);
    // The high byte is the frame rate negated in two's complement.
    const auto negated_rate = static_cast<std::uint8_t>(256 - frame_rate(timecode.fps));
    // At 25 frames the high byte is 256 - 25 = 231, or 0xE7; with 40 subframes the word is 0xE728.
    return static_cast<std::uint16_t>(negated_rate << 8 | timecode.subframes);
}

} // namespace

std::string SmfEncodeError::message() const {
    return std::string(base_core::sentence_of(kind, encode_sentences));
}

// Writes the header and then one chunk per track, in the order given. On any error the caller gets
// no bytes, not a partial file.
std::expected<std::vector<std::uint8_t>, SmfEncodeError>
encode_smf(SmfFormat format, Division division, std::span<const TrackEvents> tracks) {
    // The header stores the track count in two bytes.
    if (tracks.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(SmfEncodeError{SmfEncodeErrorKind::TrackCount});
    }
    // Checked before writing begins, since the word is part of the header.
    const auto division_bytes = division_word(division);
    if (!division_bytes) {
        return std::unexpected(division_bytes.error());
    }
    std::vector<std::uint8_t> out;
    ByteSink sink(out);
    sink.bytes(header_tag);
    sink.big_endian(header_body_bytes, 4);
    sink.big_endian(static_cast<std::uint32_t>(format), 2);
    sink.big_endian(static_cast<std::uint32_t>(tracks.size()), 2);
    sink.big_endian(*division_bytes, 2);

    for (const TrackEvents& events : tracks) {
        // Kept as an index, not a pointer, because the vector may move its storage as the track
        // grows.
        const std::size_t chunk_start = out.size();
        sink.bytes(track_tag);
        sink.big_endian(0, 4); // the body's length, filled in below
        if (auto refusal = encode_events(events, sink)) {
            return std::unexpected(*refusal);
        }
        // The stored length leaves out the chunk's own eight bytes, four of tag and four of
        // length.
        const std::size_t body = out.size() - chunk_start - chunk_header_bytes;
        if (body > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(SmfEncodeError{SmfEncodeErrorKind::ChunkSize});
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // Fills in the four bytes after the tag, highest first: a body of 0x1234 bytes gives
            // 00 00 12 34.
            out[chunk_start + 4 + i] = static_cast<std::uint8_t>(body >> (8 * (3 - i)));
        }
    }
    return out;
}

} // namespace midi_core::files
