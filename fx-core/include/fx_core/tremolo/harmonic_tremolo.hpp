// The harmonic tremolo: each channel split by a one-pole crossover into a
// low and a high band, the two bands moved by LFO waveforms offset in phase
// (half a cycle by default, so the emphasis sweeps between them), through
// a lamp-like smoothing stage and a pick detector that eases the depth
// after each attack.
//
// The waveform at phase offset o (modulation/warped_lfo.hpp) is the warped,
// shaped cosine at frac(phase + o): 0 for the left low band, b for the left
// high band, t for the right low band and b + t for the right high band,
// with b = `tremolo_band_phase` / 360 and t = `stereo_phase` / 360. The rate
// is `lfo_rate_hz`, or with B beats a cycle clamp(tempo, 20, 480) / (60 B).
// The lamp values follow the waveform by 1 - exp(-1000 / (ms fs)) when
// rising and by 1 - exp(-1000 / (2.35 ms fs)) when falling (directly at
// 0 ms). The pick detector keeps a peak (falling with a 7 ms time) and its
// 29 ms average; pick = clamp((peak - 1.28 avg - floor) 2 / (peak + floor),
// 0, 1) and the duck, max(duck x recovery, pick), scales the depth by
// P = 1 - protection x duck. Per channel the crossover gives
//     v = (x - s) g,  low = s + v,  s = low + v,  high = x - low,
// g = tan(pi f / fs) / (1 + tan(pi f / fs)), and each band's gain is
// (1 - (1 - lamp) 0.5 P depth) x its trim: a waveform value of 1 leaves a
// band at its trimmed level, -1 lowers it by the full depth. With
// d = low GL + high GH - x the output is x + mix d, and exactly x when the
// mix or d is 0. States below 1e-25 are stored as 0. Binary64 inside,
// binary32 samples; no latency; silent when both crossover states are 0.
// Allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

class HarmonicTremolo {
public:
    static constexpr std::size_t parameter_count = 17;
    static constexpr double slowest_bpm = 20.0;
    static constexpr double fastest_bpm = 480.0;

    // The 17 values in descriptor order, value 4 in beats per cycle (0: the
    // free rate).
    using Values = std::span<const double, parameter_count>;

    // The waveform values in the order low left, high left, low right,
    // high right.
    using Bands = std::array<double, 4>;

    struct LampCoefficients {
        double rise = 1.0;
        double fall = 1.0;

        friend bool operator==(const LampCoefficients&, const LampCoefficients&) = default;
    };

    HarmonicTremolo(Values values, float sample_rate) noexcept;

    // Nothing when all 17 equal the last ones; else the changed groups of
    // coefficients are recomputed and the values kept.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right,
                                                     double tempo_bpm) noexcept;

    // Phase, waveform, lamp, detector and crossover states zero.
    void reset() noexcept;
    // Both crossover states exactly 0.
    [[nodiscard]] bool is_silent() const noexcept {
        return channels_[0].state == 0.0 && channels_[1].state == 0.0;
    }

    // The waveform at `offset` cycles from the current phase.
    [[nodiscard]] double lfo_shape(double offset) const noexcept;
    // The waveform at the four offsets.
    [[nodiscard]] Bands lfo_values() const noexcept;
    // The lamp's coefficients for a response of `ms` at `sample_rate`.
    [[nodiscard]] static LampCoefficients lamp_coefficients(double ms, float sample_rate) noexcept;
    // The LFO rate in Hz at `tempo_bpm`.
    [[nodiscard]] double rate_hz(double tempo_bpm) const noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] double phase() const noexcept { return phase_; }
    [[nodiscard]] const Bands& lamps() const noexcept { return lamps_; }
    [[nodiscard]] double duck() const noexcept { return duck_; }
    [[nodiscard]] double crossover_coefficient() const noexcept { return crossover_; }
    [[nodiscard]] LampCoefficients lamp() const noexcept { return lamp_; }

private:
    struct Channel {
        double state = 0.0;
        double low_gain = 1.0;
        double high_gain = 1.0;
    };

    // One channel's band split and gains; `c` 0 left, 1 right.
    [[nodiscard]] float band_channel(std::size_t c, float x, double depth_scale) noexcept;
    void set_fixed_coefficients() noexcept;

    double phase_ = 0.0;
    Bands waveform_{};
    std::uint8_t initialised_ = 0;
    std::array<double, parameter_count> values_{};
    std::array<Channel, 2> channels_{};
    double crossover_ = 0.0;
    Bands lamps_{};
    LampCoefficients lamp_;
    double peak_ = 0.0;
    double average_ = 0.0;
    double duck_ = 0.0;
    double peak_decay_ = 0.0;
    double average_coefficient_ = 0.0;
    double floor_gain_ = 0.0;
    double recovery_ = 0.0;
    float sample_rate_;
};

} // namespace fx_core
