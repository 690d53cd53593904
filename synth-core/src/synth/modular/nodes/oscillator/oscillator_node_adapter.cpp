// The oscillator node's frame under its four numerics laws.
#include <synth_core/synth/modular/nodes/oscillator/oscillator_node.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

// Computes one oscillator sample under the numerics law stored in the node. process branches on
// that law, while both process_binary64 forms go straight to binary64_sample. Each path sets
// frequency and pulse width before it asks for the next sample, then scales the result by
// controls[3]. The law must agree with the alternatives held in tuning_ and oscillator_, since a
// std::get on the wrong one would throw out of a noexcept function.
constexpr float narrowest_pulse = 0.05f;
constexpr float widest_pulse = 0.95f;

// The sum is limited to 0.05 … 0.95, so 0.9 + 0.3 gives 0.95. A sum that is not finite gives 0.5,
// because clamp would pass a NaN on.
template <typename Number>
[[nodiscard]] Number pulse_width(Number control, Number offset) noexcept {
    const Number width = control + offset;
    if (!std::isfinite(width)) {
        return Number(0.5);
    }
    // The limits are binary32 constants, so the binary64 form clamps to their widened values and
    // not to the nearest doubles.
    return std::clamp(width, static_cast<Number>(narrowest_pulse),
                      static_cast<Number>(widest_pulse));
}

template <typename Input, typename Control>
void check_ports(std::span<const Input> inputs, std::span<const Control> controls) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= OscillatorNode::input_count &&
                          controls.size() >= OscillatorNode::control_count,
                      "an oscillator node has its four inputs and seven controls");
}

} // namespace

// Returns the sample before the level is applied; the callers multiply by controls[3] in their own
// precision.
template <typename Input, typename Control>
double OscillatorNode::binary64_sample(std::span<const Input> inputs,
                                       std::span<const Control> controls) noexcept {
    auto& cache = std::get<Binary64TuningCache>(tuning_);
    auto& oscillator = std::get<PreciseBlepOscillator>(oscillator_);
    oscillator.set_frequency(Binary64Tuning::frequency(cache, inputs, controls));
    oscillator.pulse_width =
        pulse_width(static_cast<double>(controls[4]), static_cast<double>(inputs[3]));
    const double sample = oscillator.next_sample();
    // Binary64Tuning rounds the sample to binary32 even when the caller works in binary64.
    // Binary64Precision keeps every bit.
    return numerics_ == OscillatorNumerics::Binary64Tuning
               ? static_cast<double>(static_cast<float>(sample))
               : sample;
}

float OscillatorNode::process(std::span<const float> inputs,
                              std::span<const float> controls) noexcept {
    check_ports(inputs, controls);
    switch (numerics_) {
    case OscillatorNumerics::LegacyPhase: {
        auto& oscillator = std::get<BlepOscillator>(oscillator_);
        oscillator.set_frequency(
            TuningLaw::apply(std::get<TuningCache>(tuning_), inputs, controls));
        oscillator.pulse_width = pulse_width(controls[4], inputs[3]);
        return oscillator.next_sample() * controls[3];
    }
    case OscillatorNumerics::AccuratePhase: {
        auto& oscillator = std::get<PreciseBlepOscillator>(oscillator_);
        oscillator.set_frequency_binary32(
            TuningLaw::apply(std::get<TuningCache>(tuning_), inputs, controls));
        // Under this law tuning and pulse width are worked out in binary32, and only the
        // oscillator itself runs in binary64.
        oscillator.pulse_width = static_cast<double>(pulse_width(controls[4], inputs[3]));
        return static_cast<float>(oscillator.next_sample()) * controls[3];
    }
    case OscillatorNumerics::Binary64Tuning:
    case OscillatorNumerics::Binary64Precision:
        return static_cast<float>(binary64_sample(inputs, controls)) * controls[3];
    }
    // Reached only if numerics_ holds none of the listed laws; the node is then silent.
    return 0.0f;
}

// Needs one of the two Binary64 laws, as the others hold no Binary64TuningCache.
double OscillatorNode::process_binary64(std::span<const double> inputs,
                                        std::span<const double> controls) noexcept {
    check_ports(inputs, controls);
    return binary64_sample(inputs, controls) * controls[3];
}

double OscillatorNode::process_binary64(std::span<const double> inputs,
                                        std::span<const float> controls) noexcept {
    check_ports(inputs, controls);
    return binary64_sample(inputs, controls) * static_cast<double>(controls[3]);
}

} // namespace synth_core::modular
