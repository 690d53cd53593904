// Which string each playing style strikes when, and for how long.
#include <lutmora_engine/infra/audio/session/planning/audition.hpp>

#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>

namespace lutmora_engine::audition {
namespace {

// Plans one pass: which string is struck at which frame, for how long and how hard. The steps come
// from the progression or, without it, from the draft as a single step, and are laid end to end by
// a running beat count. Within a step the style spreads the attacks over the sounding strings, and
// the notes are gathered per string in the order they are struck. A step that can't be played ends
// the plan with a sentence.
enum class PlanRefusal : std::uint8_t {
    UnsupportedSampleRate,
    NoSteps,
    ShapeWithoutFrets, // followed by the shape's label
    SilentShape,
    PitchTooHigh,
};

constexpr std::array<base_core::MessageRow<PlanRefusal>, 5> plan_sentences{{
    {PlanRefusal::UnsupportedSampleRate, "Unsupported sample rate"},
    {PlanRefusal::NoSteps, "Add a chord to the progression first"},
    {PlanRefusal::ShapeWithoutFrets, "Choose a shape for "},
    {PlanRefusal::SilentShape, "The selected shape is silent"},
    {PlanRefusal::PitchTooHigh, "This tuning or fret is too high for the audio device sample rate"},
}};
// Stops the build if the rows leave the enum's order.
static_assert(base_core::rows_in_order(plan_sentences));

[[nodiscard]] std::unexpected<std::string> refuse(PlanRefusal refusal, std::string_view tail = {}) {
    std::string sentence(base_core::sentence_of(refusal, plan_sentences));
    sentence += tail;
    return std::unexpected(std::move(sentence));
}

constexpr std::uint32_t lowest_rate = 8'000;
constexpr std::uint32_t highest_rate = 384'000;
constexpr std::uint64_t draft_beats = 4;
constexpr std::uint64_t draft_note_seconds = 4;
constexpr std::uint64_t strum_spacing_ms = 16;
constexpr std::uint64_t release_lead_ms = 12;
constexpr std::uint64_t draft_arpeggio_ms = 120;
// A string model cannot sound a fundamental above an eighth of the rate.
constexpr double highest_fundamental_share = 0.125;
constexpr float first_velocity = 0.8f;
constexpr float later_velocity = 0.73f;

// A planned step: a shape and its length in beats.
struct PlannedStep {
    const Shape* shape = nullptr;
    std::uint64_t beats = 0;
};

// Equal temperament from pitch 69 at 440 Hz, with 12 pitches to the octave: pitch 81 gives 880 Hz.
[[nodiscard]] double fundamental_hz(std::uint8_t pitch) noexcept {
    return 440.0 * std::pow(2.0, (static_cast<double>(pitch) - 69.0) / 12.0);
}

// Frames at `rate` of `beats` beats at `bpm`.
[[nodiscard]] std::uint64_t beat_frames(std::uint64_t beats, std::uint64_t rate,
                                        std::uint64_t bpm) noexcept {
    return beats * rate * 60 / bpm;
}

} // namespace

std::expected<AuditionPlan, std::string> plan_performance(const Document& document,
                                                          bool progression, PlayingStyle style,
                                                          std::uint32_t sample_rate) {
    if (auto valid = document.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    if (sample_rate < lowest_rate || sample_rate > highest_rate) {
        return refuse(PlanRefusal::UnsupportedSampleRate);
    }
    // The planned steps point into the document's shapes, so they are only good while it lives,
    // which covers this call.
    std::vector<PlannedStep> steps;
    if (progression) {
        for (const Step& step : document.steps) {
            steps.push_back(PlannedStep{&step.shape, step.beats});
        }
    } else {
        steps.push_back(PlannedStep{&document.draft, draft_beats});
    }
    // Only a progression can be empty here, as the draft adds its own step.
    if (steps.empty()) {
        return refuse(PlanRefusal::NoSteps);
    }

    const std::uint64_t r = sample_rate;
    const std::uint64_t bpm = document.bpm;
    // At 48000 Hz the strum spacing is at most 768 frames and the release lead is 576. The highest
    // fundamental is then 6000 Hz.
    const std::uint64_t spacing_cap = r * strum_spacing_ms / 1000;
    const std::uint64_t release_lead = r * release_lead_ms / 1000;
    const double highest_fundamental = highest_fundamental_share * static_cast<double>(r);
    const bool eighth_grid = style == PlayingStyle::Arpeggio && progression;

    AuditionPlan plan;
    std::array<std::vector<synth_core::SceneNote>, string_count> notes;
    std::uint64_t latest_end = 0;
    std::uint64_t beat = 0; // the start beat of the step
    for (const PlannedStep& step : steps) {
        if (!step.shape->frets) {
            return refuse(PlanRefusal::ShapeWithoutFrets, step.shape->label());
        }
        const SoundingPitches pitches = document.sounding_pitches(*step.shape->frets);
        std::vector<std::uint8_t> cycle; // the sounding strings, lowest first
        for (std::uint8_t s = 0; s < string_count; ++s) {
            if (pitches[s]) {
                cycle.push_back(s);
            }
        }
        // A silent draft is refused, but a silent step in a progression is a rest: it gets a start
        // and takes up its beats without notes.
        if (!progression && cycle.empty()) {
            return refuse(PlanRefusal::SilentShape);
        }
        for (const std::uint8_t s : cycle) {
            if (fundamental_hz(*pitches[s]) > highest_fundamental) {
                return refuse(PlanRefusal::PitchTooHigh);
            }
        }

        // Both ends are computed from the beat count since the beginning, so a step ends on the
        // very frame where the next one starts and rounding doesn't add up.
        const std::uint64_t start = beat_frames(beat, r, bpm);
        const std::uint64_t end = beat_frames(beat + step.beats, r, bpm);
        plan.step_starts.push_back(start);
        if (!cycle.empty()) {
            const std::uint64_t c = cycle.size();
            // In a short step the strum is squeezed so that its last string is still struck before
            // the step ends. With 6 strings in 3000 frames the spacing is 2999 / 6 = 499 instead
            // of 768. The test for an empty step keeps the unsigned subtraction from wrapping.
            const std::uint64_t spacing =
                std::min((end > start ? end - start - 1 : 0) / c, spacing_cap);
            // An arpeggiated progression strikes twice per beat and goes round the strings as
            // often as needed: 3 strings over 2 beats are struck 0, 1, 2, 0 in the cycle.
            // Otherwise each sounding string is struck once.
            const std::uint64_t attacks = eighth_grid ? 2 * step.beats : c;
            for (std::uint64_t j = 0; j < attacks; ++j) {
                const std::uint8_t s = cycle[j % c];
                // Together, and a style byte above 2, strike at the step's start.
                std::uint64_t attack = start;
                if (style == PlayingStyle::Strum) {
                    attack = start + j * spacing;
                } else if (style == PlayingStyle::Arpeggio) {
                    // Half beats are put over a common divisor so that there is one rounding. At
                    // 48000 Hz and 120 bpm, attack 1 of a step at beat 4 falls on frame 108000,
                    // which is beat 4.5. A draft has a fixed 120 ms between attacks instead.
                    attack = progression ? (beat * r * 120 + j * r * 60) / (2 * bpm)
                                         : start + (j * r * draft_arpeggio_ms) / 1000;
                }
                std::uint64_t duration = draft_note_seconds * r;
                if (progression) {
                    // The note is let go the release lead before its step ends. Comparing first
                    // avoids unsigned wrap for an attack close to the end, and the next line then
                    // gives that note one frame.
                    duration = attack + release_lead < end ? end - attack - release_lead : 0;
                    duration = std::max<std::uint64_t>(duration, 1);
                }
                notes[s].push_back(synth_core::SceneNote{
                    attack, duration, 0.0f, j == 0 ? first_velocity : later_velocity, *pitches[s]});
                latest_end = std::max(latest_end, attack + duration);
            }
        }
        beat += step.beats;
    }

    // A progression ends on its last beat, so its length fits its beats. A draft runs half a
    // second past the end of its last note.
    plan.total_frames = progression ? beat_frames(beat, r, bpm) : latest_end + r / 2;
    for (std::size_t s = 0; s < string_count; ++s) {
        plan.notes[s] = synth_core::NoteSequence(std::move(notes[s]));
    }
    return plan;
}

} // namespace lutmora_engine::audition
