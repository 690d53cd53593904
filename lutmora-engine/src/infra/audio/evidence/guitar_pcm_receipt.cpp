// The legacy guitar PCM receipt: its case grid, measures, checks, the
// unison and repeated-pick probe, and its JSON.
#include "infra/audio/evidence/guitar_pcm_receipt.hpp"

#include "infra/audio/evidence/measurement.hpp"

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>

#include <base_core/shortest_decimal.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lutmora_engine::evidence {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// Renders the older guitar synth over a grid of rates and pitches, judges every note, then
// compares two instruments and writes the figures as JSON. build_guitar_pcm_receipt drives it:
// measure_guitar_case plays and measures a note, guitar_case_failure judges it, and case_value and
// Aggregates record what passed. The two-instrument probe runs only after the whole grid has
// passed. The first failure ends the run with its sentence, so a finished receipt holds passing
// figures only.
constexpr std::string_view receipt_model =
    "legacy GuitarSynth authored tuned-string and low-order body approximation";
constexpr std::string_view receipt_scope =
    "Legacy instrument compatibility observation; actual product audition and WAV use "
    "document-aware GuitarString.";

// The onset and the peak are left out here and reach the receipt only through Aggregates. The
// silent flag is left out too, since a case that is not silent never gets this far.
Value case_value(const GuitarPcmCase& guitar_case, const GuitarCaseMeasures& measures) {
    return Value::object(Object::from_members({
        {"cents", Value::binary64(measures.cents)},
        {"earlyRms", Value::binary64(measures.early_rms)},
        {"lateRms", Value::binary64(measures.late_rms)},
        {"midi", Value::unsigned_integer(guitar_case.midi)},
        {"rate", Value::unsigned_integer(guitar_case.rate)},
        {"releaseLateRms", Value::binary64(measures.release_rms)},
    }));
}

// The receipt-wide figures over the passing cases, each ignoring a NaN
// operand.
struct Aggregates {
    // A minimum has to start above every figure; starting at 0 it would stay 0, as no RMS is
    // smaller.
    double least_onset_rms = std::numeric_limits<double>::infinity();
    double most_release_rms = 0.0;
    float most_peak = 0.0f;

    void add(const GuitarCaseMeasures& measures) noexcept {
        least_onset_rms = std::fmin(least_onset_rms, measures.onset_rms);
        most_release_rms = std::fmax(most_release_rms, measures.release_rms);
        most_peak = std::fmax(most_peak, measures.peak);
    }
};

// The false flags are written as constants, not measured. The cases are taken by value so that
// their array can be moved into the receipt.
Value receipt_value(Array cases, const Aggregates& aggregates, const RepluckProbe& probe) {
    return Value::object(Object::from_members({
        {"deviceOpened", Value::boolean(false)},
        {"maxAllowedPitchCents", Value::binary64(guitar_most_pitch_cents)},
        {"maxRelease500to1000msRms", Value::binary64(aggregates.most_release_rms)},
        {"minFirst10msRms", Value::binary64(aggregates.least_onset_rms)},
        {"model", Value::string(std::string(receipt_model))},
        {"peakSingleString", Value::binary64(static_cast<double>(aggregates.most_peak))},
        {"pitchMeasurements", Value::array(std::move(cases))},
        {"realtimeDeadlineMeasured", Value::boolean(false)},
        {"repluckRmsRatio", Value::binary64(probe.ratio)},
        {"schema", Value::string(std::string(guitar_pcm_schema))},
        {"scope", Value::string(std::string(receipt_scope))},
        {"subjectiveListening", Value::boolean(false)},
        {"unisonExcitationCorrelation", Value::binary64(probe.correlation)},
    }));
}

// Equal temperament with key 69 at 440 Hz and twelve keys to the octave: key 57 gives 2^(-1), so
// 220 Hz. The key becomes a double before the subtraction, so that keys below 69 give a negative
// exponent.
double expected_hz(std::uint8_t midi) noexcept {
    return 440.0 * std::exp2((static_cast<double>(midi) - 69.0) / 12.0);
}

} // namespace

// This order is also the order of the notes in the JSON, and it settles which failure is reported
// when several cases would fail.
std::vector<GuitarPcmCase> guitar_pcm_cases() {
    std::vector<GuitarPcmCase> cases;
    cases.reserve(guitar_pcm_case_count);
    for (const std::uint32_t rate : guitar_pcm_rates) {
        for (const std::uint8_t midi : guitar_pcm_pitches) {
            cases.push_back({rate, midi});
        }
    }
    return cases;
}

std::vector<float> legacy_guitar::render_left(synth_core::InstrumentModel& instrument,
                                              std::size_t frames) {
    std::vector<float> left(frames, 0.0f);
    std::vector<float> right(frames, 0.0f);
    instrument.render(left, right);
    return left;
}

