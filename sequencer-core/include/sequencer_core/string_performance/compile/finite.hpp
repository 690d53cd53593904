// The two compiles of a plan: once through its passes (exports and
// auditions that end), or resolved into a loop (looped auditions).
#pragma once

#include <sequencer_core/string_performance/entry/compiled.hpp>
#include <sequencer_core/string_performance/entry/performance_error.hpp>
#include <sequencer_core/string_performance/entry/plan.hpp>

#include <expected>
#include <span>

namespace sequencer_core {

// After `validate_passes`: the notes of every string (a Repluck starts one
// per stroke, a Tie lengthens the string's note to its step's end less the
// release lead, a Choke cuts the string's notes at the step's start), then
// the applied commands ordered by frame, and at one frame releases, then
// chokes, then attacks, each by attack ordinal (chokes by string). A
// release is applied only while its note still holds its string and pitch,
// so a re-struck or choked note is not released again. The timeline plays
// the commands once up to the declared end (or the last step's end) and
// closes with a choke on every string.
[[nodiscard]] std::expected<CompiledPerformance, StringPerformanceError>
compile_finite(const PhysicalContext& context, std::span<const Pass> passes,
               const CompileOptions& options);

// One pass of `steps` played as a loop: refused with a declared end
// (LoopDeclaredEnd), more than 64 steps or 8192 strokes, four cycles longer
// than ten hours (Bounds), or any validation failure. The pass is unrolled
// four times and compiled; the first cycle is the prologue and the second
// the repeating cycle, which the third must repeat exactly
// (LoopNotStationary). Each return-tied string that still sounds at the end
// gets the release where its note ends in the last cycle as its loop ending
// (InvalidLoopEnding when that lies outside the last cycle). Releases due
// exactly at the first cycle's end that no ending plays become the wrap
// payloads.
[[nodiscard]] std::expected<LoopPerformance, StringPerformanceError>
resolve_loops(const PhysicalContext& context, const Pass& steps, const CompileOptions& options);

} // namespace sequencer_core
