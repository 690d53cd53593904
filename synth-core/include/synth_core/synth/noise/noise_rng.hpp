// The state of a noise source's generator (xoshiro256++) and how a seed
// fills it.
#pragma once

#include <array>
#include <cstdint>

namespace synth_core {

// Four 64-bit words; how a source steps them and turns them into samples is
// the source's own.
struct NoiseRng {
    std::array<std::uint64_t, 4> state{};

    // The first four outputs of SplitMix64 started at `seed`: for k = 1..4,
    // z = seed + k × 0x9E3779B97F4A7C15, z = (z ^ z >> 30) × 0xBF58476D1CE4E5B9,
    // z = (z ^ z >> 27) × 0x94D049BB133111EB, word k − 1 = z ^ z >> 31, all
    // modulo 2^64. SplitMix64 spreads even a seed of 0 over all four words,
    // so the state is never all zeros for a small seed.
    [[nodiscard]] static constexpr NoiseRng seed_from_u64(std::uint64_t seed) noexcept {
        NoiseRng rng;
        std::uint64_t z = seed;
        for (std::uint64_t& word : rng.state) {
            z += 0x9E3779B97F4A7C15ULL;
            std::uint64_t mixed = z;
            mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
            mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
            word = mixed ^ (mixed >> 31);
        }
        return rng;
    }

    friend bool operator==(const NoiseRng&, const NoiseRng&) = default;
};

} // namespace synth_core
