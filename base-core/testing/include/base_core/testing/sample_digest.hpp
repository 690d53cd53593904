// Test support: one number that stands for every bit of a rendered signal,
// so that a test can hold a long render to the digest it was taken with.
// Built optimised in a debug tree (sanitizers kept): a render of minutes of
// audio feeds it hundreds of millions of bytes.
#pragma once

#include <cstdint>
#include <span>

namespace base_core::testing {

// FNV-1a (64 bit) over the bit pattern of each sample, lowest byte first.
struct SampleDigest {
    std::uint64_t value = 0xcbf29ce484222325ULL;

    void add(float sample) noexcept;
    // left[0], right[0], left[1], right[1], ...: the frames of a stereo
    // block in turn; the spans must be of one length.
    void add_frames(std::span<const float> left, std::span<const float> right) noexcept;
};

} // namespace base_core::testing
