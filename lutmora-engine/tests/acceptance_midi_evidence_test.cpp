// The suite's own MIDI reader: every refusal reached by a small hand-built
// file, the note bookkeeping it keeps per channel, the one tempo, and the
// exact tick of a frame.
#include "service/acceptance/performance/midi.hpp"

#include "json_members.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace acceptance_midi_evidence_test {

using namespace lutmora_engine::acceptance;
using acceptance_test::compact;

using Bytes = std::vector<std::uint8_t>;

std::string text(const Bytes& bytes) {
    // The range form keeps zero bytes, which MIDI data is full of; building from a C string would
    // stop at the first one.
    return {bytes.begin(), bytes.end()};
}

Bytes be32(std::uint32_t value) {
    // MIDI chunk lengths are stored with the highest byte first, so 6 becomes 0, 0, 0, 6.
    return {static_cast<std::uint8_t>(value >> 24U), static_cast<std::uint8_t>(value >> 16U),
            static_cast<std::uint8_t>(value >> 8U), static_cast<std::uint8_t>(value)};
}

// `a` is taken by value, so the shared constants below can stand on the left without being
// changed. The operator is found because its callers sit in this same namespace; lookup through
// the vector's own namespace would miss it.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes header(std::uint16_t tracks, std::uint16_t division = 480) {
    // The body is 6 bytes: format 1, the track count and the division, each in two bytes. The
    // default 480 is written 0x01, 0xE0. A division with its top bit set means SMPTE time, which
    // one refusal below relies on.
    return Bytes{'M', 'T', 'h', 'd'} + be32(6) +
           Bytes{0,
                 1,
                 static_cast<std::uint8_t>(tracks >> 8U),
                 static_cast<std::uint8_t>(tracks),
                 static_cast<std::uint8_t>(division >> 8U),
                 static_cast<std::uint8_t>(division)};
}

Bytes chunk(const Bytes& body) {
    // The length is always taken from the body, so this helper cannot make a chunk that lies about
    // its size. Cases that need one write the chunk header by hand.
    return Bytes{'M', 'T', 'r', 'k'} + be32(static_cast<std::uint32_t>(body.size())) + body;
}

// A zero delta, the tempo meta event, its length 3 and the microseconds per quarter: 0x07A120 is
// 500,000, and 0x0927C0 in the next constant is 600,000.
const Bytes tempo_500k = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
const Bytes tempo_600k = {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0};
const Bytes end_of_track = {0x00, 0xFF, 0x2F, 0x00};

// A file of tracks whose bodies are given whole.
Bytes file_of(const std::vector<Bytes>& bodies) {
    // The promised track count is the number of bodies, so a count that does not match needs
    // `header` and `chunk` called directly.
    Bytes out = header(static_cast<std::uint16_t>(bodies.size()));
    for (const Bytes& body : bodies) {
        out = out + chunk(body);
    }
    return out;
}

// One track: the tempo, then `events`, then EndOfTrack.
Bytes one_track(const Bytes& events) {
    // The closing EndOfTrack has a zero delta, so the track ends at the tick of its last event.
    return file_of({tempo_500k + events + end_of_track});
}

Bytes repeated(const Bytes& event, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) {
        out.insert(out.end(), event.begin(), event.end());
    }
    return out;
}

std::string outcome(const Bytes& bytes) {
    const auto decoded = decode_midi_evidence_bytes(text(bytes));
    return decoded ? "ok" : decoded.error();
}

