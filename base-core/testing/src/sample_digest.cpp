/*
 * Folds float samples byte by byte into a running 64-bit state, so their order matters; stereo
 * blocks take the same path as single samples.
 */
#include <base_core/testing/sample_digest.hpp>

#include <base_core/invariant.hpp>

#include <bit>
#include <cstddef>

namespace base_core::testing {

void SampleDigest::add(float sample) noexcept {
    // Works on bits, not values: 0.0 and -0.0 digest differently.
    const auto bits = std::bit_cast<std::uint32_t>(sample);
    std::uint64_t state = value;
    for (int shift = 0; shift < 32; shift += 8) {
        state ^= (bits >> shift) & 0xFFU;
        state *= 0x100000001b3ULL;
    }
    value = state;
}

void SampleDigest::add_frames(std::span<const float> left, std::span<const float> right) noexcept {
    LUTMORA_INVARIANT(left.size() == right.size(), "A stereo block's channels are of one length.");
    for (std::size_t i = 0; i < left.size(); ++i) {
        add(left[i]);
        add(right[i]);
    }
}

} // namespace base_core::testing
