// The coefficients of the retuned noise bank's sections, from closed forms,
// and the kernels that compute them for a whole cascade: a scalar form and
// 4-lane (AVX) and 8-lane (AVX-512F) forms chosen by the processor.
//
// Each section is a second-order section whose squared magnitude at the
// normalised angular frequency ω is Q(g, x) = (0.26062… − 0.83172… g) x²
// + (g − 1.18463…) x + 1 with x = sin²(ω / 2), over the same form of its
// zero: the closed-form section prototype (below) of an argument u puts a
// second-order polynomial's magnitude in this shape with g = u². With
// u = fs / (π f) for a pole at f Hz, and fs / (π f m) for its zero, the
// section follows a first-order pole–zero pair in Hz right up to Nyquist,
// and the gain k = sqrt(Q(pole) / Q(zero)) at the pivot's x makes it 1
// there. Nothing iterates, so retuning is cheap enough for every block.
//
// Every form performs the same operations in the same order, lane by lane,
// with separate multiplications and additions (no fused multiply-add), so
// every form gives the same sections bit for bit.
#pragma once

#include <synth_core/synth/noise/spectrum/geometry.hpp>

#include <dsp_core/cpu/features.hpp>

#include <base_core/invariant.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core {

// The section prototype of an argument u, in binary64: g = u²;
// M = sqrt(0.07598850481752528 + 0.16827744039039283 g); P = (1 + M) / 2;
// L = 0.26062022079755076 − 0.8317225596096072 g;
// p = (P + sqrt(P² − L / 4)) / 2; q1 = (1 − M) / 2; q2 = L / (16 p).
// The polynomial p + q1 z⁻¹ + q2 z⁻² has the squared magnitude Q(g, x) × p²
// relative to its value at ω = 0.
struct SectionPrototype {
    double p = 0.0;
    double q1 = 0.0;
    double q2 = 0.0;
    double g = 0.0;

    friend bool operator==(const SectionPrototype&, const SectionPrototype&) = default;
};

// One biquad of the cascade, transposed direct form II:
// (b0 + b1 z⁻¹ + b2 z⁻²) / (1 + a1 z⁻¹ + a2 z⁻²), states s1 and s2.
struct NoiseSection {
    double a1 = 0.0;
    double a2 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;

    friend bool operator==(const NoiseSection&, const NoiseSection&) = default;
};

// The five coefficients of one section.
struct SectionCoefficients {
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    friend bool operator==(const SectionCoefficients&, const SectionCoefficients&) = default;
};

using SectionPrototypes = std::array<SectionPrototype, most_noise_sections>;
using NoiseSections = std::array<NoiseSection, most_noise_sections>;

// What a bank hands a kernel: its pole frequencies in Hz, its sample rate,
// the zero ratio m, the pivot term x = sin²(π pivot / fs), the section count
// and whether the poles changed (a new bank, or a new range).
struct RetuneRequest {
    std::span<const double, most_noise_sections> poles;
    double sample_rate = 48000.0;
    double zero_ratio = 1.0;
    double pivot_term = 0.0;
    std::size_t count = 0;
    bool poles_changed = true;
};

// The forms of the kernel.
enum class NoiseKernel : std::uint8_t {
    Scalar = 0,
    FourLane = 1,  // AVX, four sections at a time
    EightLane = 2, // AVX-512F, eight sections at a time
};

namespace noise_retune {

// The prototype of u (above).
[[nodiscard]] SectionPrototype section_prototype(double u) noexcept;

// a1 = P.q1 / P.p, a2 = P.q2 / P.p, k = sqrt(Q(P.g, x) / Q(Z.g, x)),
// b0 = Z.p × k / P.p, b1 = Z.q1 × k / P.p, b2 = Z.q2 × k / P.p; when P.g
// equals Z.g (a tilt of 0) the section passes unchanged: b0 = 1, b1 = a1,
// b2 = a2. The gain at the pivot is 1.
[[nodiscard]] SectionCoefficients
section_coefficients(const SectionPrototype& pole, const SectionPrototype& zero, double x) noexcept;

// For sections `first` to count − 1: when the poles changed, the pole's
// prototype of u = fs / (π f) is computed and stored, else the stored one
// is read; the zero's prototype of fs / (π f m) and the section's a1, a2,
// b0, b1, b2 follow. The states s1 and s2 are never touched. A count above
// 32 is the program fault "noise retuning count exceeds capacity".
void scalar_from(const RetuneRequest& request, SectionPrototypes& prototypes,
                 NoiseSections& sections, std::size_t first) noexcept;
// scalar_from from section 0.
void scalar(const RetuneRequest& request, SectionPrototypes& prototypes,
            NoiseSections& sections) noexcept;

// Coefficient `index` (0 p, 1 q1, 2 q2) of the four or eight prototypes
// from `first` on: the lanes a wide kernel loads. Reading past section 31
// or an index above 2 is a program fault.
template <std::size_t Lanes>
[[nodiscard]] inline std::array<double, Lanes>
gather(const SectionPrototypes& prototypes, std::size_t index, std::size_t first) noexcept {
    LUTMORA_INVARIANT(first <= most_noise_sections - Lanes,
                      "a noise prototype gather stays within 32 sections");
    LUTMORA_INVARIANT(index <= 2, "a noise prototype gather reads p, q1 or q2");
    constexpr std::array<double SectionPrototype::*, 3> members{
        &SectionPrototype::p, &SectionPrototype::q1, &SectionPrototype::q2};
    const double SectionPrototype::*member = members[index];
    std::array<double, Lanes> lanes{};
    for (std::size_t j = 0; j < Lanes; ++j) {
        lanes[j] = prototypes[first + j].*member;
    }
    return lanes;
}
[[nodiscard]] inline std::array<double, 4> gather4(const SectionPrototypes& prototypes,
                                                   std::size_t index, std::size_t first) noexcept {
    return gather<4>(prototypes, index, first);
}
[[nodiscard]] inline std::array<double, 8> gather8(const SectionPrototypes& prototypes,
                                                   std::size_t index, std::size_t first) noexcept {
    return gather<8>(prototypes, index, first);
}

// The wide forms: whole groups of four or eight sections at a time, then
// scalar_from for the rest. Defined on x86-64 only, and only to be run where
// the processor offers AVX, or AVX-512F.
void four_lanes(const RetuneRequest& request, SectionPrototypes& prototypes,
                NoiseSections& sections) noexcept;
void eight_lanes(const RetuneRequest& request, SectionPrototypes& prototypes,
                 NoiseSections& sections) noexcept;

// Runs `kernel`, which the processor must offer (a program fault otherwise).
void run(NoiseKernel kernel, const RetuneRequest& request, SectionPrototypes& prototypes,
         NoiseSections& sections) noexcept;

} // namespace noise_retune

namespace noise_kernel {

// The kernel for `count` sections on a processor with `features`: scalar
// below 4 sections; the 8-lane form from 8 sections on with AVX-512F; else
// the 4-lane form with AVX; else scalar.
[[nodiscard]] NoiseKernel select(std::size_t count,
                                 const dsp_core::cpu::Features& features) noexcept;
// The same for this processor (its features read once per process).
[[nodiscard]] NoiseKernel select(std::size_t count) noexcept;

// Whether a processor with `features` can run `kernel`.
[[nodiscard]] bool offered(NoiseKernel kernel, const dsp_core::cpu::Features& features) noexcept;

} // namespace noise_kernel

} // namespace synth_core
