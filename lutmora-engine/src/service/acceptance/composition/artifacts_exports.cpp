// The exported MIDI and WAV files read back: the MIDI through the product's
// reader against a fresh schedule and through a structural walk of its own,
// the WAV through a RIFF walk and float decoding that share nothing with
// the writer or with the other evidence readers.
#include "service/acceptance/composition/artifacts.hpp"

#include "service/acceptance/composition/basis.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/performance_options.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>
#include <lutmora_engine/infra/file/bounded_read.hpp>

#include <midi_core/files/parse/smf_import.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// The exports of the suite are small; the bound only keeps a stray file
// from being read whole.
constexpr bounded_read::Rules export_readback{
    .lookup = bounded_read::Lookup::FollowLinks,
    .limit = most_artifact_bytes,
    .size_checked_before_open = true,
    .recheck_after_open = true,
    .not_regular = "The exported file is not a bounded regular file",
    .changed_type = "The exported file changed type while opening",
    .too_large = "The exported file exceeds the acceptance artifact limit",
};

// The span points into the text and owns nothing, so the string must outlive it. Unsigned bytes
// keep values from 0x80 up from turning negative in the shifts and comparisons.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The caller has to make sure that at + count lies within the bytes, and count may be at most 4.
// For example, 01 E0 gives 0x01E0 = 480.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = value << 8U | bytes[at + i];
    }
    return value;
}

// The bounds are the caller's duty, as with big_endian. For example, 44 AC 00 00 gives 0xAC44 =
// 44100.
std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at,
                            std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value |= std::uint32_t{bytes[at + i]} << (8U * i);
    }
    return value;
}

// A tag that would run past the end gives false instead of reading on, so callers may ask at an
// offset beyond the data. A true result also proves that the tag's bytes are there.
bool tag_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
    return at + tag.size() <= bytes.size() &&
           std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char wanted, std::uint8_t got) {
                          return static_cast<std::uint8_t>(wanted) == got;
                      });
}

// The events of one track chunk from `at` up to `end`; the track's tick
// total, or the first fault.
Outcome<std::uint64_t> walk_track(std::span<const std::uint8_t> bytes, std::size_t at,
                                  std::size_t end) {
    std::uint64_t ticks = 0;
    // The last status byte seen. An event may leave its status out and reuse this one, as MIDI
    // files do for runs of similar events.
    std::optional<std::uint8_t> running;
    bool complete = false;
    while (at < end) {
        auto delta = read_smf_delta(bytes, at);
        if (!delta) {
            return std::unexpected(std::move(delta.error()));
        }
        ticks += *delta;
        // read_smf_delta stops at the end of the file, not of the track, so it can pass `end`.
        // This test protects the next byte read; the two tests against `end` below catch an event
        // that left its track.
        if (at >= bytes.size()) {
            return fail(smf_truncated_event_text);
        }
        // Only a byte with the high bit set is a status and is consumed. In 90 3C 64 00 40 64 the
        // second event, after its delta 00, begins with 40, so 90 stays in force and 40 remains as
        // its first data byte.
        if ((bytes[at] & 0x80U) != 0) {
            running = bytes[at];
            ++at;
        }
        // The first event of a track has no earlier status to reuse.
        if (!running) {
            return fail(smf_unexpected_event_text);
        }
        const std::uint8_t status = *running;
        if (status == 0xFF) {
            if (at >= bytes.size()) {
                return fail(smf_truncated_meta_text);
            }
            const std::uint8_t type = bytes[at++];
            auto length = read_smf_delta(bytes, at);
            if (!length) {
                return std::unexpected(std::move(length.error()));
            }
            // The order of the two tests matters: the values are unsigned, so end - at would wrap
            // to a huge number once `at` had passed `end`.
            if (at > end || *length > end - at) {
                return fail(smf_truncated_meta_payload_text);
            }
            at += *length;
            if (type == 0x2F) {
                // The end marker must close the chunk exactly; with at == end the loop then stops
                // by itself.
                if (at != end) {
                    return fail(smf_after_end_of_track_text);
                }
                complete = true;
            }
            continue;
        }
        std::size_t data_bytes = 0;
        // Program change (C0 to CF) and channel pressure (D0 to DF) carry one data byte, the other
        // channel messages two. What is left, F0 to FE, is refused, SysEx included.
        if (status >= 0xC0 && status <= 0xDF) {
            data_bytes = 1;
        } else if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF)) {
            data_bytes = 2;
        } else {
            return fail(smf_unexpected_event_text);
        }
        if (at > end || data_bytes > end - at) {
            return fail(smf_event_exceeds_track_text);
        }
        at += data_bytes;
    }
    // A track of length 0 never enters the loop and is refused here too.
    if (!complete) {
        return fail(smf_no_end_of_track_text);
    }
    return ticks;
}

