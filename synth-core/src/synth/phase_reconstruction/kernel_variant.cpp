// The variant rules of the reconstruction tables.
#include <synth_core/synth/phase_reconstruction/kernel_variant.hpp>

namespace synth_core::phase_reconstruction {

using dsp_core::cpu::Features;

// Each feature needs both sides, so a limit can switch a feature off but can't switch on one the
// processor lacks.
Features allowed_features(const Features& limit) noexcept {
    const Features& offered = dsp_core::cpu::features();
    return Features{limit.avx && offered.avx, limit.avx2 && offered.avx2,
                    limit.avx512f && offered.avx512f};
}

KernelVariant interpolation_variant(const Features& features) noexcept {
    if (features.avx512f) {
        return KernelVariant::Vector512;
    }
    return features.avx ? KernelVariant::Vector256 : KernelVariant::Portable;
}

KernelVariant sine_variant(const Features& features) noexcept {
    // Unlike the interpolation rule, AVX-512F without AVX2 is not enough here and falls through to
    // the AVX test.
    if (features.avx2 && features.avx512f) {
        return KernelVariant::Vector512;
    }
    return features.avx ? KernelVariant::Vector256 : KernelVariant::Portable;
}

KernelVariant decimator_variant(const Features& features) noexcept {
    return interpolation_variant(features);
}

bool runs_vector(KernelVariant variant) noexcept {
    // A variant may have been chosen from features a caller passed in, so the processor is asked
    // again before vector code runs.
    return variant != KernelVariant::Portable && dsp_core::cpu::features().avx;
}

} // namespace synth_core::phase_reconstruction
