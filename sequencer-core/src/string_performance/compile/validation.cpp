// The checks of a plan, in order.
#include <sequencer_core/string_performance/compile/validation.hpp>

#include "string_performance/compile/tracker_walk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace sequencer_core {
namespace {

using Reason = InvalidInputReason;

[[nodiscard]] std::unexpected<StringPerformanceError>
refuse(StringPerformanceErrorKind kind) noexcept {
    return std::unexpected(StringPerformanceError::plain(kind));
}
[[nodiscard]] std::unexpected<StringPerformanceError> refuse(Reason reason) noexcept {
    return std::unexpected(StringPerformanceError::invalid_input(reason));
}

// The rate is widened before the multiplication, so the limit, counted in frames, is computed in
// 64 bits and cannot wrap at 32.
[[nodiscard]] std::uint64_t ten_hours(std::uint32_t sample_rate) noexcept {
    return static_cast<std::uint64_t>(sample_rate) * longest_performance_seconds;
}

// Position is the slot's index and also picks the open pitch, so a source stored in another
// string's slot is refused before its pitch is looked at.
[[nodiscard]] bool source_on_instrument(const StringSource& source, std::size_t position) noexcept {
    if (source.string != position) {
        return false;
    }
    // Frets are counted from the capo, so a capo shortens the neck that is left by its own height.
    const int capo = source.context.capo;
    const int open = source.context.open_pitches[position];
    if (source.fret > neck_frets - capo || open + capo > 255) {
        return false;
    }
    // The stored pitch has to agree with the one derived from the fingering: open pitch 40 with
    // capo 2 and fret 3 must be stored as 45.
    const int sounding = open + capo + source.fret;
    return sounding == source.pitch && sounding <= highest_pitch &&
           std::isfinite(source.detune_cents) &&
           std::fabs(source.detune_cents) <= most_detune_cents;
}

// Checks 4 to 6 for one step; `previous_end` is the end of the step before
// (none for the very first step).
[[nodiscard]] std::expected<void, StringPerformanceError>
check_step(const PhysicalContext& context, const StepPlan& step, std::size_t pass,
           std::size_t index, std::optional<std::uint64_t> previous_end,
           std::uint32_t sample_rate) {
    // Within a pass the steps touch exactly. Only the first step of a later pass may start one
    // frame late: after an end at 100 it may start at 100 or 101, while any other step must start
    // at 100.
    const bool starts_in_place = previous_end
                                     ? (step.start == *previous_end ||
                                        (index == 0 && pass > 0 && step.start == *previous_end + 1))
                                     : step.start == 0;
    // The end is compared with the start before the two are subtracted, so the unsigned length in
    // the last test cannot wrap. The lead must be shorter than the step: a step of 100 frames
    // takes at most 99.
    if (!starts_in_place || step.end <= step.start || step.end > ten_hours(sample_rate) ||
        step.release_lead >= step.end - step.start) {
        return refuse(Reason::InvalidStepClock);
    }

    for (std::size_t s = 0; s < string_count; ++s) {
        const StringSlot& slot = step.slots[s];
        if (slot.source) {
            // Compared first, so that a source from another context is reported as mixed even when
            // it is also unplayable, and so that the next check, which reads the source's own
            // context, is in effect using the plan's.
            if (slot.source->context != context) {
                return refuse(StringPerformanceErrorKind::MixedContext);
            }
            if (!source_on_instrument(*slot.source, s)) {
                return refuse(StringPerformanceErrorKind::InvalidSource);
            }
        } else if (slot.connection == StringConnection::Tie) {
            // A Tie without a source is refused here, before the walk. A Repluck or Choke slot may
            // stay empty as long as no stroke falls on its string.
            return std::unexpected(StringPerformanceError::tie_without_attack(pass, index, s));
        }
    }

    // Strokes are in attack order, so a second attack at one frame on one
    // string follows that string's latest attack.
    std::array<std::optional<std::uint64_t>, string_count> latest_attack{};
    // Starting from the step's start lets the first stroke pass through the same order test as the
    // later ones.
    std::uint64_t previous_attack = step.start;
    for (const Stroke& stroke : step.strokes) {
        // The string is tested before anything uses it as an index. An attack must lie before the
        // step's end, while the stroke's end may equal it: in a step from 100 to 200, attack 199
        // with end 200 passes and attack 200 does not.
        const bool valid = stroke.string < string_count && stroke.attack >= step.start &&
                           stroke.attack < step.end && stroke.attack >= previous_attack &&
                           stroke.end > stroke.attack && stroke.end <= step.end &&
                           std::isfinite(stroke.velocity) && stroke.velocity > 0.0f &&
                           stroke.velocity <= 1.0f;
        if (!valid) {
            return refuse(Reason::InvalidStroke);
        }
        // An empty entry equals no frame, so a string's first attack is never a duplicate.
        // Different strings may attack at the same frame.
        if (latest_attack[stroke.string] == stroke.attack) {
            return refuse(Reason::DuplicateAttack);
        }
        latest_attack[stroke.string] = stroke.attack;
        previous_attack = stroke.attack;
        const std::optional<StringSource>& source = step.slots[stroke.string].source;
        // A stroke repeats the pitch and detune of its slot's source, and both must match exactly,
        // without a tolerance.
        if (!source || source->pitch != stroke.pitch ||
            source->detune_cents != stroke.detune_cents) {
            return refuse(StringPerformanceErrorKind::InvalidSource);
        }
    }
    return {};
}

} // namespace

