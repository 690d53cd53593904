// One performance case delivered as a user gets it (project, WAV and MIDI
// files) and held against the render it must be, with its receipt.
#include "service/acceptance/performance/delivery.hpp"

#include "service/acceptance/performance/evidence_file.hpp"
#include "service/acceptance/performance/files.hpp"
#include "service/acceptance/render/fixture.hpp"
#include "service/acceptance/support/fixtures.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include <base_core/file/posix.hpp>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <variant>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Array;
using json_value::Number;
using json_value::Object;
using json_value::Value;

constexpr std::uint32_t delivery_block_frames = 1024;
constexpr std::string_view wav_suffix = ".wav";
constexpr std::string_view midi_suffix = ".mid";

std::string_view style_text(PlayingStyle style) noexcept {
    switch (style) {
    case PlayingStyle::Strum:
        return "Strum";
    case PlayingStyle::Arpeggio:
        return "Arpeggio";
    case PlayingStyle::Together:
        return "Together";
    }
    // Reached only by a value outside the three enumerators; it gives the same text as Together.
    return "Together";
}

// A Current export starts every pass afresh; a progression keeps its
// authored connections strictly.
std::string_view entry_text(ExportScope scope) noexcept {
    return scope == ExportScope::Current ? "Fresh" : "Strict";
}

Value counts_value(const ExpectedCounts& counts) {
    return Value::object(Object::from_members({
        {"attacks", Value::unsigned_integer(counts.attacks)},
        {"chokes", Value::unsigned_integer(counts.chokes)},
        {"releases", Value::unsigned_integer(counts.releases)},
    }));
}

// What the comparison of a decoded event with an expected one looks at.
auto compared_fields(const MidiEvidenceEvent& event) {
    // The track is left out because check_delivery has by then proved that each decoded event sits
    // on track channel + 1, the same rule the expected events are built with.
    return std::tuple(event.tick, event.channel, event.status, event.key, event.value);
}

// Lengths are compared too, so a missing or extra event fails like a changed one. Both lists must
// already be in file order, since nothing is sorted here.
bool same_events(std::span<const MidiEvidenceEvent> expected,
                 std::span<const MidiEvidenceEvent> decoded) {
    return std::ranges::equal(expected, decoded, {}, compared_fields, compared_fields);
}

// The options are taken by value, so setting the format here leaves the caller's copy unchanged
// and the same options can serve both the WAV and the MIDI export.
Outcome<ExportSummary> publish(const Document& document, ExportOptions options, ExportFormat format,
                               const std::string& path) {
    options.format = format;
    return publish_export(document, options, path, false);
}

double seconds(std::uint64_t frames, std::uint32_t rate) noexcept {
    // Both operands are converted before the division, since whole-number division would drop the
    // fraction: 66150 frames at 44100 give 1.5, not 1.
    return static_cast<double>(frames) / static_cast<double>(rate);
}

