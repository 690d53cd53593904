// The per-frame parameter step of kinds that advance their own parameters.
#include <fx_core/graph/smoothed_parameter.hpp>

#include <base_core/invariant.hpp>

namespace fx_core {

double studio_parameter_step(std::span<SmoothedParameter> parameters, std::size_t index) noexcept {
    LUTMORA_INVARIANT(index < parameters.size(), "a stepped parameter exists on its node");
    return parameters[index].smoother.advance_one();
}

} // namespace fx_core
