// The scalar retuning kernel, the lanes the wide kernels load, and the
// choice of kernel by processor.
#include <synth_core/synth/noise/coefficients/retuner.hpp>

#include "synth/noise/coefficients/section_terms.hpp"

#include <base_core/invariant.hpp>

#include <cmath>
#include <numbers>

namespace synth_core {
namespace noise_retune {
namespace {

// Writes the five coefficients only; anything else the section holds keeps its value across a
// retune.
void store(NoiseSection& section, const SectionCoefficients& c) noexcept {
    section.a1 = c.a1;
    section.a2 = c.a2;
    section.b0 = c.b0;
    section.b1 = c.b1;
    section.b2 = c.b2;
}

} // namespace

// p and q2 are the two roots of y * y - half * y + l / 16, with p the larger; q2 follows from
// their product. Since p + q2 equals half, p + q1 + q2 comes to 1, which fixes the prototype's sum
// at zero frequency.
SectionPrototype section_prototype(double u) noexcept {
    using namespace section_terms;
    const double g = u * u;
    const double root = std::sqrt(root_base + root_slope * g);
    const double half = (1.0 + root) / 2.0;
    const double l = tail_base - tail_slope * g;
    const double p = (half + std::sqrt(half * half - l / 4.0)) / 2.0;
    return SectionPrototype{p, (1.0 - root) / 2.0, l / (16.0 * p), g};
}

SectionCoefficients section_coefficients(const SectionPrototype& pole, const SectionPrototype& zero,
                                         double x) noexcept {
    using namespace section_terms;
    const double a1 = pole.q1 / pole.p;
    const double a2 = pole.q2 / pole.p;
    // With equal g, numerator and denominator are the same polynomial, so the section passes its
    // input unchanged and the square root is not needed.
    if (pole.g == zero.g) {
        return SectionCoefficients{1.0, a1, a2, a1, a2};
    }
    const double x2 = x * x;
    const double at_pole = (tail_base - tail_slope * pole.g) * x2 + (pole.g - x_slope) * x + 1.0;
    const double at_zero = (tail_base - tail_slope * zero.g) * x2 + (zero.g - x_slope) * x + 1.0;
    // Scales the numerator by the ratio of both polynomials at x. At x = 0 each equals 1, so k is
    // 1 there.
    const double k = std::sqrt(at_pole / at_zero);
    return SectionCoefficients{zero.p * k / pole.p, zero.q1 * k / pole.p, zero.q2 * k / pole.p, a1,
                               a2};
}

void scalar_from(const RetuneRequest& request, SectionPrototypes& prototypes,
                 NoiseSections& sections, std::size_t first) noexcept {
    LUTMORA_INVARIANT(request.count <= most_noise_sections,
                      "noise retuning count exceeds capacity");
    // Sections below first stay untouched, which lets a caller handle those by other means. If
    // first is not below count, nothing happens.
    for (std::size_t i = first; i < request.count; ++i) {
        const double scaled = std::numbers::pi * request.poles[i];
        // Without the flag the prototypes from an earlier call are reused. They depend on the
        // sample rate as well as the poles, so a change of either needs the flag set.
        if (request.poles_changed) {
            prototypes[i] = section_prototype(request.sample_rate / scaled);
        }
        // The zero lies at the pole frequency times zero_ratio and is computed on every call. At
        // 48000 Hz, a pole of 1000 and a ratio of 2 give u of about 15.28 for the pole and 7.64
        // for the zero.
        const SectionPrototype zero =
            section_prototype(request.sample_rate / (scaled * request.zero_ratio));
        store(sections[i], section_coefficients(prototypes[i], zero, request.pivot_term));
    }
}

void scalar(const RetuneRequest& request, SectionPrototypes& prototypes,
            NoiseSections& sections) noexcept {
    scalar_from(request, prototypes, sections, 0);
}

void run(NoiseKernel kernel, const RetuneRequest& request, SectionPrototypes& prototypes,
         NoiseSections& sections) noexcept {
    // Executing vector instructions the processor lacks would fault, so the choice is checked
    // before dispatch.
    LUTMORA_INVARIANT(noise_kernel::offered(kernel, dsp_core::cpu::features()),
                      "a noise retuning kernel runs only where the processor offers it");
    switch (kernel) {
    case NoiseKernel::Scalar:
        scalar(request, prototypes, sections);
        return;
    case NoiseKernel::FourLane:
        four_lanes(request, prototypes, sections);
        return;
    case NoiseKernel::EightLane:
        eight_lanes(request, prototypes, sections);
        return;
    }
}

} // namespace noise_retune

namespace noise_kernel {

// Picks the widest kernel that both the count can fill and the processor offers. Three sections
// run scalar, six run in four lanes with AVX, and eight run in eight lanes with AVX-512F or fall
// back to four with AVX alone.
NoiseKernel select(std::size_t count, const dsp_core::cpu::Features& features) noexcept {
    if (count < 4) {
        return NoiseKernel::Scalar;
    }
    if (count >= 8 && features.avx512f) {
        return NoiseKernel::EightLane;
    }
    return features.avx ? NoiseKernel::FourLane : NoiseKernel::Scalar;
}

NoiseKernel select(std::size_t count) noexcept {
    return select(count, dsp_core::cpu::features());
}

// Looks at the processor only, not at the count, so a kernel can be offered here that select would
// not choose for a short request.
bool offered(NoiseKernel kernel, const dsp_core::cpu::Features& features) noexcept {
    switch (kernel) {
    case NoiseKernel::Scalar:
        return true;
    case NoiseKernel::FourLane:
        return features.avx;
    case NoiseKernel::EightLane:
        return features.avx512f;
    }
    // Reached only by a value outside the enumerators, which counts as not offered.
    return false;
}

} // namespace noise_kernel
} // namespace synth_core