// The checks of a delivered case that look at its files and its render.
Outcome<void> check_delivery(const PerformanceDelivery& delivery,
                             const PreparedPerformance& performance,
                             const ExportSummary& wav_summary, const ExportOptions& options,
                             const ExpectedCounts& expected, float peak) {
    const TracedRender& wav = delivery.wav;
    const TracedRender& render = delivery.render;
    const MidiEvidence& midi = delivery.midi;
    // Two separate sources are tied to the decoded file here: the rate comes from the request, the
    // frame count from the summary the export returned.
    if (auto header = ensure(wav.sample_rate == options.sample_rate &&
                                 wav_summary.rendered_frames == wav.frames(),
                             wav_header_differs_text);
        !header) {
        return header;
    }
    // No tolerance is allowed, and a different number of samples fails as well. A NaN on either
    // side fails too, because it equals nothing.
    if (auto content = ensure(std::ranges::equal(wav.pcm, render.pcm), wav_content_differs_text);
        !content) {
        return content;
    }
    // At 48000 this is 9600 samples, or 4800 stereo frames. The minimum keeps last() within its
    // precondition when the file is shorter; then the whole file must be silent.
    const std::size_t tail =
        std::min<std::size_t>(release_check_samples(options.sample_rate), wav.pcm.size());
    const bool tail_silent = std::ranges::all_of(std::span(wav.pcm).last(tail),
                                                 [](float sample) { return sample == 0.0f; });
    // The two conditions cover different things: the render's own flag for its state at the end,
    // and the samples the file really holds.
    if (auto released = ensure(render.silent_at_end && tail_silent, release_incomplete_text);
        !released) {
        return released;
    }
    // Trace and MIDI file are each held against the case's own numbers before they are compared
    // with each other. Otherwise two sides that lost the same event would still agree.
    if (auto counts =
            ensure(count_trace_actions(render.trace) == expected, audio_counts_differ_text);
        !counts) {
        return counts;
    }
    const ExpectedCounts decoded{midi.attack_count, midi.release_count, midi.choke_count};
    if (auto counts = ensure(decoded == expected, midi_counts_differ_text); !counts) {
        return counts;
    }
    // The channel is widened before the addition so that it cannot wrap. A file without events
    // passes here; the counts above have already decided whether that is right.
    const bool on_string_channels =
        std::ranges::all_of(midi.events, [](const MidiEvidenceEvent& event) {
            return event.channel < string_count && event.track == std::uint64_t{event.channel} + 1;
        });
    if (auto channels = ensure(on_string_channels, midi_channels_lost_text); !channels) {
        return channels;
    }
    // When no neighbouring pair differs, all end ticks are equal. The size test is needed beside
    // it, because an empty list or a single track would also have no differing pair.
    const bool ends_together =
        midi.end_ticks.size() == delivered_midi_tracks &&
        std::ranges::adjacent_find(midi.end_ticks, std::ranges::not_equal_to{}) ==
            midi.end_ticks.end();
    if (auto ends = ensure(ends_together, midi_track_ends_text); !ends) {
        return ends;
    }
    // Tempo and PPQ come from the decoded file, so the trace frames are placed on the same tick
    // grid the file uses. The sample rate is the one the performance was prepared with.
    auto events = expected_midi_events(render.trace, performance.sample_rate,
                                       midi.tempo_us_per_quarter, midi.ppq);
    if (!events) {
        return std::unexpected(std::move(events.error()));
    }
    if (auto same = ensure(same_events(*events, midi.events), midi_events_differ_text); !same) {
        return same;
    }
    // The music's length is taken from the prepared performance rather than from the WAV's frame
    // count; the receipt reports the two separately.
    const double music_seconds = seconds(performance.total_frames, performance.sample_rate);
    // The limit itself is already too much. At 48000 frames per second 0.1 ms is 4.8 frames, so a
    // difference of 4 frames passes and one of 5 fails.
    if (auto duration =
            ensure(std::abs(midi.duration_seconds() - music_seconds) < duration_tolerance_seconds,
                   midi_duration_differs_text);
        !duration) {
        return duration;
    }
    // With attacks the peak must lie strictly between 1e-6 and 0.98; without them it must be
    // exactly 0, so even a faint residue fails. A NaN peak fails in both cases.
    const bool level_right = peak < delivery_clipping_peak &&
                             (expected.attacks > 0 ? peak > delivery_audible_peak : peak == 0.0f);
    return ensure(level_right, delivered_level_text);
}

