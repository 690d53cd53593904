// An oscillator phase that does not drift: the accumulated frequency modulo
// the sample rate, held as an unevaluated sum of two binary64 values.
//
// A phase kept as p += f / rate collects one rounding of the quotient and one
// of the sum every frame, so after 10^9 frames its error is some 10^−7 of a
// cycle and grows on. Here one frame adds the exact product amount × scale
// (TwoProduct) to the numerator high + low with a double-double sum, and the
// period (the sample rate) is taken off or put back exactly when the
// numerator leaves [0, period): each step rounds by about 2^−106 of a cycle.
// Reads divide once, at the end: `offset(x)` is the phase minus x, formed as
// fma(−x, period, high) + low before the one division by the period, so a
// distance to a discontinuity near x keeps its full precision even when the
// phase itself is close to 1.
#pragma once

#include <cmath>
#include <cstdint>

namespace synth_core {

// What one advance did: whether the numerator left [0, period) and was
// brought back, in which direction (+1 upward past the period, −1 downward
// past 0), and when within the advance (0 … scale, meaningful only when it
// wrapped).
struct PhaseWrap {
    bool wrapped = false;
    std::int8_t direction = 0;
    double time = 0.0;

    friend bool operator==(const PhaseWrap&, const PhaseWrap&) = default;
};

class ExactPhaseAccumulator {
public:
    // Phase 0 over `period` (finite and positive; the owners pass their
    // sanitized sample rates).
    explicit ExactPhaseAccumulator(double period) noexcept;

    // The phase p: non-finite → 0, r = fmod(p, 1), stored as the exact
    // product r × period, with the period added in double-double for a
    // negative r (negatives wrap up without rounding to a whole cycle).
    void set(double phase) noexcept;

    // Adds amount × scale (exactly formed) to the numerator and wraps it into
    // [0, period): upward when the step is positive and the sum reaches the
    // period, downward when it is negative and the sum reaches 0 from a
    // numerator that was not 0. A numerator standing at exactly 0 that steps
    // backwards moves just below the period without a wrap report. At most
    // one wrap per advance: steps stay below one period, and scale ≥ 0.
    PhaseWrap advance(double amount, double scale) noexcept;

    // The phase minus x: (fma(−x, period, high) + low) / period.
    [[nodiscard]] double offset(double x) const noexcept {
        return (std::fma(-x, period_, high_) + low_) / period_;
    }

    // The phase in [0, 1): the quotient of high and its exact remainder,
    // the low part added before one division; 1 or more reads as the largest
    // binary64 below 1, 0 or less (or NaN) as 0.
    [[nodiscard]] double phase() const noexcept;

    [[nodiscard]] double period() const noexcept { return period_; }
    [[nodiscard]] double high() const noexcept { return high_; }
    [[nodiscard]] double low() const noexcept { return low_; }

    friend bool operator==(const ExactPhaseAccumulator&, const ExactPhaseAccumulator&) = default;

private:
    double high_ = 0.0;
    double low_ = 0.0;
    double period_;
};

} // namespace synth_core
