// The transient shaper: attacks and sustain lifted or softened apart.
//
// Per channel a detector (the input, less its one-pole low-pass when the
// detector low cut is on: s <- s + (x - s) c, detector x - s) drives a fast
// and a slow envelope follower of its magnitude; the louder channel's
// envelopes are the linked ones. The gain law (TransientGainLaw) turns the
// two into an attack and a sustain amount and scales the channel by its
// gains; the dry/wet mix blends that with the input, which passes exactly
// at mix 0. The audio itself is not filtered. Binary32; envelope and filter
// states store subnormal results as 0.
#pragma once

#include <fx_core/dynamics/transient_gain_law.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

class TransientShaper {
public:
    static constexpr std::size_t parameter_count = 8;
    using Values = std::span<const double, parameter_count>;
    // The slots of the values, in descriptor order.
    enum Slot : std::size_t {
        AttackDb = 0,
        SustainDb,
        FastMs,
        SlowMs,
        Link,
        LowCutHz,
        OutputDb,
        Mix
    };

    // The values in descriptor order: attack gain dB, sustain gain dB, fast
    // detector ms, slow detector ms, stereo link, detector low cut Hz,
    // output gain dB, dry/wet; at `sample_rate`. States 0.
    TransientShaper(Values values, float sample_rate) noexcept;

    // Stores the values; each coefficient is derived again only when its
    // own value changed: fast 1 - exp(-1000 / (ms x rate)), slow likewise,
    // low cut 1 - exp(-2 pi f / rate), output 10^(dB / 20).
    void update(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process(float left, float right) noexcept;

    // Detector and envelope states 0.
    void reset() noexcept;
    // It keeps no tail.
    [[nodiscard]] bool is_silent() const noexcept { return true; }

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const TransientEnvelopes& envelopes(std::size_t channel) const noexcept {
        return envelopes_[channel];
    }
    [[nodiscard]] float low_cut_coefficient() const noexcept { return low_cut_; }

private:
    std::array<double, parameter_count> values_{};
    std::array<float, 2> low_cut_state_{};
    std::array<TransientEnvelopes, 2> envelopes_{};
    float sample_rate_;
    float fast_ = 1.0F;
    float slow_ = 1.0F;
    float low_cut_ = 0.0F;
    float output_gain_ = 1.0F;
};

} // namespace fx_core
