// The acceptance suite's Standard MIDI File reader. Every check runs in the
// order the failure texts are listed in the header, so the first fault in a
// file names itself; nothing is returned in part.
#include "service/acceptance/performance/midi.hpp"

#include "service/acceptance/performance/evidence_file.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <limits>
#include <optional>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Object;
using json_value::Value;

// Decodes a MIDI file held in memory in a single forward pass, and converts audio frames to ticks
// for comparison with it. `Decoder::run` checks the file header, then calls `read_track` once per
// declared track, each call returning the offset where the next must begin. Within a track one
// `TrackReader` cursor is passed to the sysex, meta and channel handlers, which move it past what
// they consume. The evidence and the tempo build up over the whole file, while the sounding keys
// start afresh in each track.
constexpr std::size_t header_bytes = 14;
constexpr std::size_t chunk_header_bytes = 8;
constexpr std::uint32_t standard_header_length = 6;
constexpr std::uint8_t meta_status = 0xFF;
constexpr std::uint8_t sysex_status = 0xF0;
constexpr std::uint8_t sysex_escape_status = 0xF7;
constexpr std::uint8_t system_statuses = 0xF0;
constexpr std::uint8_t end_of_track_type = 0x2F;
constexpr std::uint8_t tempo_type = 0x51;
constexpr std::uint64_t tempo_length = 3;
constexpr std::size_t channels = 16;
constexpr std::size_t keys = 128;

// Plain char may be signed, so without the cast 0xFF could read as -1. The index is unchecked here
// and in the two readers below; callers prove the range first.
std::uint8_t byte_at(std::string_view bytes, std::size_t at) noexcept {
    return static_cast<std::uint8_t>(bytes[at]);
}

std::uint32_t be32_at(std::string_view bytes, std::size_t at) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8U | byte_at(bytes, at + i);
    }
    return value;
}

std::uint16_t be16_at(std::string_view bytes, std::size_t at) noexcept {
    return static_cast<std::uint16_t>(byte_at(bytes, at) << 8U | byte_at(bytes, at + 1));
}

// One track's walk: the position and the track's end.
struct TrackReader {
    // A view of the whole file, not of the track, so `at` and `end` are offsets from the file's
    // start.
    std::string_view bytes;
    // Stays at or below `end`: each move follows a check against it. `fits` relies on this, as its
    // subtraction would otherwise wrap.
    std::size_t at = 0;
    std::size_t end = 0;

    // At most four bytes are read; the fourth must end the quantity.
    Outcome<std::uint64_t> quantity() noexcept {
        // Seven bits come from each byte, highest first, and a clear top bit marks the last: 0x81
        // 0x48 gives 1 × 128 + 72 = 200. Four bytes hold at most 268,435,455. Sysex and meta
        // lengths are read here too, so a length cut short also reports the truncated delta text.
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < longest_midi_vlq; ++i) {
            if (at >= end) {
                return fail(midi_truncated_delta_text);
            }
            const std::uint8_t next = byte_at(bytes, at++);
            value = value << 7U | (next & 0x7FU);
            if ((next & 0x80U) == 0) {
                return value;
            }
        }
        return fail(midi_long_vlq_text);
    }

    // Whether `length` more bytes fit inside the track.
    [[nodiscard]] bool fits(std::uint64_t length) const noexcept { return length <= end - at; }
};

// Good for one `run`, which moves the evidence out. The bytes are borrowed and must outlive the
// decoder.
class Decoder {
public:
    explicit Decoder(std::string_view bytes) noexcept : bytes_(bytes) {}

