// The decimator's bound target: the 32:1 return carried out on enclosures.
//
// The same halfband stages and final lowpass as the point decimator, with the
// same taps, where every value is an Enclosure and every sum and product is
// outward rounded (⊕ interval::add_exact_zero, w ⊗ a the scaling of a by a
// tap with the outward step): the output enclosure holds the exact return of
// the dense values the inputs enclose. Exact zeros stay exact and a zero tap
// adds nothing, not even a widening, so a silent input returns exactly [0, 0].
// Stages 1 to 3 take one packed::accumulate_symmetric call per non-zero tap
// over all their outputs at once; stage 4 and the final return go tap by tap.
#pragma once

#include <synth_core/synth/phase_reconstruction/decimation_stage.hpp>
#include <synth_core/synth/phase_reconstruction/decimator_kernels.hpp>
#include <synth_core/synth/phase_reconstruction/decimator_state.hpp>
#include <synth_core/synth/phase_reconstruction/interpolation.hpp>

#include <dsp_core/enclosure/enclosure.hpp>

#include <expected>
#include <span>

namespace synth_core::phase_reconstruction {

using dsp_core::Enclosure;

namespace decimator {

// Advances `state` by one output sample and returns the output enclosure, or
// the first enclosure with a bound that is not finite, by stage and lane, in
// the order Input, Halfband1 … Halfband4, FinalReturn. An `Input` failure
// leaves the state untouched; a later one leaves the stages that ran
// advanced (callers run this on a copy). Never allocates.
[[nodiscard]] std::expected<Enclosure, PhaseReturnFailure>
bound_target(BoundTargetState& state, const DecimatorKernels& kernels,
             std::span<const Enclosure, dense_points> dense) noexcept;

} // namespace decimator

} // namespace synth_core::phase_reconstruction
