// The four-lane kernels proper, built for AVX2 by target attribute. Callers
// must have checked that the processor has AVX2 (packed.cpp does).
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <span>

namespace dsp_core::packed::detail {

void accumulate_scaled_avx2_kernel(std::span<const Enclosure> source,
                                   std::span<Enclosure> accumulator, Enclosure x) noexcept;
void horner_step_avx2_kernel(std::span<const Enclosure> coefficients,
                             std::span<Enclosure> accumulator, Enclosure x) noexcept;
void horner_step_lanes_avx2_kernel(std::span<const Enclosure> x,
                                   std::span<const Enclosure> coefficients,
                                   std::span<Enclosure> accumulator) noexcept;
void accumulate_symmetric_avx2_kernel(std::span<const Enclosure> a, std::span<const Enclosure> b,
                                      std::span<Enclosure> accumulator, double h) noexcept;

// One lane of horner_step_lanes, the scalar step with x = x[i].
void horner_step_lane(Enclosure x, Enclosure coefficient, Enclosure& accumulator) noexcept;

} // namespace dsp_core::packed::detail