    Outcome<MidiEvidence> run() {
        // The size test comes first because the fixed offsets read after it, up to byte 13, depend
        // on it.
        if (bytes_.size() < header_bytes || bytes_.substr(0, 4) != "MThd" ||
            be32_at(bytes_, 4) != standard_header_length) {
            return fail(midi_header_text);
        }
        const std::uint16_t tracks = be16_at(bytes_, 10);
        // Read as signed so that one test refuses both zero and SMPTE timing, which sets the top
        // bit: 0x01E0 is 480 ticks per quarter, 0xE728 is negative. Zero must not pass, since
        // `duration_seconds` divides by it.
        const auto division = static_cast<std::int16_t>(be16_at(bytes_, 12));
        if (tracks < 1 || tracks > most_midi_evidence_tracks || division <= 0) {
            return fail(midi_track_bound_text);
        }
        evidence_.ppq = static_cast<std::uint16_t>(division);
        std::size_t at = header_bytes;
        for (std::uint16_t track = 0; track < tracks; ++track) {
            auto next = read_track(track, at);
            if (!next) {
                return std::unexpected(std::move(next.error()));
            }
            at = *next;
        }
        // No track can reach past the file, so a difference here means bytes left over after the
        // last declared track.
        if (at != bytes_.size()) {
            return fail(midi_trailing_text);
        }
        // Counted from the recorded events, where a note on with velocity 0 already stands as a
        // note off and so counts as a release.
        for (const MidiEvidenceEvent& event : evidence_.events) {
            evidence_.attack_count += event.status == midi_note_on ? 1 : 0;
            evidence_.release_count += event.status == midi_note_off ? 1 : 0;
            evidence_.choke_count +=
                event.status == midi_control_change && event.key == midi_all_sound_off ? 1 : 0;
        }
        // Can only be judged after the last track, because any track may carry the tempo.
        if (!tempo_) {
            return fail(midi_no_tempo_text);
        }
        evidence_.tempo_us_per_quarter = *tempo_;
        // Reached only when every track has passed its own test for sounding keys.
        evidence_.no_stuck_keys = true;
        // The move is explicit because a member, unlike a local, would be copied on return.
        return std::move(evidence_);
    }

private:
    // Gives the position after the track.
    Outcome<std::size_t> read_track(std::uint16_t track, std::size_t at) {
        if (bytes_.size() - at < chunk_header_bytes || bytes_.substr(at, 4) != "MTrk") {
            return fail(midi_track_header_text);
        }
        const std::uint64_t length = be32_at(bytes_, at + 4);
        const std::size_t body = at + chunk_header_bytes;
        // Compared with the bytes that remain, which avoids adding an unchecked length to an
        // offset.
        if (length > bytes_.size() - body) {
            return fail(midi_truncated_track_text);
        }
        TrackReader reader{bytes_, body, body + static_cast<std::size_t>(length)};
        // A key struck in one track must be released in that same track, even when two tracks use
        // the same channel.
        sounding_.fill({});
        // The running status; 0, never a status byte, while there is none.
        std::uint8_t running = 0;
        bool ended = false;
        std::uint64_t tick = 0;
        // Counts sysex, meta and unrecorded channel events as well, which the size of
        // `evidence_.events` does not show.
        std::size_t track_events = 0;
        while (reader.at < reader.end) {
            ++track_events;
            // Tested before the event is read: a track's 8,192nd event passes and its 8,193rd
            // fails, whatever its kind.
            if (track_events > most_midi_evidence_events ||
                evidence_.events.size() >= most_midi_evidence_events) {
                return fail(midi_event_bound_text);
            }
            const auto delta = reader.quantity();
            if (!delta) {
                return std::unexpected(delta.error());
            }
            // With deltas below 2^28 and at most 8,192 events a track, the sum stays under 2^41;
            // the test matters if either bound is raised.
            if (*delta > std::numeric_limits<std::uint64_t>::max() - tick) {
                return fail(midi_clock_overflow_text);
            }
            tick += *delta;
            if (reader.at >= reader.end) {
                return fail(midi_no_status_text);
            }
            // Only looked at, not consumed: under running status this is the first data byte and
            // must stay for `read_channel`. After 0x90 60 64, a delta and then 60 0 is a second
            // 0x90 event, which releases key 60.
            std::uint8_t status = byte_at(bytes_, reader.at);
            if (status >= 0x80) {
                ++reader.at;
                // A system message cancels running status.
                running = status < system_statuses ? status : 0;
            } else if (running != 0) {
                status = running;
            } else {
                return fail(midi_running_status_text);
            }
            Outcome<void> handled;
            // Sysex and meta statuses also lie at or above 0xF0, so they must be picked out before
            // the general refusal of system messages.
            if (status == sysex_status || status == sysex_escape_status) {
                handled = skip_sysex(reader);
            } else if (status == meta_status) {
                handled = read_meta(reader, ended);
            } else if (status >= system_statuses) {
                handled = fail(midi_system_status_text);
            } else {
                handled = read_channel(reader, track, tick, status);
            }
            if (!handled) {
                return std::unexpected(std::move(handled.error()));
            }
        }
        // `ended` also catches a track of length 0, for which the loop never runs.
        if (reader.at != reader.end || !ended) {
            return fail(midi_incomplete_track_text);
        }
        if (std::ranges::any_of(sounding_, [](const auto& channel) { return channel.any(); })) {
            return fail(midi_stuck_keys_text);
        }
        // End of track is necessarily the last event, so `tick` is now its time.
        evidence_.end_ticks.push_back(tick);
        return reader.end;
    }

