// A reproducible white noise for the processor tests: a xorshift generator
// mapped to -1 ..= 1.
#pragma once

#include <fx_core/history/binary32.hpp>

#include <cstdint>

namespace fx_core::testing {

class WhiteNoise {
public:
    explicit WhiteNoise(std::uint64_t seed = 0x9E3779B97F4A7C15ULL) : state_(seed) {}

    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        // Kept a binary32 value where a caller widens two draws at once.
        return kept_binary32(static_cast<float>(static_cast<double>(state_ >> 11) * 0x1p-52 - 1.0));
    }

private:
    std::uint64_t state_;
};

} // namespace fx_core::testing
