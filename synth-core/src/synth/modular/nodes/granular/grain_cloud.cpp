// The shared grain window length of a granular node.
#include <synth_core/synth/modular/nodes/granular/grain_cloud.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace synth_core::modular {
namespace grain_cloud_detail {

// Works out the window length in frames that the grains of a node can share, or reports that there
// is none. A usable sample rate is clamped to the two limits, and one that is not finite is
// replaced by the default.
constexpr double default_rate = 48000.0;
constexpr double lowest_rate = 8000.0;
constexpr double highest_rate = 1536000.0;
// 2^64 as binary64: a count at or above it saturates.
constexpr double count_limit = 18446744073709551616.0;

} // namespace grain_cloud_detail

std::optional<std::uint64_t> GrainCloud::window_frames(const GrainControls& controls,
                                                       float sample_rate) noexcept {
    using namespace grain_cloud_detail;
    if (controls.window_shape == triangle_window || controls.size_spread != 0.0f) {
        return std::nullopt;
    }
    const double rate = std::isfinite(sample_rate) ? std::clamp(static_cast<double>(sample_rate),
                                                                lowest_rate, highest_rate)
                                                   : default_rate;
    // At 48000 Hz a size of 20 ms gives 960 frames.
    const double frames = std::round(rate * static_cast<double>(controls.size_ms) / 1000.0);
    // Negated so that NaN saturates as well; converting either case to an integer would be
    // undefined.
    if (!(frames < count_limit)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    // Negative sizes become 0 before the conversion, then rise to the shortest window.
    return std::max(shortest_window, static_cast<std::uint64_t>(std::max(frames, 0.0)));
}

} // namespace synth_core::modular
