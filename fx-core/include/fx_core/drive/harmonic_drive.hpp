// The harmonic drive: a three-band saturator with its own curve, drive and
// blend per band, transient protection and a monitor that solos a band or
// plays only what the drive adds.
//
// Each channel is split by a three-band crossover (crossover/
// band_split_crossover.hpp); each band runs through the 4x chain
// (oversample/oversampler.hpp) with x = sample x drive gain shaped by a
// blend of the sigmoid, cubic and asymmetric curves (drive/curves.hpp),
// weighted by three smoothers that glide over 4 ms to the
// one-hot vector of the band's choice, so a changed curve crossfades. The
// result passes a 5 Hz DC blocker and the compensation gain
// 10^(-compensation x drive_db / 20). A transient measure of the band,
// T = max(fast - slow, 0) / (fast + 0.01) from a 0.6 ms and a 24 ms peak
// envelope, delayed 42 frames like the dry band, pulls the band's blend
// toward dry: m = (1 - T x protection) x band mix, and the band gives
//     R = level x (dry + m (wet - dry)) - dry
// (what it adds to its dry signal). With the parallel mix p and the five
// monitor weights (normal, difference, low, mid and high solo; one-hot at
// the choice, gliding over 4 ms) each channel's output is
//     gain x sum over bands of ((p R + dry)(w_band + w_normal) + w_difference p R):
// normal plays sum of (dry + p R), difference sum of p R, a solo its band
// alone. The dry bands are delayed 42 frames to meet the chain, which the
// graph reports as the node's latency. Binary32 signal, binary64 crossovers
// and smoothers; envelope and DC states store subnormal results as 0.
// Allocates nothing after construction.
#pragma once

#include <fx_core/crossover/band_split_crossover.hpp>
#include <fx_core/oversample/oversampler.hpp>
#include <fx_core/smoothing/smoother_bank.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

enum class DriveCurve : std::uint8_t { Sigmoid = 0, Cubic = 1, Asymmetric = 2 };
enum class DriveMonitor : std::uint8_t {
    Normal = 0,
    Difference = 1,
    LowSolo = 2,
    MidSolo = 3,
    HighSolo = 4,
};

// A stereo pair of binary32 samples.
struct DrivePair {
    float left = 0.0F;
    float right = 0.0F;

    friend bool operator==(const DrivePair&, const DrivePair&) = default;
};

// One band of the harmonic drive.
class DriveBand {
public:
    static constexpr std::size_t value_count = 5;
    static constexpr std::size_t delay_frames = 42;
    static constexpr double weight_smoothing_ms = 4.0;

    // The band's values: drive dB, curve choice, mix, level dB, transient
    // protection.
    using Values = std::span<const double, value_count>;

    // What a band gives a frame: R (the drive's addition to the dry band)
    // and the delayed dry band, per channel.
    struct Output {
        DrivePair added;
        DrivePair dry;
    };

    DriveBand(Values values, double compensation, float sample_rate) noexcept;

    // Takes `values` with `compensation`; a changed curve starts the weight
    // glide toward it.
    void set(Values values, double compensation) noexcept;

    // One frame of the band's pair, at dry index `index` (0 ..= 41).
    [[nodiscard]] Output process(DrivePair band, std::size_t index) noexcept;

    // Envelopes, DC states, chains and delays zero; the weights take their
    // targets.
    void reset() noexcept;
    // The dry delay, both chains and both DC states exactly 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] DriveCurve curve() const noexcept { return curve_; }
    [[nodiscard]] const smoothing::Smoothers<3>& weights() const noexcept { return weights_; }
    [[nodiscard]] float drive_gain() const noexcept { return drive_gain_; }
    [[nodiscard]] float compensation_gain() const noexcept { return compensation_gain_; }
    [[nodiscard]] float level_gain() const noexcept { return level_gain_; }

private:
    struct Channel {
        oversample::ShaperOversampler chain;
        float dc_state = 0.0F;
    };

    // Both channels through their chains side by side, then each one's DC
    // blocker and compensation.
    [[nodiscard]] std::array<float, 2> shape(float left, float right,
                                             const std::array<float, 3>& weights) noexcept;

    Channel left_;
    Channel right_;
    std::array<DrivePair, delay_frames> dry_{};
    std::array<float, delay_frames> transient_{};
    smoothing::Smoothers<3> weights_;
    DriveCurve curve_;
    double drive_db_;
    float drive_gain_;
    float compensation_gain_ = 1.0F;
    float mix_ = 0.0F;
    float level_gain_ = 1.0F;
    float protection_ = 0.0F;
    float fast_ = 0.0F;
    float slow_ = 0.0F;
    float fast_coefficient_;
    float slow_coefficient_;
    float dc_coefficient_;
};

class HarmonicDrive {
public:
    static constexpr std::size_t parameter_count = 21;
    static constexpr std::size_t band_count = 3;
    static constexpr double monitor_smoothing_ms = 4.0;

    // The 21 values in descriptor order: low and high crossover Hz, parallel
    // mix, output gain dB, drive compensation, monitor, then per band (low,
    // mid, high) drive dB, curve, mix, level dB and transient protection.
    using Values = std::span<const double, parameter_count>;

    HarmonicDrive(float sample_rate, Values values) noexcept;

    // Nothing when all 21 values equal the last ones; else the changed
    // groups are applied and the values kept.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right) noexcept;

    // Crossover states, bands and the delay index zero; the weights take
    // their targets. Parameters and gains stay.
    void reset() noexcept;
    // Both crossovers and every band silent (the envelopes and transient
    // delays aside).
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] SplitFrequencies split() const noexcept { return split_; }
    [[nodiscard]] const DriveBand& band(std::size_t index) const noexcept { return bands_[index]; }
    [[nodiscard]] const smoothing::Smoothers<5>& monitor_weights() const noexcept {
        return monitor_;
    }
    [[nodiscard]] float output_gain() const noexcept { return output_gain_; }

private:
    std::array<DriveBand, band_count> bands_;
    SplitFrequencies split_;
    BandSplitCrossover left_split_;
    BandSplitCrossover right_split_;
    smoothing::Smoothers<5> monitor_;
    std::size_t index_ = 0;
    float sample_rate_;
    float parallel_mix_;
    float output_gain_;
    std::array<double, parameter_count> applied_{};
};

} // namespace fx_core
