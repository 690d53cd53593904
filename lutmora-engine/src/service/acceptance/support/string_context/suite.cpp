// The string context suite: its fixtures, the delivery of each, the checks
// of what came back, the comparisons with the reference and the receipt.
#include "service/acceptance/support/string_context/suite.hpp"

#include "infra/audio/evidence/measurement.hpp"
#include "service/acceptance/composition/artifacts.hpp"
#include "service/acceptance/performance/render.hpp"
#include "service/acceptance/render/fixture.hpp"
#include "service/acceptance/support/fixtures.hpp"
#include "service/acceptance/support/string_context/wav_reader.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/performance_options.hpp>
#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include <midi_core/files/parse/smf_import.hpp>

#include <base_core/file/posix.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

namespace lutmora_engine::acceptance::string_context {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

constexpr std::string_view receipt_scope =
    "Authored physical-string approximation with source tuning, capo and physical string "
    "identity; coefficients are not measured guitar calibration. Legacy Guitar helper "
    "compatibility is tested separately.";
constexpr std::string_view instrument_name = "GuitarString";

// The returned span points into the caller's text and owns nothing, so the string must outlive it.
// Both uses here pass a named local string that lives past the parse.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string named(std::string_view name, std::string_view rest) {
    return std::string(name) + std::string(rest);
}

// Sets the style and the format and leaves every other export option at its default, so the WAV
// and MIDI exports of a fixture differ in format alone.
ExportOptions together(ExportFormat format) {
    ExportOptions options;
    options.style = PlayingStyle::Together;
    options.format = format;
    return options;
}

// The pitch of every imported note, track by track, each in its order.
Outcome<std::vector<std::uint8_t>> imported_midi(const std::string& path) {
    auto bytes = read_exported_file(path);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    auto imported = midi_core::files::import_smf(as_bytes(*bytes));
    if (!imported) {
        return std::unexpected(imported.error().message());
    }
    // Pitches from all tracks go into one flat list with no filtering or sorting. A stray note on
    // any track therefore changes the count or the order, and check_delivery_timing refuses it.
    std::vector<std::uint8_t> pitches;
    for (const auto& track : imported->tracks) {
        for (const auto& note : track.notes) {
            pitches.push_back(note.key);
        }
    }
    return pitches;
}

// Called last in deliver_fixture, after all its checks. That is why wavMatchesAuditionPcm can be a
// constant true: a mismatch has already returned from check_audition_match. The file names are
// relative to the fixture's directory, not full paths.
Value fixture_value(std::string_view name, const Document& document,
                    std::span<const std::uint8_t> midi, std::span<const float> samples, float peak,
                    Value strings, std::uint64_t performance_frames,
                    std::uint64_t exported_frames) {
    // The argument is a position in `segments`: 0 attack, 1 ring, 2 release. The furthest window
    // ends at sample 33,600, so the samples must reach that far; check_delivered_pcm has by then
    // required 120,000.
    auto rms = [&](std::size_t segment) {
        return Value::binary64(
            evidence::window_rms(samples, segments[segment].begin, segments[segment].end));
    };
    return Value::object(Object::from_members({
        {"actualMidi", unsigned_array(midi)},
        {"attackRms", rms(0)},
        {"baseOpenMidi", unsigned_array(document.open_string_pitches())},
        {"capo", Value::unsigned_integer(document.capo)},
        {"deliveryFrames", Value::unsigned_integer(exported_frames)},
        {"midi", Value::string(named(name, ".mid"))},
        {"musicalFrames", Value::unsigned_integer(performance_frames)},
        {"name", Value::string(std::string(name))},
        {"peak", Value::binary64(static_cast<double>(peak))},
        {"project", Value::string(named(name, std::string(project_file_suffix)))},
        {"releaseRms", rms(2)},
        {"ringRms", rms(1)},
        {"strings", std::move(strings)},
        {"wav", Value::string(named(name, ".wav"))},
        {"wavMatchesAuditionPcm", Value::boolean(true)},
    }));
}

} // namespace

