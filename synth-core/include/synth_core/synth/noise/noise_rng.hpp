// The state of a noise source's generator (xoshiro256++) and how a seed
// fills it.
#pragma once

#include <array>
#include <cstdint>

namespace synth_core {

// Four 64-bit words, stepped by xoshiro256++; how a source turns the
// results into samples is the source's own.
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

    // One xoshiro256++ step: result = rotl(s0 + s3, 23) + s0; t = s1 << 17;
    // s2 ^= s0; s3 ^= s1; s1 ^= s2; s0 ^= s3; s2 ^= t; s3 = rotl(s3, 45).
    [[nodiscard]] constexpr std::uint64_t next() noexcept {
        const auto rotate_left = [](std::uint64_t x, int k) {
            return (x << k) | (x >> (64 - k));
        };
        auto& s = state;
        const std::uint64_t result = rotate_left(s[0] + s[3], 23) + s[0];
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotate_left(s[3], 45);
        return result;
    }

    friend bool operator==(const NoiseRng&, const NoiseRng&) = default;
};

} // namespace synth_core
