// The physical guitar PCM receipt: its case grid, measures, checks and JSON.
#include "infra/audio/physical_evidence/receipt.hpp"

#include "infra/audio/evidence/measurement.hpp"

#include <synth_core/synth/generation/guitar_string_synth.hpp>

#include <base_core/shortest_decimal.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lutmora_engine::physical_evidence {
namespace {

using json_value::Array;
using json_value::Object;
using json_value::Value;

// Plays one modelled string for each combination of rate, pitch and contact, checks the held and
// released sound, and writes a JSON receipt. build_physical_guitar_receipt passes the cases in
// grid order to run_physical_case, which configures, plucks, renders, measures and judges one
// string, and returns its JSON beside the raw measures that Aggregates needs. The measures are
// filled from two sides: measure_planes works on the finished planes, while run_physical_case adds
// the pitch and what the model says about silence. Both must be done before case_failure judges
// them. The first failure stops the run without a receipt.
constexpr std::string_view receipt_scope =
    "81 bounded actual PCM cases of an authored physical-string/contact approximation. "
    "Contact/loss coefficients are authored, not calibrated measurements of a real guitar. "
    "Legacy Guitar measurements are separate.";

constexpr double velocity = 0.8;

// The receipt's windows, in seconds, as it states them.
struct WindowRow {
    std::string_view name;
    double start;
    double end;
};
// These rows only state the windows; measure_planes computes them separately as fractions of the
// rate, so a change in one place needs the same change in the other. The early row, 0.05 to 0.2 s,
// is [rate/20, rate/5) there, frames 2 400 to 9 600 at 48 000 Hz.
constexpr std::array<WindowRow, 4> window_rows{{
    {"attack", 0.0, 0.01},
    {"early", 0.05, 0.2},
    {"late", 0.8, 1.0},
    {"releaseLate", 0.5, 1.0},
}};

// Widening is exact, so the JSON shows the value the float really holds: 0.1f comes out near
// 0.10000000149, not as 0.1.
Value widened(float value) {
    return Value::binary64(static_cast<double>(value));
}

template <typename Count>
std::string optional_text(const std::optional<Count>& value) {
    // A present value of 480 reads "Some(480)". Frame 0 is present too and reads "Some(0)",
    // distinct from "None".
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

bool all_finite(std::span<const float> samples) noexcept {
    // An empty span counts as finite.
    return std::ranges::all_of(samples, [](float x) { return std::isfinite(x); });
}

Value tone_value(const synth_core::GuitarConfig& config) {
    return Value::object(Object::from_members({
        {"attackMs", widened(config.attack_ms)},
        {"body", widened(config.body_mix)},
        {"bodySize", widened(config.body_scale)},
        {"brightness", widened(config.brightness)},
        {"damping", widened(config.damping)},
        {"decaySeconds", widened(config.decay_s)},
        {"gain", widened(config.level)},
        {"pan", widened(config.pan)},
        {"pickPosition", widened(config.pick_position)},
        {"releaseMs", widened(config.release_ms)},
        {"seed", Value::unsigned_integer(config.seed)},
    }));
}

// Called only for a case that has passed, which is what lets finiteStereo be a constant true. The
// tone, capo and open note come from the config read back from the model.
Value case_value(const PhysicalCase& physical_case, const synth_core::GuitarConfig& stored,
                 std::uint8_t relative_fret, double requested_hz, const CaseMeasures& measures) {
    const std::uint32_t rate = physical_case.rate;
    // The fallback 0 does not stand for a missing frame in the receipt, because case_failure
    // refuses a case without one. The same holds for firstAudibleFrame below.
    const std::uint64_t silent_by = measures.silent_by_frame.value_or(0);
    // The stopping fret adds the capo back to the relative fret: relative fret 3 with capo 2 gives
    // 5.
    return Value::object(Object::from_members({
        {"baseOpenMidi", Value::unsigned_integer(stored.open_note)},
        {"capo", Value::unsigned_integer(stored.capo)},
        {"cents", Value::binary64(measures.cents)},
        {"contact", Value::string(std::string(contact_row(physical_case.contact).name))},
        {"earlyRms", Value::binary64(measures.early_rms)},
        {"finiteStereo", Value::boolean(true)},
        {"first10msRms", Value::binary64(measures.first_10ms_rms)},
        {"firstAudibleFrame", Value::unsigned_integer(measures.first_audible_frame.value_or(0))},
        {"heldFrames", Value::unsigned_integer(rate)},
        {"lateRms", Value::binary64(measures.late_rms)},
        {"midi", Value::unsigned_integer(physical_case.midi)},
        {"peak", widened(measures.peak)},
        {"physicalStoppingFret", Value::unsigned_integer(relative_fret + stored.capo)},
        {"rate", Value::unsigned_integer(rate)},
        {"relativeFret", Value::unsigned_integer(relative_fret)},
        {"releaseFirst100msRms", Value::binary64(measures.release_first_100ms_rms)},
        {"releaseFrames", Value::unsigned_integer(rate)},
        {"releaseLateRms", Value::binary64(measures.release_late_rms)},
        {"requestedHz", Value::binary64(requested_hz)},
        {"samplesAtOrAboveFullScale", Value::unsigned_integer(measures.clipped)},
        {"silentAfterOneSecondRelease", Value::boolean(measures.silent_after_release)},
        {"silentByReleaseFrameUpperBound", Value::unsigned_integer(silent_by)},
        {"silentByReleaseSecondsUpperBound",
         Value::binary64(static_cast<double>(silent_by) / static_cast<double>(rate))},
        {"stringIndex", Value::unsigned_integer(stored.string_index)},
        {"tone", tone_value(stored)},
    }));
}

// The receipt-wide figures, each ignoring a NaN operand.
struct Aggregates {
    double most_cents = 0.0;
    // Starts at infinity so that the first real figure replaces it; from 0 the minimum could never
    // rise.
    double least_first_10ms_rms = std::numeric_limits<double>::infinity();
    double most_release_late_rms = 0.0;
    double most_silent_by_seconds = 0.0;
    float most_peak = 0.0f;

    void add(std::uint32_t rate, const CaseMeasures& measures) noexcept {
        // The sign is dropped so that a flat note counts as much as a sharp one: -3 cents
        // outweighs +2.
        most_cents = std::fmax(most_cents, std::fabs(measures.cents));
        least_first_10ms_rms = std::fmin(least_first_10ms_rms, measures.first_10ms_rms);
        most_release_late_rms = std::fmax(most_release_late_rms, measures.release_late_rms);
        // Frames are turned into seconds before comparing, since the cases differ in rate: 24 000
        // frames last 0.5 s at 48 000 Hz but 0.25 s at 96 000 Hz.
        most_silent_by_seconds = std::fmax(
            most_silent_by_seconds,
            static_cast<double>(measures.silent_by_frame.value_or(0)) / static_cast<double>(rate));
        most_peak = std::fmax(most_peak, measures.peak);
    }
};

template <typename T, std::size_t N>
Value unsigned_array(const std::array<T, N>& values) {
    Array elements;
    for (const T value : values) {
        elements.push_back(Value::unsigned_integer(value));
    }
    return Value::array(std::move(elements));
}

Value receipt_value(Array cases, const Aggregates& aggregates) {
    Array contacts;
    for (const ContactRow& row : contact_rows) {
        contacts.push_back(Value::string(std::string(row.name)));
    }
    Object windows;
    for (const WindowRow& row : window_rows) {
        windows.insert(std::string(row.name),
                       Value::array(Array{Value::binary64(row.start), Value::binary64(row.end)}));
    }
    // The count must be taken here, before the array is moved into the receipt below; read
    // afterwards it would describe a moved-from array.
    const std::size_t case_count = cases.size();
    return Value::object(Object::from_members({
        {"caseCount", Value::unsigned_integer(case_count)},
        {"contacts", Value::array(std::move(contacts))},
        {"deviceOpened", Value::boolean(false)},
        {"frettedRelativeFret", Value::unsigned_integer(fretted_relative_fret)},
        {"implementation", Value::string("GuitarStringSynth")},
        {"instrument", Value::string("GuitarString")},
        {"maxAbsolutePitchCents", Value::binary64(aggregates.most_cents)},
        {"maxAllowedPitchCents", Value::binary64(most_pitch_cents)},
        {"maxRelease500to1000msRms", Value::binary64(aggregates.most_release_late_rms)},
        {"maxReleaseSilenceSecondsUpperBound", Value::binary64(aggregates.most_silent_by_seconds)},
        {"measuredGuitarCalibration", Value::boolean(false)},
        {"measurementWindowsSeconds", Value::object(std::move(windows))},
        {"midiPitches", unsigned_array(receipt_pitches)},
        {"minFirst10msRms", Value::binary64(aggregates.least_first_10ms_rms)},
        {"peakSingleStringStereo", widened(aggregates.most_peak)},
        {"pitchMeasurements", Value::array(std::move(cases))},
        {"realtimeDeadlineMeasured", Value::boolean(false)},
        {"sampleRates", unsigned_array(receipt_rates)},
        {"schema", Value::string(std::string(physical_receipt_schema))},
        {"scope", Value::string(std::string(receipt_scope))},
        {"subjectiveListening", Value::boolean(false)},
        {"tone", Value::string("GuitarConfig::default")},
    }));
}

} // namespace

std::expected<CaseResult, std::string> run_physical_case(const PhysicalCase& physical_case) {
    const ContactRow& row = contact_row(physical_case.contact);
    const std::uint32_t rate = physical_case.rate;
    const std::uint8_t midi = physical_case.midi;
    const synth_core::GuitarConfig config = case_config(physical_case);
    // The contact is settled before any model exists.
    if (config.string_position(midi) != row.requested) {
        return std::unexpected(std::string(contact_not_realized_text));
    }
    synth_core::GuitarStringSynth model(config, static_cast<float>(rate));
    // Read back from the model, so the receipt reports the settings the model holds and not just
    // those it was given.
    const synth_core::GuitarConfig stored = model.config();
    model.note_on(midi, 0.0f, static_cast<float>(velocity));
    const std::optional<synth_core::StringPosition> realized = model.position();
    // This second check asks the model itself what it took, after the config alone was checked
    // above. The later use of realized has no test of its own and relies on this comparison having
    // turned away an empty position.
    if (realized != row.requested) {
        return std::unexpected(
            fmt::format("Physical source rejected MIDI {} at {} Hz", midi, rate));
    }

    std::vector<float> held_left(rate, 0.0f);
    std::vector<float> held_right(rate, 0.0f);
    model.render(held_left, held_right);
    // Both channels are tested although the pitch is taken from the left one only. The test comes
    // before the pitch search, whose correlations mean nothing with a NaN or infinity among the
    // samples.
    if (!all_finite(held_left) || !all_finite(held_right)) {
        return std::unexpected(
            fmt::format("Nonfinite physical-string held PCM at {} Hz MIDI {}", rate, midi));
    }
    const double requested_hz = 440.0 * std::exp2((static_cast<double>(midi) - 69.0) / 12.0);
    // The first fifth of the second is skipped, so the start of the pluck stays out of the search.
    // At 44 100 Hz this leaves 35 280 samples.
    const auto cents =
        evidence::measure_guitar_pitch(std::span<const float>(held_left).subspan(rate / 5),
                                       static_cast<double>(rate), requested_hz);
    if (!cents) {
        return std::unexpected(fmt::format("Physical string {} Hz MIDI {} {}: {}", rate, midi,
                                           row.shown, cents.error()));
    }

    // The held planes must be complete before this call, since the release planes carry on from
    // the same sounding string.
    model.note_off(midi);
    std::vector<float> release_left(rate, 0.0f);
    std::vector<float> release_right(rate, 0.0f);
    const std::optional<std::uint64_t> silent_by =
        render_release(model, release_left, release_right);
    if (!all_finite(release_left) || !all_finite(release_right)) {
        return std::unexpected(
            fmt::format("Nonfinite physical-string release PCM at {} Hz MIDI {}", rate, midi));
    }

    CaseMeasures measures =
        measure_planes(rate, held_left, held_right, release_left, release_right);
    measures.cents = *cents;
    measures.silent_by_frame = silent_by;
    // Asked after the whole release second. It can differ from silent_by, which keeps the first
    // silent moment: a model that fell silent and sounded again would have a frame there but be
    // false here.
    measures.silent_after_release = model.is_silent();
    if (auto failure = case_failure(physical_case, measures)) {
        return std::unexpected(std::move(*failure));
    }
    // A position of any other kind than Fretted is reported as relative fret 0.
    const std::uint8_t relative_fret =
        realized->kind == synth_core::StringPosition::Kind::Fretted ? realized->fret : 0;
    return CaseResult{case_value(physical_case, stored, relative_fret, requested_hz, measures),
                      measures};
}

const ContactRow& contact_row(Contact contact) noexcept {
    // The enumerator is used directly as an index, without a bounds check, so contact_rows must
    // list its rows in the order of the Contact values, starting at 0.
    return contact_rows[static_cast<std::size_t>(contact)];
}

std::vector<PhysicalCase> physical_cases() {
    std::vector<PhysicalCase> cases;
    cases.reserve(receipt_case_count);
    for (const std::uint32_t rate : receipt_rates) {
        for (const std::uint8_t midi : receipt_pitches) {
            for (const ContactRow& row : contact_rows) {
                // The size before the push is the number of the current case, so the string index
                // steps by one per case and wraps around, running on across contacts, pitches and
                // rates instead of starting again with each.
                const auto string_index =
                    static_cast<std::uint8_t>(cases.size() % physical_string_count);
                cases.push_back({rate, midi, row.contact, string_index});
            }
        }
    }
    return cases;
}

synth_core::GuitarConfig case_config(const PhysicalCase& physical_case) noexcept {
    const ContactRow& row = contact_row(physical_case.contact);
    synth_core::GuitarConfig config;
    // The subtraction is done in int and cut back to eight bits, so the key must be no smaller
    // than open_below or the open note wraps. Key 40 with open_below 3 gives 37.
    config.open_note = static_cast<std::uint8_t>(physical_case.midi - row.open_below);
    config.capo = row.capo;
    config.string_index = physical_case.string_index;
    return config;
}

std::optional<std::uint64_t> render_release(synth_core::InstrumentModel& model,
                                            std::span<float> left,
                                            std::span<float> right) noexcept {
    std::optional<std::uint64_t> silent_by;
    // A model that is silent before any release frame is recorded as frame 0, and the loop then
    // leaves that value alone.
    if (model.is_silent()) {
        silent_by = 0;
    }
    for (std::size_t start = 0; start < left.size(); start += release_block_frames) {
        // The last block is cut to what remains: 1 000 frames in blocks of 256 would end with one
        // of 232. The right plane is cut by the left one's length, so it must be at least as long.
        const std::size_t frames = std::min(release_block_frames, left.size() - start);
        model.render(left.subspan(start, frames), right.subspan(start, frames));
        // Silence is asked about only between blocks, so the recorded frame is the end of the
        // block and an upper bound: with blocks of 256, silence first seen after the third gives
        // 768, though it may have begun earlier. Rendering goes on afterwards, so the planes are
        // filled to their end.
        if (!silent_by && model.is_silent()) {
            silent_by = start + frames;
        }
    }
    return silent_by;
}

CaseMeasures measure_planes(std::uint32_t rate, std::span<const float> held_left,
                            std::span<const float> held_right, std::span<const float> release_left,
                            std::span<const float> release_right) {
    // The pitch and both silence fields keep their defaults here; the caller sets them.
    CaseMeasures measures;
    measures.first_10ms_rms = window_rms(held_left, 0, rate / 100);
    const std::size_t both = std::min(held_left.size(), held_right.size());
    // Finds the first frame where either channel is above audible_level. If none is, the field
    // stays empty and case_failure refuses the case.
    for (std::size_t k = 0; k < both; ++k) {
        if (std::max(std::fabs(held_left[k]), std::fabs(held_right[k])) > audible_level) {
            measures.first_audible_frame = k;
            break;
        }
    }
    measures.early_rms = window_rms(held_left, rate / 20, rate / 5);
    // Multiplied in 64 bits before the division, so that the product cannot wrap and only one
    // rounding takes place.
    measures.late_rms = window_rms(held_left, (4 * static_cast<std::uint64_t>(rate)) / 5, rate);
    measures.release_first_100ms_rms = window_rms(release_left, 0, rate / 10);
    measures.release_late_rms = window_rms(release_left, rate / 2, rate);
    // Unlike the RMS windows, the peak and the clip count take in both channels, held and
    // released. Samples are counted, not frames, so a frame at full scale on both sides adds two.
    for (const std::span<const float> plane :
         {held_left, held_right, release_left, release_right}) {
        for (const float x : plane) {
            const float magnitude = std::fabs(x);
            measures.peak = std::max(measures.peak, magnitude);
            if (magnitude >= full_scale) {
                ++measures.clipped;
            }
        }
    }
    return measures;
}

std::optional<std::string> case_failure(const PhysicalCase& physical_case,
                                        const CaseMeasures& measures) {
    const std::uint32_t rate = physical_case.rate;
    // Each comparison is written so that a NaN measure fails too.
    const bool pitch_holds =
        std::isfinite(measures.cents) && std::fabs(measures.cents) < most_pitch_cents;
    // Loudness alone is not enough; the sound must also begin within the first 10 ms. At 48 000 Hz
    // a first audible frame of 479 passes and 480 fails.
    const bool speaks = measures.first_10ms_rms > least_attack_rms &&
                        measures.first_audible_frame && *measures.first_audible_frame < rate / 100;
    const bool decays = measures.late_rms < measures.early_rms;
    const bool release_quiet = measures.release_late_rms < most_release_late_rms;
    // The optional is tested for presence, not for its value, so silence at frame 0 counts.
    const bool falls_silent = measures.silent_by_frame && measures.silent_after_release;
    // A peak of exactly full_scale already fails, in step with the clip count, which includes that
    // value.
    const bool unclipped =
        measures.clipped == 0 && measures.peak >= 0.0f && measures.peak < full_scale;
    if (pitch_holds && speaks && decays && release_quiet && falls_silent && unclipped) {
        return std::nullopt;
    }
    return fmt::format("Physical string rate={} MIDI={} contact={}: cents={:.5f}, firstAudible={}, "
                       "attackRms={}, earlyRms={}, lateRms={}, releaseLateRms={}, silentBy={}, "
                       "silent={}, peak={}, clipped={}",
                       rate, physical_case.midi, contact_row(physical_case.contact).shown,
                       measures.cents, optional_text(measures.first_audible_frame),
                       base_core::plain_decimal(measures.first_10ms_rms),
                       base_core::plain_decimal(measures.early_rms),
                       base_core::plain_decimal(measures.late_rms),
                       base_core::plain_decimal(measures.release_late_rms),
                       optional_text(measures.silent_by_frame), measures.silent_after_release,
                       base_core::plain_decimal(measures.peak), measures.clipped);
}

std::expected<Value, std::string> build_physical_guitar_receipt() {
    Array cases;
    cases.reserve(receipt_case_count);
    Aggregates aggregates;
    for (const PhysicalCase& physical_case : physical_cases()) {
        auto result = run_physical_case(physical_case);
        if (!result) {
            return std::unexpected(std::move(result.error()));
        }
        cases.push_back(std::move(result->value));
        // Only value was moved out above; measures is a separate member and still intact. The rate
        // goes along because the silence frame has to be turned into seconds.
        aggregates.add(physical_case.rate, result->measures);
    }
    return receipt_value(std::move(cases), aggregates);
}

} // namespace lutmora_engine::physical_evidence
