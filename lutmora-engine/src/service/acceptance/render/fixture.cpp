// Fixture renders: measurement, the acceptance thresholds, the two files
// and the render record.
#include "service/acceptance/render/fixture.hpp"

#include "service/acceptance/performance/files.hpp"
#include "service/acceptance/performance/render.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/performance_options.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <synth_core/synth/playback/note_sequence.hpp>

#include <base_core/file/posix.hpp>
#include <base_core/shortest_decimal.hpp>

#include <fmt/format.h>

#include <cmath>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// The thresholds of audible, unclipped, centred audio.
constexpr double quietest_rms = 0.001;
// Inclusive, unlike the other limits: a peak of exactly this value is accepted.
constexpr float quietest_peak = 0.01f;
// Exclusive, and below the 1.0 at which measure_pcm counts a sample as clipped, so accepted audio
// has a clipped count of 0.
constexpr float clipping_peak = 0.98f;
// Compared with the absolute mean, so a shift to either side counts.
constexpr double largest_dc = 0.005;

constexpr std::string_view duration_policy =
    "complete prepared music plus 500ms for progression; chord preview retains its built-in "
    "500ms release window; no silence trimming";
constexpr std::string_view fixture_trace_source = "PerformanceRenderer::render_observed";
constexpr std::string_view fixture_instrument = "GuitarString";
constexpr std::string_view fixture_wav_encoding = "stereo float32";

// No default case, so a compiler that warns about unhandled enumerators can point here when a
// style is added; a value outside the enumeration is named "together".
std::string_view style_name(PlayingStyle style) {
    switch (style) {
    case PlayingStyle::Strum:
        return "strum";
    case PlayingStyle::Arpeggio:
        return "arpeggio";
    case PlayingStyle::Together:
        return "together";
    }
    return "together";
}

// Every scheduled note, string by string, normalised as the engine's note
// sequences normalise them.
Value scheduled_notes(const PreparedPerformance& performance) {
    Array notes;
    for (std::size_t string = 0; string < string_count; ++string) {
        std::vector<synth_core::SceneNote> scene;
        for (const sequencer_core::StringEvent& event : performance.compiled.events[string]) {
            // An event that ends at or before its start gets duration 0; the plain unsigned
            // subtraction would wrap to a huge length.
            const std::uint64_t duration = event.end > event.start ? event.end - event.start : 0;
            scene.push_back(
                {event.start, duration, event.detune_cents, event.velocity, event.pitch});
        }
        const synth_core::NoteSequence sequence(std::move(scene));
        // The notes are read back from the sequence, since `scene` has been moved from. What is
        // recorded is therefore the normalised list, which need not match the compiled events one
        // for one.
        for (const synth_core::SceneNote& note : sequence.notes()) {
            notes.push_back(Value::object(Object::from_members({
                {"durationFrames", Value::unsigned_integer(note.duration)},
                {"midi", Value::unsigned_integer(note.key)},
                {"startFrame", Value::unsigned_integer(note.start)},
                {"string", Value::unsigned_integer(string)},
                {"velocity", Value::binary64(static_cast<double>(note.velocity))},
            })));
        }
    }
    return Value::array(std::move(notes));
}

// The frame count comes from the rendered samples, not from the frames asked for, so the trace
// describes the audio it belongs to.
Value fixture_trace(const TracedRender& render) {
    return Value::object(Object::from_members({
        {"events", trace_events_value(render.trace)},
        {"frames", Value::unsigned_integer(render.frames())},
        {"sampleRate", Value::unsigned_integer(render.sample_rate)},
        {"schema", Value::string(std::string(trace_schema))},
        {"source", Value::string(std::string(fixture_trace_source))},
    }));
}

// Builds the record in memory only; writing it is up to the caller. "frames" is the rendered
// length including a progression's tail, while "sequenceFrames" is the music alone. The trace file
// is named without its directory, from the same name and suffix that render_fixture uses to write
// it.
Value render_record(std::string_view name, const Document& document,
                    const PreparedPerformance& performance, const TracedRender& render,
                    const PcmMeasures& measures, PlayingStyle style) {
    return Value::object(Object::from_members({
        {"actualTraceFile", Value::string(std::string(name) + std::string(trace_file_suffix))},
        {"baseOpenMidi", unsigned_array(document.open_string_pitches())},
        {"capo", Value::unsigned_integer(document.capo)},
        {"clippedSamples", Value::unsigned_integer(measures.clipped_samples)},
        {"dcMean", Value::binary64(measures.dc_mean)},
        {"durationPolicy", Value::string(std::string(duration_policy))},
        {"finite", Value::boolean(measures.finite)},
        {"frames", Value::unsigned_integer(render.frames())},
        {"instrument", Value::string(std::string(fixture_instrument))},
        {"name", Value::string(std::string(name))},
        {"peak", Value::binary64(static_cast<double>(measures.peak))},
        {"physicalStrings", unsigned_array(std::array<std::uint64_t, 6>{0, 1, 2, 3, 4, 5})},
        {"rms", Value::binary64(measures.rms)},
        {"sampleRate", Value::unsigned_integer(render.sample_rate)},
        {"scheduledNotes", scheduled_notes(performance)},
        {"sequenceFrames", Value::unsigned_integer(performance.total_frames)},
        {"stepFrames", unsigned_array(performance.absolute_step_starts)},
        {"stereoDifferenceRms", Value::binary64(measures.stereo_difference_rms)},
        {"style", Value::string(std::string(style_name(style)))},
        {"wavEncoding", Value::string(std::string(fixture_wav_encoding))},
    }));
}

} // namespace