// Must be called only after check_delivery has succeeded: the fields that say something was
// verified, silent or an exact match are written as constant true and not computed here. The
// counts and durations are taken afresh from the delivery and the performance.
Value receipt_value(std::string_view name, const PerformanceDelivery& delivery,
                    const PreparedPerformance& performance, const Document& document,
                    const ExportOptions& options, const ExpectedCounts& expected,
                    const ExportSummary& wav_summary, const ExportSummary& midi_summary,
                    const PcmMeasures& measures, const Object& files) {
    const std::uint64_t frames = delivery.wav.frames();
    return Value::object(Object::from_members({
        {"actualAudioCounts", counts_value(count_trace_actions(delivery.render.trace))},
        {"actualAudioToMidiEventsAndOrderVerified", Value::boolean(true)},
        {"actualMidi", delivery.midi.to_value()},
        {"completeReleaseSilent", Value::boolean(true)},
        {"expectedCounts", counts_value(expected)},
        {"files", Value::object(files)},
        {"midiDurationSeconds", Value::binary64(delivery.midi.duration_seconds())},
        {"midiMetadata", midi_summary.serialize()},
        {"musicDurationSeconds",
         Value::binary64(seconds(performance.total_frames, performance.sample_rate))},
        {"musicFrames", Value::unsigned_integer(performance.total_frames)},
        {"name", Value::string(std::string(name))},
        {"peak", Value::binary64(static_cast<double>(measures.peak))},
        {"projectSchema", Value::unsigned_integer(performance_project_schema)},
        {"renderedFrames", Value::unsigned_integer(frames)},
        {"request", Value::object(Object::from_members({
                        {"currentBeats", Value::unsigned_integer(options.current_beats)},
                        {"entry", Value::string(std::string(entry_text(options.scope)))},
                        {"repeats", Value::unsigned_integer(options.repeats)},
                        {"scope", to_value(options.scope)},
                        {"style", Value::string(std::string(style_text(options.style)))},
                    }))},
        {"rms", Value::binary64(measures.rms)},
        {"sampleRate", Value::unsigned_integer(delivery.wav.sample_rate)},
        {"sourceContext", Value::object(Object::from_members({
                              {"baseOpenMidi", unsigned_array(document.open_string_pitches())},
                              {"capo", Value::unsigned_integer(document.capo)},
                              {"sound", options.sound.to_value()},
                              {"toneBits", unsigned_array(tone_bits(performance.sound))},
                          }))},
        {"wavDurationSeconds", Value::binary64(seconds(frames, delivery.wav.sample_rate))},
        {"wavMatchesSharedRendererExactly", Value::boolean(true)},
        {"wavMetadata", wav_summary.serialize()},
    }));
}

} // namespace

Outcome<void> check_saved_schema(std::string_view text) {
    auto parsed = with_message(json_value::from_slice(text));
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    // Each step passes a null pointer on, so a top level that is no object, a missing key and a
    // value that is no number all end in the same schema failure.
    const Object* top = parsed->as_object();
    const Value* schema = top != nullptr ? top->find("schema") : nullptr;
    const Number* number = schema != nullptr ? schema->as_number() : nullptr;
    // The kind is tested before the value so that 3.0 is refused although it equals 3 numerically.
    const bool schema3 = number != nullptr && number->kind() != Number::Kind::Float &&
                         number->as_u64() == performance_project_schema;
    return ensure(schema3, performance_not_schema3_text);
}

Outcome<std::string> check_performance_roundtrip(const std::string& output_dir,
                                                 std::string_view name, const Document& document) {
    const std::string file = std::string(name) + std::string(project_file_suffix);
    const std::string path = base_core::posix::join_path(output_dir, file);
    if (auto saved = with_message(project_file::save(path, document)); !saved) {
        return std::unexpected(std::move(saved.error()));
    }
    // The file is opened through the project reader first and compared as a document. That cannot
    // show which layout version was written, which is why the raw text is read again below.
    auto reopened = with_message(project_file::open(path));
    if (!reopened) {
        return std::unexpected(std::move(reopened.error()));
    }
    if (auto same = ensure(*reopened == document, performance_roundtrip_changed_text); !same) {
        return std::unexpected(std::move(same.error()));
    }
    // The failure is built only for its message, so a file above the size limit is reported in the
    // project reader's own words.
    const std::string too_large =
        project_file::Failure{project_file::FailureKind::ExceedsLimit, {}}.message();
    auto bytes = read_evidence_file(path, project_file::size_limit, too_large);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    if (auto native = check_saved_schema(*bytes); !native) {
        return std::unexpected(std::move(native.error()));
    }
    return file;
}

