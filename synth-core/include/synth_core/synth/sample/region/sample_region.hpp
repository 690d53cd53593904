// The region of a sampled source a sample node plays: a start and an end
// given as fractions of the source, turned into frames. The region is never
// empty.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace synth_core {

enum class SampleRegionError : std::uint8_t {
    NoFrames,
};

// "sample region requires source frames".
[[nodiscard]] std::string_view message(SampleRegionError error) noexcept;

struct SampleRegion {
    std::uint64_t first = 0;
    std::uint64_t end = 0; // exclusive

    // Of n source frames: first = floor(start × n) (start not finite gives
    // 0, clamped to 0 ..= 1), at most n − 1; last = floor(end × n) (end not
    // finite gives 1, clamped to 0 ..= 1); the region ends at min(last, n)
    // when last lies above first, else at first + 1. A source without
    // frames is refused.
    [[nodiscard]] static std::expected<SampleRegion, SampleRegionError>
    resolve(std::uint64_t frames, float start, float end) noexcept;

    friend constexpr bool operator==(const SampleRegion&, const SampleRegion&) = default;
};

} // namespace synth_core
