// The step of a compensated smoother and the reading of its scaled value.
//
// A compensated smoother keeps its current value x as the unevaluated sum
// hi + lo of x × 2^512, so that a control gliding towards 0 keeps its full
// relative precision far below the binary64 normal range: the pair stays
// normal while the value it stands for is subnormal, and only the reading
// rounds, once. One step moves x by k (t − x):
//   1. k = 1: the target at once (stored when finite and within the
//      binary32 range);
//   2. renormalise (hi, lo) to (d, e); d, e and t all 0 store 0;
//   3. r + s = t × 2^512 − (d + e), keeping every rounding error;
//   4. u = k × r with its fused-multiply-add error; (d, e) + u, plus the
//      errors and s × k, renormalised into the new (hi, lo);
//   5. the value is normalize_scaled of the new pair;
//   6. a step that changed neither word and reads the target snaps onto it.
// A target that is not finite or lies past the binary32 range is never
// taken into the pair: a step with one reports the target at k = 1 and
// holds the value otherwise.
#pragma once

#include <synth_core/synth/modular/parameters/smoother_storage.hpp>

namespace synth_core::modular {

namespace double_double {

// (hi + lo) × 2^-512 rounded once to nearest, ties to even: for |hi| at
// most 2^-510, where the result is subnormal (or the smallest normals) and
// scaling hi alone would round twice.
[[nodiscard]] double scale_down_rounded(double hi, double lo) noexcept;

// The value of a compensated smoother's pair: hi + lo renormalised when lo
// is not 0, then hi × 2^-512 (exact) when |hi| > 2^-510, else
// scale_down_rounded.
[[nodiscard]] double normalize_scaled(double hi, double lo) noexcept;

} // namespace double_double

struct CompensatedSmoother {
    // The scale of the pair, 2^512.
    static constexpr double scale = 0x1p512;
    // The largest binary32 magnitude: targets beyond it are not taken.
    static constexpr double largest_target = 3.4028234663852886e38;

    // One step of `smoother`; its new value.
    [[nodiscard]] static double advance(PreciseSmoother& smoother) noexcept;
    // Whether a target is one the pair takes: finite and within the
    // binary32 range.
    [[nodiscard]] static bool admits(double target) noexcept;
};

} // namespace synth_core::modular
