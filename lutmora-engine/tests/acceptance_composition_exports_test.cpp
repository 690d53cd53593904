// The composition suite's own readers of exported files: the structural
// MIDI walk and its delta reader, the MIDI delivery check against real
// exports of the fixture, and the RIFF walk of the WAV check on files built
// byte by byte.
#include "service/acceptance/composition/artifacts.hpp"

#include "acceptance_composition_fixture.hpp"
#include "json_members.hpp"
#include "service/acceptance/composition/delivery.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace acceptance_composition_exports_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using acceptance_test::composition_fixture;
using acceptance_test::integer;
using acceptance_test::member;
using json_value::Value;
using test_support::TempDir;

using Bytes = std::vector<std::uint8_t>;

// Reduces an outcome to "ok" or its error text, so that one comparison covers both passing and
// refused input. Most cases build a file in memory with the helpers below, changing one thing at a
// time, and hand it to the reader; the MIDI delivery tests instead publish a real export and read
// it back against the document and options.
template <typename T>
std::string failure(const Outcome<T>& outcome) {
    return outcome ? std::string("ok") : outcome.error();
}

void append_text(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Writes the highest byte first, as MIDI files need; the cast keeps the low eight bits of each
// shifted value. For example, 480 becomes 00 00 01 E0.
void append_be32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A format-1 file of the given track bodies; the header names `declared`
// tracks (all of them by default).
Bytes smf(const std::vector<Bytes>& tracks, int declared = -1) {
    Bytes bytes;
    append_text(bytes, "MThd");
    append_be32(bytes, 6);
    // A negative value takes the real number of tracks. Passing a larger one builds a header that
    // promises a track the file does not hold.
    const auto count = static_cast<std::uint16_t>(declared < 0 ? tracks.size() : declared);
    // The ten bytes after the length field are not needed here, only six: format 1, the track
    // count, and the division 01 E0, which is 480 ticks to a quarter note.
    bytes.insert(bytes.end(), {0, 1, static_cast<std::uint8_t>(count >> 8),
                               static_cast<std::uint8_t>(count), 0x01, 0xE0});
    for (const Bytes& body : tracks) {
        append_text(bytes, "MTrk");
        // The length is taken from the body, so a wrong chunk length has to be patched in
        // afterwards, as short_length does below.
        append_be32(bytes, static_cast<std::uint32_t>(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    return bytes;
}

// A delta of zero followed by the EndOfTrack meta event, which has no payload.
const Bytes end_of_track{0x00, 0xFF, 0x2F, 0x00};

// Takes its body by value, so the ending is added to a copy and the caller's bytes stay as they
// were.
Bytes with_end(Bytes body) {
    body.insert(body.end(), end_of_track.begin(), end_of_track.end());
    return body;
}

TEST(CompositionSmfWalk, GivesEveryTracksEndTick) {
    // A note of 480 ticks in running status, then EndOfTrack 20 ticks later.
    const Bytes notes = with_end({0x00, 0xC0, 24, 0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0x00});
    const Bytes later{0x14, 0xFF, 0x2F, 0x00};
    // Each track counts its ticks from zero. The first reaches 480 through the delta 83 60, which
    // is 3 × 128 + 96, and its last note event has no status byte of its own and velocity 0, which
    // ends the note. The second track is 81 00, or 128 ticks, and the third is 14, or 20.
    const auto ticks = verify_smf_export(smf({notes, {0x81, 0x00, 0xFF, 0x2F, 0x00}, later}));
    ASSERT_TRUE(ticks) << ticks.error();
    EXPECT_EQ(*ticks, (std::vector<std::uint64_t>{480, 128, 20}));
}

TEST(CompositionSmfWalk, RefusesWhatTheProductNeverWrites) {
    Bytes trailing = smf({end_of_track});
    trailing.push_back(0);
    Bytes short_length = smf({end_of_track});
    // The header takes 14 bytes and the track's letters four, so bytes 18 to 21 hold the length
    // and byte 21 is its lowest. The true value is 4.
    short_length[21] = 5; // the chunk claims a byte past the file
    // Some of these files are legal MIDI, such as the two SysEx forms, and are refused all the
    // same. The byte 40 has its high bit clear, so it is data and needs an earlier status byte. A
    // note-on of 90 and one data byte lacks its velocity, and the cut is noticed at the end of the
    // chunk.
    const struct {
        const char* name;
        Bytes bytes;
        std::string_view text;
    } cases[] = {
        {"no header", {'M', 'T', 'r', 'k'}, smf_no_header_text},
        {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0}, smf_truncated_header_text},
        {"byte after the last track", trailing, smf_trailing_bytes_text},
        {"byte after EndOfTrack", smf({{0x00, 0xFF, 0x2F, 0x00, 0x00}}),
         smf_after_end_of_track_text},
        {"SysEx", smf({with_end({0x00, 0xF0, 0x01, 0xF7})}), smf_unexpected_event_text},
        {"escape SysEx", smf({with_end({0x00, 0xF7, 0x00})}), smf_unexpected_event_text},
        {"data before any status", smf({with_end({0x00, 0x40, 0x40})}), smf_unexpected_event_text},
        {"five-byte delta", smf({with_end({0x81, 0x80, 0x80, 0x80, 0x00, 0xC0, 24})}),
         smf_long_delta_text},
        {"empty track chunk", smf({{}}), smf_no_end_of_track_text},
        {"track without EndOfTrack", smf({{0x00, 0xC0, 24}}), smf_no_end_of_track_text},
        {"missing track", smf({end_of_track}, 2), smf_track_missing_text},
        {"track length past the file", short_length, smf_track_length_text},
        {"note cut by the chunk end", smf({{0x00, 0x90, 60}}), smf_event_exceeds_track_text},
        {"meta payload past the chunk", smf({{0x00, 0xFF, 0x03, 0x05, 'a'}}),
         smf_truncated_meta_payload_text},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(failure(verify_smf_export(test.bytes)), test.text);
    }
}

TEST(CompositionSmfWalk, ADeltaHasAtMostFourBytes) {
    // Each byte gives seven bits, so four give 28 and the largest value is 0FFFFFFF. The extra 01
    // at the end shows that reading stops at the first byte whose high bit is clear, which leaves
    // the position at 4.
    const Bytes four{0xFF, 0xFF, 0xFF, 0x7F, 0x01};
    std::size_t at = 0;
    const auto longest = read_smf_delta(four, at);
    ASSERT_TRUE(longest) << longest.error();
    EXPECT_EQ(*longest, 0x0FFF'FFFFU);
    EXPECT_EQ(at, 4U);

    const Bytes five{0x81, 0x80, 0x80, 0x80, 0x00};
    // The position is both read and advanced by the call, so it has to be set back before another
    // buffer is read.
    at = 0;
    EXPECT_EQ(failure(read_smf_delta(five, at)), smf_long_delta_text);
    // Both bytes announce another one to follow, so the delta runs out of input. This gets another
    // text than a delta that is too long.
    const Bytes cut{0x81, 0x80};
    at = 0;
    EXPECT_EQ(failure(read_smf_delta(cut, at)), smf_truncated_delta_text);
}

// A MIDI export of `document` with `options`, published into `dir`.
std::string exported_midi(const TempDir& dir, const Document& document,
                          const ExportOptions& options) {
    const std::string path = dir.path("export.mid");
    // The export goes through the product's own publishing call, so the tests read what a user
    // would receive. A refusal is thrown, because this function has to return a path.
    const auto published = publish_export(document, options, path, false);
    if (!published) {
        throw std::runtime_error(published.error());
    }
    return path;
}

TEST(CompositionMidiDelivery, ReadsTheCurrentShapeBackNoteForNote) {
    TempDir dir;
    // The same options go to the export and to the check, which works out the expected notes from
    // the document and compares them with the decoded file.
    const ExportOptions options =
        composition_export_options(ExportScope::Current, PlayingStyle::Strum, ExportFormat::Midi);
    const auto record = check_midi_delivery(composition_fixture(), options,
                                            exported_midi(dir, composition_fixture(), options));
    ASSERT_TRUE(record) << record.error();
    // Two repeats of the four sounding strings of Cmaj7/E, two beats each at
    // 180 BPM: 1.333 s (within the check's own tolerance, since the file's
    // tempo is whole microseconds per beat).
    EXPECT_EQ(member(*record, "decodedNotes").as_array()->size(), 8U);
    EXPECT_NEAR(member(*record, "decodedDurationSeconds").as_number()->as_f64(), 4.0 / 3.0,
                midi_tolerance_seconds);
    // There is an end tick for each of the seven tracks, one more than the guitar has strings,
    // whether or not a track holds notes.
    EXPECT_EQ(member(*record, "endTicks").as_array()->size(), 7U);
    // At 180 BPM a beat is 333,333.33 microseconds and the file can store only 333,333. The drift
    // is a third of a microsecond for each beat, far below this limit.
    EXPECT_LT(member(*record, "maximumStartErrorSeconds").as_number()->as_f64(), 1e-4);
    EXPECT_EQ(*member(*record, "decoder").as_string(), midi_decoder_name);
}

TEST(CompositionMidiDelivery, ARestExportIsSevenEmptyTracksOfTheFullLength) {
    TempDir dir;
    const Document rest = rest_document(composition_fixture());
    ExportOptions options;
    options.format = ExportFormat::Midi;
    options.scope = ExportScope::Current;
    // Three beats at 180 BPM last one second, the duration expected below. The options are built
    // from their defaults and not by composition_export_options, since the rest is played once.
    options.current_beats = 3;
    const auto record = check_midi_delivery(rest, options, exported_midi(dir, rest, options));
    ASSERT_TRUE(record) << record.error();
    // The empty note list alone would also fit a file of no length, so the duration is checked
    // beside it.
    EXPECT_TRUE(member(*record, "decodedNotes").as_array()->empty());
    EXPECT_NEAR(member(*record, "decodedDurationSeconds").as_number()->as_f64(), 1.0,
                midi_tolerance_seconds);
}

TEST(CompositionMidiDelivery, RefusesAFileThatDiffersFromItsMusic) {
    TempDir dir;
    const ExportOptions options = composition_export_options(
        ExportScope::Progression, PlayingStyle::Together, ExportFormat::Midi);
    // One file of the progression serves all the cases; only the document or the options it is
    // compared with change.
    const std::string path = exported_midi(dir, composition_fixture(), options);

    ExportOptions fewer = options;
    fewer.repeats = 1;
    ExportOptions current = options;
    current.scope = ExportScope::Current;
    Document faster = composition_fixture();
    // The tempo alters no note, so the count still agrees and the difference shows up in the
    // times: a beat lasts 0.5 seconds at 120 BPM against 0.333 in the file.
    faster.bpm = 120;
    const struct {
        const char* name;
        Document document;
        ExportOptions options;
        std::string_view text;
    } cases[] = {
        {"one repeat fewer", composition_fixture(), fewer, midi_note_count_text},
        {"another scope", composition_fixture(), current, midi_note_count_text},
        {"another tempo", faster, options, midi_timing_text},
    };
    // Two passes over the progression hold 2 × (4 + 6 + 5 + 6) = 42 notes. One pass expects 21 and
    // the current shape alone 8, so both of those fail on the count before their times matter.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(failure(check_midi_delivery(test.document, test.options, path)), test.text);
    }

    // This overwrites the export, so it has to come after the loop that reads it. The byte is
    // given as a count and a character, because a literal holding only a zero would be taken as an
    // empty text.
    test_support::write_file(path, test_support::read_file(path) + std::string(1, '\0'));
    EXPECT_EQ(failure(check_midi_delivery(composition_fixture(), options, path)),
              smf_trailing_bytes_text);
}

// A WAV file from its chunks: each is its four-letter id, its size field
// and its body, padded to an even length when `pad` says so.
struct Chunk {
    // The id must have exactly four letters. wav writes it as it stands, and another length would
    // shift each field after it.
    std::string id;
    Bytes body;
};

// Writes the lowest byte first and only as many bytes as asked, so 1,000 in two bytes is E8 03.
// Any higher bytes of the value are dropped.
void append_le(Bytes& bytes, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The fields are the tag, two channels, the rate, the bytes per second, the frame size and the
// bits per sample. Two channels of four bytes make a frame of 8, which gives the factor in rate *
// 8.
Bytes float_format(std::uint16_t tag = 3, std::size_t size = 16, std::uint32_t rate = 1'000) {
    Bytes body;
    append_le(body, tag, 2);
    append_le(body, 2, 2);
    append_le(body, rate, 4);
    append_le(body, rate * 8, 4);
    append_le(body, 8, 2);
    append_le(body, 32, 2);
    // The fields above fill 16 bytes. A size of 14 cuts off the bits per sample, and 40 adds zeros
    // for the extensible part.
    body.resize(size, 0);
    // In an extensible chunk the sample type begins at byte 24, where 3 means IEEE float. Only
    // that first byte is set and the rest stay zero. A chunk of 24 bytes ends just before it, so
    // it cannot say what its samples are.
    if (tag == 0xFFFE && size >= 28) {
        body[24] = 3;
    }
    return body;
}

// Each float is written through its bit pattern, lowest byte first, so the result does not depend
// on the byte order of the host and a NaN is carried over as well.
Bytes samples(const std::vector<float>& values) {
    Bytes body;
    for (const float value : values) {
        append_le(body, std::bit_cast<std::uint32_t>(value), 4);
    }
    return body;
}

Bytes wav(const std::vector<Chunk>& chunks) {
    Bytes body;
    append_text(body, "WAVE");
    for (const Chunk& chunk : chunks) {
        append_text(body, chunk.id);
        // The size field holds the true length without the pad byte. A LIST body of three bytes
        // states 3 but takes up four, and a reader that forgets this looks for the next chunk one
        // byte early.
        append_le(body, static_cast<std::uint32_t>(chunk.body.size()), 4);
        body.insert(body.end(), chunk.body.begin(), chunk.body.end());
        if (chunk.body.size() % 2 != 0) {
            body.push_back(0);
        }
    }
    Bytes bytes;
    append_text(bytes, "RIFF");
    // The RIFF size covers "WAVE", the chunks and their pad bytes, so it is the length of the
    // whole file less the eight bytes before it.
    append_le(bytes, static_cast<std::uint32_t>(body.size()), 4);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// 200 frames at 1 kHz: sound in the first 100, exact zeros in the last 100.
std::vector<float> sounding_then_silent() {
    // Values alternate between left and right, so 400 of them are 200 frames, and the first 200
    // values are the 100 frames that sound. Left holds 0.5 and right -0.25, which makes 0.5 the
    // peak.
    std::vector<float> values(400, 0.0f);
    for (std::size_t i = 0; i < 200; ++i) {
        values[i] = (i % 2 == 0) ? 0.5f : -0.25f;
    }
    return values;
}

// Every call in a test writes the same file name, so the file has to be checked before the next
// one is written.
std::string written(const TempDir& dir, const Bytes& bytes) {
    const std::string path = dir.path("check.wav");
    test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

TEST(CompositionWavCheck, AcceptsFloatStereoInEitherFormatChunk) {
    TempDir dir;
    const struct {
        const char* name;
        Bytes format;
    } cases[] = {
        {"IEEE float", float_format()},
        {"extensible of 40 bytes", float_format(0xFFFE, 40)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // An odd LIST chunk before the data is skipped with its pad byte.
        const auto record =
            verify_wav_export(written(dir, wav({{"fmt ", test.format},
                                                {"LIST", {'I', 'N', 'F'}},
                                                {"data", samples(sounding_then_silent())}})),
                              200, 1'000, false);
        ASSERT_TRUE(record) << record.error();
        EXPECT_EQ(integer(*record, "frames"), 200U);
        EXPECT_EQ(integer(*record, "sampleRate"), 1'000U);
        // The peak is the largest magnitude over both channels. 0.5 has an exact float form, so no
        // rounding gets in the way.
        EXPECT_DOUBLE_EQ(member(*record, "peak").as_number()->as_f64(), 0.5);
    }
}

TEST(CompositionWavCheck, ARestPassesOnlyAsARest) {
    TempDir dir;
    const std::string path = written(
        dir, wav({{"fmt ", float_format()}, {"data", samples(std::vector<float>(400, 0.0f))}}));
    const auto rest = verify_wav_export(path, 200, 1'000, true);
    ASSERT_TRUE(rest) << rest.error();
    EXPECT_TRUE(*member(*rest, "allRest").as_boolean());
    EXPECT_EQ(member(*rest, "peak").as_number()->as_f64(), 0.0);
    // The same silent file passes as a rest and fails as sound, so the verdict depends on what the
    // caller expects as well as on the samples.
    EXPECT_EQ(failure(verify_wav_export(path, 200, 1'000, false)), wav_wrong_state_text);
}

TEST(CompositionWavCheck, RefusesEveryBrokenPromise) {
    TempDir dir;
    Bytes one_short = wav({{"fmt ", float_format()}, {"data", samples(sounding_then_silent())}});
    // Byte 4 is the lowest byte of the RIFF size. The body has 4 + 24 + 1,608 = 1,636 bytes, or
    // 664 in hexadecimal, so taking one from the 64 needs no borrow.
    one_short[4] -= 1;
    std::vector<float> late_sample = sounding_then_silent();
    // Index 399 is the right channel of the very last frame. Even this tiny value must be refused,
    // because the release is held to exact zeros and not to a threshold.
    late_sample[399] = 1e-9f;
    std::vector<float> clipped = sounding_then_silent();
    // Full scale counts as clipping on the negative side too, and reaching it is enough.
    clipped[3] = -1.0f;
    std::vector<float> nonfinite = sounding_then_silent();
    nonfinite[1] = std::numeric_limits<float>::quiet_NaN();
    // This level runs through the whole file, its end included, yet the case below expects the
    // wrong-state text, so the check for sound comes before the one for a silent release.
    const std::vector<float> quiet(400, 0.001f);
    const auto data = [](const std::vector<float>& values) {
        return Chunk{"data", samples(values)};
    };
    // Twelve bytes are one and a half frames of eight bytes. The 398 values are 199 frames, one
    // fewer than asked for. A data chunk without any format chunk fails with the same text as a
    // changed rate or length.
    const struct {
        const char* name;
        Bytes bytes;
        std::string_view text;
    } cases[] = {
        {"not RIFF", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, wav_not_riff_wave_text},
        {"RIFF size one short", one_short, wav_length_differs_text},
        {"header only", wav({}), wav_data_missing_text},
        {"no data chunk", wav({{"fmt ", float_format()}}), wav_data_missing_text},
        {"extensible of 24 bytes", wav({{"fmt ", float_format(0xFFFE, 24)}, data(quiet)}),
         wav_not_float_text},
        {"integer PCM", wav({{"fmt ", float_format(1)}, data(quiet)}), wav_not_float_text},
        {"short format", wav({{"fmt ", float_format(3, 14)}, data(quiet)}),
         export_wav_truncated_format_text},
        {"12-byte data chunk", wav({{"fmt ", float_format()}, {"data", samples({0, 0, 0})}}),
         wav_partial_frame_text},
        {"other rate", wav({{"fmt ", float_format(3, 16, 2'000)}, data(sounding_then_silent())}),
         wav_duration_changed_text},
        {"data before no format", wav({data(sounding_then_silent())}), wav_duration_changed_text},
        {"a frame short", wav({{"fmt ", float_format()}, data(std::vector<float>(398, 0.0f))}),
         wav_duration_changed_text},
        {"NaN", wav({{"fmt ", float_format()}, data(nonfinite)}), export_wav_nonfinite_text},
        {"full scale", wav({{"fmt ", float_format()}, data(clipped)}), wav_clips_text},
        {"too quiet to sound", wav({{"fmt ", float_format()}, data(quiet)}), wav_wrong_state_text},
        {"1e-9 in the last 100 ms", wav({{"fmt ", float_format()}, data(late_sample)}),
         wav_release_not_silent_text},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each file is checked against the same request, 200 frames at 1,000 Hz that must sound,
        // so the file is all that changes from one case to the next.
        EXPECT_EQ(failure(verify_wav_export(written(dir, test.bytes), 200, 1'000, false)),
                  test.text);
    }
}

TEST(CompositionWavCheck, TheLaterDataChunkCounts) {
    TempDir dir;
    // The first data chunk holds only three frames and the second 200, so the request for 200
    // passes only if the later chunk replaces the earlier one and is not added to it.
    const auto record =
        verify_wav_export(written(dir, wav({{"fmt ", float_format()},
                                            {"data", samples(std::vector<float>(6, 0.7f))},
                                            {"data", samples(sounding_then_silent())}})),
                          200, 1'000, false);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(integer(*record, "frames"), 200U);
}

TEST(CompositionWavCheck, AMissingFileGivesTheSystemsText) {
    TempDir dir;
    // The file is opened before its content is judged, so the error is the system's text and not
    // one about the WAV form.
    EXPECT_EQ(failure(verify_wav_export(dir.path("absent.wav"), 1, 1'000, true)),
              "No such file or directory (os error 2)");
}

} // namespace acceptance_composition_exports_test
} // namespace