// A later attack of the same note on the same string cuts the earlier
// note short: the instrument cannot hold one key twice.
std::uint64_t expected_end(const sequencer_core::StringEvents::value_type& attacks,
                           std::size_t index) {
    const sequencer_core::StringEvent& attack = attacks[index];
    std::uint64_t end = attack.end;
    for (std::size_t later = index + 1; later < attacks.size(); ++later) {
        // Attacks that share a start do not cut each other. With pitch 60 lasting from 0 to 1000
        // and struck again at 500, the first note ends at 500; min() keeps an end that came
        // earlier anyway. Stopping at the first match relies on the attacks being ordered by
        // start.
        if (attacks[later].pitch == attack.pitch && attacks[later].start > attack.start) {
            end = std::min(end, attacks[later].start);
            break;
        }
    }
    return end;
}

// The written velocity of an attack: 1 to 127, since a note-on of 0 would
// be a note-off.
std::uint8_t expected_velocity(float velocity) {
    // 0.5 gives 63.5, which rounds to 64; 0.001 rounds to 0 and is raised to 1; values above 1.0
    // end at 127.
    const long scaled = std::lround(static_cast<double>(velocity) * 127.0);
    return static_cast<std::uint8_t>(std::clamp(scaled, 1L, 127L));
}

// The source of a check: the exported document, or for the current shape
// the draft as its only step of the export's length.
Outcome<Document> source_document(const Document& exported, const ExportOptions& options) {
    auto model = fresh_model(exported);
    if (!model) {
        return std::unexpected(std::move(model.error()));
    }
    if (options.scope == ExportScope::Current) {
        // The steps and the cursor are emptied first, so the draft appended next becomes the only
        // step and no cursor refers to a removed one.
        Document emptied = model->document();
        emptied.steps.clear();
        emptied.cursor.reset();
        model->commit(std::move(emptied));
        if (auto appended = settled(model->append_draft()); !appended) {
            return std::unexpected(std::move(appended.error()));
        }
    }
    Document source = model->document();
    if (options.scope == ExportScope::Current) {
        // Set after the append, on a copy of the document; back() exists because the append
        // succeeded. The validation below therefore also covers the length taken from the options.
        source.steps.back().beats = options.current_beats;
    }
    if (auto valid = settled(source.validate()); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    return source;
}

// The largest deviations of start and length, in seconds. One instance passes through check_string
// for each string in turn, and check_midi_delivery judges it against the tolerance afterwards and
// publishes it.
struct Maxima {
    double start = 0.0;
    double length = 0.0;
};

// One string's attacks against its decoded track.
Outcome<void> check_string(std::size_t string, const Document& source,
                           const PreparedPerformance& schedule,
                           const midi_core::files::SmfImportTrack& track, Maxima& maxima) {
    const auto& attacks = schedule.compiled.events[string];
    const auto& starts = schedule.absolute_step_starts;
    for (const sequencer_core::StringEvent& attack : attacks) {
        // Finds the first step that starts after the attack; the one before it is the step being
        // played. With starts 0, 100 and 200, an attack at 100 finds 200 and so belongs to
        // occurrence 1.
        const auto after = std::upper_bound(starts.begin(), starts.end(), attack.start);
        if (after == starts.begin() || source.steps.empty()) {
            return fail(midi_no_source_step_text);
        }
        const auto occurrence = static_cast<std::size_t>(after - starts.begin() - 1);
        // Occurrences keep counting through the repeats: with four steps, occurrence 5 is step 1
        // in the second pass.
        const Step& step = source.steps[occurrence % source.steps.size()];
        if (!step.shape.frets) {
            return fail(midi_shape_unresolved_text);
        }
        const auto sounding = source.sounding_pitches(*step.shape.frets)[string];
        if (!sounding || *sounding != attack.pitch) {
            return fail(midi_register_changed_text);
        }
    }
    // The equal counts are what makes track.notes[i] valid in the loop below.
    if (track.notes.size() != attacks.size()) {
        return fail(midi_note_count_text);
    }
    // A string without attacks is exempt, as there is no note whose channel or program could
    // matter. Otherwise string n must use channel n, counted from zero.
    if (!attacks.empty() && (track.channel != string || track.program != guitar_program)) {
        return fail(midi_routing_text);
    }
    const auto rate = static_cast<double>(midi_check_rate);
    for (std::size_t i = 0; i < attacks.size(); ++i) {
        const sequencer_core::StringEvent& attack = attacks[i];
        const midi_core::files::SmfImportNote& note = track.notes[i];
        if (note.key != attack.pitch || note.velocity != expected_velocity(attack.velocity)) {
            return fail(midi_pitch_velocity_text);
        }
        // The decoded length is compared with the shortened end, not with the scheduled one,
        // because a repeated key cuts the earlier note.
        const std::uint64_t end = expected_end(attacks, i);
        maxima.start = std::fmax(maxima.start,
                                 std::abs(note.start - static_cast<double>(attack.start) / rate));
        maxima.length =
            std::fmax(maxima.length,
                      std::abs(note.duration - static_cast<double>(end - attack.start) / rate));
    }
    return {};
}

Value decoded_notes(const midi_core::files::SmfImport& decoded) {
    Array notes;
    for (std::size_t string = 0; string < string_count; ++string) {
        // Track 0 belongs to no string, hence the + 1. The caller must have checked the track
        // count before, since it is not checked here.
        for (const midi_core::files::SmfImportNote& note : decoded.tracks[string + 1].notes) {
            notes.push_back(Value::object(Object::from_members({
                {"durationSeconds", Value::binary64(note.duration)},
                {"midi", Value::unsigned_integer(note.key)},
                {"startSeconds", Value::binary64(note.start)},
                {"string", Value::unsigned_integer(string)},
                {"velocity", Value::unsigned_integer(note.velocity)},
            })));
        }
    }
    return Value::array(std::move(notes));
}

} // namespace

