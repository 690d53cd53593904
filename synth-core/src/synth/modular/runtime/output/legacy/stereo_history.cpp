// The legacy graph return over the effect graph's decimators.
#include <synth_core/synth/modular/runtime/output/legacy/stereo_history.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>

namespace synth_core::modular {
namespace stereo_history_detail {

// Reduces one, two or four graph samples to a stereo frame with one decimator per channel, and
// applies the gain to the result. As long as both channels receive identical bits only the left
// decimator runs; the first difference hands its state to the right one, and from then on both run
// until a reset.
[[nodiscard]] fx_core::oversample::OversampleFactor factor_of(std::uint8_t mode) noexcept {
    LUTMORA_INVARIANT(mode <= 2, "a graph return takes at most four samples a frame");
    return static_cast<fx_core::oversample::OversampleFactor>(mode);
}

} // namespace stereo_history_detail

StereoHistory::StereoHistory(std::uint8_t mode, std::uint32_t final_taps) noexcept
    : left_(stereo_history_detail::factor_of(mode), final_taps),
      right_(stereo_history_detail::factor_of(mode), final_taps),
      factor_(std::uint64_t{1} << mode) {}

fx_core::StereoFrame StereoHistory::process(std::span<const float> left,
                                            std::span<const float> right, float gain) noexcept {
    LUTMORA_INVARIANT(left.size() >= factor_ && right.size() >= factor_,
                      "a return frame holds its factor's samples");
    // At a factor of 1 the samples pass straight through with the gain, and neither the decimators
    // nor the mono flag are touched.
    if (factor_ == 1) {
        return {left[0] * gain, right[0] * gain};
    }
    // Cut to the factor, so surplus samples in a longer span affect neither the comparison nor the
    // filters.
    const std::span<const float> l = left.first(factor_);
    const std::span<const float> r = right.first(factor_);
    if (mono_) {
        // Bits are compared because 0.0 == -0.0 holds although they differ, and because a NaN
        // would never equal itself and would end the mono state needlessly.
        const bool same = std::ranges::equal(l, r, [](float x, float y) {
            return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
        });
        if (same) {
            const float y = left_.process_frame(l) * gain;
            return {y, y};
        }
        // The right decimator has missed every mono frame, so it needs the left one's history
        // before it filters its first differing frame.
        right_.copy_state_from(left_);
        mono_ = false;
    }
    return {left_.process_frame(l) * gain, right_.process_frame(r) * gain};
}

void StereoHistory::reset() noexcept {
    left_.reset();
    right_.reset();
    mono_ = true;
}

// The mono flag has to travel with the decimators: it tells whether the right one's state is
// current.
void StereoHistory::copy_state_from(const StereoHistory& other) noexcept {
    left_.copy_state_from(other.left_);
    right_.copy_state_from(other.right_);
    factor_ = other.factor_;
    mono_ = other.mono_;
}

} // namespace synth_core::modular
