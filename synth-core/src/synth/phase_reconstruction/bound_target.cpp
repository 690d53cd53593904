// The bound target: the 32:1 return on enclosures, outward rounded.
#include <synth_core/synth/phase_reconstruction/bound_target.hpp>

#include "synth/phase_reconstruction/decimation_buffers.hpp"

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>

#include <algorithm>
#include <optional>

namespace synth_core::phase_reconstruction {

namespace {

namespace interval = dsp_core::interval;

// w ⊗ a for a finite non-zero tap: exact zero stays exact zero, otherwise
// the ordered products stepped outward.
Enclosure scaled(double tap, Enclosure a) noexcept {
    return interval::scale_exact_zero(a, tap);
}

// The index found becomes the lane in the reported failure.
std::optional<std::uint64_t> first_nonfinite(std::span<const Enclosure> values) noexcept {
    return detail::first_refused(values, interval::has_finite_bounds);
}

// Pushes the pairs of `input` and writes the stage's outputs. Stages whose
// outputs come in fours (1 to 3) take the packed step per non-zero tap over
// every output at once; stage 4 goes output by output.
void halfband_stage(EnclosureHalfbandState& stage, const DecimatorKernels& kernels,
                    std::span<const Enclosure> input, std::span<Enclosure> output,
                    bool packed_step) noexcept {
    const std::size_t count = output.size();
    const auto window = detail::push_pairs(stage, input, count, [](Enclosure e) { return e; });
    // The sums below read up to `even[count + 30]`, reached at j = count - 1 and t = 0.
    const Enclosure* even = window.even;
    // Both branches add to what the output already holds, so it must start at exact zero.
    std::fill(output.begin(), output.end(), Enclosure{0.0, 0.0});
    if (packed_step) {
        for (std::size_t t = 0; t < halfband_taps; ++t) {
            const double tap = kernels.halfband[t];
            if (tap == 0.0) {
                continue;
            }
            // Mirrored samples share a tap, so they are added first and scaled once: t = 0 pairs
            // `even[j]` with `even[j + 31]`.
            dsp_core::packed::accumulate_symmetric(
                kernels.avx2, std::span<const Enclosure>(even + t, count),
                std::span<const Enclosure>(even + 31 - t, count), output, tap);
        }
    } else {
        for (std::size_t j = 0; j < count; ++j) {
            for (std::size_t t = 0; t < halfband_taps; ++t) {
                const double tap = kernels.halfband[t];
                if (tap == 0.0) {
                    continue;
                }
                const Enclosure pair = interval::add_exact_zero(even[j + t], even[j + 31 - t]);
                output[j] = interval::add_exact_zero(output[j], scaled(tap, pair));
            }
        }
    }
    // The centre sample has no mirror partner and is added once, with its fixed weight of one
    // half.
    for (std::size_t j = 0; j < count; ++j) {
        output[j] = interval::add_exact_zero(output[j], scaled(0.5, window.centres[j]));
    }
}

} // namespace

namespace decimator {

// Each halfband stage halves the width until two values remain, which the final filter reduces to
// one. State carries over between calls, so dense blocks must arrive in signal order.
std::expected<Enclosure, PhaseReturnFailure>
bound_target(BoundTargetState& state, const DecimatorKernels& kernels,
             std::span<const Enclosure, dense_points> dense) noexcept {
    // Refused before any stage is pushed, so bad input leaves the state unchanged. A failure found
    // later comes after the stages up to that point have already taken in their samples.
    if (const auto lane = first_nonfinite(dense)) {
        return std::unexpected(PhaseReturnFailure{DecimationStage::Input, *lane});
    }
    std::array<Enclosure, dense_points> buffer{};
    std::copy(dense.begin(), dense.end(), buffer.begin());
    std::array<Enclosure, dense_points / 2> outputs{};
    std::size_t width = dense_points;
    for (std::size_t s = 0; s < state.stages.size(); ++s) {
        const std::size_t produced = width / 2;
        const std::span<Enclosure> stage_outputs(outputs.data(), produced);
        halfband_stage(state.stages[s], kernels, std::span<const Enclosure>(buffer.data(), width),
                       stage_outputs, s < 3);
        // Checking after each stage lets the failure name the stage and lane where a bound first
        // stopped being finite.
        if (const auto lane = first_nonfinite(stage_outputs)) {
            return std::unexpected(PhaseReturnFailure{detail::halfband_stages[s], *lane});
        }
        // Values beyond `produced` are left over from the wider stage; the next span is cut to
        // `width` and never reads them.
        std::copy_n(outputs.begin(), produced, buffer.begin());
        width = produced;
    }

    const Enclosure* r = detail::push_final(state, std::span<const Enclosure, 2>(buffer.data(), 2),
                                            [](Enclosure e) { return e; });
    Enclosure sum{0.0, 0.0};
    // The window is symmetric about `r[64]`: t = 0 pairs `r[0]` with `r[128]`. The loop stops
    // before the last tap, which belongs to the centre and is applied once below.
    for (std::size_t t = 0; t + 1 < final_taps; ++t) {
        const double tap = kernels.final[t];
        if (tap == 0.0) {
            continue;
        }
        sum =
            interval::add_exact_zero(sum, scaled(tap, interval::add_exact_zero(r[t], r[128 - t])));
    }
    const double centre_tap = kernels.final[final_taps - 1];
    if (centre_tap != 0.0) {
        sum = interval::add_exact_zero(sum, scaled(centre_tap, r[64]));
    }
    // The final filter has a single output, so the lane is 0.
    if (!interval::has_finite_bounds(sum)) {
        return std::unexpected(PhaseReturnFailure{DecimationStage::FinalReturn, 0});
    }
    return sum;
}

} // namespace decimator

} // namespace synth_core::phase_reconstruction
