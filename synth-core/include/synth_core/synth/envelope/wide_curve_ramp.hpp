// The segment curve of the binary64 multi-segment envelope: the same
// exponential as CurveRamp,
//     value(k) = start + (end − start) × expm1(c k / n) / expm1(c)
// (k / n when c is 0), evaluated in double-double arithmetic and rounded once
// to binary64.
//
// Two forms, chosen by the curvature. For |c| ≤ 2^−8 the fraction is
// t × E(c t) / E(c) with t = k / n and E(x) = expm1(x) / x, read directly from
// the frame counter: E(c t) is a polynomial in t whose twelve coefficients
// (c^j / (j + 1)! divided by E(c), with E(c) summed through c^13) are
// prepared once, so each frame costs one Horner pass and no error builds up
// along the segment; c = 0 is exactly t. Where the curvature is larger the
// series would need too many terms, and the recursion of CurveRamp
// (progress += progress × d + e) runs in double-double instead, with
// e = (1 / n) × E(c / n) / E(c) formed so that it cannot cancel. The final
// start + (end − start) × progress is formed in double-double too, its
// operands scaled by 2^−512 when they are huge (or 2^512 when tiny) so that
// the difference and the products' error terms stay representable.
#pragma once

#include <synth_core/synth/common/exact_pair.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace synth_core {

struct WideCurveRamp {
    // The largest curvature magnitude the series serves: 2^−8.
    static constexpr double series_limit = 0.00390625;
    static constexpr std::size_t series_terms = 12;

    std::array<exact::Pair, series_terms> series{}; // zero unless 0 < |c| ≤ 2^−8
    exact::Pair accumulator{};                      // the recursion's progress
    double start = 0.0;
    double end = 0.0;
    double step = 0.0;      // expm1(c / n)
    double increment = 1.0; // (1 / n) × E(c / n) / E(c): 1 / n for c = 0
    std::uint64_t frame = 0;
    std::uint64_t frames = 1; // n, at least 1
    double curvature = 0.0;

    // From `start` to `end` over max(frames, 1) frames with curvature c; frame
    // 0, the accumulator 0, the series prepared when 0 < |c| ≤ 2^−8.
    [[nodiscard]] static WideCurveRamp make(std::uint64_t frames, double start, double end,
                                            double curvature) noexcept;

    // The value after one more frame (the counter saturates at its largest
    // value): `end` once the last frame is reached, or when start equals
    // end; otherwise the curve's value there, rounded once.
    double next_value() noexcept;

    friend bool operator==(const WideCurveRamp&, const WideCurveRamp&) = default;
};

} // namespace synth_core
