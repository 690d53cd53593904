// The rise-and-fall slew law shared by the slew node and the voice glides:
// a linear law moves at most a rate per second toward its target, an
// exponential law moves a fraction of the way each frame.
//
//   linear:      coefficient = rate / sample rate            (units per frame)
//   exponential: coefficient = 1 − e^(−1000 / (time × rate))  (time in ms)
//
// The linear step keeps a compensation term (a Kahan sum), so that many
// small steps land where their sum says.
#pragma once

#include <synth_core/synth/modular/patch/enumerations.hpp>

namespace synth_core::modular {

// Rise and fall (rates per second or time constants in ms) and the value a
// reset returns to.
struct SlewControls {
    float rise = 24.0f;
    float fall = 36.0f;
    float reset_value = 0.0f;

    // Each control in the law's range: linear rates 0 ..= 1e9 (defaults 24
    // and 36), exponential times 0.01 ..= 60000 ms (defaults 120 and 250); a
    // rise or fall that is not finite takes its default. The reset value:
    // not finite gives 0, otherwise clamped to ±1,000,000.
    [[nodiscard]] static SlewControls resolve(SlewControls controls, CurveLaw law) noexcept;

    friend constexpr bool operator==(const SlewControls&, const SlewControls&) = default;
};

// One step's input: the target, whether the reset gate is high, and whether
// to hold the value or jump to the target.
struct SlewStep {
    double target = 0.0;
    bool reset_gate = false;
    bool hold = false;
    bool jump = false;
};

struct SlewMove {
    double value = 0.0;
    double change = 0.0; // value − previous value
};

struct SlewMove32 {
    double change = 0.0;
    float value = 0.0f; // the new value rounded to binary32
};

class SlewLimiter {
public:
    // The rate: not finite gives 48000, otherwise clamped to 1 ..= 1,536,000.
    // The value starts at the reset value.
    SlewLimiter(CurveLaw law, SlewControls controls, float sample_rate) noexcept;

    // Resolves with the stored law; a coefficient is computed again only
    // when its resolved control changed.
    void update_controls(const SlewControls& controls) noexcept;
    // As update_controls under the same law; under another law every
    // coefficient is computed and the compensation cleared. The value stays.
    void update_controls_with_law(CurveLaw law, SlewControls controls) noexcept;
    // Applies `controls` as update_controls does, then puts the value at the
    // reset value and clears the compensation and the reset-gate latch: a
    // voice reset, or a note start that resets a slew node.
    void restart(SlewControls controls) noexcept;

    // One step. A reset gate that goes high resets the value once (on its
    // first frame); while it stays high the value moves as usual. A target
    // that is not finite counts as 0, any other is clamped to ±1,000,000.
    [[nodiscard]] SlewMove step_binary64(const SlewStep& step) noexcept;
    // The same with a binary32 target, made safe in binary32 first.
    [[nodiscard]] SlewMove32 step_binary32(float target, bool reset_gate, bool hold,
                                           bool jump) noexcept;

    [[nodiscard]] double value() const noexcept { return value_; }
    [[nodiscard]] CurveLaw law() const noexcept { return law_; }
    [[nodiscard]] double rise_coefficient() const noexcept { return rise_coefficient_; }
    [[nodiscard]] double fall_coefficient() const noexcept { return fall_coefficient_; }
    [[nodiscard]] SlewControls controls() const noexcept { return {rise_, fall_, reset_value_}; }

private:
    [[nodiscard]] double coefficient(float control) const noexcept;
    [[nodiscard]] SlewMove move(double target, bool reset_gate, bool hold, bool jump) noexcept;

    double rise_coefficient_ = 0.0;
    float rise_control_ = 0.0f; // the rise the coefficient was computed from
    double fall_coefficient_ = 0.0;
    float fall_control_ = 0.0f;
    double sample_rate_ = 48000.0;
    double value_ = 0.0;
    double compensation_ = 0.0; // of the linear law
    float rise_ = 0.0f;         // the last resolved pair
    float fall_ = 0.0f;
    float reset_value_ = 0.0f;
    CurveLaw law_ = CurveLaw::Linear;
    bool reset_gate_high_ = false; // the reset gate was high on the previous step
};

} // namespace synth_core::modular
