// What the filter nodes share: the note-relative cutoff with its cached
// frequency ratio, the decibel caches of their gains, and the
// state-variable recurrence the `filter` and `state_variable_filter` nodes
// run on their core's coefficients.
//
// Note-relative cutoff, in the node's precision:
//   pitch  = clamp((note − 60) × key tracking + cutoff offset, ±192)
//   cutoff = cutoff control × 2^(pitch / 12)
// exp2 runs only when the clamped pitch's bits differ from the cache's.
//
// The recurrence, for input x on coefficients a1, a2, a3, damping k and
// integrator states ic1, ic2:
//   d = x − ic2;  band = a2 d + a1 ic1;  low = a3 d + a2 ic1 + ic2;
//   ic1 ← 2 band − ic1;  ic2 ← 2 low − ic2;  high = x − k band − low.
// The nodes' sums run in exactly this order: the filter core's own step adds
// `low` in another order and would give other bits.
#pragma once

#include <filter_core/svf.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace synth_core::modular {

// The bits of a binary32 or binary64 value, for the caches' comparisons.
template <typename T>
[[nodiscard]] constexpr auto filter_bits_of(T value) noexcept {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<std::uint32_t>(value);
    } else {
        return std::bit_cast<std::uint64_t>(value);
    }
}

// The last clamped pitch offset (semitones) and its ratio 2^(pitch / 12);
// it starts as the consistent pair (0, 1).
template <typename T>
struct PitchCache {
    static constexpr T semitone_limit = T{192};
    static constexpr T reference_note = T{60};

    T pitch{0};
    T ratio{1};

    // The cutoff control moved by the note's distance from note 60 times the
    // key tracking and by the cutoff offset input (semitones).
    [[nodiscard]] T cutoff(T cutoff_control, T key_tracking, T note, T offset) noexcept {
        const T wanted = (note - reference_note) * key_tracking + offset;
        const T clamped = std::clamp(wanted, -semitone_limit, semitone_limit);
        if (filter_bits_of(clamped) != filter_bits_of(pitch)) {
            pitch = clamped;
            ratio = std::exp2(clamped / T{12});
        }
        return cutoff_control * ratio;
    }

    friend constexpr bool operator==(const PitchCache&, const PitchCache&) = default;
};

// How a decibel cache decides that its value changed.
enum class DecibelCompare : std::uint8_t {
    Bits,  // the bit patterns differ
    Value, // the values differ as numbers; a NaN always counts as a change
};

// The last gain in dB and its linear gain 10^(dB / 20); it starts as the
// consistent pair (0 dB, 1).
template <typename T>
struct DecibelCache {
    T decibels{0};
    T gain{1};

    template <DecibelCompare Compare>
    [[nodiscard]] T linear(T db) noexcept {
        const bool changed = Compare == DecibelCompare::Bits
                                 ? filter_bits_of(db) != filter_bits_of(decibels)
                                 : !(db == decibels);
        if (changed) {
            decibels = db;
            gain = std::pow(T{10}, db / T{20});
        }
        return gain;
    }

    friend constexpr bool operator==(const DecibelCache&, const DecibelCache&) = default;
};

// A gain in dB made safe: not finite gives 0 dB, then clamped to
// lowest … highest.
template <typename T>
[[nodiscard]] inline T sanitized_decibels(T db, T lowest, T highest) noexcept {
    return std::isfinite(db) ? std::clamp(db, lowest, highest) : T{0};
}

// One step of the recurrence above on a core's coefficients and states
// (`filter_core::Svf32` or `filter_core::Svf`), in the core's precision.
template <typename Core, typename T>
[[nodiscard]] filter_core::SvfOutputsT<T> svf_recurrence(Core& core, T x) noexcept {
    const T d = x - core.ic2eq;
    const T band = core.a2 * d + core.a1 * core.ic1eq;
    const T low = core.a3 * d + core.a2 * core.ic1eq + core.ic2eq;
    core.ic1eq = T{2} * band - core.ic1eq;
    core.ic2eq = T{2} * low - core.ic2eq;
    return {low, band, x - core.k * band - low};
}

} // namespace synth_core::modular
