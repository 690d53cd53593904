// The stereo phaser: per channel a chain of 12 first-order all-pass stages
// tapped after 4, 6, 8 and 12 (the stage counts crossfaded over 3.5 ms), a
// damped feedback path, an LFO that can follow the tempo, an envelope that
// can steer the sweep, stereo phase and pitch offsets, and a bass
// protection that keeps the lows dry.
//
// Stage i sits at centre x 2^(k_i x spread), k = (-1/2, 1/2, -1/6, 1/6,
// -1/3, 1/3, -1/12, 1/12, -5/12, 5/12, -1/4, 1/4): the first four span the
// spread, each larger count adds stages inside it. A stage with coefficient
// k = (t - 1) / (t + 1), t = tan(pi f / fs), and c = sqrt((1 - k)(1 + k))
// runs the normalised ladder form
//     state' = v c - k state,   out = state c + v k.
// The centre is `frequency` x 2^e with the sweep in octaves
//     e = ((2 env - 1) blend + lfo (1 - |blend|)) x 2.5 depth -+ offset / 24
// (minus for the left), lfo = s + (tri - s) x shape for a sine s and a
// triangle in phase with it, the channels' LFO phases stereo_phase / 720
// cycles either side of the shared one, and every stage frequency held to
// 25 Hz ..= 0.45 fs. Coefficients are computed about 4000 times a second
// (every round(fs / 4000) frames) and ramp linearly in between, so the
// transcendental functions run 24 times a control period. The wet signal is
// the tap blend times the trim; the feedback takes the blend through a
// one-pole low-pass with its -3 dB point at `damping_hz`. Without bass
// protection the output is x (1 - mix) + wet mix; with it the difference
// wet - x passes two one-pole high-pass sections before it is mixed in.
// Binary64 stages, binary32 samples and bass states; every recursive state
// stores subnormal results as 0. No latency; silent when every stage,
// feedback and bass state is exactly 0. Allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

// What both channels' chains share, set from the parameters.
struct PhaserSettings {
    double regeneration = 0.0;
    double damping = 0.0;
    double wet_gain = 1.0;
    float bass = 0.0F;
    float mix = 0.0F;
};

// The weights of the taps after 4, 6, 8 and 12 stages.
using PhaserWeights = std::array<double, 4>;

// One channel's all-pass chain.
struct PhaserChain {
    static constexpr std::size_t stage_count = 12;

    struct Stage {
        double state = 0.0;
        double coefficient = 0.0;
        double increment = 0.0;
    };

    std::array<Stage, stage_count> stages{};
    double feedback = 0.0;
    float bass_a = 0.0F;
    float bass_b = 0.0F;

    // One sample through the chain; each stage's coefficient first takes its
    // increment.
    [[nodiscard]] float process(const PhaserSettings& settings, const PhaserWeights& weights,
                                float x) noexcept;
    [[nodiscard]] bool is_silent() const noexcept;
};

class StereoPhaser {
public:
    static constexpr std::size_t parameter_count = 16;
    static constexpr double fastest_lfo_hz = 40.0;
    static constexpr double lowest_stage_hz = 25.0;
    static constexpr double highest_stage_share = 0.45;

    // The 16 values in descriptor order.
    using Values = std::span<const double, parameter_count>;
    using Multipliers = std::array<double, PhaserChain::stage_count>;

    StereoPhaser(Values values, float sample_rate) noexcept;

    // Stores the stage count, the regeneration and the mix; recomputes the
    // damping, bass protection, trim and release when they changed; keeps
    // the values for the next control update.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right,
                                                     double tempo_bpm) noexcept;

    // Chains, LFO phase and envelope zero; the weights one-hot on the
    // selected stage count; the next frame sets the coefficients directly.
    void reset() noexcept;
    [[nodiscard]] bool is_silent() const noexcept {
        return left_.is_silent() && right_.is_silent();
    }

    // The 12 stage frequency multipliers for `spread` octaves.
    [[nodiscard]] static Multipliers stage_multipliers(double spread) noexcept;
    // The LFO rate in Hz at `tempo_bpm`.
    [[nodiscard]] double rate_hz(double tempo_bpm) const noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const PhaserChain& chain(std::size_t channel) const noexcept {
        return channel == 0 ? left_ : right_;
    }
    [[nodiscard]] const PhaserWeights& weights() const noexcept { return weights_; }
    [[nodiscard]] double phase() const noexcept { return phase_; }
    [[nodiscard]] std::uint32_t control_period() const noexcept { return period_; }

private:
    // The control update at the frame's LFO phase.
    void update_coefficients(double lfo_phase) noexcept;
    void aim_chain(PhaserChain& chain, double lfo_phase, double offset_octaves) const noexcept;

    PhaserChain left_;
    PhaserChain right_;
    double phase_ = 0.0;
    double envelope_ = 0.0;
    double attack_ = 0.0;
    double release_ = 0.0;
    PhaserWeights weights_{};
    double crossfade_ = 0.0;
    std::uint32_t selected_ = 0;
    std::uint32_t period_ = 1;
    std::uint32_t countdown_ = 0;
    double spread_;
    Multipliers multipliers_{};
    PhaserSettings settings_;
    std::array<double, parameter_count> values_{};
    float sample_rate_;
    bool initialised_ = false;
};

} // namespace fx_core
