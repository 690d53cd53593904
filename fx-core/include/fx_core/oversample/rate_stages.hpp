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
// Ring positions are 8-bit counters masked to the ring sizes. Each ring is
// kept twice over, every sample written at its position and one ring size
// above it, so that the samples a sum reads back from the upper copy always
// lie in one run of memory: the sums load runs, never samples one by one
// where a ring wraps, and read the very values a single ring would hold.
//
// Every sum of products is taken in eight interleaved partial sums (term j
// into sum j mod 8, in order of j), added as ((s0 + s1) + (s2 + s3)) +
// ((s4 + s5) + (s6 + s7)): eight independent chains instead of one, and a
// fixed order, so every build and processor gives the same bits. Binary32;
// single channel; nothing allocates.
#pragma once

#include <fx_core/oversample/kaiser_sinc.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core::oversample {

class HalfbandStage;
class FirDecimator;

// Two samples at twice the rate, in time order.
struct SamplePair {
    float first = 0.0F;
    float second = 0.0F;

    friend bool operator==(const SamplePair&, const SamplePair&) = default;
};

namespace detail {

// sum_{j < count} taps[j] x newest[-stride x j], the samples read back
// from `newest` through one run of memory (stride 1 or 2), in the eight
// interleaved partial sums of the banner. The portable form runs
// everywhere; the AVX2 form keeps the eight sums in the eight lanes of one
// register and adds each product to its lane exactly as the portable form
// adds it to its sum (one rounded multiply, one rounded add, no
// contraction), so the two give the same bits for every input, infinities,
// signed zeros and subnormals included. A sum that is a NaN is a NaN in
// both, but its sign and payload are not part of those bits: where two NaNs
// meet in an add, the one that survives follows the operand order the
// compiler picks, in the portable form as much as in the vector one.
[[nodiscard]] float run_dot_portable(const float* taps, std::size_t count, const float* newest,
                                     std::size_t stride) noexcept;
// Whether this processor runs the AVX2 form (never on other architectures).
[[nodiscard]] bool run_dot_avx2_available() noexcept;
// The AVX2 form; only to be called where run_dot_avx2_available().
[[nodiscard]] float run_dot_avx2(const float* taps, std::size_t count, const float* newest,
                                 std::size_t stride) noexcept;
// The form this processor runs best.
[[nodiscard]] float run_dot_kernel(const float* taps, std::size_t count, const float* newest,
                                   std::size_t stride) noexcept;

// The same taps against two runs (two channels' rings) at once: each sum
// exactly as run_dot gives it alone, in its own eight partial sums and
// their fixed order; the two run side by side so that neither waits on the
// other's chain of adds.
struct DotPair {
    float first = 0.0F;
    float second = 0.0F;
};
[[nodiscard]] DotPair run_dot_pair_kernel(const float* taps, std::size_t count, const float* first,
                                          const float* second, std::size_t stride) noexcept;
// The AVX2 form of the pair; only to be called where run_dot_avx2_available().
[[nodiscard]] DotPair run_dot_pair_avx2(const float* taps, std::size_t count, const float* first,
                                        const float* second, std::size_t stride) noexcept;

// The taps of the 4x chain's fused vector forms, each run of eight
// reversed: lane k of run g holds tap 8 g + 7 - k, so that a run of samples
// loaded in memory order meets its taps without a permutation and lane k
// keeps partial sum 7 - k. The final design's last run has one lane past
// its taps (0 here; its sum is kept by a blend).
struct LaneTaps {
    static constexpr std::size_t halfband_runs = 3;
    static constexpr std::size_t fir_runs = 10;
    std::array<float, 8 * halfband_runs> halfband{};
    std::array<float, 8 * fir_runs> fir{};

    // From the halfband design and the drive kinds' 79-tap final design
    // (another count is a program fault).
    [[nodiscard]] static LaneTaps of(const HalfbandCoefficients& halfband,
                                     std::span<const float> fir) noexcept;
};

// The 4x chain of two channels (`a` and `b`) in two halves around the
// curve. The portable forms call the stages' own interpolate_pair,
// decimate_pair and FirDecimator::decimate_pair; the fused AVX2 forms give
// the same bits and leave the same rings and positions, and are only to be
// called where run_dot_avx2_available().
// Stage one's and then stage two's interpolation twice: the eight 4x
// samples, a's four in time order, then b's.
[[nodiscard]] std::array<float, 8> rise_pair_portable(HalfbandStage& one_a, HalfbandStage& two_a,
                                                      HalfbandStage& one_b, HalfbandStage& two_b,
                                                      float x, float y,
                                                      const HalfbandCoefficients& c) noexcept;
// Stage two's decimation of the eight curve outputs (in the rise's order),
// then the final decimation: a's and b's base-rate samples.
[[nodiscard]] std::array<float, 2> fall_pair_portable(HalfbandStage& two_a, FirDecimator& fir_a,
                                                      HalfbandStage& two_b, FirDecimator& fir_b,
                                                      const std::array<float, 8>& shaped,
                                                      const HalfbandCoefficients& c) noexcept;
[[nodiscard]] std::array<float, 8> rise_pair_avx2(HalfbandStage& one_a, HalfbandStage& two_a,
                                                  HalfbandStage& one_b, HalfbandStage& two_b,
                                                  float x, float y, const LaneTaps& taps) noexcept;
[[nodiscard]] std::array<float, 2> fall_pair_avx2(HalfbandStage& two_a, FirDecimator& fir_a,
                                                  HalfbandStage& two_b, FirDecimator& fir_b,
                                                  const std::array<float, 8>& shaped,
                                                  const LaneTaps& taps) noexcept;

// A ring of `Size` samples kept twice over (see the banner): the sample at
// position p stands at p and at p + Size.
template <std::size_t Size>
class MirroredRing {
public:
    static_assert((Size & (Size - 1)) == 0, "rings wrap by a mask");
    // A whole number of the vector sums' widest runs (eight samples two
    // apart), so that the last run of a sum stays within the two copies.
    static_assert(Size % 16 == 0, "a ring holds whole runs");
    static constexpr std::size_t mask = Size - 1;