TEST(MidiEvidence, EveryRefusalInTheOrderOfItsChecks) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string_view expected;
    };
    // The header has a name because the wrong magic case takes two iterators from it; two separate
    // calls would give iterators into different vectors.
    const Bytes one_header = header(1);
    // These are 4,095 pairs, 8,190 events. With the tempo and EndOfTrack the first track reads
    // 8,192 events, one under the 8,193 refused in a single track. The pair in the second track
    // brings the recorded notes to 8,192, and the EndOfTrack after it meets the bound over the
    // whole file.
    const Bytes note_pairs = repeated({0x00, 0x90, 0x40, 0x64, 0x00, 0x80, 0x40, 0x00}, 4095);
    // Reading stops at the first refusal, so a file may have a later defect too and must still
    // give the earlier sentence. The running status case after SysEx leaves key 64 sounding, for
    // instance, yet is refused for its status. Keep each file sound up to its intended defect when
    // adding a case. Track ends matter as well: a key must be released in its own track, and a
    // tempo holds across tracks.
    const Case cases[] = {
        {"too short for a header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6}, midi_header_text},
        {"wrong magic", Bytes{'R', 'I', 'F', 'F'} + Bytes(one_header.begin() + 4, one_header.end()),
         midi_header_text},
        {"header length 7", Bytes{'M', 'T', 'h', 'd'} + be32(7) + Bytes{0, 1, 0, 1, 1, 0xE0},
         midi_header_text},
        {"no track", header(0), midi_track_bound_text},
        {"nine tracks", header(9), midi_track_bound_text},
        {"division 0", header(1, 0), midi_track_bound_text},
        {"SMPTE division", header(1, 0xE728), midi_track_bound_text},
        {"track chunk missing", header(1), midi_track_header_text},
        {"wrong track magic", header(1) + Bytes{'M', 'T', 'r', 'x', 0, 0, 0, 0},
         midi_track_header_text},
        {"track longer than the file",
         header(1) + Bytes{'M', 'T', 'r', 'k'} + be32(5) + end_of_track, midi_truncated_track_text},
        {"8,193 events in one track", file_of({repeated(tempo_500k, 8192) + end_of_track}),
         midi_event_bound_text},
        {"8,192 events recorded before the last",
         file_of({tempo_500k + note_pairs + end_of_track,
                  Bytes{0x00, 0x91, 0x40, 0x64, 0x00, 0x81, 0x40, 0x00} + end_of_track}),
         midi_event_bound_text},
        {"delta cut by the track end", file_of({Bytes{0x81}}), midi_truncated_delta_text},
        {"five-byte delta", file_of({Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00}}), midi_long_vlq_text},
        {"delta without status", file_of({Bytes{0x00}}), midi_no_status_text},
        {"data byte first", one_track({0x00, 0x40, 0x40}), midi_running_status_text},
        {"running status after meta", one_track({0x00, 0x40, 0x64, 0x00, 0x80, 0x40, 0x00}),
         midi_running_status_text},
        {"running status after SysEx",
         one_track({0x00, 0x90, 0x40, 0x64, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x40, 0x00}),
         midi_running_status_text},
        {"SysEx length cut off", file_of({Bytes{0x00, 0xF0, 0x81}}), midi_truncated_delta_text},
        {"SysEx past the track end", file_of({Bytes{0x00, 0xF0, 0x05, 0x01}}),
         midi_truncated_sysex_text},
        {"meta without type", file_of({Bytes{0x00, 0xFF}}), midi_meta_type_text},
        {"meta length cut off", file_of({Bytes{0x00, 0xFF, 0x01}}), midi_truncated_delta_text},
        {"meta past the track end", file_of({Bytes{0x00, 0xFF, 0x01, 0x05, 'a'}}),
         midi_meta_payload_text},
        {"EndOfTrack with a payload", file_of({tempo_500k + Bytes{0x00, 0xFF, 0x2F, 0x01, 0x00}}),
         midi_end_of_track_text},
        {"EndOfTrack followed by a byte", file_of({tempo_500k + end_of_track + Bytes{0x00}}),
         midi_end_of_track_text},
        {"tempo of two bytes", file_of({Bytes{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1} + end_of_track}),
         midi_tempo_size_text},
        {"tempo of 0", file_of({Bytes{0x00, 0xFF, 0x51, 0x03, 0, 0, 0} + end_of_track}),
         midi_tempo_change_text},
        {"tempo changes", one_track(tempo_600k), midi_tempo_change_text},
        {"tempo changes in the next track",
         file_of({tempo_500k + end_of_track, tempo_600k + end_of_track}), midi_tempo_change_text},
        {"timing clock", one_track({0x00, 0xF8}), midi_system_status_text},
        {"note on cut off", file_of({tempo_500k + Bytes{0x00, 0x90, 0x40}}),
         midi_channel_data_text},
        {"data byte with its top bit", one_track({0x00, 0x90, 0x40, 0x80}), midi_channel_data_text},
        {"program change cut off", file_of({Bytes{0x00, 0xC0}}), midi_channel_data_text},
        {"key struck twice", one_track({0x00, 0x90, 0x40, 0x64, 0x00, 0x90, 0x40, 0x64}),
         midi_restruck_text},
        {"release of a key never struck", one_track({0x00, 0x80, 0x40, 0x00}),
         midi_stray_release_text},
        {"release on another channel",
         one_track({0x00, 0x90, 0x40, 0x64, 0x00, 0x81, 0x40, 0x00, 0x00, 0x80, 0x40, 0x00}),
         midi_stray_release_text},
        {"no EndOfTrack", file_of({tempo_500k}), midi_incomplete_track_text},
        {"empty track", file_of({Bytes{}}), midi_incomplete_track_text},
        {"key left sounding", one_track({0x00, 0x90, 0x40, 0x64}), midi_stuck_keys_text},
        {"key released only in the next track",
         file_of({tempo_500k + Bytes{0x00, 0x90, 0x40, 0x64} + end_of_track,
                  Bytes{0x00, 0x80, 0x40, 0x00} + end_of_track}),
         midi_stuck_keys_text},
        {"byte after the last track", one_track({}) + Bytes{0x00}, midi_trailing_text},
        {"second track promised, not there", header(2) + chunk(tempo_500k + end_of_track),
         midi_track_header_text},
        {"no tempo anywhere", file_of({end_of_track}), midi_no_tempo_text},
    };
    // The case name goes into the trace, since several cases share one sentence and the text alone
    // would not tell them apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcome(c.bytes), c.expected);
    }
}

