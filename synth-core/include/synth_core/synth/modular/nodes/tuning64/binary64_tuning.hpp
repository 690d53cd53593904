// The binary64 tuning law of the oscillator-like nodes that tune in binary64
// (the oscillator's binary64 numerics, the binary64 FM operator): the binary32
// law's shape, each step in binary64, the octave value and its power of two
// kept while the octave value repeats bit for bit.
//
//   s = clamp(fine / 100 + (pitch input + transpose), ±192) / 12
//   f = fma(ratio × base, 2^s, linear offset)
//
// The fused multiply-add is part of the law: the last step rounds once.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace synth_core::modular {

// The last octave value s and 2^s. The key starts with every bit set (a NaN
// no arithmetic gives), so that the first call computes.
struct Binary64TuningCache {
    double octaves = std::bit_cast<double>(~std::uint64_t{0});
    double power = 1.0;

    friend bool operator==(const Binary64TuningCache& a, const Binary64TuningCache& b) noexcept {
        return std::bit_cast<std::uint64_t>(a.octaves) == std::bit_cast<std::uint64_t>(b.octaves) &&
               a.power == b.power;
    }
};

struct Binary64Tuning {
    // The limit of the semitone sum, both ways.
    static constexpr double semitone_limit = 192.0;

    // Inputs: 0 base frequency (Hz), 1 pitch offset (semitones), 2 linear
    // frequency offset (Hz). Controls: 0 frequency ratio, 1 transpose
    // (semitones), 2 fine tune (cents). The three forms differ only in which
    // operands are binary32 (each widened exactly before the law): binary32
    // inputs and controls, binary64 inputs with binary32 controls, or both
    // binary64. Fewer than three inputs or controls is a program fault.
    [[nodiscard]] static double frequency(Binary64TuningCache& cache, std::span<const float> inputs,
                                          std::span<const float> controls) noexcept;
    [[nodiscard]] static double frequency(Binary64TuningCache& cache,
                                          std::span<const double> inputs,
                                          std::span<const float> controls) noexcept;
    [[nodiscard]] static double frequency(Binary64TuningCache& cache,
                                          std::span<const double> inputs,
                                          std::span<const double> controls) noexcept;
};

} // namespace synth_core::modular
