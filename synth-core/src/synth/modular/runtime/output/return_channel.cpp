// The decimating return's channel filters.
#include <synth_core/synth/modular/runtime/output/return_channel.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::modular {
namespace return_channel_detail {

// Filters one channel down to a single value per frame, using two ring buffers and a shared
// kernel. At the highest quality a halfband stage first turns four samples into two, and the final
// filter then turns two into one; the middle quality uses the final filter alone. Both positions
// point at the newest entry, and taps count backwards from there. Wrapping is done by mask, so the
// ring sizes must be powers of two.
constexpr std::uint32_t final_mask = ReturnChannel::final_ring - 1;
constexpr std::uint32_t halfband_mask = ReturnChannel::halfband_ring - 1;
constexpr std::uint32_t halfband_centre = 23;

} // namespace return_channel_detail

ReturnChannel::ReturnChannel(ReturnKernelHandle kernel, std::uint8_t quality) noexcept
    : kernel_(std::move(kernel)), quality_(quality) {
    LUTMORA_INVARIANT(quality <= most_quality, "a return channel's quality is 0, 1 or 2");
}

// Moves first and writes second, so that the position always names the newest sample when the
// filter reads back from it.
void ReturnChannel::push_final(double x) noexcept {
    final_position_ = (final_position_ + 1) & return_channel_detail::final_mask;
    final_[final_position_] = x;
}

// Takes two samples, older first, and returns one, which halves the rate. Both must be in the ring
// before the sum starts.
double ReturnChannel::halfband(double x0, double x1) noexcept {
    using namespace return_channel_detail;
    halfband_position_ = (halfband_position_ + 1) & halfband_mask;
    halfband_[halfband_position_] = x0;
    halfband_position_ = (halfband_position_ + 1) & halfband_mask;
    halfband_[halfband_position_] = x1;
    const std::uint32_t n = halfband_position_;
    const ReturnKernel& k = kernel_.get();
    // The centre tap has the fixed weight 0.5 and is the only one at an odd distance. The
    // subtraction may wrap below zero, which the mask puts right: in a ring of 64, position 5 - 23
    // lands on 46.
    double y = x1 * k.halfband(0) + 0.5 * halfband_[(n - halfband_centre) & halfband_mask];
    // The other taps sit at even distances, tap 3 reading 6 samples back; the positions between
    // them are skipped because they carry no coefficient.
    for (std::uint32_t tap = 1; tap < ReturnKernel::halfband_taps; ++tap) {
        y = y + k.halfband(tap) * halfband_[(n - 2 * tap) & halfband_mask];
    }
    return y;
}

double ReturnChannel::decimate(std::span<const double> samples) noexcept {
    using namespace return_channel_detail;
    const std::size_t needed = std::size_t{1} << quality_;
    LUTMORA_INVARIANT(samples.size() >= needed, "a return frame holds its factor's samples");
    // Quality 0 returns the sample itself and leaves the rings alone.
    switch (quality_) {
    case 0:
        return samples[0];
    case 1:
        push_final(samples[0]);
        push_final(samples[1]);
        break;
    // The older pair goes through the halfband first, since both rings rely on samples arriving in
    // time order.
    default: {
        const double a = halfband(samples[0], samples[1]);
        const double b = halfband(samples[2], samples[3]);
        push_final(a);
        push_final(b);
        break;
    }
    }
    const ReturnKernel& k = kernel_.get();
    const std::uint32_t n = final_position_;
    // Tap 0 weighs the newest sample. The sum runs upwards from there, and another order could
    // round differently.
    double y = k.final_tap(0) * final_[n];
    for (std::uint32_t t = 1; t < ReturnKernel::final_taps; ++t) {
        y = y + k.final_tap(t) * final_[(n - t) & final_mask];
    }
    return y;
}

void ReturnChannel::reset() noexcept {
    final_.fill(0.0);
    halfband_.fill(0.0);
    halfband_position_ = 0;
    final_position_ = 0;
}

// Copies history and positions together, as neither means anything without the other. The kernel
// and the quality stay, so both channels should already share them.
void ReturnChannel::copy_rings_from(const ReturnChannel& other) noexcept {
    final_ = other.final_;
    halfband_ = other.halfband_;
    halfband_position_ = other.halfband_position_;
    final_position_ = other.final_position_;
}

} // namespace synth_core::modular
