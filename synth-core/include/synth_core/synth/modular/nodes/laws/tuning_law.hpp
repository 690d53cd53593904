// The binary32 tuning law of the oscillator-like nodes: frequency ratio,
// transpose, fine tune and the pitch inputs turned into a frequency, its
// exponential kept while the semitone sum repeats bit for bit.
//
//   s = fine / 100 + transpose + pitch input   (binary32, clamped to ±192)
//   f = linear offset + base × ratio × 2^(s / 12)
#pragma once

#include <span>

namespace synth_core::modular {

// The last semitone sum and the ratio computed for it; it starts as the
// consistent pair (0, 1).
struct TuningCache {
    float semitones = 0.0f;
    float ratio = 1.0f;
    friend constexpr bool operator==(const TuningCache&, const TuningCache&) = default;
};

struct TuningLaw {
    // The limit of the semitone sum, both ways.
    static constexpr float semitone_limit = 192.0f;

    // Inputs: 0 base frequency (Hz), 1 pitch offset (semitones), 2 linear
    // frequency offset (Hz). Controls: 0 frequency ratio, 1 transpose
    // (semitones), 2 fine tune (cents). Returns the frequency in Hz; exp2 is
    // called only when the semitone sum's bits differ from the cache's.
    // Fewer than three inputs or controls is a program fault.
    [[nodiscard]] static float apply(TuningCache& cache, std::span<const float> inputs,
                                     std::span<const float> controls) noexcept;
};

} // namespace synth_core::modular
