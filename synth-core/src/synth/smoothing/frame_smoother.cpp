// The per-frame smoother's coefficient and its closed-form advance.
#include <synth_core/synth/smoothing/frame_smoother.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::smoothing {
namespace {

constexpr float shortest_frames = 1.1920929e-7f;             // 2^-23: below it the smoother jumps
constexpr std::uint64_t longest_closed_advance = 2147483647; // 2^31 − 1 frames

} // namespace

float frame_smoothing_coefficient(float sample_rate) noexcept {
    const float frames = std::max(sample_rate, 1.0f) * frame_smoothing_seconds;
    return frames <= shortest_frames ? 1.0f : 1.0f - std::exp(-1.0f / frames);
}

void FrameSmoother::advance(std::uint64_t frames) noexcept {
    const auto steps = static_cast<float>(std::min(frames, longest_closed_advance));
    current = target + (current - target) * std::pow(1.0f - coefficient, steps);
}

} // namespace synth_core::smoothing
