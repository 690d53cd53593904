// The smoothed controls of one node, built from its parameter column when
// node storage is made: one record per catalog row, all in one of three
// forms chosen by the node's planned storage row. The records move toward
// their targets on the render thread (their steps live with node storage);
// here they are only built.
//
//   form 0, binary32 one-pole: t = (max(t_ms, 0) / 1000) × max(rate, 1) in
//     binary32; coefficient 1 when t ≤ 2^-23, else 1 − e^(−1/t) (expf);
//     current = target = the value rounded to binary32.
//   form 1, binary64 one-pole: the effect graph's `ParameterSmoother`.
//   form 2, precise: the current value kept as the double-double pair
//     (high, low) scaled by 2^512, with a binary64 target; a value that is
//     not finite or above the largest binary32 magnitude counts as 0; the
//     coefficient is 1 unless t_ms and the rate are finite, then
//     −expm1(−1/t) with t = max(rate, 1) × (max(t_ms, 0) × 0.001) when t is
//     finite and above 2^-52, else 1.
// A NaN time counts as 0 and a NaN rate as 1 in forms 0 and 1 (the maxima
// return their bound).
#pragma once

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/compile/parameter_column.hpp>

#include <fx_core/smoothing/parameter_smoother.hpp>

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace synth_core::modular {

struct Binary32Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;
    friend constexpr bool operator==(const Binary32Smoother&, const Binary32Smoother&) = default;
};
static_assert(sizeof(Binary32Smoother) == 12);

using Binary64Smoother = fx_core::smoothing::ParameterSmoother;
static_assert(sizeof(Binary64Smoother) == 24);

// The current value is (scaled_high + scaled_low) × 2^-512.
struct PreciseSmoother {
    double scaled_high = 0.0;
    double scaled_low = 0.0;
    double target = 0.0;
    double coefficient = 1.0;
    friend constexpr bool operator==(const PreciseSmoother&, const PreciseSmoother&) = default;
};
static_assert(sizeof(PreciseSmoother) == 32);

// The three forms, numbered as storage rows record them.
enum class SmootherForm : std::uint8_t {
    Binary32 = 0,
    Binary64 = 1,
    Precise = 2,
};

struct SmootherStorage {
    std::variant<std::vector<Binary32Smoother>, std::vector<Binary64Smoother>,
                 std::vector<PreciseSmoother>>
        records{};

    // One record per row of `catalog` in `form`, from the column's values,
    // the rows' smoothing times and the voice's sample rate. The column must
    // have the catalog's length (a program fault otherwise).
    [[nodiscard]] static SmootherStorage build(SmootherForm form, const NodeCatalog& catalog,
                                               const ParameterColumn& column, float sample_rate);

    // The record of each form for one value.
    [[nodiscard]] static Binary32Smoother binary32(ParameterValue value, float smoothing_ms,
                                                   float sample_rate) noexcept;
    [[nodiscard]] static Binary64Smoother binary64(ParameterValue value, float smoothing_ms,
                                                   float sample_rate) noexcept;
    [[nodiscard]] static PreciseSmoother precise(ParameterValue value, float smoothing_ms,
                                                 float sample_rate) noexcept;

    [[nodiscard]] SmootherForm form() const noexcept {
        return static_cast<SmootherForm>(records.index());
    }
    [[nodiscard]] std::size_t size() const noexcept;

    friend bool operator==(const SmootherStorage&, const SmootherStorage&) = default;
};

} // namespace synth_core::modular
