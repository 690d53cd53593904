// Lane-wise enclosure kernels over arrays of enclosures: one portable scalar
// kernel and one four-lane AVX2 kernel per operation.
//
// Writing ⊕ for interval::add_exact_zero and ⊗ for interval::mul_exact_zero:
//   accumulate_scaled     acc[i] := acc[i] ⊕ (x ⊗ src[i])
//   horner_step           acc[i] := coef[i] ⊕ (acc[i] ⊗ x)
//   horner_step_lanes     acc[i] := coef[i] ⊕ (x[i] ⊗ acc[i])
//   accumulate_symmetric  acc[i] := acc[i] ⊕ ((a[i] ⊕ b[i]) × h), h binary64
//
// The four-lane kernels give exactly the scalar kernels' bits, lane for lane:
// they take lanes in blocks of four from lane 0, compute a block only when all
// its operands are finite (and, for the symmetric kernel, ordered), keep the
// results only when all four are finite and ordered, and otherwise hand the
// block, unchanged, to the scalar kernel; so do they for the lanes after the
// last full block and for a non-finite x or h. The block arithmetic is the
// scalar arithmetic (the same binary64 operations, exact-zero rules and
// outward step on the bit pattern) four lanes at a time.
//
// The kernel choice is the caller's `use_vector` (true for the four-lane
// kernels). A four-lane kernel never runs above what the processor offers:
// without AVX2 (cpu::features()) every `_avx2` entry runs the scalar kernel,
// with the same results. Nothing allocates; arrays are updated in place;
// callable from any thread.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <span>

namespace dsp_core::packed {

// True when the four-lane kernels can run here (the processor and the OS
// support AVX2). Read once and cached.
[[nodiscard]] bool vector_kernels_available() noexcept;

// Lengths must be equal: a mismatch is a program fault naming both lengths.
// An exact-zero x changes nothing, even lanes holding NaN or infinite bounds.
void accumulate_scaled(bool use_vector, std::span<const Enclosure> source,
                       std::span<Enclosure> accumulator, Enclosure x) noexcept;
// Over the common length: nothing when x is exact zero; lanes whose source is
// exact zero are untouched; otherwise p = mul(x, src[i]) replaces an
// exact-zero accumulator and is added to any other.
void accumulate_scaled_scalar(std::span<const Enclosure> source, std::span<Enclosure> accumulator,
                              Enclosure x) noexcept;
// Also leaves a block of four exact-zero source lanes untouched.
void accumulate_scaled_avx2(std::span<const Enclosure> source, std::span<Enclosure> accumulator,
                            Enclosure x) noexcept;

// Lengths must be equal (program fault otherwise). An exact-zero x copies the
// coefficients into the accumulator unchanged.
void horner_step(bool use_vector, std::span<const Enclosure> coefficients,
                 std::span<Enclosure> accumulator, Enclosure x) noexcept;
void horner_step_scalar(std::span<const Enclosure> coefficients, std::span<Enclosure> accumulator,
                        Enclosure x) noexcept;
void horner_step_avx2(std::span<const Enclosure> coefficients, std::span<Enclosure> accumulator,
                      Enclosure x) noexcept;

// One argument per lane. Processes as many lanes as the accumulator has; the
// argument and coefficient arrays must be at least that long (program fault
// otherwise). The four-lane kernel where the processor has AVX2, else the
// scalar step lane by lane (horner_step_scalar with x = x[i]): the same bits.
void horner_step_lanes(std::span<const Enclosure> x, std::span<const Enclosure> coefficients,
                       std::span<Enclosure> accumulator) noexcept;

// h == 0.0 (either sign) changes nothing; a NaN h does not compare equal and
// proceeds. Over the lanes common to all three arrays.
void accumulate_symmetric(bool use_vector, std::span<const Enclosure> a,
                          std::span<const Enclosure> b, std::span<Enclosure> accumulator,
                          double h) noexcept;
// s = a[i] ⊕ b[i]; the scaled q is [0, 0] when s is exact zero and h finite,
// else the ordered products s.lower·h, s.upper·h with the outward step (the
// whole line for a NaN one); acc[i] := acc[i] ⊕ q.
void accumulate_symmetric_scalar(std::span<const Enclosure> a, std::span<const Enclosure> b,
                                 std::span<Enclosure> accumulator, double h) noexcept;
void accumulate_symmetric_avx2(std::span<const Enclosure> a, std::span<const Enclosure> b,
                               std::span<Enclosure> accumulator, double h) noexcept;

} // namespace dsp_core::packed