ExpectedCounts count_trace_actions(std::span<const AppliedTraceEntry> trace) noexcept {
    ExpectedCounts counts;
    for (const AppliedTraceEntry& entry : trace) {
        // An action holds one alternative at a time, so an entry raises at most one count. Other
        // kinds of action are not counted here; expected_midi_events refuses them later.
        counts.attacks += std::holds_alternative<Attack>(entry.action) ? 1 : 0;
        counts.releases += std::holds_alternative<Release>(entry.action) ? 1 : 0;
        counts.chokes += std::holds_alternative<Choke>(entry.action) ? 1 : 0;
    }
    return counts;
}

Outcome<PerformanceDelivery> deliver_performance(const std::string& output_dir,
                                                 std::string_view name, const Document& document,
                                                 const ExportOptions& options,
                                                 const ExpectedCounts& expected) {
    // The project comes first, so when the roundtrip fails no WAV or MIDI file has been published
    // yet.
    auto project = check_performance_roundtrip(output_dir, name, document);
    if (!project) {
        return std::unexpected(std::move(project.error()));
    }
    const std::string wav_file = std::string(name) + std::string(wav_suffix);
    const std::string midi_file = std::string(name) + std::string(midi_suffix);
    const std::string wav_path = base_core::posix::join_path(output_dir, wav_file);
    const std::string midi_path = base_core::posix::join_path(output_dir, midi_file);
    // Both exports take the document in memory, not the reopened one; the roundtrip has just shown
    // that the two are equal.
    auto wav_summary = publish(document, options, ExportFormat::Wav, wav_path);
    if (!wav_summary) {
        return std::unexpected(std::move(wav_summary.error()));
    }
    auto midi_summary = publish(document, options, ExportFormat::Midi, midi_path);
    if (!midi_summary) {
        return std::unexpected(std::move(midi_summary.error()));
    }
    // These choices must stay in step with what the exports do for the same options. If they drift
    // apart, the render is of another performance and the sample comparison fails.
    const PerformanceOptions request{options.scope == ExportScope::Current
                                         ? PerformanceMode::CurrentShape
                                         : PerformanceMode::Progression,
                                     false, options.current_beats, options.repeats};
    auto performance = render_performance(document, request.packed(), options.style,
                                          options.sample_rate, options.sound);
    if (!performance) {
        return std::unexpected(std::move(performance.error()));
    }
    PerformanceDelivery delivery;
    auto wav = decode_wav_evidence(wav_path);
    if (!wav) {
        return std::unexpected(std::move(wav.error()));
    }
    delivery.wav = std::move(*wav);
    auto midi = decode_midi_evidence(midi_path);
    if (!midi) {
        return std::unexpected(std::move(midi.error()));
    }
    delivery.midi = std::move(*midi);
    // The render is as long as the decoded WAV, so the sample comparison sees equal lengths. A
    // wrong length in the file is therefore caught by the check against the export summary, not by
    // that comparison.
    auto render =
        render_with_trace(*performance, delivery.wav.frames(), delivery_block_frames, std::nullopt);
    if (!render) {
        return std::unexpected(std::move(render.error()));
    }
    delivery.render = std::move(*render);
    // Written before the checks run, so that a case that fails them still leaves its trace on disk
    // to look into.
    auto trace_file = write_trace_file(output_dir, name, delivery.render);
    if (!trace_file) {
        return std::unexpected(std::move(trace_file.error()));
    }
    // Measured on the decoded file and not on the render, so the level check and the receipt speak
    // of what was delivered.
    const PcmMeasures measures = measure_pcm(delivery.wav.pcm);
    if (auto checked =
            check_delivery(delivery, *performance, *wav_summary, options, expected, measures.peak);
        !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // The receipt lists the project, WAV and MIDI files by name without the directory. The
    // project's name is moved out here and must not be used afterwards.
    const Object files = Object::from_members({
        {"actualTrace", Value::string(std::move(*trace_file))},
        {"midi", Value::string(midi_file)},
        {"project", Value::string(std::move(*project))},
        {"wav", Value::string(wav_file)},
    });
    // Built last, once all other parts of the delivery are in place, since it reads the WAV, the
    // MIDI evidence and the render from it.
    delivery.receipt = receipt_value(name, delivery, *performance, document, options, expected,
                                     *wav_summary, *midi_summary, measures, files);
    return delivery;
}

} // namespace lutmora_engine::acceptance