    static Outcome<void> skip_sysex(TrackReader& reader) {
        const auto length = reader.quantity();
        if (!length) {
            return std::unexpected(length.error());
        }
        if (!reader.fits(*length)) {
            return fail(midi_truncated_sysex_text);
        }
        reader.at += static_cast<std::size_t>(*length);
        return {};
    }

    Outcome<void> read_meta(TrackReader& reader, bool& ended) {
        if (reader.at >= reader.end) {
            return fail(midi_meta_type_text);
        }
        const std::uint8_t type = byte_at(bytes_, reader.at++);
        const auto length = reader.quantity();
        if (!length) {
            return std::unexpected(length.error());
        }
        if (!reader.fits(*length)) {
            return fail(midi_meta_payload_text);
        }
        const std::size_t payload = reader.at;
        // Moved past the payload before the type is examined, so meta types not handled below are
        // skipped whole.
        reader.at += static_cast<std::size_t>(*length);
        if (type == end_of_track_type) {
            // Ending exactly at the track's end is what rules out any event after this one.
            if (*length != 0 || reader.at != reader.end) {
                return fail(midi_end_of_track_text);
            }
            ended = true;
        } else if (type == tempo_type) {
            if (*length != tempo_length) {
                return fail(midi_tempo_size_text);
            }
            // Three bytes, highest first: 0x07 0xA1 0x20 is 500,000 microseconds per quarter, or
            // 120 beats a minute.
            const std::uint32_t tempo = std::uint32_t{byte_at(bytes_, payload)} << 16U |
                                        std::uint32_t{byte_at(bytes_, payload + 1)} << 8U |
                                        byte_at(bytes_, payload + 2);
            // Repeating the same tempo is allowed, in any track; a different one is not, which
            // lets `duration_seconds` use a single factor.
            if (tempo == 0 || (tempo_ && *tempo_ != tempo)) {
                return fail(midi_tempo_change_text);
            }
            tempo_ = tempo;
        }
        return {};
    }

    Outcome<void> read_channel(TrackReader& reader, std::uint16_t track, std::uint64_t tick,
                               std::uint8_t status) {
        // The high half is the kind and the low half the channel: 0x93 is a note on for channel 3,
        // counted from 0.
        const auto kind = static_cast<std::uint8_t>(status & 0xF0U);
        const auto channel = static_cast<std::uint8_t>(status & 0x0FU);
        // Program change and channel pressure carry one data byte, the other channel messages two.
        const std::size_t data_bytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        if (!reader.fits(data_bytes)) {
            return fail(midi_channel_data_text);
        }
        std::array<std::uint8_t, 2> data{};
        for (std::size_t i = 0; i < data_bytes; ++i) {
            data[i] = byte_at(bytes_, reader.at + i);
            // Besides refusing a status byte among the data, this keeps the key below 128, the
            // size of the bitset indexed with it.
            if (data[i] >= 0x80) {
                return fail(midi_channel_data_text);
            }
        }
        reader.at += data_bytes;
        auto& keys_of_channel = sounding_[channel];
        // Takes the status to store rather than the one read, so that a note on with velocity 0
        // can be recorded as a note off.
        const auto record = [&](std::uint8_t recorded) {
            evidence_.events.push_back({track, tick, channel, recorded, data[0], data[1]});
        };
        if (kind == midi_note_on && data[1] > 0) {
            if (keys_of_channel.test(data[0])) {
                return fail(midi_restruck_text);
            }
            keys_of_channel.set(data[0]);
            record(midi_note_on);
        } else if (kind == midi_note_on || kind == midi_note_off) {
            if (!keys_of_channel.test(data[0])) {
                return fail(midi_stray_release_text);
            }
            keys_of_channel.reset(data[0]);
            record(midi_note_off);
        } else if (kind == midi_control_change) {
            record(midi_control_change);
            // Either controller silences this channel only. A later note off for a key cleared
            // here fails as a stray release.
            if (data[0] == midi_all_sound_off || data[0] == midi_all_notes_off) {
                keys_of_channel.reset();
            }
        }
        // Other kinds, such as pitch bend, arrive here with their data checked but leave no
        // record.
        return {};
    }

