// The sample region law.
#include <synth_core/synth/sample/region/sample_region.hpp>

#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace synth_core {
namespace {

constexpr std::array<base_core::MessageRow<SampleRegionError>, 1> region_sentences{{
    {SampleRegionError::NoFrames, "sample region requires source frames"},
}};
static_assert(base_core::rows_in_order(region_sentences));

// floor(fraction × frames) as a frame number: negative gives 0, a product
// past the largest frame number saturates.
[[nodiscard]] std::uint64_t frame_at(float fraction, std::uint64_t frames) noexcept {
    const double product = std::floor(static_cast<double>(fraction) * static_cast<double>(frames));
    // The negated test also catches NaN.
    if (!(product > 0.0)) {
        return 0;
    }
    constexpr double beyond = 18446744073709551616.0; // 2^64
    // A frame count near the 64-bit maximum becomes 2^64 as a double, and casting that would be
    // undefined.
    if (product >= beyond) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(product);
}

// The fallback replaces NaN and infinities before the clamp, so a bad start means 0 and a bad end
// means 1.
[[nodiscard]] float fraction(float value, float fallback) noexcept {
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : fallback;
}

} // namespace

std::string_view message(SampleRegionError error) noexcept {
    return base_core::sentence_of(error, region_sentences);
}

std::expected<SampleRegion, SampleRegionError>
SampleRegion::resolve(std::uint64_t frames, float start, float end) noexcept {
    if (frames == 0) {
        return std::unexpected(SampleRegionError::NoFrames);
    }
    // A start of 1 would land one past the last frame, so it is pulled back.
    const std::uint64_t first = std::min(frame_at(fraction(start, 0.0f), frames), frames - 1);
    const std::uint64_t last = frame_at(fraction(end, 1.0f), frames);
    // The end is exclusive and the region holds at least one frame: 8 frames with start 0.75 and
    // end 0.25 give 6 to 7. The minimum is needed because large counts can round up as doubles.
    return SampleRegion{first, last > first ? std::min(last, frames) : first + 1};
}

} // namespace synth_core