    void put(std::size_t position, float x) noexcept {
        samples_[position & mask] = x;
        samples_[(position & mask) + Size] = x;
    }
    // The older then the newer sample of `pair` written after `position`,
    // which moves on by two.
    void push_two(std::uint8_t& position, SamplePair pair) noexcept {
        put(position + 1U, pair.first);
        put(position + 2U, pair.second);
        position = static_cast<std::uint8_t>((position + 2U) & mask);
    }
    [[nodiscard]] float at(std::size_t position) const noexcept {
        return samples_[position & mask];
    }
    // sum_{j < taps} taps[j] x (the sample `stride` (1 or 2) x j places
    // before the one at `newest`), read back from the upper copy: a ring
    // that reaches at most Size - 1 places back stays in one run. More taps
    // than that is a program fault.
    [[nodiscard]] float dot(std::span<const float> taps, std::size_t newest,
                            std::size_t stride) const noexcept {
        LUTMORA_INVARIANT(taps.empty() || stride * (taps.size() - 1) < Size,
                          "a ring's sum reaches back less than one ring");
        return run_dot_kernel(taps.data(), taps.size(), samples_.data() + (newest & mask) + Size,
                              stride);
    }
    // dot() of this ring and of `other` at once, with the same taps.
    [[nodiscard]] DotPair dot_pair(const MirroredRing& other, std::span<const float> taps,
                                   std::size_t newest, std::size_t other_newest,
                                   std::size_t stride) const noexcept {
        LUTMORA_INVARIANT(taps.empty() || stride * (taps.size() - 1) < Size,
                          "a ring's sum reaches back less than one ring");
        return run_dot_pair_kernel(taps.data(), taps.size(),
                                   samples_.data() + (newest & mask) + Size,
                                   other.samples_.data() + (other_newest & mask) + Size, stride);
    }
    // The sample at `position` in the upper copy, where the `Size` - 1
    // samples before it lie in one run of memory.
    [[nodiscard]] float* upper(std::size_t position) noexcept {
        return samples_.data() + (position & mask) + Size;
    }
    void clear() noexcept { samples_.fill(0.0F); }
    [[nodiscard]] bool all_zero() const noexcept {
        return std::ranges::all_of(samples_, [](float x) { return x == 0.0F; });
    }
    // The ring as one copy, position 0 first.
    [[nodiscard]] std::span<const float, Size> samples() const noexcept {
        return std::span(samples_).template first<Size>();
    }

    friend bool operator==(const MirroredRing&, const MirroredRing&) = default;

private:
    std::array<float, 2 * Size> samples_{};
};

} // namespace detail

class HalfbandStage {
public:
    static constexpr std::size_t interpolation_size = 32;
    static constexpr std::size_t decimation_size = 64;

    // One sample in, the pair at twice the rate out.
    [[nodiscard]] SamplePair interpolate(float x, const HalfbandCoefficients& c) noexcept {
        interpolation_position_ = next_interpolation_position(interpolation_position_);
        interpolation_.put(interpolation_position_, x);
        const float odd = interpolation_.dot(c, interpolation_position_, 1);
        return {2.0F * odd,
                interpolation_.at(std::size_t{interpolation_position_} - interpolation_centre)};
    }

    // interpolate() of `x` here and of `y` in `other` (another channel's
    // stage), the two sums taken side by side.
    [[nodiscard]] std::array<SamplePair, 2>
    interpolate_pair(HalfbandStage& other, float x, float y,
                     const HalfbandCoefficients& c) noexcept {
        interpolation_position_ = next_interpolation_position(interpolation_position_);
        other.interpolation_position_ = next_interpolation_position(other.interpolation_position_);
        interpolation_.put(interpolation_position_, x);
        other.interpolation_.put(other.interpolation_position_, y);
        const detail::DotPair odd = interpolation_.dot_pair(
            other.interpolation_, c, interpolation_position_, other.interpolation_position_, 1);
        return {SamplePair{
                    2.0F * odd.first,
                    interpolation_.at(std::size_t{interpolation_position_} - interpolation_centre)},
                SamplePair{2.0F * odd.second,
                           other.interpolation_.at(std::size_t{other.interpolation_position_} -
                                                   interpolation_centre)}};
    }