// One pass over the samples gives peak, clipping, level and mean, a second over the frames gives
// the channel difference. For one frame of 0.5 and -0.5 the rms is 0.5, the mean 0 and the stereo
// difference 1.
PcmMeasures measure_pcm(std::span<const float> interleaved) {
    PcmMeasures measures;
    double squares = 0.0;
    double sum = 0.0;
    for (const float sample : interleaved) {
        // Once false it stays false. It is needed beside the peak because a comparison with NaN is
        // false, so a NaN sample never becomes the peak.
        measures.finite = measures.finite && std::isfinite(sample);
        const float magnitude = std::fabs(sample);
        if (magnitude > measures.peak) {
            measures.peak = magnitude;
        }
        if (magnitude >= 1.0f) {
            ++measures.clipped_samples;
        }
        // Squared and summed in double, so that small samples are not lost against the growing sum
        // of a long render.
        const auto wide = static_cast<double>(sample);
        squares += wide * wide;
        sum += wide;
    }
    // Empty input divides 0 by 0, which makes the rms and the mean NaN; check_fixture_pcm then
    // refuses the measures.
    const auto n = static_cast<double>(interleaved.size());
    measures.rms = std::sqrt(squares / n);
    measures.dc_mean = sum / n;
    double differences = 0.0;
    // Whole frames only: an odd last sample counts in the rms and the mean but has no partner
    // here.
    const std::size_t frames = interleaved.size() / 2;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const auto difference =
            static_cast<double>(interleaved[2 * frame] - interleaved[2 * frame + 1]);
        differences += difference * difference;
    }
    measures.stereo_difference_rms = std::sqrt(differences / static_cast<double>(frames));
    return measures;
}

Outcome<void> check_fixture_pcm(std::string_view name, const PcmMeasures& measures) {
    // Written as conditions to be met rather than limits to be broken: a NaN rms or mean makes its
    // comparison false and so leads to refusal. A peak of 0.5 with an rms of 0.1 and a mean of
    // -0.006 fails on the mean alone.
    const bool accepted = measures.finite && measures.rms > quietest_rms &&
                          measures.peak >= quietest_peak && measures.peak < clipping_peak &&
                          std::fabs(measures.dc_mean) < largest_dc;
    if (accepted) {
        return {};
    }
    return std::unexpected(fmt::format("{} PCM failed: finite={} peak={} rms={} dc={}", name,
                                       measures.finite, base_core::plain_decimal(measures.peak),
                                       base_core::plain_decimal(measures.rms),
                                       base_core::plain_decimal(measures.dc_mean)));
}

// Prepares, renders, measures and only then writes, so audio that misses the thresholds leaves no
// files from this call. The first failing step ends it with that step's error.
Outcome<Value> render_fixture(const std::string& output_dir, std::string_view name,
                              const Document& document, bool progression, PlayingStyle style) {
    // The two requests differ only in their mode; the playing style is passed on separately.
    const PerformanceOptions request =
        progression ? PerformanceOptions{PerformanceMode::Progression, false, 4, 1}
                    : PerformanceOptions{PerformanceMode::ShapeAudition, false, 4, 1};
    const auto performance =
        render_performance(document, request.packed(), style, fixture_sample_rate, SoundSettings{});
    if (!performance) {
        return std::unexpected(performance.error());
    }
    // Only a progression gets extra frames after its music; a chord preview is rendered for
    // exactly its prepared length.
    const std::uint64_t frames =
        performance->total_frames + (progression ? fixture_tail_frames : 0);
    // No control is passed, so the performance runs to the last frame without a Stop or Finish.
    const auto render = render_with_trace(*performance, frames, fixture_block_frames, std::nullopt);
    if (!render) {
        return std::unexpected(render.error());
    }
    const PcmMeasures measures = measure_pcm(render->pcm);
    if (auto accepted = check_fixture_pcm(name, measures); !accepted) {
        return std::unexpected(std::move(accepted.error()));
    }
    const std::string stem = base_core::posix::join_path(output_dir, name);
    if (auto wav = write_wav_evidence(stem + ".wav", *render); !wav) {
        return std::unexpected(std::move(wav.error()));
    }
    // Written after the WAV, so a failure here returns an error while the WAV stays on disk.
    if (auto trace =
            write_json_artifact(stem + std::string(trace_file_suffix), fixture_trace(*render));
        !trace) {
        return std::unexpected(std::move(trace.error()));
    }
    return render_record(name, document, *performance, *render, measures, style);
}

} // namespace lutmora_engine::acceptance
