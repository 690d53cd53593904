// The `noise` node: white noise from a 32-bit xorshift generator seeded per
// voice and node (the seed is odd, so the state is never 0).
//
//   x ← x ⊕ (x << 13);  x ← x ⊕ (x >> 17);  x ← x ⊕ (x << 5)
//   out = ((x >> 8) × 2^-23 − 1) × level                       (binary32)
//
// The factor before the level steps by 2^-23 from −1 to 1 − 2^-23: the
// noise never reaches 1, and reaches −1 only when the top 24 bits of x are 0.
#pragma once

#include <cstdint>

namespace synth_core::modular {

struct WhiteNoise {
    std::uint32_t state = 1;
    // The word a voice reset returns to.
    std::uint32_t seed = 1;

    [[nodiscard]] static constexpr WhiteNoise seeded(std::uint32_t seed) noexcept {
        return WhiteNoise{seed, seed};
    }
    void restart() noexcept { state = seed; }

    // One frame at `level` (control 0).
    [[nodiscard]] float next(float level) noexcept {
        state ^= state << 13U;
        state ^= state >> 17U;
        state ^= state << 5U;
        return (static_cast<float>(state >> 8U) * 0x1p-23f - 1.0f) * level;
    }

    friend constexpr bool operator==(const WhiteNoise&, const WhiteNoise&) = default;
};

} // namespace synth_core::modular
