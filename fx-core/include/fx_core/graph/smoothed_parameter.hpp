// One parameter of a running effect node: the smoother that glides its
// current value towards its target, one step per processed frame, with the
// document value and the descriptor it was bound with.
#pragma once

#include <fx_core/graph/parameter_descriptor.hpp>
#include <fx_core/smoothing/parameter_smoother.hpp>

#include <base_core/invariant.hpp>

#include <cstddef>
#include <span>

namespace fx_core {

struct SmoothedParameter {
    // Starts with current = target = the document value.
    smoothing::ParameterSmoother smoother;
    double document_value = 0.0; // as bound at preparation
    double smoothing_ms = 0.0;
    EffectParameterDescriptor descriptor; // the physical one

    // A parameter at rest on `value`, smoothed over the descriptor's time at
    // `sample_rate`.
    [[nodiscard]] static SmoothedParameter bound(const EffectParameterDescriptor& descriptor,
                                                 double value, float sample_rate) noexcept {
        return {smoothing::ParameterSmoother(value, descriptor.smoothing_ms, sample_rate), value,
                descriptor.smoothing_ms, descriptor};
    }
};

// Advances parameter `index` one frame and returns its new current value:
// the per-frame step of the kinds that advance their own parameters. A
// missing index is a program fault. Inline: it runs for every parameter of
// such a node on every frame.
[[nodiscard]] inline double studio_parameter_step(std::span<SmoothedParameter> parameters,
                                                  std::size_t index) noexcept {
    LUTMORA_INVARIANT(index < parameters.size(), "a stepped parameter exists on its node");
    return parameters[index].smoother.advance_one();
}

} // namespace fx_core
