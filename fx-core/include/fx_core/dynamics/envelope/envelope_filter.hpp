// The envelope filter, an auto-wah: the level of a band-limited sidechain
// sweeps a resonant state-variable filter per channel between a base cutoff
// and a span of octaves above it, up or down.
//
// The sidechain is the input through the tone pair's low cut and high cut.
// Per channel a detector keeps a peak (falling with an 8 ms time), a mean
// square and an envelope of their blend (attack when rising, release when
// falling). With x the envelope pulled towards the louder one by the link,
// x / (S + x) (S the sensitivity gain, so x = S gives one half) bent by the
// contour towards (3 - 2x) x^2, the cutoff is
//     lo (hi / lo)^((1 - 2x) D + x),
// lo = clamp(frequency, 20, 0.45 fs), hi = min(0.45 fs, lo 2^span), and D the
// direction gliding over 5 ms (0 up with level, 1 down). The filter output
// morphs from low-pass (m = -1) through the unity band-pass k bp (m = 0) to
// high-pass (m = 1); the wet difference d = y trim - x passes a low-end
// protection filter whose low-pass part (lp + k bp) is taken out in
// proportion P = min(body / 20, 1), so below the protection frequency the
// signal stays dry:
//     out = x + mix (d - P (lp2 + k2 bp2)),  out += W (s - out),
// W the listen amount gliding over 4 ms to the sidechain s. A mix and listen
// of exactly 0 return x. Binary64 filters with subnormal states stored as 0,
// binary32 samples; no latency; allocates nothing.
#pragma once

#include <fx_core/smoothing/parameter_smoother.hpp>
#include <fx_core/tone/tone_filter_pair.hpp>

#include <filter_core/svf.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

class EnvelopeFilter {
public:
    static constexpr std::size_t parameter_count = 18;
    using Values = std::span<const double, parameter_count>;

    // The slots of the values, in descriptor order.
    enum Slot : std::size_t {
        Frequency = 0,
        Span,
        Q,
        Mix,
        Morph,
        Direction,
        BodyHz,
        GainDb,
        ThresholdDb,
        AttackMs,
        ReleaseMs,
        Contour,
        Link,
        LowCutHz,
        HighCutHz,
        RmsBlend,
        DetectorMs,
        Listen,
    };

    static constexpr double direction_ms = 5.0;
    static constexpr double listen_ms = 4.0;
    static constexpr double peak_decay_ms = 8.0;
    static constexpr double lowest_cutoff_hz = 20.0;
    static constexpr double highest_cutoff_share = 0.45;

    // One channel's detector.
    struct Detector {
        double peak = 0.0;
        double mean_square = 0.0;
        double envelope = 0.0;
    };

    // The attack, release and RMS coefficients.
    struct DetectorCoefficients {
        double attack = 1.0;
        double release = 1.0;
        double rms = 1.0;

        friend bool operator==(const DetectorCoefficients&, const DetectorCoefficients&) = default;
    };

    EnvelopeFilter(Values values, float sample_rate) noexcept;

    // Nothing when all 18 equal the last ones (each value not finite taking
    // its default and every value held to its range); else what changed is
    // applied and the values kept.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right) noexcept;

    // Filter and detector states cleared, the sidechain pair and both glides
    // settled on their targets, the stored cutoffs 0.
    void reset() noexcept;
    // Silent by the node's `mix`, `listen_key` and `envelope_body_hz`
    // targets: the states of the paths they leave in use are all 0.
    [[nodiscard]] bool is_silent(double mix_target, double listen_target,
                                 double body_target) const noexcept;

    // One detector step on sidechain sample `s` of `channel`; returns the
    // envelope.
    double detect(std::size_t channel, double s) noexcept;
    // The cutoff for `envelope` with the linked envelope `linked` and the
    // direction `direction` (0 ..= 1).
    [[nodiscard]] double cutoff(double envelope, double linked, double direction) const noexcept;
    // The channel's output for input `x`, sidechain `s`, protection amount
    // `protection` and listen amount `listen`.
    [[nodiscard]] float channel(std::size_t channel, double x, double s, double protection,
                                double listen) noexcept;
    // The coefficients of `attack_ms`, `release_ms` and `detector_ms` at
    // `sample_rate`.
    [[nodiscard]] static DetectorCoefficients detector_coefficients(double attack_ms,
                                                                    double release_ms,
                                                                    double detector_ms,
                                                                    float sample_rate) noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::array<float, 2> cutoffs() const noexcept { return cutoffs_; }
    [[nodiscard]] double lowest_cutoff() const noexcept { return lowest_; }
    [[nodiscard]] double highest_cutoff() const noexcept { return highest_; }
    [[nodiscard]] const Detector& detector(std::size_t channel) const noexcept {
        return detectors_[channel];
    }
    [[nodiscard]] const smoothing::ParameterSmoother& direction() const noexcept {
        return direction_;
    }
    [[nodiscard]] const smoothing::ParameterSmoother& listen() const noexcept { return listen_; }
    [[nodiscard]] const filter_core::Svf& main_filter(std::size_t channel) const noexcept {
        return main_[channel];
    }

private:
    void tune_protection() noexcept;
    void set_range() noexcept;

    std::array<double, parameter_count> applied_{};
    std::array<filter_core::Svf, 2> protection_;
    std::array<filter_core::Svf, 2> main_;
    std::array<Detector, 2> detectors_{};
    double lowest_ = lowest_cutoff_hz;
    double highest_ = lowest_cutoff_hz;
    ToneFilterPair sidechain_;
    double peak_decay_ = 0.0;
    DetectorCoefficients coefficients_;
    double trim_gain_ = 1.0;
    double sensitivity_ = 1.0;
    smoothing::ParameterSmoother direction_;
    smoothing::ParameterSmoother listen_;
    std::array<float, 2> cutoffs_{};
    float sample_rate_;
};

} // namespace fx_core
