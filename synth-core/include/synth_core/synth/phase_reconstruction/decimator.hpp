// The 32:1 return decimator: 32 dense values in, one output sample out.
//
// Four halfband stages halve the rate (32 → 16 → 8 → 4 → 2); the two values
// of the fourth go into a buffer of the last 256, and a 129-tap lowpass over
// the newest 129 gives the sample. A halfband stage's output for pair q is
//   y = 0.5 odd(q - 16) + (((s_0 + s_1) + s_2) + s_3),
//   s_r = Σ over t = r, r + 4, r + 8, r + 12 of h_t (even(q - 31 + t) + even(q - t)),
// and the final return over r_0 (oldest) … r_128 is
//   (((((((S_0 + S_1) + S_2) + S_3) + S_4) + S_5) + S_6) + S_7) + g_64 r_64,
//   S_r = Σ over t = r, r + 8, … < 64 of g_t (r_t + r_(128 - t)),
// each Σ from 0 in ascending t. Those orders are the contract: the 256-bit
// forms keep them lane for lane, so every variant gives the same bits.
// Halfband stages delay by 32 of their input samples each (1, 2, 4 and 8
// output samples), the final filter by 32 output samples: 47 in all.
#pragma once

#include <synth_core/synth/phase_reconstruction/bound_target.hpp>
#include <synth_core/synth/phase_reconstruction/decimation_stage.hpp>
#include <synth_core/synth/phase_reconstruction/decimator_state.hpp>
#include <synth_core/synth/phase_reconstruction/interpolation.hpp>
#include <synth_core/synth/phase_reconstruction/tables.hpp>

#include <dsp_core/enclosure/enclosure.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

namespace synth_core::phase_reconstruction {

// A sample returned together with its bound: the advanced copies of both
// states, which the caller stores only now that the sample has succeeded.
struct BoundReturn {
    DecimatorState state;
    double sample = 0.0;
    Enclosure bound;
    BoundTargetState bound_state;
};

// Which of the two returns of `Decimator::return_with_bound` failed.
enum class BoundReturnStep : std::uint8_t {
    Return, // the checked return of the dense values
    Bound,  // the bound target of their enclosures
};

struct BoundReturnFailure {
    BoundReturnStep step = BoundReturnStep::Return;
    PhaseReturnFailure failure;

    friend bool operator==(const BoundReturnFailure&, const BoundReturnFailure&) = default;
};

namespace decimator {

// The unchecked return: values that are not finite, at the input or out of a
// stage, are stored as 0 before they are filtered. Never fails, never
// allocates.
[[nodiscard]] double return_block(DecimatorState& state, const DecimatorKernels& kernels,
                                  std::span<const double, dense_points> dense) noexcept;

// The checked return: the first value that is not finite, by stage and lane.
// An `Input` failure leaves the state untouched; a later one leaves the
// stages that ran advanced (callers run this on a copy).
[[nodiscard]] std::expected<double, PhaseReturnFailure>
return_dense_block(DecimatorState& state, const DecimatorKernels& kernels,
                   std::span<const double, dense_points> dense) noexcept;

} // namespace decimator

// A decimator of one source: its share of the tables and its state, allocated
// once here and zeroed. Used by one render thread at a time.
class Decimator {
public:
    explicit Decimator(PhaseTablesHandle tables);

    Decimator(Decimator&&) noexcept = default;
    Decimator& operator=(Decimator&&) noexcept = default;

    // decimator::return_block on this decimator's state.
    [[nodiscard]] double return_block(std::span<const double, dense_points> dense) noexcept;

    // decimator::return_dense_block on this decimator's state.
    [[nodiscard]] std::expected<double, PhaseReturnFailure>
    return_dense_block(std::span<const double, dense_points> dense) noexcept;

    // One sample with its bound, on copies: the checked return of `dense` on
    // a copy of this state (a failure is a `Return` failure, reported before
    // the bound target runs), then the bound target of `enclosures` on a copy
    // of `bound` (a failure is a `Bound` failure). Changes neither state; on
    // success the caller stores both copies (`store`). Never allocates.
    [[nodiscard]] std::expected<BoundReturn, BoundReturnFailure>
    return_with_bound(const BoundTargetState& bound, std::span<const double, dense_points> dense,
                      std::span<const Enclosure, dense_points> enclosures) const noexcept;

    // Replaces the state by one a `return_with_bound` returned.
    void store(const DecimatorState& state) noexcept { *state_ = state; }

    // Silent again: every buffer zero, every position 0.
    void reset() noexcept { *state_ = DecimatorState{}; }

    [[nodiscard]] const DecimatorState& state() const noexcept { return *state_; }
    [[nodiscard]] const PhaseReconstructionTables& tables() const noexcept { return tables_.get(); }

private:
    PhaseTablesHandle tables_;
    std::unique_ptr<DecimatorState> state_;
};

} // namespace synth_core::phase_reconstruction