    // decimate() of `here` in this stage and of `there` in `other`, side by
    // side.
    [[nodiscard]] std::array<float, 2> decimate_pair(HalfbandStage& other, SamplePair here,
                                                     SamplePair there,
                                                     const HalfbandCoefficients& c) noexcept {
        decimation_.push_two(decimation_position_, here);
        other.decimation_.push_two(other.decimation_position_, there);
        const detail::DotPair odd = decimation_.dot_pair(other.decimation_, c, decimation_position_,
                                                         other.decimation_position_, 2);
        return {0.5F * decimation_.at(std::size_t{decimation_position_} - decimation_centre) +
                    odd.first,
                0.5F * other.decimation_.at(std::size_t{other.decimation_position_} -
                                            decimation_centre) +
                    odd.second};
    }

    // Two samples in (`a` the older), one at half the rate out.
    [[nodiscard]] float decimate(float a, float b, const HalfbandCoefficients& c) noexcept {
        decimation_.push_two(decimation_position_, {a, b});
        const float odd = decimation_.dot(c, decimation_position_, 2);
        return 0.5F * decimation_.at(std::size_t{decimation_position_} - decimation_centre) + odd;
    }

    // Rings and positions zero.
    void reset() noexcept { *this = HalfbandStage{}; }

    [[nodiscard]] bool interpolation_silent() const noexcept { return interpolation_.all_zero(); }
    [[nodiscard]] bool decimation_silent() const noexcept { return decimation_.all_zero(); }

    [[nodiscard]] std::span<const float, interpolation_size> interpolation() const noexcept {
        return interpolation_.samples();
    }
    [[nodiscard]] std::span<const float, decimation_size> decimation() const noexcept {
        return decimation_.samples();
    }

    friend bool operator==(const HalfbandStage&, const HalfbandStage&) = default;

private:
    friend std::array<float, 8> detail::rise_pair_avx2(HalfbandStage&, HalfbandStage&,
                                                       HalfbandStage&, HalfbandStage&, float, float,
                                                       const detail::LaneTaps&) noexcept;
    friend std::array<float, 2> detail::fall_pair_avx2(HalfbandStage&, FirDecimator&,
                                                       HalfbandStage&, FirDecimator&,
                                                       const std::array<float, 8>&,
                                                       const detail::LaneTaps&) noexcept;

    // The centre tap's delay: 23 samples at the higher rate, 11 at the lower
    // one for the interpolator's second output.
    static constexpr std::size_t decimation_centre = 23;
    static constexpr std::size_t interpolation_centre = 11;

    [[nodiscard]] static std::uint8_t next_interpolation_position(std::uint8_t p) noexcept {
        return static_cast<std::uint8_t>((p + 1) & (interpolation_size - 1));
    }

    detail::MirroredRing<decimation_size> decimation_;
    detail::MirroredRing<interpolation_size> interpolation_;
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
        ring_.push_two(position_, {a, b});
        return ring_.dot(taps_.taps(), position_, 1);
    }

    // decimate() here and in `other` (the same taps), side by side.
    [[nodiscard]] std::array<float, 2> decimate_pair(FirDecimator& other, SamplePair here,
                                                     SamplePair there) noexcept {
        ring_.push_two(position_, here);
        other.ring_.push_two(other.position_, there);
        LUTMORA_INVARIANT(other.taps_.size() == taps_.size(),
                          "paired decimators have the same taps");
        const detail::DotPair out =
            ring_.dot_pair(other.ring_, taps_.taps(), position_, other.position_, 1);
        return {out.first, out.second};
    }

    // Ring and position zero; the taps stay.
    void reset() noexcept {
        ring_.clear();
        position_ = 0;
    }

    [[nodiscard]] bool silent() const noexcept { return ring_.all_zero(); }
    [[nodiscard]] const FirCoefficients& coefficients() const noexcept { return taps_; }
    [[nodiscard]] std::span<const float, ring_size> ring() const noexcept {
        return ring_.samples();
    }

    friend bool operator==(const FirDecimator&, const FirDecimator&) = default;

private:
    friend std::array<float, 2> detail::fall_pair_avx2(HalfbandStage&, FirDecimator&,
                                                       HalfbandStage&, FirDecimator&,
                                                       const std::array<float, 8>&,
                                                       const detail::LaneTaps&) noexcept;

    FirCoefficients taps_;
    detail::MirroredRing<ring_size> ring_;
    std::uint8_t position_ = 0;
};

} // namespace fx_core::oversample