Outcome<std::string> read_exported_file(const std::string& path) {
    auto bytes = bounded_read::read_file(path, export_readback);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error().text));
    }
    return std::move(*bytes);
}

// For example, 83 60 gives 3 * 128 + 96 = 480. Four groups of seven bits make 28 bits, so the
// value fits. On a failure `at` stays behind the bytes already read.
Outcome<std::uint32_t> read_smf_delta(std::span<const std::uint8_t> bytes, std::size_t& at) {
    std::uint32_t value = 0;
    for (int read = 0; read < 4; ++read) {
        if (at >= bytes.size()) {
            return fail(smf_truncated_delta_text);
        }
        const std::uint8_t byte = bytes[at++];
        value = value << 7U | (byte & 0x7FU);
        if ((byte & 0x80U) == 0) {
            return value;
        }
    }
    return fail(smf_long_delta_text);
}

Outcome<std::vector<std::uint64_t>> verify_smf_export(std::span<const std::uint8_t> bytes) {
    if (!tag_at(bytes, 0, "MThd")) {
        return fail(smf_no_header_text);
    }
    // Twelve bytes are what the track count at offset 10 needs. A file that ends before offset 14
    // still fails later, at the first track tag or at the final length test.
    if (bytes.size() < 12) {
        return fail(smf_truncated_header_text);
    }
    const std::uint32_t tracks = big_endian(bytes, 10, 2);
    // The product writes a six-byte header; its length field is not trusted
    // to move the walk.
    std::size_t at = 14;
    std::vector<std::uint64_t> end_ticks;
    for (std::uint32_t track = 0; track < tracks; ++track) {
        if (!tag_at(bytes, at, "MTrk")) {
            return fail(smf_track_missing_text);
        }
        // tag_at has just shown that `at` lies within the bytes, so this subtraction cannot wrap.
        if (bytes.size() - at < 8) {
            return fail(smf_truncated_track_header_text);
        }
        const std::uint32_t length = big_endian(bytes, at + 4, 4);
        const std::size_t start = at + 8;
        // Compared with the bytes that remain rather than added to `start`, so a huge declared
        // length cannot overflow; past this test `end` is within the file.
        if (length > bytes.size() - start) {
            return fail(smf_track_length_text);
        }
        const std::size_t end = start + length;
        auto ticks = walk_track(bytes, start, end);
        if (!ticks) {
            return std::unexpected(std::move(ticks.error()));
        }
        end_ticks.push_back(*ticks);
        at = end;
    }
    // Also refuses a file that declares no tracks unless it is exactly the 14 header bytes long.
    if (at != bytes.size()) {
        return fail(smf_trailing_bytes_text);
    }
    return end_ticks;
}