TEST(MidiEvidence, RecordsNotesAndControllersInFileOrder) {
    // Track 0: tempo, key 64 struck at 0 and released by a velocity-0 note
    // on at 480, running status carrying the release; a program change and a
    // pitch bend are read but not recorded. Track 1: channel 2 and 3 sound,
    // All Sound Off on channel 2 silences only it, All Notes Off on channel 3
    // silences it without counting as a choke.
    const Bytes track0 = tempo_500k + Bytes{0x00, 0xC0, 0x18, 0x00, 0x90, 0x40, 0x64, 0x83,
                                            0x60, 0x40, 0x00, 0x00, 0xE0, 0x00, 0x40} +
                         end_of_track;
    // The delta 0x81, 0x70 is 1 * 128 + 112 = 240 ticks; the events after it have zero deltas and
    // share that tick. Key 52 on channel 3 is released and struck again, so that the last
    // controller, 0x7B or 123, has a sounding key to silence.
    const Bytes track1 =
        Bytes{0x00, 0x92, 0x30, 0x50, 0x00, 0x93, 0x34, 0x50, 0x81, 0x70, 0xB2, 0x78, 0x00,
              // channel 3 still sounds: its release is accepted
              0x00, 0x83, 0x34, 0x00, 0x00, 0x93, 0x34, 0x50, 0x00, 0xB3, 0x7B, 0x00} +
        end_of_track;
    const auto decoded = decode_midi_evidence_bytes(text(file_of({track0, track1})));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->ppq, 480);
    EXPECT_EQ(decoded->tempo_us_per_quarter, 500'000U);
    // Each track keeps its own end. In track 0 the delta 0x83, 0x60 is 3 * 128 + 96 = 480; the
    // bytes 0x40, 0x00 after it reuse the note on status.
    EXPECT_EQ(decoded->end_ticks, (std::vector<std::uint64_t>{480, 240}));
    // The fields are track, tick, channel, status without its channel bits, key and value. The
    // velocity-0 note on is stored as 0x80, so a release looks the same however the file wrote it.
    // For a controller the key field holds its number, 120 or 123.
    const std::vector<MidiEvidenceEvent> expected = {
        {0, 0, 0, 0x90, 64, 100},  {0, 480, 0, 0x80, 64, 0},  {1, 0, 2, 0x90, 48, 80},
        {1, 0, 3, 0x90, 52, 80},   {1, 240, 2, 0xB0, 120, 0}, {1, 240, 3, 0x80, 52, 0},
        {1, 240, 3, 0x90, 52, 80}, {1, 240, 3, 0xB0, 123, 0},
    };
    EXPECT_EQ(decoded->events, expected);
    // Key 64, channel 2 and channel 3 twice make four attacks. The releases are the velocity-0
    // note on and the note off on channel 3.
    EXPECT_EQ(decoded->attack_count, 4U);
    EXPECT_EQ(decoded->release_count, 2U);
    EXPECT_EQ(decoded->choke_count, 1U);
    // Channels 2 and 3 end without a note off for their last key, so this holds because both
    // controllers clear the keys of their channel. Without that the file would be refused for
    // stuck keys.
    EXPECT_TRUE(decoded->no_stuck_keys);

    // After All Sound Off the silenced key on channel 2 cannot be released.
    const Bytes silenced = Bytes{0x00, 0x92, 0x30, 0x50, 0x00, 0x93, 0x34, 0x50,
                                 0x00, 0xB2, 0x78, 0x00, 0x00, 0x82, 0x30, 0x00};
    EXPECT_EQ(outcome(one_track(silenced)), midi_stray_release_text);
}