Outcome<Document> build_fixture(const std::optional<OpenPitches>& custom_open, std::uint8_t capo,
                                StringFret position) {
    Document document;
    document.custom_tuning = custom_open;
    document.capo = capo;
    document.bpm = fixture_bpm;
    document.draft =
        Shape{std::nullopt, Frets{position, position, position, position, position, position},
              std::nullopt};
    // The draft becomes a step through the model's own load and append rather than by filling
    // `steps` directly, so the model can refuse either action and its sentence is passed on.
    Model model;
    if (auto loaded = with_message(model.load_document(std::move(document))); !loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    if (auto appended = with_message(model.append_draft()); !appended) {
        return std::unexpected(std::move(appended.error()));
    }
    // From here on the code edits its own Document, not the model's. The beat change below does
    // not pass through the model, which is why the result is validated again before it is
    // returned.
    Document fixture = model.document();
    // front() needs the step that the successful append_draft added. One beat at 240 BPM lasts 60
    // / 240 = 0.25 s, which is 12,000 frames at 48 kHz, the value of musical_frames.
    fixture.steps.front().beats = 1;
    if (auto valid = with_message(fixture.validate()); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    return fixture;
}

std::array<std::uint8_t, string_count> expected_midi(const Document& document) {
    std::array<std::uint8_t, string_count> expected = document.sounding_open_pitches();
    // Only the first string's position is read and its fret is applied to all six. This holds
    // because build_fixture gives every string the same position; a document with mixed frets
    // would get wrong expectations.
    const StringFret first = document.draft.frets ? document.draft.frets->front() : StringFret{};
    if (first.is_fretted()) {
        for (std::uint8_t& pitch : expected) {
            // The sum is computed as int and narrowed back to eight bits. For d-standard-fret2,
            // with no capo, 38 43 48 53 57 62 plus 2 gives 40 45 50 55 59 64, far below the point
            // where it would wrap.
            pitch = static_cast<std::uint8_t>(pitch + first.fret);
        }
    }
    return expected;
}

Outcome<void> check_delivery_timing(std::string_view name, std::span<const std::uint8_t> expected,
                                    std::span<const std::uint8_t> actual,
                                    std::uint64_t performance_frames,
                                    std::optional<std::uint64_t> exported_frames) {
    // The pitches are compared in order and not as a set, so in the reentrant fixture both strings
    // of the unison must appear, each in its place. An empty exported_frames compares unequal to
    // delivery_frames and fails, so after success the caller may dereference that optional.
    const bool kept = actual.size() == string_count && std::ranges::equal(actual, expected) &&
                      performance_frames == musical_frames && exported_frames == delivery_frames;
    return ensure(kept, named(name, timing_changed_text));
}

Outcome<Value> physical_strings(const PreparedPerformance& performance) {
    Array strings;
    for (const synth_core::TrackDescription& track : performance.engine_description.tracks) {
        // A null config means the track's instrument holds some other kind of parameters. One such
        // track refuses the whole performance, and the entries gathered so far are dropped.
        const synth_core::GuitarConfig* config = track.instrument.parameters.guitar_string_config();
        if (config == nullptr) {
            return fail(legacy_instrument_text);
        }
        strings.push_back(Value::object(Object::from_members({
            {"baseOpenMidi", Value::unsigned_integer(config->open_note)},
            {"capo", Value::unsigned_integer(config->capo)},
            {"stringIndex", Value::unsigned_integer(config->string_index)},
        })));
    }
    return Value::array(std::move(strings));
}

Outcome<float> check_delivered_pcm(std::string_view name, std::span<const float> wav) {
    const PcmMeasures measures = measure_pcm(wav);
    // The range is half open: a peak of exactly 0.001 passes and one of exactly 1.0 fails. The
    // finite flag is tested separately from the peak, so a bad sample is refused whatever peak was
    // measured.
    if (auto fit =
            ensure(wav.size() == delivery_samples && measures.finite &&
                       measures.peak >= least_delivered_peak && measures.peak < clipping_peak,
                   named(name, pcm_unfit_text));
        !fit) {
        return std::unexpected(std::move(fit.error()));
    }
    return measures.peak;
}

Outcome<void> check_audition_match(std::string_view name, std::span<const float> wav,
                                   std::span<const float> audition) {
    // The size tests must stay ahead of the comparison, because first() with a count beyond the
    // span is undefined and && stops before it. The audition may be shorter than the WAV; then
    // only that leading part is compared, sample for sample with no tolerance.
    const bool same = audition.size() <= delivery_samples && audition.size() <= wav.size() &&
                      std::ranges::equal(audition, wav.first(audition.size()));
    // The size test guards last() in the same way. The length is 0.1 s x 48,000 frames x 2
    // channels = 9,600 samples, and a single nonzero sample among them fails the check.
    const bool silent_tail =
        wav.size() >= silent_tail_samples &&
        std::ranges::all_of(wav.last(silent_tail_samples), [](float s) { return s == 0.0f; });
    return ensure(same && silent_tail, named(name, audition_differs_text));
}

Outcome<std::vector<Value>> compare_variant(const DeliveredFixture& reference,
                                            const DeliveredFixture& variant) {
    // Equal notes are required first, since a PCM difference says something about the strings only
    // when both fixtures play the same music.
    if (auto same = ensure(reference.midi == variant.midi, musical_midi_changed_text); !same) {
        return std::unexpected(std::move(same.error()));
    }
    std::vector<Value> differences;
    for (const Segment& segment : segments) {
        // Takes one segment as begin plus length: ring is offset 4,800 with 14,400 - 4,800 = 9,600
        // samples. subspan does not check its bounds, so the lambda may be called only after the
        // size test below.
        const auto span_of = [&](const std::vector<float>& samples) {
            return std::span(samples).subspan(segment.begin, segment.end - segment.begin);
        };
        if (reference.samples.size() < segment.end || variant.samples.size() < segment.end) {
            return fail(pcm_unequal_text);
        }
        auto rms = compare_pcm(span_of(reference.samples), span_of(variant.samples));
        if (!rms) {
            return std::unexpected(std::move(rms.error()));
        }
        // Written so that a NaN difference fails too.
        if (!(*rms > least_difference_rms)) {
            return std::unexpected(variant.name + " lost physical context in " +
                                   std::string(segment.name) + " PCM");
        }
        differences.push_back(Value::object(Object::from_members({
            {"differenceRms", Value::binary64(*rms)},
            {"other", Value::string(variant.name)},
            {"reference", Value::string(reference.name)},
            {"segment", Value::string(std::string(segment.name))},
        })));
    }
    return differences;
}

Outcome<DeliveredFixture> deliver_fixture(const std::string& directory, std::string_view name,
                                          const Document& document) {
    const auto path = [&](std::string_view suffix) {
        return base_core::posix::join_path(directory, named(name, suffix));
    };
    const std::string wav_path = path(".wav");
    const std::string midi_path = path(".mid");
    if (auto saved = with_message(project_file::save(path(project_file_suffix), document));
        !saved) {
        return std::unexpected(std::move(saved.error()));
    }
    // The false refuses to replace an existing file, as it does for the MIDI export below, so what
    // is read back later is what this run wrote.
    auto wav_summary = publish_export(document, together(ExportFormat::Wav), wav_path, false);
    if (!wav_summary) {
        return std::unexpected(std::move(wav_summary.error()));
    }
    if (auto midi_summary =
            publish_export(document, together(ExportFormat::Midi), midi_path, false);
        !midi_summary) {
        return std::unexpected(std::move(midi_summary.error()));
    }
    auto midi = imported_midi(midi_path);
    if (!midi) {
        return std::unexpected(std::move(midi.error()));
    }
    const PerformanceOptions request{PerformanceMode::Progression, false, 4, 1};
    // Prepares the same document in the same Together style as the exports. Its total_frames feeds
    // the timing check, its tracks feed physical_strings, and it is then rendered as the audition
    // the WAV is held against.
    auto performance = render_performance(document, request.packed(), PlayingStyle::Together,
                                          delivery_rate, SoundSettings{});
    if (!performance) {
        return std::unexpected(std::move(performance.error()));
    }
    const auto expected = expected_midi(document);
    if (auto timing = check_delivery_timing(name, expected, *midi, performance->total_frames,
                                            wav_summary->rendered_frames);
        !timing) {
        return std::unexpected(std::move(timing.error()));
    }
    auto strings = physical_strings(*performance);
    if (!strings) {
        return std::unexpected(std::move(strings.error()));
    }
    auto audition =
        render_with_trace(*performance, delivery_frames, audition_block_frames, std::nullopt);
    if (!audition) {
        return std::unexpected(std::move(audition.error()));
    }
    auto wav_bytes = read_exported_file(wav_path);
    if (!wav_bytes) {
        return std::unexpected(std::move(wav_bytes.error()));
    }
    auto samples = read_wav_samples(as_bytes(*wav_bytes));
    if (!samples) {
        return std::unexpected(std::move(samples.error()));
    }
    // Runs before the audition comparison, so a WAV of the wrong length or with nonfinite samples
    // is reported as unfit PCM rather than as a mismatch.
    auto peak = check_delivered_pcm(name, *samples);
    if (!peak) {
        return std::unexpected(std::move(peak.error()));
    }
    if (auto matched = check_audition_match(name, *samples, audition->pcm); !matched) {
        return std::unexpected(std::move(matched.error()));
    }
    DeliveredFixture delivered;
    delivered.name = std::string(name);
    // Must come before the two moves below, because it still reads the pitches and samples.
    // Dereferencing rendered_frames relies on check_delivery_timing having passed.
    delivered.object = fixture_value(name, document, *midi, *samples, *peak, std::move(*strings),
                                     performance->total_frames, *wav_summary->rendered_frames);
    delivered.samples = std::move(*samples);
    delivered.midi = std::move(*midi);
    return delivered;
}

Outcome<Value> check_string_context(const std::string& output_dir) {
    const std::string directory =
        base_core::posix::join_path(output_dir, std::string(context_directory));
    // mkdir makes a single level, so output_dir must already exist. The process umask narrows the
    // 0777 mode. errno is read at once, before another call can change it.
    if (::mkdir(directory.c_str(), 0777) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    // All four documents are built before the first delivery, so a row the model refuses ends the
    // suite with the directory still empty.
    std::vector<Document> documents;
    for (const FixtureRow& row : fixture_rows) {
        auto document = build_fixture(row.custom_open, row.capo, row.position);
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        documents.push_back(std::move(*document));
    }
    // Filled in row order, so reference_fixture and variant_fixtures, which are row indices, also
    // index this vector.
    std::vector<DeliveredFixture> delivered;
    for (std::size_t i = 0; i < fixture_rows.size(); ++i) {
        auto fixture = deliver_fixture(directory, fixture_rows[i].name, documents[i]);
        if (!fixture) {
            return std::unexpected(std::move(fixture.error()));
        }
        delivered.push_back(std::move(*fixture));
    }
    // Each variant adds three entries, one per segment, so the receipt lists six: d-standard-fret2
    // first, then d-standard-capo2-open.
    Array differences;
    for (const std::size_t variant : variant_fixtures) {
        auto compared = compare_variant(delivered[reference_fixture], delivered[variant]);
        if (!compared) {
            return std::unexpected(std::move(compared.error()));
        }
        std::ranges::move(*compared, std::back_inserter(differences));
    }
    Array fixtures;
    for (DeliveredFixture& fixture : delivered) {
        // Moves out only the receipt entry. The comparisons above work on names, notes and
        // samples, and they are finished by now.
        fixtures.push_back(std::move(fixture.object));
    }
    Value receipt = Value::object(Object::from_members({
        {"deviceOpened", Value::boolean(false)},
        {"fixtures", Value::array(std::move(fixtures))},
        {"instrument", Value::string(std::string(instrument_name))},
        {"sameMidiSegmentDifferences", Value::array(std::move(differences))},
        {"sampleRate", Value::unsigned_integer(delivery_rate)},
        {"schema", Value::string(std::string(context_schema))},
        {"scope", Value::string(std::string(receipt_scope))},
        {"subjectiveListening", Value::boolean(false)},
    }));
    // Written last, so a receipt appears in the directory only after every delivery and comparison
    // has passed.
    if (auto written = write_json_artifact(
            base_core::posix::join_path(directory, std::string(context_receipt_file)), receipt);
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    return receipt;
}

} // namespace lutmora_engine::acceptance::string_context