Outcome<Value> check_midi_delivery(const Document& exported, const ExportOptions& options,
                                   const std::string& path) {
    auto text = read_exported_file(path);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    const std::span<const std::uint8_t> bytes = as_bytes(*text);
    auto decoded = midi_core::files::import_smf(bytes);
    if (!decoded) {
        return std::unexpected(decoded.error().message());
    }
    auto source = source_document(exported, options);
    if (!source) {
        return std::unexpected(std::move(source.error()));
    }
    const PerformanceOptions performance{options.scope == ExportScope::Current
                                             ? PerformanceMode::CurrentShape
                                             : PerformanceMode::Progression,
                                         false, options.current_beats, options.repeats};
    // Rendered anew from the exported document with the export's own style, sound and repeats, so
    // the expected times do not come from the file under check.
    auto schedule = render_performance(exported, performance.packed(), options.style,
                                       midi_check_rate, options.sound);
    if (!schedule) {
        return std::unexpected(std::move(schedule.error()));
    }
    // Six strings and one leading track. This must come before the loop and decoded_notes, which
    // both index tracks[string + 1].
    if (decoded->tracks.size() != string_count + 1) {
        return fail(midi_track_lost_text);
    }
    Maxima maxima;
    for (std::size_t string = 0; string < string_count; ++string) {
        if (auto checked =
                check_string(string, *source, *schedule, decoded->tracks[string + 1], maxima);
            !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    // Judged once, after all strings have added to the maxima. At 384,000 frames a second, 0.1 ms
    // is 38.4 frames.
    if (auto timed =
            ensure(maxima.start < midi_tolerance_seconds && maxima.length < midi_tolerance_seconds,
                   midi_timing_text);
        !timed) {
        return std::unexpected(std::move(timed.error()));
    }
    auto end_ticks = verify_smf_export(bytes);
    if (!end_ticks) {
        return std::unexpected(std::move(end_ticks.error()));
    }
    // The size is tested first, so front() is never taken from an empty list.
    if (end_ticks->size() != string_count + 1 ||
        std::ranges::any_of(*end_ticks,
                            [&](std::uint64_t ticks) { return ticks != end_ticks->front(); })) {
        return fail(midi_tracks_disagree_text);
    }
    // The header's ticks per quarter note. Reading offset 12 is valid because verify_smf_export
    // succeeds only for files of at least 14 bytes.
    const std::uint32_t ppq = big_endian(bytes, 12, 2);
    // Ticks over ppq give beats, and 60 over the tempo gives seconds per beat: 7680 ticks at 480
    // ppq and 120 bpm are 16 beats, or 8 s.
    const double decoded_duration = static_cast<double>(end_ticks->front()) /
                                    static_cast<double>(ppq) * 60.0 / decoded->grid.bpm;
    std::uint64_t total_beats = 0;
    for (const Step& step : source->steps) {
        total_beats += step.beats;
    }
    // Frames at the check rate first, in whole numbers, as the renderer
    // counts them.
    const std::uint64_t expected_frames = std::uint64_t{options.repeats} * total_beats *
                                          (std::uint64_t{midi_check_rate} * 60) / source->bpm;
    // Two repeats of 8 beats at 120 bpm give 16 * 23,040,000 / 120 = 3,072,000 frames, again 8 s.
    const double expected_duration =
        static_cast<double>(expected_frames) / static_cast<double>(midi_check_rate);
    // Written as a negated "less than" so that a NaN fails as well: a ppq of 0 with end ticks of 0
    // would yield one, and a plain "greater or equal" would let it pass.
    if (!(std::abs(decoded_duration - expected_duration) < midi_tolerance_seconds)) {
        return fail(midi_duration_text);
    }
    Array ticks;
    for (const std::uint64_t end : *end_ticks) {
        ticks.push_back(Value::unsigned_integer(end));
    }
    return Value::object(Object::from_members({
        {"decodedDurationSeconds", Value::binary64(decoded_duration)},
        {"decodedNotes", decoded_notes(*decoded)},
        {"decoder", Value::string(std::string(midi_decoder_name))},
        {"endTicks", Value::array(std::move(ticks))},
        {"maximumDurationErrorSeconds", Value::binary64(maxima.length)},
        {"maximumStartErrorSeconds", Value::binary64(maxima.start)},
        {"physicalPitchesAndStringChannelsVerified", Value::boolean(true)},
        {"ppq", Value::unsigned_integer(ppq)},
    }));
}

// The bytes are put together by value, so the result does not depend on the byte order of the
// machine. For example, 00 00 80 3F gives 0x3F800000, which is 1.0.
std::vector<float> decode_f32_chunks(std::span<const std::uint8_t> bytes) {
    std::vector<float> samples;
    samples.reserve(bytes.size() / 4);
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        samples.push_back(std::bit_cast<float>(little_endian(bytes, at, 4)));
    }
    return samples;
}

Outcome<Value> verify_wav_export(const std::string& path, std::uint64_t frames,
                                 std::uint32_t sample_rate, bool all_rest) {
    auto text = read_exported_file(path);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    const std::span<const std::uint8_t> bytes = as_bytes(*text);
    if (bytes.size() < 12 || !tag_at(bytes, 0, "RIFF") || !tag_at(bytes, 8, "WAVE")) {
        return fail(wav_not_riff_wave_text);
    }
    // The RIFF field counts what follows its own first eight bytes, so a file of 1000 bytes stores
    // 992. Widening before the addition keeps a field close to the 32-bit limit from wrapping.
    if (std::uint64_t{little_endian(bytes, 4, 4)} + 8 != bytes.size()) {
        return fail(wav_length_differs_text);
    }
    // Twelve bytes of file header and eight of one chunk header are the least that could hold a
    // data chunk.
    if (bytes.size() < 20) {
        return fail(wav_data_missing_text);
    }
    std::optional<std::uint32_t> rate;
    std::optional<std::vector<float>> samples;
    std::uint64_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint64_t size = little_endian(bytes, at + 4, 4);
        const std::uint64_t data = at + 8;
        // The loop condition keeps `data` within the file, so the subtraction cannot wrap, and the
        // subspan below is valid for any size that passes.
        if (size > bytes.size() - data) {
            return fail(export_wav_truncated_chunk_text);
        }
        const auto body = bytes.subspan(data, size);
        if (tag_at(bytes, at, "fmt ")) {
            // The fields read below end at offset 16, so a shorter body could not supply them.
            if (size < 16) {
                return fail(export_wav_truncated_format_text);
            }
            const std::uint32_t tag = little_endian(body, 0, 2);
            // Format 3 is IEEE float. 0xFFFE marks the extensible form, whose real format code
            // opens the identifier at offset 24; the full 40 bytes are required before reading it.
            const bool float_tag =
                tag == 3 || (tag == 0xFFFE && size >= 40 && little_endian(body, 24, 4) == 3);
            if (!float_tag) {
                return fail(wav_not_float_text);
            }
            // Offset 2 holds the channel count and offset 14 the bits per sample.
            if (little_endian(body, 2, 2) != 2 || little_endian(body, 14, 2) != 32) {
                return fail(wav_not_stereo_float32_text);
            }
            rate = little_endian(body, 4, 4);
        } else if (tag_at(bytes, at, "data")) {
            // One stereo frame is two samples of four bytes each.
            if (size % 8 != 0) {
                return fail(wav_partial_frame_text);
            }
            samples = decode_f32_chunks(body);
        }
        // RIFF pads a chunk of odd size with one byte that its size does not count: a body of 5
        // bytes takes up 6. Chunks with other tags are stepped over the same way.
        at = data + size + (size % 2);
    }
    if (!samples) {
        return fail(wav_data_missing_text);
    }
    // Tested after the walk, so the format and data chunks may come in either order. There are two
    // samples to a frame.
    if (!rate || *rate != sample_rate || samples->size() != 2 * frames) {
        return fail(wav_duration_changed_text);
    }
    // Has to run before the peak search: std::max(peak, NaN) keeps the old peak, so a NaN would go
    // unnoticed there.
    if (!std::ranges::all_of(*samples, [](float sample) { return std::isfinite(sample); })) {
        return fail(export_wav_nonfinite_text);
    }
    float peak = 0.0f;
    std::uint64_t clipped = 0;
    for (const float sample : *samples) {
        peak = std::max(peak, std::abs(sample));
        clipped += std::abs(sample) >= 1.0f ? 1 : 0;
    }
    // A sample of exactly 1.0 or -1.0 already counts as clipped.
    if (!(peak < 1.0f) || clipped != 0) {
        return fail(wav_clips_text);
    }
    // Rests must be exactly zero, and sounding music must peak above 0.01. A peak between the two
    // fails in either case, so faint noise does not pass for silence or for music.
    if (all_rest ? peak != 0.0f : !(static_cast<double>(peak) > 0.01)) {
        return fail(wav_wrong_state_text);
    }
    // A tenth of the rate in frames, times two channels: at 48,000 that is 4800 frames or 9600
    // samples. A file shorter than this is tested whole, and the minimum keeps the iterator from
    // moving before the beginning.
    const std::size_t tail = std::min<std::size_t>(2 * (sample_rate / 10), samples->size());
    if (!std::all_of(samples->end() - static_cast<std::ptrdiff_t>(tail), samples->end(),
                     [](float sample) { return sample == 0.0f; })) {
        return fail(wav_release_not_silent_text);
    }
    return Value::object(Object::from_members({
        {"allRest", Value::boolean(all_rest)},
        {"clippedSamples", Value::unsigned_integer(clipped)},
        {"final100msSilent", Value::boolean(true)},
        {"finite", Value::boolean(true)},
        {"frames", Value::unsigned_integer(samples->size() / 2)},
        {"peak", Value::binary64(peak)},
        {"reader", Value::string(std::string(wav_reader_name))},
        {"sampleRate", Value::unsigned_integer(*rate)},
    }));
}

} // namespace lutmora_engine::acceptance
