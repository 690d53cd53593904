// The effect graph's sample-rate converters: the down path that turns one
// frame's oversampled samples into one base-rate sample, and the 4x chain
// the drive kinds run their curves in.
//
// Nonlinear curves alias unless they run at a higher rate. The 4x chain, per
// channel and base-rate sample x:
//   1. stage one interpolates x to two samples at 2x;
//   2. stage two interpolates each of them to two at 4x;
//   3. each pair of 4x samples passes the curve and stage two's decimation,
//      one 2x sample each;
//   4. the final FIR decimates the two 2x samples to one at the base rate.
// The chain is 23/2 + 23/4 + 23/4 + 39/2 = 42.5 base-rate samples late; its
// users report 42 to the graph and delay their dry paths by 42 frames.
// The down path alone (`Oversampler`) takes one, two or four samples: the
// first of one, the FIR decimation of two, or the halfband decimation of
// two pairs and the FIR decimation of the results. Binary32, one channel;
// nothing allocates after construction.
#pragma once

#include <fx_core/oversample/kaiser_sinc.hpp>
#include <fx_core/oversample/rate_stages.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core::oversample {

// The rate of the input against the base rate.
enum class OversampleFactor : std::uint8_t { One = 0, Two = 1, Four = 2 };

// The base-rate samples the 4x chain is late, as its users report it.
inline constexpr std::uint32_t shaper_latency_frames = 42;

class Oversampler {
public:
    // A down path for `factor` with the halfband design and a `taps`-tap
    // final design about centre 39 (more than 128 is a program fault),
    // rings zero.
    Oversampler(OversampleFactor factor, std::size_t taps) noexcept;

    // One frame's oversampled samples (1, 2 or 4 for the factor; another
    // count is a program fault) to one base-rate sample.
    [[nodiscard]] float process_frame(std::span<const float> samples) noexcept;

    // With the same factor, takes the other's coefficients, rings and
    // positions and returns true; with another factor changes nothing and
    // returns false. Another tap count is a program fault.
    bool copy_state_from(const Oversampler& other) noexcept;

    // Rings and positions zero.
    void reset() noexcept;

    [[nodiscard]] OversampleFactor factor() const noexcept { return factor_; }
    [[nodiscard]] const FirDecimator& fir() const noexcept { return fir_; }
    [[nodiscard]] const HalfbandStage& stage() const noexcept { return stage_; }
    [[nodiscard]] const HalfbandCoefficients& halfband() const noexcept { return halfband_; }

    friend bool operator==(const Oversampler&, const Oversampler&) = default;

private:
    FirDecimator fir_;
    HalfbandCoefficients halfband_;
    HalfbandStage stage_;
    OversampleFactor factor_;
};

// The 4x chain of one channel of a drive kind (always factor four).
class ShaperOversampler {
public:
    // The halfband and 79-tap designs, rings zero.
    ShaperOversampler() noexcept;

    // One base-rate sample through the chain with `curve` (float -> float)
    // applied to every 4x sample.
    template <typename Curve>
    [[nodiscard]] float process(float x, Curve&& curve) noexcept {
        const SamplePair twice = one_.interpolate(x, halfband_);
        const SamplePair early = two_.interpolate(twice.first, halfband_);
        const SamplePair late = two_.interpolate(twice.second, halfband_);
        // The curve meets the 4x samples in time order.
        const float a = curve(early.first);
        const float b = curve(early.second);
        const float c = curve(late.first);
        const float d = curve(late.second);
        const float first = two_.decimate(a, b, halfband_);
        const float second = two_.decimate(c, d, halfband_);
        return fir_.decimate(first, second);
    }

    // The eight 4x samples of a pair of chains for one base-rate frame:
    // this chain's four in time order, then the other's.
    using FourTimesPair = std::array<float, 8>;

    // process() of `x` here and of `y` in `other` (another channel's chain
    // of the same designs) with the same `curve`, the two chains' sums taken
    // side by side: each channel's bits as process() gives them alone. The
    // curve must depend on its argument alone.
    template <typename Curve>
    [[nodiscard]] std::array<float, 2> process_pair(ShaperOversampler& other, float x, float y,
                                                    Curve&& curve) noexcept {
        FourTimesPair fast = rise_pair(other, x, y);
        for (float& s : fast) {
            s = curve(s);
        }
        return fall_pair(other, fast);
    }

    // The first half of process_pair: `x` here and `y` in `other` raised to
    // the 4x rate, the samples the curve meets.
    [[nodiscard]] FourTimesPair rise_pair(ShaperOversampler& other, float x, float y) noexcept;
    // The second half: the curve's outputs, in rise_pair's order, back down
    // to one base-rate sample of each chain. Between them, the two halves
    // give the bits of process_pair; the processor's vector form, where it
    // has one, runs them with every sum in the portable order.
    [[nodiscard]] std::array<float, 2> fall_pair(ShaperOversampler& other,
                                                 const FourTimesPair& shaped) noexcept;

    // Rings and positions zero.
    void reset() noexcept;
    // Stage one's interpolation ring, stage two's interpolation and
    // decimation rings and the FIR ring all exactly 0 (a NaN is sound).
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const HalfbandStage& stage_one() const noexcept { return one_; }
    [[nodiscard]] const HalfbandStage& stage_two() const noexcept { return two_; }
    [[nodiscard]] const FirDecimator& fir() const noexcept { return fir_; }

private:
    FirDecimator fir_;
    HalfbandCoefficients halfband_;
    HalfbandStage one_;
    HalfbandStage two_;
    detail::LaneTaps lanes_;
};

} // namespace fx_core::oversample
