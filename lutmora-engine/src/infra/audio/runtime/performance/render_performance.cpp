// Preparing a performance: the request checked, one pass scheduled, the
// passes compiled, the commands turned into engine events and the engine
// described.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>

#include <lutmora_engine/infra/audio/context/identity/physical_context.hpp>
#include <lutmora_engine/infra/audio/session/planning/audition.hpp>

#include "infra/audio/runtime/performance/engine_timeline.hpp"
#include "infra/audio/runtime/performance/performance_refusal.hpp"

#include <sequencer_core/string_performance/compile/finite.hpp>
#include <sequencer_core/string_performance/entry/performance_error.hpp>

#include <algorithm>
#include <array>
#include <optional>

namespace lutmora_engine {
namespace {

using performance::PerformanceRefusal;
using performance::refuse;
using sequencer_core::CompileOptions;
using sequencer_core::Pass;

// Turns a document, packed options, a playing style, a rate and sound settings into a prepared
// performance, or into the sentence that says why it can't be played. The inputs are checked
// first, then one pass is scheduled from frame 0 and copied once per repeat with its frames moved.
// The copies are compiled together as a finite performance, and its timeline feeds the engine
// unless the request loops. A looping request takes its timeline from the single unmoved pass
// instead, while the finite result is still returned beside it. The first step that fails ends the
// work.
constexpr std::uint32_t lowest_rate = 8'000;
constexpr std::uint32_t highest_rate = 384'000;

// A shape audition passes whatever its beats, repeats and loop flag hold, because the schedule
// gives it a fixed length and render_performance gives it one pass and no loop.
[[nodiscard]] bool options_within_bounds(const PerformanceOptions& options) noexcept {
    if (options.mode == PerformanceMode::ShapeAudition) {
        return true;
    }
    if (options.current_beats < fewest_current_beats ||
        options.current_beats > most_current_beats || options.repeats < fewest_repeats ||
        options.repeats > most_repeats) {
        return false;
    }
    // A loop needs the Progression mode and exactly one repeat: the loop itself does the
    // repeating, so a looped current shape or a loop with two repeats is refused.
    return !options.loop || (options.repeats == 1 && options.mode == PerformanceMode::Progression);
}

// Checks just the capo and the open pitches; the frets are checked against this context later,
// while the schedule is built.
[[nodiscard]] bool playable_context(const sequencer_core::PhysicalContext& context) noexcept {
    return context.capo <= max_capo &&
           std::ranges::all_of(context.open_pitches, [](std::uint8_t pitch) {
               return pitch >= lowest_open_pitch && pitch <= highest_open_pitch;
           });
}

[[nodiscard]] std::string text_of(const sequencer_core::StringPerformanceError& error) {
    return error.message();
}

// Frames of `beats` beats played `times` over at `bpm`, with one division.
[[nodiscard]] std::uint64_t pass_frames(std::uint64_t times, std::uint32_t sample_rate,
                                        std::uint64_t beats, std::uint16_t bpm) noexcept {
    // Multiplying before the one division keeps rounding from adding up over passes. At 48000 Hz,
    // 140 bpm and 4 beats one pass is 82285 frames and two are 164571, where doubling the rounded
    // pass would give 164570. The tempo must not be zero.
    return times * sample_rate * 60 * beats / bpm;
}

// The draft is only played while the progression it belongs to can itself
// be scheduled and compiled: one pass of the steps, as a progression.
[[nodiscard]] std::expected<void, std::string>
check_progression(const Document& document, const PerformanceOptions& options, PlayingStyle style,
                  std::uint32_t sample_rate, const sequencer_core::PhysicalContext& context) {
    // One pass without a loop, whatever the request asked for, since repeats would only compile
    // the same steps again.
    const PerformanceOptions progression{PerformanceMode::Progression, false, options.current_beats,
                                         1};
    auto schedule = performance::build_schedule(document, progression, style, sample_rate, context);
    if (!schedule) {
        return std::unexpected(std::move(schedule.error()));
    }
    const std::array<Pass, 1> pass{std::move(schedule->steps)};
    // No end is declared here, and the wrap ties are passed so that they are compiled too. The
    // compiled result is dropped; only its success or error counts.
    const CompileOptions compile{std::nullopt, sample_rate, document.wrap_ties, false};
    if (auto compiled = sequencer_core::compile_finite(context, pass, compile); !compiled) {
        return std::unexpected(text_of(compiled.error()));
    }
    return {};
}

// The schedule's steps moved `offset` frames later (release leads stay).
[[nodiscard]] Pass moved_pass(const std::vector<sequencer_core::StepPlan>& steps,
                              std::uint64_t offset) {
    // Works on a copy, so the schedule stays at frame 0 for the other passes and for the loop.
    // Step bounds and stroke times are all frames on the same timeline and have to move by the
    // same offset, or strokes would leave their steps.
    Pass pass = steps;
    for (sequencer_core::StepPlan& step : pass) {
        step.start += offset;
        step.end += offset;
        for (sequencer_core::Stroke& stroke : step.strokes) {
            stroke.attack += offset;
            stroke.end += offset;
        }
    }
    return pass;
}

} // namespace

// The limit applies to the strokes of all passes together. The builtin returns true when the
// product doesn't fit in 64 bits, so a wrapped small product can't slip under the limit.
std::expected<void, std::string> performance::check_stroke_count(std::uint64_t strokes_per_pass,
                                                                 std::uint64_t passes) {
    std::uint64_t strokes = 0;
    if (__builtin_mul_overflow(strokes_per_pass, passes, &strokes) ||
        strokes > most_performance_strokes) {
        return refuse(PerformanceRefusal::TooManyAttacks);
    }
    return {};
}

std::expected<PreparedPerformance, std::string>
render_performance(const Document& document, std::uint32_t packed_options, PlayingStyle style,
                   std::uint32_t sample_rate, const SoundSettings& sound) {
    // Document and sound are validated before the context is built from them and before the tempo
    // is used as a divisor.
    if (auto valid = document.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    if (auto valid = sound.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    if (sample_rate < lowest_rate || sample_rate > highest_rate) {
        return refuse(PerformanceRefusal::UnsupportedSampleRate);
    }
    const std::optional<PerformanceOptions> options = PerformanceOptions::unpack(packed_options);
    if (!options || !options_within_bounds(*options)) {
        return refuse(PerformanceRefusal::OptionsOutOfBounds);
    }
    const PerformanceMode mode = options->mode;
    const bool audition = mode == PerformanceMode::ShapeAudition;
    const bool progression = mode == PerformanceMode::Progression;

    const sequencer_core::PhysicalContext context =
        audio_context::physical_context(sound, document.open_string_pitches(), document.capo);
    if (!playable_context(context)) {
        return std::unexpected(text_of(sequencer_core::StringPerformanceError::plain(
            sequencer_core::StringPerformanceErrorKind::InvalidSource)));
    }
    // The draft modes also need a playable progression, but an empty one is passed over: the
    // planner refuses a progression without steps, which would keep a lone draft from being heard.
    if (!progression && !document.steps.empty()) {
        if (auto playable = check_progression(document, *options, style, sample_rate, context);
            !playable) {
            return std::unexpected(std::move(playable.error()));
        }
    }

    auto schedule = performance::build_schedule(document, *options, style, sample_rate, context);
    if (!schedule) {
        return std::unexpected(std::move(schedule.error()));
    }
    const std::uint64_t passes = audition ? 1 : options->repeats;
    // An audition keeps the planner's total, which includes the time its notes ring on. The other
    // modes end on the beat, by the same formula that places the passes.
    const std::uint64_t total_frames =
        audition ? schedule->planned_total_frames
                 : pass_frames(passes, sample_rate, schedule->total_beats, document.bpm);

    // Counted on the one scheduled pass, before the passes are copied, so a request that is too
    // large is refused without building them.
    std::uint64_t strokes_per_pass = 0;
    for (const sequencer_core::StepPlan& step : schedule->steps) {
        strokes_per_pass += step.strokes.size();
    }
    if (auto within = performance::check_stroke_count(strokes_per_pass, passes); !within) {
        return std::unexpected(std::move(within.error()));
    }

    std::vector<Pass> all_passes;
    all_passes.reserve(passes);
    std::vector<std::uint64_t> absolute_step_starts;
    absolute_step_starts.reserve(passes * schedule->step_starts.size());
    for (std::uint64_t j = 0; j < passes; ++j) {
        // Pass 0 starts at frame 0, and later offsets are computed from the beginning rather than
        // from the pass before. With 2 passes of 3 steps, entry 3 of the absolute starts is the
        // first step of the second pass.
        const std::uint64_t offset =
            audition ? 0 : pass_frames(j, sample_rate, schedule->total_beats, document.bpm);
        all_passes.push_back(moved_pass(schedule->steps, offset));
        for (const std::uint64_t start : schedule->step_starts) {
            absolute_step_starts.push_back(start + offset);
        }
    }

    // Wrap ties join the progression's end to its beginning, so a draft played alone gets none.
    const std::array<bool, string_count> return_ties =
        progression ? document.wrap_ties : std::array<bool, string_count>{};
    const CompileOptions compile{total_frames, sample_rate, return_ties, !progression};
    auto compiled = sequencer_core::compile_finite(context, all_passes, compile);
    if (!compiled) {
        return std::unexpected(text_of(compiled.error()));
    }

    // The audition has to be ruled out here because the bounds check lets its loop flag through
    // unread.
    const bool looping = !audition && options->loop;
    std::optional<sequencer_core::LoopPerformance> loop;
    if (looping) {
        CompileOptions loop_options = compile;
        // The declared end belongs to the finite passes and is cleared for the loop, which is
        // resolved from the schedule's own steps; the rate and return ties stay as they were.
        loop_options.declared_end = std::nullopt;
        auto resolved = sequencer_core::resolve_loops(context, schedule->steps, loop_options);
        if (!resolved) {
            return std::unexpected(text_of(resolved.error()));
        }
        loop = std::move(*resolved);
    }
    auto timeline = performance::engine_timeline(loop ? loop->timeline : compiled->timeline);
    if (!timeline) {
        return std::unexpected(std::string(timeline.error().message()));
    }

    auto description = audition::render_setup(document, std::nullopt, sound);
    if (!description) {
        return std::unexpected(std::move(description.error()));
    }
    // The beats cover all passes, but the step count is that of one pass, while the step starts
    // hold an entry per step and pass.
    return PreparedPerformance{std::move(*description),
                               std::move(absolute_step_starts),
                               std::move(*compiled),
                               std::move(*timeline),
                               total_frames,
                               schedule->total_beats * passes,
                               schedule->steps.size(),
                               sample_rate,
                               progression,
                               sound,
                               looping};
}

} // namespace lutmora_engine
