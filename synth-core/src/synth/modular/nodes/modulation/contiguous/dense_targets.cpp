// The portable run kernel and the choice of kernel.
#include "dense_kernels.hpp"

namespace synth_core::modular {

// Offsets a run's targets one at a time, and chooses a kernel from the longest run and the
// processor's features.
void dense_kernels::portable(const Run& run) noexcept {
    for (std::size_t k = 0; k < run.count; ++k) {
        apply_one(run.parameters[k], run.saved[k], run.bounds[k], run.values[run.expressions[k]]);
    }
}

DenseKernel DenseTargets::select_kernel(std::size_t longest,
                                        const dsp_core::cpu::Features& features) noexcept {
    if (longest > 7 && features.avx2 && features.avx512f) {
        return DenseKernel::EightLanes;
    }
    // Runs shorter than four fill no vector block. With AVX2, four to seven targets take four
    // lanes, as do longer runs where AVX-512F is absent.
    if (longest < 4) {
        return DenseKernel::Portable;
    }
    return features.avx2 ? DenseKernel::FourLanes : DenseKernel::Portable;
}

bool DenseTargets::offered(DenseKernel kernel, const dsp_core::cpu::Features& features) noexcept {
    switch (kernel) {
    case DenseKernel::Portable:
        return true;
    case DenseKernel::FourLanes:
        return features.avx2;
    case DenseKernel::EightLanes:
        return features.avx2 && features.avx512f;
    }
    return false;
}

} // namespace synth_core::modular
