// The 32:1 return: halfband stages, the final lowpass, the unchecked and
// checked returns, and the decimator of one source.
#include <synth_core/synth/phase_reconstruction/decimator.hpp>

#include "synth/phase_reconstruction/decimation_buffers.hpp"
#include "synth/phase_reconstruction/vector_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace synth_core::phase_reconstruction {

namespace {

// Reduces a block of 32 dense values to one output sample. run_return takes the block through four
// halfband stages, each halving the count, and then through the final lowpass. The state keeps
// earlier inputs from call to call, so a source's blocks must arrive in order. The unchecked
// return stores 0 for a value that is not finite, while the checked one reports the first such
// value and stops. Decimator holds one source's state beside its tables, and its return_with_bound
// works on copies of the state.
double finite_or_zero(double value) noexcept {
    return std::isfinite(value) ? value : 0.0;
}

// Pushes the pairs of `input` (two values per output, 0 where not finite)
// and writes the stage's outputs, through the 256-bit form for full blocks
// of four when `vector`.
void halfband_stage(HalfbandState& stage, const DecimatorKernels& kernels,
                    std::span<const double> input, std::span<double> output, bool vector) noexcept {
    const std::size_t count = output.size();
    // The push has to come before the filters, since the window they read already includes the
    // pairs of this call.
    const auto window = detail::push_pairs(stage, input, count, finite_or_zero);
    const double* taps = kernels.halfband.data();
    if (vector && count % 4 == 0) {
        detail::halfband_outputs_avx(window.even, window.centres.data(), taps, count,
                                     output.data());
    } else {
        detail::halfband_outputs_portable(window.even, window.centres.data(), taps, count,
                                          output.data());
    }
}

// Pushes stage 4's two outputs (0 where not finite) and returns the final
// lowpass over the newest 129 values.
double final_return(DecimatorState& state, const DecimatorKernels& kernels,
                    std::span<const double, 2> values, bool vector) noexcept {
    const double* oldest = detail::push_final(state, values, finite_or_zero);
    return vector ? detail::final_return_avx(oldest, kernels.final.data())
                  : detail::final_return_portable(oldest, kernels.final.data());
}

std::optional<std::uint64_t> first_nonfinite(std::span<const double> values) noexcept {
    return detail::first_refused(values, [](double v) { return std::isfinite(v); });
}

// Runs the four stages and the final return; with `checked`, stops at the
// first stage output (or output sample) that is not finite.
std::expected<double, PhaseReturnFailure> run_return(DecimatorState& state,
                                                     const DecimatorKernels& kernels,
                                                     std::span<const double, dense_points> dense,
                                                     bool checked) noexcept {
    const bool vector = runs_vector(kernels.variant);
    std::array<double, dense_points> buffer{};
    std::copy(dense.begin(), dense.end(), buffer.begin());
    std::array<double, dense_points / 2> outputs{};
    std::size_t width = dense_points;
    for (std::size_t s = 0; s < state.stages.size(); ++s) {
        const std::size_t produced = width / 2;
        // The stages produce 16, 8, 4 and 2 outputs. The last two do not fill a block of four, so
        // stage 4 takes the portable form whatever the variant.
        halfband_stage(state.stages[s], kernels, std::span<const double>(buffer.data(), width),
                       std::span<double>(outputs.data(), produced), vector && s < 3);
        // The test comes before the outputs reach the next stage, where finite_or_zero would turn
        // a bad value into 0 and hide it.
        if (checked) {
            if (const auto lane =
                    first_nonfinite(std::span<const double>(outputs.data(), produced))) {
                return std::unexpected(PhaseReturnFailure{detail::halfband_stages[s], *lane});
            }
        }
        std::copy_n(outputs.begin(), produced, buffer.begin());
        width = produced;
    }
    const double sample =
        final_return(state, kernels, std::span<const double, 2>(buffer.data(), 2), vector);
    if (checked && !std::isfinite(sample)) {
        return std::unexpected(PhaseReturnFailure{DecimationStage::FinalReturn, 0});
    }
    return sample;
}

} // namespace

