// The LFO node's two phase laws.
#include <synth_core/synth/modular/nodes/lfo/lfo_node.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>
#include <base_core/turn.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

// Produces an LFO signal under one of two phase laws, chosen at construction and held in a
// variant. Each call to process sets the rate, takes one sample and applies depth and offset. The
// legacy law accumulates a binary32 phase, while the accurate one delegates to a phase
// accumulator.
[[nodiscard]] float lfo_node_rate(float sample_rate) noexcept {
    return std::isfinite(sample_rate) && sample_rate > LfoNode::lowest_sample_rate
               ? sample_rate
               : LfoNode::lowest_sample_rate;
}

[[nodiscard]] std::variant<LegacyLfo, AccurateLfo> law_of(LfoShape shape, PhaseLawAccuracy law,
                                                          float sample_rate) noexcept {
    const float rate = lfo_node_rate(sample_rate);
    // Both laws start with a zero rate; the constructor body then sets the real one.
    if (law == PhaseLawAccuracy::Accurate) {
        return AccurateLfo{sync::ScaledPhaseAccumulator(static_cast<double>(rate)), 0.0f, shape};
    }
    return LegacyLfo{rate, 0.0f, 0.0f, shape};
}

} // namespace

float LegacyLfo::sample() noexcept {
    const float value = shape == LfoShape::Triangle ? 1.0f - 4.0f * std::fabs(phase - 0.5f)
                                                    : std::sin(base_core::two_pi_f * phase);
    // The phase advances after the value is taken, so the first sample is at phase 0: 0 for the
    // sine, -1 for the triangle. One subtraction wraps it only while the increment stays below 1.
    phase += increment;
    if (phase >= 1.0f) {
        phase -= 1.0f;
    }
    return value;
}

LfoNode::LfoNode(LfoShape shape, PhaseLawAccuracy law, float sample_rate,
                 float initial_rate) noexcept
    : law_(law_of(shape, law, sample_rate)) {
    set_rate(initial_rate);
}

// A non-finite rate becomes 1, not 0, so the LFO keeps running.
float LfoNode::sanitized_rate(float rate) noexcept {
    return std::isfinite(rate) ? std::clamp(rate, 0.0f, highest_rate) : 1.0f;
}

void LfoNode::set_rate(float rate) noexcept {
    const float sanitized = sanitized_rate(rate);
    std::visit(base_core::Overloaded{
                   [sanitized](LegacyLfo& lfo) { lfo.increment = sanitized / lfo.sample_rate; },
                   [sanitized](AccurateLfo& lfo) { lfo.rate = sanitized; },
               },
               law_);
}

float LfoNode::process(std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(controls.size() >= 3, "an LFO node reads its rate, depth and offset");
    set_rate(controls[0]);
    return sample() * controls[1] + controls[2];
}

float LfoNode::sample() noexcept {
    return std::visit([](auto& lfo) { return lfo.sample(); }, law_);
}

// Only the phase returns to 0; the rate and shape stay.
void LfoNode::restart() noexcept {
    std::visit(base_core::Overloaded{
                   [](LegacyLfo& lfo) { lfo.phase = 0.0f; },
                   [](AccurateLfo& lfo) { lfo.phase.reset(); },
               },
               law_);
}

} // namespace synth_core::modular
