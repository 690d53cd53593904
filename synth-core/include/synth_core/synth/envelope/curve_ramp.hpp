// The exponential segment curve of the binary32 multi-segment envelope, the
// contour envelopes and partial-bank smoothing.
//
// Over n frames from `start` to `end` with curvature c, the fraction of the
// way after k frames is
//     expm1(c k / n) / expm1(c)          (k / n when c is 0),
// positive curvatures starting slowly, negative ones fast. It follows from
// one multiply-add per frame: the first step is e = expm1(c / n) / expm1(c)
// and every step is the previous one times 1 + d, d = expm1(c / n), so
//     progress += progress × d + e
// reaches 1 after n frames. The sum is compensated (Kahan), so that the
// rounding of a long segment's many small steps does not pile up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace synth_core {

struct CurveRamp {
    double start = 0.0;
    double end = 0.0;
    double progress = 0.0; // 0 … 1 along the curve
    double compensation = 0.0;
    double growth = 0.0;     // d
    double first_step = 0.0; // e

    // (d, e) for n frames (0 counts as 1) and curvature c, in binary64 with
    // c widened: (0, 1 / n) when c is zero of either sign, else
    // (expm1(c / n), expm1(c / n) / expm1(c)). A NaN curvature gives NaNs.
    [[nodiscard]] static std::pair<double, double> coefficients(std::uint64_t frames,
                                                                float curvature) noexcept;

    // At progress 0 from `start` to `end` over `frames` frames.
    [[nodiscard]] static CurveRamp make(std::uint64_t frames, double start, double end,
                                        float curvature) noexcept;

    // One frame: progress += progress × d + e, compensated; returns the new
    // progress.
    double advance() noexcept {
        const double delta = progress * growth + first_step - compensation;
        const double next = progress + delta;
        compensation = (next - progress) - delta;
        progress = next;
        return progress;
    }

    // start + clamp(progress, 0, 1) × (end − start).
    [[nodiscard]] double current() const noexcept {
        return start + std::clamp(progress, 0.0, 1.0) * (end - start);
    }

    // One frame, then the value there.
    double next_value() noexcept {
        (void)advance();
        return current();
    }

    friend bool operator==(const CurveRamp&, const CurveRamp&) = default;
};

} // namespace synth_core
