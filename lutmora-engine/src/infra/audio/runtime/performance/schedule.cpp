// One pass of a performance as compile steps: the planner's strokes cut
// into the scheduled steps, each with the sources of its sounding strings.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>

#include <lutmora_engine/infra/audio/session/planning/audition.hpp>

#include "infra/audio/runtime/performance/performance_refusal.hpp"

#include <sequencer_core/string_performance/entry/performance_error.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cstddef>

namespace lutmora_engine::performance {
namespace {

using sequencer_core::StepPlan;
using sequencer_core::Stroke;

// A tied note of a progression is let go this long before its step ends,
// so that the release has begun when the next step's attacks come.
constexpr std::uint64_t release_lead_ms = 12;
constexpr std::uint64_t shape_audition_beats = 4;
// Up to this many strokes an insertion sort beats the merge sort's buffer.
constexpr std::size_t insertion_sort_strokes = 20;

// A step as the schedule plays it: the shape, its beats and how its
// strings join the step before.
struct ScheduledStep {
    const Shape* shape = nullptr;
    std::uint64_t beats = 0;
    Performance connections{};
};

[[nodiscard]] sequencer_core::StringConnection to_compile(StringConnection connection) noexcept {
    switch (connection) {
    case StringConnection::Repluck:
        return sequencer_core::StringConnection::Repluck;
    case StringConnection::Tie:
        return sequencer_core::StringConnection::Tie;
    case StringConnection::Choke:
        return sequencer_core::StringConnection::Choke;
    }
    return sequencer_core::StringConnection::Repluck;
}

[[nodiscard]] std::unexpected<std::string> invalid_source() {
    return std::unexpected(sequencer_core::StringPerformanceError::plain(
                               sequencer_core::StringPerformanceErrorKind::InvalidSource)
                               .message());
}

// Stable by attack frame: strokes struck together keep their string order.
void sort_by_attack(std::vector<Stroke>& strokes) {
    const auto earlier = [](const Stroke& a, const Stroke& b) {
        return a.attack < b.attack;
    };
    if (strokes.size() > insertion_sort_strokes) {
        std::stable_sort(strokes.begin(), strokes.end(), earlier);
        return;
    }
    for (std::size_t i = 1; i < strokes.size(); ++i) {
        for (std::size_t j = i; j > 0 && earlier(strokes[j], strokes[j - 1]); --j) {
            std::swap(strokes[j], strokes[j - 1]);
        }
    }
}

[[nodiscard]] std::vector<ScheduledStep> scheduled_steps(const Document& document,
                                                         const PerformanceOptions& options) {
    std::vector<ScheduledStep> steps;
    switch (options.mode) {
    case PerformanceMode::Progression:
        for (const Step& step : document.steps) {
            steps.push_back(ScheduledStep{&step.shape, step.beats, step.performance});
        }
        break;
    case PerformanceMode::CurrentShape:
        steps.push_back(
            ScheduledStep{&document.draft, options.current_beats, document.draft_performance});
        break;
    case PerformanceMode::ShapeAudition:
        // A shape heard on its own plays its own notes fresh: its ties and
        // chokes speak of the steps around it, which are not played.
        steps.push_back(ScheduledStep{&document.draft, shape_audition_beats, Performance{}});
        break;
    }
    return steps;
}

} // namespace

std::expected<PerformanceSchedule, std::string>
build_schedule(const Document& document, const PerformanceOptions& options, PlayingStyle style,
               std::uint32_t sample_rate, const sequencer_core::PhysicalContext& context) {
    // Connections belong to the compile; the planner only strikes.
    Document struck = document.without_connections();
    if (options.mode == PerformanceMode::CurrentShape) {
        // The draft's one step, selected so that the draft still mirrors it.
        struck.steps = {Step{struck.draft, options.current_beats, struck.draft_intent, {}}};
        struck.cursor = 0;
    }
    auto plan = audition::plan_performance(struck, options.mode != PerformanceMode::ShapeAudition,
                                           style, sample_rate);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }

    const std::vector<ScheduledStep> steps = scheduled_steps(document, options);
    LUTMORA_INVARIANT(plan->step_starts.size() == steps.size(),
                      "the planner plans every scheduled step");
    const std::uint64_t release_lead = options.mode == PerformanceMode::ShapeAudition
                                           ? 0
                                           : std::uint64_t{sample_rate} * release_lead_ms / 1000;

    PerformanceSchedule schedule;
    schedule.step_starts = plan->step_starts;
    schedule.planned_total_frames = plan->total_frames;
    schedule.steps.reserve(steps.size());
    // Each string's notes are in start order and the steps follow one
    // another, so one read position per string walks every note once.
    std::array<std::size_t, string_count> next_note{};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ScheduledStep& scheduled = steps[i];
        if (!scheduled.shape->frets) {
            return refuse(PerformanceRefusal::ShapeWithoutFrets, scheduled.shape->label());
        }
        StepPlan step;
        for (std::uint8_t s = 0; s < string_count; ++s) {
            step.slots[s].connection = to_compile(scheduled.connections[s]);
            const StringFret position = (*scheduled.shape->frets)[s];
            if (position.is_mute()) {
                continue;
            }
            const std::uint8_t fret = position.is_fretted() ? position.fret : 0;
            if (fret > highest_usable_fret(context.capo)) {
                return invalid_source();
            }
            const unsigned pitch = unsigned{context.open_pitches[s]} + context.capo + fret;
            if (pitch > highest_midi_pitch) {
                return invalid_source();
            }
            step.slots[s].source = sequencer_core::StringSource{context, 0.0f, s, fret,
                                                                static_cast<std::uint8_t>(pitch)};
        }
        step.start = plan->step_starts[i];
        step.end = i + 1 < steps.size() ? plan->step_starts[i + 1] : plan->total_frames;
        for (std::uint8_t s = 0; s < string_count; ++s) {
            const auto notes = plan->notes[s].notes();
            std::size_t& n = next_note[s];
            for (; n < notes.size() && notes[n].start < step.end; ++n) {
                if (notes[n].start < step.start) {
                    continue;
                }
                step.strokes.push_back(Stroke{notes[n].start, notes[n].start + notes[n].duration,
                                              notes[n].cents, notes[n].velocity, s, notes[n].key});
            }
        }
        sort_by_attack(step.strokes);
        step.release_lead = release_lead;
        schedule.total_beats += scheduled.beats;
        schedule.steps.push_back(std::move(step));
    }
    return schedule;
}

} // namespace lutmora_engine::performance