std::expected<GuitarCaseMeasures, std::string>
measure_guitar_case(synth_core::InstrumentModel& instrument, const GuitarPcmCase& guitar_case) {
    const std::uint32_t rate = guitar_case.rate;
    instrument.note_on(guitar_case.midi, 0.0f, guitar_pluck_velocity);
    // As many frames as the rate make exactly one second, which is why the windows below are plain
    // fractions of the rate.
    const std::vector<float> held = legacy_guitar::render_left(instrument, rate);
    GuitarCaseMeasures measures;
    for (const float x : held) {
        if (!std::isfinite(x)) {
            return std::unexpected(std::string(nonfinite_guitar_pcm_text));
        }
        measures.peak = std::max(measures.peak, std::fabs(x));
    }
    // The search starts a fifth of a second in, past the start of the pluck. At 48 000 Hz that
    // skips 9 600 samples and leaves 38 400, which must still cover the longest searched lag and
    // its neighbour.
    const auto cents =
        measure_guitar_pitch(std::span<const float>(held).subspan(rate / 5),
                             static_cast<double>(rate), expected_hz(guitar_case.midi));
    if (!cents) {
        return std::unexpected(cents.error());
    }
    measures.cents = *cents;
    measures.onset_rms = window_rms(held, 0, rate / 100);
    measures.early_rms = window_rms(held, rate / 20, rate / 5);
    // Multiplying before dividing rounds only once, and the 64-bit product cannot wrap for a
    // 32-bit rate. At 48 000 Hz the window is frames 38 400 to 48 000.
    measures.late_rms = window_rms(held, (4 * static_cast<std::uint64_t>(rate)) / 5, rate);

    // The release must follow the held render on the same instrument, because it continues that
    // sounding note. The voice count is read only after the full release second, while the RMS
    // covers just its second half.
    instrument.note_off(guitar_case.midi);
    const std::vector<float> release = legacy_guitar::render_left(instrument, rate);
    measures.release_rms = window_rms(release, rate / 2, rate);
    measures.silent = instrument.active_voice_count() == 0;
    return measures;
}

std::optional<std::string> guitar_case_failure(const GuitarPcmCase& guitar_case,
                                               const GuitarCaseMeasures& measures) {
    // Each comparison is written so that a NaN measure fails too.
    const bool pitch_holds = std::fabs(measures.cents) < guitar_most_pitch_cents;
    const bool speaks = measures.onset_rms > guitar_least_onset_rms;
    const bool decays = measures.late_rms < measures.early_rms;
    const bool release_quiet = measures.release_rms < guitar_most_release_rms;
    if (pitch_holds && speaks && decays && release_quiet && measures.silent) {
        return std::nullopt;
    }
    return fmt::format(
        "Guitar PCM rate={} MIDI={} cents={:.4f}, onset={}, early={}, late={}, release={}, "
        "silent={}",
        guitar_case.rate, guitar_case.midi, measures.cents,
        base_core::plain_decimal(measures.onset_rms), base_core::plain_decimal(measures.early_rms),
        base_core::plain_decimal(measures.late_rms), base_core::plain_decimal(measures.release_rms),
        measures.silent);
}

double unison_correlation(std::span<const float> a, std::span<const float> b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < common; ++i) {
        sum += static_cast<double>(a[i]) * static_cast<double>(b[i]);
    }
    // Dividing by the length and both RMS values removes loudness: for a = b = {1, -1} the sum is
    // 2 and the divisor 2 × 1 × 1, giving 1, and an inverted copy gives -1. A silent or empty
    // plane gives NaN, which repluck_probe_passes refuses.
    return sum / (static_cast<double>(a.size()) * window_rms(a, 0, a.size()) *
                  window_rms(b, 0, b.size()));
}

RepluckProbe run_repluck_probe(synth_core::InstrumentModel& a, synth_core::InstrumentModel& b) {
    a.note_on(probe_midi, 0.0f, guitar_pluck_velocity);
    b.note_on(probe_midi, 0.0f, guitar_pluck_velocity);
    const std::vector<float> first = legacy_guitar::render_left(a, unison_frames);
    const std::vector<float> other = legacy_guitar::render_left(b, unison_frames);
    RepluckProbe probe;
    probe.correlation = unison_correlation(first, other);
    // The key is struck again without a note_off, so the old voice is still held. This has to come
    // after the first render, which supplies both the comparison with b and the tail measured
    // below.
    a.note_on(probe_midi, 0.0f, guitar_pluck_velocity);
    const std::vector<float> again = legacy_guitar::render_left(a, repluck_frames);
    // The tail runs from frame 19 200 to 24 000, which is 4 800 frames, as long as the new render,
    // so both RMS values cover equal spans.
    probe.ratio =
        window_rms(again, 0, again.size()) / window_rms(first, repluck_tail_begin, first.size());
    probe.active_voices = a.active_voice_count();
    return probe;
}

bool repluck_probe_passes(const RepluckProbe& probe) noexcept {
    // The absolute value also refuses a string that is merely the other one inverted, with a
    // correlation near -1.
    return std::fabs(probe.correlation) < most_unison_correlation &&
           probe.ratio > least_repluck_ratio && probe.active_voices == 1;
}

std::expected<Value, std::string> build_guitar_pcm_receipt() {
    Array cases;
    cases.reserve(guitar_pcm_case_count);
    Aggregates aggregates;
    for (const GuitarPcmCase& guitar_case : guitar_pcm_cases()) {
        // A new instrument for each case takes that case's rate and keeps one note's ringing out
        // of the next measurement.
        synth_core::GuitarSynth instrument(1, synth_core::GuitarConfig{},
                                           static_cast<float>(guitar_case.rate));
        const auto measures = measure_guitar_case(instrument, guitar_case);
        if (!measures) {
            return std::unexpected(measures.error());
        }
        if (auto failure = guitar_case_failure(guitar_case, *measures)) {
            return std::unexpected(std::move(*failure));
        }
        cases.push_back(case_value(guitar_case, *measures));
        aggregates.add(*measures);
    }

    auto a = synth_core::GuitarSynth::with_default_config(1, static_cast<float>(probe_rate));
    // Only the seed is changed from the default tone, so the seed is what should set this string
    // apart from the other one.
    synth_core::GuitarConfig seeded;
    seeded.seed = probe_seed;
    synth_core::GuitarSynth b(1, seeded, static_cast<float>(probe_rate));
    const RepluckProbe probe = run_repluck_probe(a, b);
    if (!repluck_probe_passes(probe)) {
        return std::unexpected(std::string(guitar_probe_failed_text));
    }
    return receipt_value(std::move(cases), aggregates, probe);
}

} // namespace lutmora_engine::evidence