// Tap t serves the two entries that lie symmetric about the centre: for output 0, tap 0 weighs
// entries 0 and 31. The taps are scaled to sum to 0.25 and each is used twice, so with half the
// centre a constant input of 1 gives 0.5 + 0.5 = 1, up to rounding. The four partial sums and the
// order that joins them fix the rounding, so regrouping them can change the last bits.
void detail::halfband_outputs_portable(const double* window, const double* centres,
                                       const double* taps, std::size_t count,
                                       double* out) noexcept {
    for (std::size_t j = 0; j < count; ++j) {
        std::array<double, 4> partial{};
        for (std::size_t r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (std::size_t t = r; t < 16; t += 4) {
                sum = sum + taps[t] * (window[j + t] + window[j + 31 - t]);
            }
            partial[r] = sum;
        }
        out[j] = 0.5 * centres[j] + (((partial[0] + partial[1]) + partial[2]) + partial[3]);
    }
}

// Entries t and 128 - t share a tap, and entry 64 is the centre, added last with its own tap.
// Eight partial sums, by t modulo 8, are joined from partial 0 upwards, an order that the rounding
// depends on.
double detail::final_return_portable(const double* oldest, const double* taps) noexcept {
    std::array<double, 8> partial{};
    for (std::size_t r = 0; r < 8; ++r) {
        double sum = 0.0;
        for (std::size_t t = r; t < 64; t += 8) {
            sum = sum + taps[t] * (oldest[t] + oldest[128 - t]);
        }
        partial[r] = sum;
    }
    double total = partial[0];
    for (std::size_t r = 1; r < 8; ++r) {
        total = total + partial[r];
    }
    return total + taps[64] * oldest[64];
}

namespace decimator {

double return_block(DecimatorState& state, const DecimatorKernels& kernels,
                    std::span<const double, dense_points> dense) noexcept {
    // Taking the value without a test is valid because run_return makes an error only when
    // `checked` is true.
    return *run_return(state, kernels, dense, false);
}

std::expected<double, PhaseReturnFailure>
return_dense_block(DecimatorState& state, const DecimatorKernels& kernels,
                   std::span<const double, dense_points> dense) noexcept {
    // This scan runs before anything is pushed, so an Input failure leaves the state as it was. A
    // failure inside run_return comes after one or more stages have already taken in their pairs.
    if (const auto lane = first_nonfinite(dense)) {
        return std::unexpected(PhaseReturnFailure{DecimationStage::Input, *lane});
    }
    return run_return(state, kernels, dense, true);
}

} // namespace decimator

Decimator::Decimator(PhaseTablesHandle tables)
    : tables_(std::move(tables)), state_(std::make_unique<DecimatorState>()) {}

double Decimator::return_block(std::span<const double, dense_points> dense) noexcept {
    return decimator::return_block(*state_, tables_->decimator, dense);
}

std::expected<double, PhaseReturnFailure>
Decimator::return_dense_block(std::span<const double, dense_points> dense) noexcept {
    return decimator::return_dense_block(*state_, tables_->decimator, dense);
}

// Works on copies held in the result, so this decimator's own state stays put whether the call
// succeeds or fails. On success the caller receives both advanced states with the sample and its
// bound.
std::expected<BoundReturn, BoundReturnFailure>
Decimator::return_with_bound(const BoundTargetState& bound,
                             std::span<const double, dense_points> dense,
                             std::span<const Enclosure, dense_points> enclosures) const noexcept {
    // Built in place: the copies are the only ones made.
    std::expected<BoundReturn, BoundReturnFailure> result{std::in_place, *state_, 0.0, Enclosure{},
                                                          bound};
    const auto sample = decimator::return_dense_block(result->state, tables_->decimator, dense);
    if (!sample) {
        // Assigning the error drops the copies, so no half-advanced state reaches the caller.
        result = std::unexpected(BoundReturnFailure{BoundReturnStep::Return, sample.error()});
        return result;
    }
    const auto enclosure =
        decimator::bound_target(result->bound_state, tables_->decimator, enclosures);
    if (!enclosure) {
        result = std::unexpected(BoundReturnFailure{BoundReturnStep::Bound, enclosure.error()});
        return result;
    }
    result->sample = *sample;
    result->bound = *enclosure;
    return result;
}

} // namespace synth_core::phase_reconstruction
