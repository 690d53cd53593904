// The precise affine sum over a node input's cables.
#include <synth_core/synth/modular/numeric/affine_sum.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {

DoubleDouble AffineSum::evaluate_precise(std::span<const InputCable> cables,
                                         std::span<const double> sources) noexcept {
    DoubleDouble total;
    for (std::size_t i = 0; i < cables.size(); ++i) {
        const InputCable& cable = cables[i];
        LUTMORA_INVARIANT(cable.source < sources.size(), "a cable reads a gathered source value");
        const double source = sources[cable.source];
        if (i == 0) {
            total = DoubleDouble::exact_product(source, cable.gain.widened());
        } else {
            total.add_product(source, cable.gain.widened());
        }
        total.add(cable.offset.widened());
    }
    return total;
}

} // namespace synth_core::modular
