// The rate-conversion blocks of the oversamplers: the halfband stage that
// doubles or halves the rate, and the final FIR decimator.
//
// Halfband interpolation, one sample x in at the lower rate, two out: x goes
// into a 32-sample ring and, with x[n - k] the sample k places back,
//     first  = 2 sum_{j=0..23} c_j x[n - j],   second = x[n - 11],
// the input at twice the rate 23 samples (of the doubled rate) late; the
// factor 2 keeps unity gain through the inserted zeros.
// Halfband decimation, two samples a then b in at the higher rate, one out:
// both go into a 64-sample ring and, with y[m] = b the newest,
//     out = 0.5 y[m - 23] + sum_{i=0..23} c_i y[m - 2i].
// FIR decimation, two samples in, one out: both go into a 128-sample ring,
// out = sum_{j<N} h_j r[p - j] with r[p] the newest (0 with no taps).
// Ring positions are 8-bit counters masked to the ring sizes.
//
// Every sum of products is taken in eight interleaved partial sums (term j
// into sum j mod 8, in order of j), added as ((s0 + s1) + (s2 + s3)) +
// ((s4 + s5) + (s6 + s7)): eight independent chains instead of one, and a
// fixed order, so every build and processor gives the same bits. Binary32;
// single channel; nothing allocates.
#pragma once

#include <fx_core/oversample/kaiser_sinc.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core::oversample {

// Two samples at twice the rate, in time order.
struct SamplePair {
    float first = 0.0F;
    float second = 0.0F;

    friend bool operator==(const SamplePair&, const SamplePair&) = default;
};

namespace detail {

// sum_{j < count} taps[j] x ring[(newest - stride x j) & mask], in the
// eight interleaved partial sums of the banner; `mask` + 1 is the ring's
// size, a power of two. The portable form runs everywhere; the AVX2 form
// keeps the eight sums in the eight lanes of one register and adds each
// product to its lane exactly as the portable form adds it to its sum (one
// rounded multiply, one rounded add, no contraction), so the two give the
// same bits for every input, NaNs, infinities and signed zeros included.
[[nodiscard]] float ring_dot_portable(const float* taps, std::size_t count, const float* ring,
                                      std::size_t mask, std::size_t newest,
                                      std::size_t stride) noexcept;
// Whether this processor runs the AVX2 form (never on other architectures).
[[nodiscard]] bool ring_dot_avx2_available() noexcept;
// The AVX2 form; only to be called where ring_dot_avx2_available().
[[nodiscard]] float ring_dot_avx2(const float* taps, std::size_t count, const float* ring,
                                  std::size_t mask, std::size_t newest,
                                  std::size_t stride) noexcept;
// The form this processor runs best.
[[nodiscard]] float ring_dot_kernel(const float* taps, std::size_t count, const float* ring,
                                    std::size_t mask, std::size_t newest,
                                    std::size_t stride) noexcept;

template <std::size_t RingSize>
[[nodiscard]] inline float ring_dot(std::span<const float> taps,
                                    const std::array<float, RingSize>& ring, std::size_t newest,
                                    std::size_t stride) noexcept {
    static_assert((RingSize & (RingSize - 1)) == 0, "rings wrap by a mask");
    return ring_dot_kernel(taps.data(), taps.size(), ring.data(), RingSize - 1, newest, stride);
}

template <std::size_t RingSize>
[[nodiscard]] inline bool all_zero(const std::array<float, RingSize>& ring) noexcept {
    return std::ranges::all_of(ring, [](float x) { return x == 0.0F; });
}

} // namespace detail

class HalfbandStage {
public:
    static constexpr std::size_t interpolation_size = 32;
    static constexpr std::size_t decimation_size = 64;

    // One sample in, the pair at twice the rate out.
    [[nodiscard]] SamplePair interpolate(float x, const HalfbandCoefficients& c) noexcept {
        interpolation_position_ =
            static_cast<std::uint8_t>((interpolation_position_ + 1) & (interpolation_size - 1));
        interpolation_[interpolation_position_] = x;
        const float odd = detail::ring_dot(c, interpolation_, interpolation_position_, 1);
        const std::size_t centre = (std::size_t{interpolation_position_} - interpolation_centre) &
                                   (interpolation_size - 1);
        return {2.0F * odd, interpolation_[centre]};
    }

    // Two samples in (`a` the older), one at half the rate out.
    [[nodiscard]] float decimate(float a, float b, const HalfbandCoefficients& c) noexcept {
        constexpr std::size_t mask = decimation_size - 1;
        decimation_[(decimation_position_ + 1) & mask] = a;
        decimation_[(decimation_position_ + 2) & mask] = b;
        decimation_position_ = static_cast<std::uint8_t>((decimation_position_ + 2) & mask);
        const float odd = detail::ring_dot(c, decimation_, decimation_position_, 2);
        return 0.5F * decimation_[(std::size_t{decimation_position_} - decimation_centre) & mask] +
               odd;
    }

    // Rings and positions zero.
    void reset() noexcept { *this = HalfbandStage{}; }

    [[nodiscard]] bool interpolation_silent() const noexcept {
        return detail::all_zero(interpolation_);
    }
    [[nodiscard]] bool decimation_silent() const noexcept { return detail::all_zero(decimation_); }

    [[nodiscard]] const std::array<float, interpolation_size>& interpolation() const noexcept {
        return interpolation_;
    }
    [[nodiscard]] const std::array<float, decimation_size>& decimation() const noexcept {
        return decimation_;
    }

    friend bool operator==(const HalfbandStage&, const HalfbandStage&) = default;

private:
    // The centre tap's delay: 23 samples at the higher rate, 11 at the lower
    // one for the interpolator's second output.
    static constexpr std::size_t decimation_centre = 23;
    static constexpr std::size_t interpolation_centre = 11;

    std::array<float, decimation_size> decimation_{};
    std::array<float, interpolation_size> interpolation_{};
    std::uint8_t interpolation_position_ = 0;
    std::uint8_t decimation_position_ = 0;
};

class FirDecimator {
public:
    static constexpr std::size_t ring_size = 128;

    // `taps` of the final design (at most 128), ring zero.
    explicit FirDecimator(const FirCoefficients& taps) noexcept : taps_(taps) {}

    // Two samples in (`a` the older), one at half the rate out.
    [[nodiscard]] float decimate(float a, float b) noexcept {
        constexpr std::size_t mask = ring_size - 1;
        ring_[(position_ + 1) & mask] = a;
        ring_[(position_ + 2) & mask] = b;
        position_ = static_cast<std::uint8_t>((position_ + 2) & mask);
        return detail::ring_dot(taps_.taps(), ring_, position_, 1);
    }

    // Ring and position zero; the taps stay.
    void reset() noexcept {
        ring_.fill(0.0F);
        position_ = 0;
    }

    [[nodiscard]] bool silent() const noexcept { return detail::all_zero(ring_); }
    [[nodiscard]] const FirCoefficients& coefficients() const noexcept { return taps_; }
    [[nodiscard]] const std::array<float, ring_size>& ring() const noexcept { return ring_; }

    friend bool operator==(const FirDecimator&, const FirDecimator&) = default;

private:
    FirCoefficients taps_;
    std::array<float, ring_size> ring_{};
    std::uint8_t position_ = 0;
};

} // namespace fx_core::oversample