    std::string_view bytes_;
    MidiEvidence evidence_;
    // Empty until the first tempo event, then fixed for the whole file.
    std::optional<std::uint32_t> tempo_;
    // Indexed by channel, then key; a set bit is a key struck and not yet released in the current
    // track.
    std::array<std::bitset<keys>, channels> sounding_{};
};

} // namespace

double MidiEvidence::duration_seconds() const noexcept {
    if (end_ticks.empty()) {
        return 0.0;
    }
    // Tracks play together, so the longest one sets the length. At 500,000 microseconds and 480
    // ticks per quarter, 960 ticks last 1 second.
    const auto longest = static_cast<double>(std::ranges::max(end_ticks));
    return static_cast<double>(tempo_us_per_quarter) * (longest / static_cast<double>(ppq)) /
           1'000'000.0;
}

Value MidiEvidence::to_value() const {
    json_value::Array ends;
    ends.reserve(end_ticks.size());
    for (const std::uint64_t end : end_ticks) {
        ends.push_back(Value::unsigned_integer(end));
    }
    json_value::Array recorded;
    recorded.reserve(events.size());
    for (const MidiEvidenceEvent& event : events) {
        recorded.push_back(Value::object(Object::from_members({
            {"channel", Value::unsigned_integer(event.channel)},
            {"key", Value::unsigned_integer(event.key)},
            {"status", Value::unsigned_integer(event.status)},
            {"tick", Value::unsigned_integer(event.tick)},
            {"track", Value::unsigned_integer(event.track)},
            {"value", Value::unsigned_integer(event.value)},
        })));
    }
    return Value::object(Object::from_members({
        {"attack_count", Value::unsigned_integer(attack_count)},
        {"choke_count", Value::unsigned_integer(choke_count)},
        {"end_ticks", Value::array(std::move(ends))},
        {"events", Value::array(std::move(recorded))},
        {"no_stuck_keys", Value::boolean(no_stuck_keys)},
        {"ppq", Value::unsigned_integer(ppq)},
        {"release_count", Value::unsigned_integer(release_count)},
        {"tempo_us_per_quarter", Value::unsigned_integer(tempo_us_per_quarter)},
    }));
}

Outcome<MidiEvidence> decode_midi_evidence_bytes(std::string_view bytes) {
    // Needed for callers with bytes in memory; those coming from a path have met the same limit in
    // `read_evidence_file`.
    if (bytes.size() > largest_midi_evidence) {
        return fail(midi_too_large_text);
    }
    return Decoder(bytes).run();
}

Outcome<MidiEvidence> decode_midi_evidence(const std::string& path) {
    const auto bytes = read_evidence_file(path, largest_midi_evidence, midi_too_large_text);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return decode_midi_evidence_bytes(*bytes);
}

std::uint64_t frame_to_tick(std::uint64_t frame, std::uint32_t sample_rate,
                            std::uint32_t tempo_us_per_quarter, std::uint16_t ppq) noexcept {
    // The product of a 64-bit frame, a 16-bit `ppq` and a million can need 100 bits.
    __extension__ using wide = unsigned __int128;
    const wide divisor = wide{sample_rate} * tempo_us_per_quarter;
    // Half the divisor is added so that the division rounds. At 48,000 Hz, 500,000 microseconds
    // and 480 ticks per quarter, a frame is 0.02 ticks: frame 24 (0.48) gives 0 and frame 25 (0.5)
    // gives 1.
    const wide tick = (wide{frame} * ppq * 1'000'000U + divisor / 2) / divisor;
    // Beyond any render the suite makes; kept from wrapping all the same.
    return tick > std::numeric_limits<std::uint64_t>::max()
               ? std::numeric_limits<std::uint64_t>::max()
               : static_cast<std::uint64_t>(tick);
}

} // namespace lutmora_engine::acceptance
