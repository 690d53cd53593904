// A phase kept as phase × rate: one frame at f Hz adds exactly f × dt to it
// and a whole cycle is `rate`, so that sync oscillators and the accurate
// LFO step their phase without the drift of summing f / rate.
//
// The numerator high + low is the oscillators' exact phase accumulator
// (ExactPhaseAccumulator: the increment formed as an exact product and added
// in double-double, the period taken off or put back exactly). An advance
// reports at most one wrap:
//   upward     f > 0 and the sum reaches the rate: the rate is taken off, at
//              time (rate − old) / f within the step;
//   downward   f < 0, the sum reaches 0 from a numerator that was not 0: the
//              rate is put back, at time old / −f;
//   otherwise  no wrap; a negative sum (a numerator standing at exactly 0
//              moving backwards) is brought just below the rate silently.
// Each wrap time is clamped to 0 … dt. Phases are read with the exact
// remainder of high over the rate, 1 or more reading as the largest binary64
// below 1 and 0 or less (or NaN) as 0.
#pragma once

#include <synth_core/synth/oscillator/exact_phase_accumulator.hpp>

#include <cstdint>

namespace synth_core::sync {

// What one advance did, and the phases either side of it.
struct ScaledAdvance {
    bool wrapped = false;
    double wrap_time = 0.0;    // within 0 … dt; meaningful only when wrapped
    std::int8_t direction = 0; // +1 upward, −1 downward; 0 without a wrap
    double phase_before = 0.0; // in 0 … the largest binary64 below 1
    double phase_after = 0.0;

    friend bool operator==(const ScaledAdvance&, const ScaledAdvance&) = default;
};

class ScaledPhaseAccumulator {
public:
    // Phase 0 over `rate` (finite and positive: the owners pass sanitised
    // rates, a program fault otherwise).
    explicit ScaledPhaseAccumulator(double rate) noexcept : numerator_(rate) {}

    // Advances by `frequency` Hz over `dt` frames (dt ≥ 0; the owners keep
    // |frequency| × dt below half a cycle, so that one wrap at most happens).
    [[nodiscard]] ScaledAdvance advance(double frequency, double dt) noexcept;

    // Back to phase 0: both words 0.
    void reset() noexcept { numerator_.set(0.0); }
    // At `phase` (not finite: 0; reduced modulo 1, a negative one wrapped
    // up), held as the exact product phase × rate.
    void set(double phase) noexcept { numerator_.set(phase); }

    [[nodiscard]] double phase() const noexcept { return numerator_.phase(); }
    [[nodiscard]] double high() const noexcept { return numerator_.high(); }
    [[nodiscard]] double low() const noexcept { return numerator_.low(); }
    [[nodiscard]] double rate() const noexcept { return numerator_.period(); }

    friend bool operator==(const ScaledPhaseAccumulator&, const ScaledPhaseAccumulator&) = default;

private:
    ExactPhaseAccumulator numerator_;
};

} // namespace synth_core::sync
