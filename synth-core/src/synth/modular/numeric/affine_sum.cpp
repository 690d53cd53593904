// The precise affine sum over a node input's cables.
#include <synth_core/synth/modular/numeric/affine_sum.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {

DoubleDouble AffineSum::evaluate_precise(std::span<const InputCable> cables,
                                         std::span<const double> sources) noexcept {
    return accumulate_precise(cables, [&](std::size_t k) {
        LUTMORA_INVARIANT(cables[k].source < sources.size(),
                          "a cable reads a gathered source value");
        return sources[cables[k].source];
    });
}

} // namespace synth_core::modular
