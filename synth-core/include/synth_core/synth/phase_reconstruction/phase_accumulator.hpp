// A binary64 phase in cycles, kept in [0, 1) as it steps.
#pragma once

#include <cstdint>

namespace synth_core::phase_reconstruction {

// How a step came back into [0, 1).
enum class PhaseWrap : std::uint8_t {
    Reduced = 0, // outside [0, 2): brought back by adding 1 or by the remainder
    Within = 1,  // already in [0, 1)
    Once = 2,    // in [1, 2): one cycle taken off
};

struct PhaseStep {
    double previous = 0.0; // the phase before the step
    PhaseWrap wrap = PhaseWrap::Within;

    friend bool operator==(const PhaseStep&, const PhaseStep&) = default;
};

// The phase rule of every phase-reconstruction state: a phase that is not
// finite becomes 0, then its remainder modulo 1 (with the sign of the
// dividend) is taken and 1 added when it is negative: -0.25 → 0.75, 2.5 → 0.5.
[[nodiscard]] double wrap_phase(double phase) noexcept;

class PhaseAccumulator {
public:
    // The phase by wrap_phase.
    explicit PhaseAccumulator(double phase = 0.0) noexcept : phase_(wrap_phase(phase)) {}

    // p' = p + increment, stored as p' in [0, 1), p' - 1 in [1, 2), p' + 1 in
    // (-1, 0), else the remainder of p' modulo 1 plus 1 when negative.
    // Returns the phase before the step and how it wrapped.
    PhaseStep advance(double increment) noexcept;

    // advance by frequency / sample rate (binary64 division, the binary32
    // rate widened); returns the phase before the step.
    double advance_hz(double frequency, float sample_rate) noexcept;

    [[nodiscard]] double phase() const noexcept { return phase_; }

private:
    double phase_;
};

} // namespace synth_core::phase_reconstruction