TEST(MidiEvidence, OneTempoAndTheLongestQuantity) {
    // The same tempo in two tracks is one tempo.
    const auto two_tempos = decode_midi_evidence_bytes(
        text(file_of({tempo_500k + end_of_track, tempo_500k + end_of_track})));
    ASSERT_TRUE(two_tempos) << two_tempos.error();
    EXPECT_EQ(two_tempos->tempo_us_per_quarter, 500'000U);
    // The tempo events are read at tick 0 and move no time, so each track ends at 0 and the file
    // is still valid.
    EXPECT_EQ(two_tempos->end_ticks, (std::vector<std::uint64_t>{0, 0}));

    // A four-byte delta of 0x0FFFFFFF before the EndOfTrack.
    const auto longest = decode_midi_evidence_bytes(
        text(file_of({tempo_500k + Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00}})));
    ASSERT_TRUE(longest) << longest.error();
    // Four bytes carry 7 bits each, 28 in all, so 268,435,455 is the largest delta the format can
    // express. A fifth byte is refused in the table above.
    EXPECT_EQ(longest->end_ticks, (std::vector<std::uint64_t>{0x0FFFFFFF}));

    // The largest file is read; one byte more is refused before decoding.
    std::string largest(largest_midi_evidence + 1, '\0');
    EXPECT_EQ(decode_midi_evidence_bytes(largest).error(), midi_too_large_text);
    // One byte less puts the size exactly at the limit. The refusal changes to the header's, which
    // shows that the limit itself is allowed and that decoding has begun.
    largest.pop_back();
    EXPECT_EQ(decode_midi_evidence_bytes(largest).error(), midi_header_text);
}