// The order of the checks matters: the size checks make the later front, back and index accesses
// valid, and the clocks and slots are checked before the tracker walk. The first failure is the
// one reported.
std::expected<void, StringPerformanceError> validate_passes(const PhysicalContext& context,
                                                            std::span<const Pass> passes,
                                                            const CompileOptions& options) {
    if (passes.empty() || passes.size() > most_passes || options.sample_rate < lowest_sample_rate ||
        options.sample_rate > highest_sample_rate) {
        return refuse(StringPerformanceErrorKind::Bounds);
    }
    // Under fresh entry the walk treats a Tie on a pass's first step as a Repluck, which leaves a
    // return tie nothing to continue, so the pair is refused up front.
    if (options.fresh_entry && std::any_of(options.return_ties.begin(), options.return_ties.end(),
                                           [](bool tie) { return tie; })) {
        return refuse(Reason::FreshEntryReturnTie);
    }
    const std::size_t steps = passes.front().size();
    if (steps == 0 || steps > most_steps) {
        return refuse(StringPerformanceErrorKind::Bounds);
    }
    std::size_t strokes = 0;
    for (const Pass& pass : passes) {
        if (pass.size() != steps) {
            return refuse(Reason::RepeatStepCount);
        }
        for (const StepPlan& step : pass) {
            // The total runs over all passes, so repeating a pass uses up the stroke bound again.
            strokes += step.strokes.size();
        }
        if (strokes > most_strokes) {
            return refuse(StringPerformanceErrorKind::Bounds);
        }
    }

    // Kept across the pass boundary, so the first step of a pass is measured against the last step
    // of the pass before.
    std::optional<std::uint64_t> previous_end;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        for (std::size_t k = 0; k < steps; ++k) {
            const StepPlan& step = passes[p][k];
            if (auto checked = check_step(context, step, p, k, previous_end, options.sample_rate);
                !checked) {
                return checked;
            }
            previous_end = step.end;
        }
    }

    // The declared end may equal the last step's end or lie one frame after it, the same leeway a
    // later pass has for its start.
    const std::uint64_t last_end = passes.back().back().end;
    if (options.declared_end &&
        (*options.declared_end < last_end || *options.declared_end > last_end + 1 ||
         *options.declared_end > ten_hours(options.sample_rate))) {
        return refuse(StringPerformanceErrorKind::Bounds);
    }

    detail::NoHooks hooks;
    // Only success or failure matters here, so the final trackers are dropped.
    const auto walked = detail::walk_trackers(passes, options, hooks);
    if (!walked) {
        return std::unexpected(walked.error());
    }
    return {};
}

} // namespace sequencer_core
