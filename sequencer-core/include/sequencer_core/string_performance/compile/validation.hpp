// The whole check a plan passes before anything is compiled.
#pragma once

#include <sequencer_core/string_performance/entry/performance_error.hpp>
#include <sequencer_core/string_performance/entry/plan.hpp>

#include <expected>
#include <span>

namespace sequencer_core {

// The first failure, checking in this order:
//   1. 1 to 16 passes and a sample rate of 8000 to 384000 (Bounds);
//   2. under fresh entry, no return tie (FreshEntryReturnTie);
//   3. 1 to 64 steps in the first pass (Bounds), as many in every pass
//      (RepeatStepCount), at most 32768 strokes in all (Bounds, at the first
//      pass that passes it);
//   then for every pass and step in order:
//   4. the first step starts at 0 and every other one where the previous
//      ends, the first step of a later pass also one frame later; it ends
//      after its start and within ten hours, its release lead shorter than
//      the step (InvalidStepClock);
//   5. every source on the plan's context (MixedContext), on its own string,
//      at most at fret 24 − capo, sounding open pitch + capo + fret ≤ 127,
//      detune finite within ±1200 cents (InvalidSource); a Tie on a silent
//      slot (TieWithoutAttack);
//   6. every stroke on a string 0 to 5, attacking inside the step no earlier
//      than the stroke before, ending after its attack and by the step's
//      end, with a finite velocity in (0, 1] (InvalidStroke); never a second
//      attack at one frame on one string (DuplicateAttack); struck on a
//      source of its pitch and detune (InvalidSource);
//   and then:
//   7. a declared end at the last step's end or one frame after, within ten
//      hours (Bounds);
//   8. the tie rules (TieWithoutAttack, ReturnTieWithoutSource).
[[nodiscard]] std::expected<void, StringPerformanceError>
validate_passes(const PhysicalContext& context, std::span<const Pass> passes,
                const CompileOptions& options);

} // namespace sequencer_core
