// Which instruction-set form a phase-reconstruction kernel runs in, decided
// once when its table is built. Every form performs the same binary64
// multiplications and additions in the same order (no fused multiply-add),
// so the choice changes speed only, never a bit of a result.
#pragma once

#include <dsp_core/cpu/features.hpp>

#include <cstdint>

namespace synth_core::phase_reconstruction {

enum class KernelVariant : std::uint8_t {
    Portable = 0,
    Vector256 = 1, // AVX
    Vector512 = 2, // AVX-512F
};

// The features a table may use: those of `limit` that the running processor
// also offers, so a table built for a chosen variant never runs above what
// the processor can do.
[[nodiscard]] dsp_core::cpu::Features
allowed_features(const dsp_core::cpu::Features& limit) noexcept;

// The variant rules of the three reconstruction tables. The interpolation and
// decimator kernels: Vector512 with AVX-512F, Vector256 with AVX. The sine
// kernel, whose wide form gathers its cells: Vector512 with AVX2 and
// AVX-512F, Vector256 with AVX.
[[nodiscard]] KernelVariant interpolation_variant(const dsp_core::cpu::Features& features) noexcept;
[[nodiscard]] KernelVariant sine_variant(const dsp_core::cpu::Features& features) noexcept;
[[nodiscard]] KernelVariant decimator_variant(const dsp_core::cpu::Features& features) noexcept;

// True when a kernel stored with `variant` runs its 256-bit form here: any
// wide variant, on a processor with AVX. The 512-bit variants run the 256-bit
// kernels (the same bits); a hand-made table naming a wide variant on a
// processor without AVX runs the portable form.
[[nodiscard]] bool runs_vector(KernelVariant variant) noexcept;

} // namespace synth_core::phase_reconstruction