TEST(MidiEvidence, ReadsFromItsPathWithSystemTexts) {
    const test_support::TempDir dir;
    test_support::write_file(dir.path("take.mid"),
                             text(one_track({0x00, 0x90, 0x40, 0x64, 0x60, 0x80, 0x40, 0x40})));
    const auto decoded = decode_midi_evidence(dir.path("take.mid"));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->release_count, 1U);
    // The delta 0x60 has no top bit and is 96 ticks as it stands. The note off's own velocity,
    // 0x40, is kept as 64 and not cleared to 0.
    EXPECT_EQ(decoded->events.back(), (MidiEvidenceEvent{0, 96, 0, 0x80, 64, 64}));

    // A path that cannot be read gives the system's sentence and number, not one of the reader's
    // own; the directory below does the same with number 21.
    EXPECT_EQ(decode_midi_evidence(dir.path("absent.mid")).error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(decode_midi_evidence(dir.path()).error(), "Is a directory (os error 21)");
    // The content is no MIDI file either, so getting the size sentence shows that the size is
    // checked before the header.
    test_support::write_file(dir.path("big.mid"), std::string(largest_midi_evidence + 1, 'x'));
    EXPECT_EQ(decode_midi_evidence(dir.path("big.mid")).error(), midi_too_large_text);
}

TEST(MidiEvidence, DurationAndJsonForm) {
    MidiEvidence evidence;
    // Evidence that holds no tracks lasts 0 seconds, so the duration can be asked for before
    // anything is filled in.
    EXPECT_EQ(evidence.duration_seconds(), 0.0);
    evidence.ppq = 480;
    evidence.tempo_us_per_quarter = 500'000;
    evidence.end_ticks = {960, 480};
    // The longest track decides: 960 ticks at 480 a quarter are two quarters of half a second
    // each. Adding the tracks up would give 1.5.
    EXPECT_EQ(evidence.duration_seconds(), 1.0);

    evidence.events = {{1, 960, 0, 0xB0, 120, 0}};
    evidence.choke_count = 1;
    // The status 0xB0 appears as the decimal 176 and the keys come in byte order. The counts left
    // untouched show their defaults, 0, and `no_stuck_keys` starts out true.
    EXPECT_EQ(compact(evidence.to_value()),
              R"({"attack_count":0,"choke_count":1,"end_ticks":[960,480],)"
              R"("events":[{"channel":0,"key":120,"status":176,"tick":960,"track":1,"value":0}],)"
              R"("no_stuck_keys":true,"ppq":480,"release_count":0,"tempo_us_per_quarter":500000})");
}

TEST(FrameToTick, ExactAndRoundedHalfUp) {
    struct Case {
        std::uint64_t frame;
        std::uint32_t rate;
        std::uint32_t tempo;
        std::uint16_t ppq;
        std::uint64_t tick;
    };
    // The tick is frame * 1,000,000 * ppq / (rate * tempo). For frame 25 that is 12,000,000,000 /
    // 24,000,000,000 = 0.5, which rounds up to 1; frame 24 gives 0.48 and so 0. In the last two
    // cases the product does not fit 64 bits, so it needs a wider integer; the last quotient does
    // not fit either and stops at the largest 64-bit value instead of wrapping round.
    const Case cases[] = {
        {24'000, 48'000, 500'000, 480, 480},
        {24'000, 48'000, 500'000, 32'760, 32'760},
        {0, 48'000, 500'000, 480, 0},
        // 0.5 tick rounds up, just under it rounds down.
        {25, 48'000, 500'000, 480, 1},
        {24, 48'000, 500'000, 480, 0},
        // Beyond binary64's exact integers: 2^60 frames at 1 tick a frame.
        {std::uint64_t{1} << 60U, 1000, 1000, 1, std::uint64_t{1} << 60U},
        {~std::uint64_t{0}, 8'000, 1, 32'767, ~std::uint64_t{0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(frame_to_tick(c.frame, c.rate, c.tempo, c.ppq), c.tick);
    }
}

} // namespace acceptance_midi_evidence_test
} // namespace
