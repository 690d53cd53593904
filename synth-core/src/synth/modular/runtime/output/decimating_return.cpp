// The decimating graph return: gain ring, mono state and tail.
#include <synth_core/synth/modular/runtime/output/decimating_return.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <bit>

namespace synth_core::modular {
namespace decimating_return_detail {

// The halfband taps from this one on reach past the centre tap.
constexpr std::size_t first_outer_halfband_tap = 12;
// Distance in samples from the newest input to the halfband's centre tap, which serves as the
// least reach of that filter.
constexpr std::uint64_t halfband_centre = 23;

// Compares bit patterns, not values: 0.0 and -0.0 differ, while NaNs with equal bits match. Equal
// bits are what allow one channel's result to stand for both.
[[nodiscard]] bool same_bits(std::span<const double> a, std::span<const double> b) noexcept {
    return std::ranges::equal(a, b, [](double x, double y) {
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    });
}

} // namespace decimating_return_detail

// Finds how many graph samples back the filters reach, by looking for the last non-zero tap of
// each stage. An all-zero final stage counts as 0.
std::uint64_t DecimatingReturn::extent(const ReturnKernel& kernel, std::uint8_t quality) noexcept {
    using namespace decimating_return_detail;
    std::uint64_t final_extent = 0;
    for (std::size_t t = ReturnKernel::final_taps; t-- > 0;) {
        if (kernel.final_tap(t) != 0.0) {
            final_extent = t;
            break;
        }
    }
    // Halfband tap k reads 2 * k samples back, so taps below 12 reach 22 at most and the centre at
    // 23 outlasts them; only the outer taps need searching.
    std::uint64_t halfband_extent = halfband_centre;
    for (std::size_t k = ReturnKernel::halfband_taps; k-- > first_outer_halfband_tap;) {
        if (kernel.halfband(k) != 0.0) {
            halfband_extent = 2 * k;
            break;
        }
    }
    switch (quality) {
    case 0:
        return 0;
    case 1:
        return final_extent;
    default:
        // The final stage runs at half the input rate here, so its reach counts double: a final
        // reach of 60 and a halfband reach of 23 make 143 samples.
        return 2 * final_extent + halfband_extent;
    }
}

// The tail is kept in frames: a gain delay of 5 samples and a reach of 143 at a factor of 4 give
// 148 / 4 = 37. It divides by factor_, which therefore has to be initialised before it.
DecimatingReturn::DecimatingReturn(const ReturnKernelHandle& kernel, std::uint8_t quality,
                                   std::uint32_t gain_delay)
    : left_(kernel, quality), right_(kernel, quality), gain_ring_(gain_delay, 0.0f),
      factor_(std::uint64_t{1} << quality),
      tail_length_((gain_delay + extent(kernel.get(), quality)) / factor_) {}

// Applies the delayed gain to each sample, decimates the frame to one value per channel and scales
// that by the fade. The fade acts after the filters, so it takes effect at once and leaves no
// trace in their rings.
fx_core::StereoFrame DecimatingReturn::process_frame(std::span<const float> left,
                                                     std::span<const float> right, float gain,
                                                     float fade) noexcept {
    LUTMORA_INVARIANT(factor_ <= most_factor, "a graph return takes at most four samples a frame");
    LUTMORA_INVARIANT(left.size() >= factor_ && right.size() >= factor_,
                      "a return frame holds its factor's samples");
    std::array<double, most_factor> gained_left{};
    std::array<double, most_factor> gained_right{};
    for (std::size_t i = 0; i < factor_; ++i) {
        float applied = gain;
        if (!gain_ring_.empty()) {
            // The old gain is read before the new one replaces it, so a gain comes out exactly one
            // ring length later. The ring moves once per graph sample, not per frame; when it is
            // empty the gain applies directly.
            applied = gain_ring_[gain_position_];
            gain_ring_[gain_position_] = gain;
            gain_position_ = gain_position_ + 1 == gain_ring_.size() ? 0 : gain_position_ + 1;
        }
        gained_left[i] = static_cast<double>(left[i]) * static_cast<double>(applied);
        gained_right[i] = static_cast<double>(right[i]) * static_cast<double>(applied);
    }
    // The countdown follows the undelayed gain, and the tail length includes the gain delay to
    // make up for that. Each silent frame takes off one and it stops at zero.
    if (gain != 0.0f) { // a NaN gain sounds
        tail_countdown_ = tail_length_;
    } else if (tail_countdown_ != 0) {
        --tail_countdown_;
    }
    const std::span<const double> l(gained_left.data(), factor_);
    const std::span<const double> r(gained_right.data(), factor_);
    // While both channels have been bit-identical since the last reset, only the left filter runs
    // and its result is used twice.
    if (mono_) {
        if (decimating_return_detail::same_bits(l, r)) {
            const float y = static_cast<float>(left_.decimate(l)) * fade;
            return {y, y};
        }
        // The right filter has not been fed so far, so it takes over the left one's history before
        // its first own frame; otherwise it would start from stale rings. Mono does not come back
        // until a reset.
        right_.copy_rings_from(left_);
        mono_ = false;
    }
    const float out_left = static_cast<float>(left_.decimate(l)) * fade;
    const float out_right = static_cast<float>(right_.decimate(r)) * fade;
    return {out_left, out_right};
}

// Returns to silence and to mono, while the factor, the tail length and the size of the gain ring
// stay.
void DecimatingReturn::reset() noexcept {
    left_.reset();
    right_.reset();
    std::ranges::fill(gain_ring_, 0.0f);
    gain_position_ = 0;
    tail_countdown_ = 0;
    mono_ = true;
}

// Takes over the running state without allocating. The gain rings must be equally long, since the
// copy does not resize the destination, and the filters take only the rings, keeping their own
// kernel.
void DecimatingReturn::copy_state_from(const DecimatingReturn& other) noexcept {
    LUTMORA_INVARIANT(gain_ring_.size() == other.gain_ring_.size(),
                      "twin graph returns delay their gain alike");
    left_.copy_rings_from(other.left_);
    right_.copy_rings_from(other.right_);
    std::ranges::copy(other.gain_ring_, gain_ring_.begin());
    gain_position_ = other.gain_position_;
    factor_ = other.factor_;
    tail_length_ = other.tail_length_;
    tail_countdown_ = other.tail_countdown_;
    mono_ = other.mono_;
}

} // namespace synth_core::modular
