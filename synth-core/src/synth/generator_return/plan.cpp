// The generator return's stored filters.
#include <synth_core/synth/generator_return/plan.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::generator_return {

// Designs the return's two filters and stores them in binary64. design() obtains the half-band
// coefficients and a Kaiser FIR of fir_taps taps, and widen() converts both; since each value
// passes through float, the stored taps keep binary32 precision.
GeneratorReturnPlan GeneratorReturnPlan::design() noexcept {
    return widen(fx_core::oversample::design_halfband_fir(),
                 fx_core::oversample::design_kaiser_fir(fir_taps));
}

GeneratorReturnPlan
GeneratorReturnPlan::widen(const fx_core::oversample::HalfbandCoefficients& halfband,
                           const fx_core::oversample::FirCoefficients& fir) noexcept {
    // The transform below stops only at the end of its input, so the tap count has to match before
    // anything is copied.
    LUTMORA_INVARIANT(fir.size() == fir_taps, "complete stored host return");
    GeneratorReturnPlan plan;
    std::ranges::transform(halfband, plan.halfband.begin(),
                           [](float c) { return static_cast<double>(c); });
    std::ranges::transform(fir.taps(), plan.fir.begin(),
                           [](float h) { return static_cast<double>(h); });
    return plan;
}

} // namespace synth_core::generator_return
