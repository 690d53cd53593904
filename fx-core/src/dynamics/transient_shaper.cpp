// The transient shaper's detectors, coefficients and frame.
#include <fx_core/dynamics/transient_shaper.hpp>

#include <fx_core/history/subnormal.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx_core {
namespace {

// Shapes attacks and sustains by comparing a fast and a slow envelope of each channel. process()
// optionally removes lows from the detector signal, advances both envelopes, links the channels
// through their larger values and passes the results to TransientGainLaw, whose output is mixed
// with the dry input. Times, cutoff and output level become coefficients in the constructor or
// update(); the remaining values are read from values_ in each frame.
float shaper_time_coefficient(double ms, float rate) noexcept {
    // 1 ms at 48000 gives 1 - exp(-1/48), about 0.0206.
    return 1.0F - std::exp(-1000.0F / (static_cast<float>(ms) * rate));
}

float shaper_low_cut_coefficient(double hz, float rate) noexcept {
    // A cutoff of 0 Hz gives exactly 0, which process() takes as filter off.
    return 1.0F - std::exp(-2.0F * std::numbers::pi_v<float> * static_cast<float>(hz) / rate);
}

} // namespace

TransientShaper::TransientShaper(Values values, float sample_rate) noexcept
    : sample_rate_(sample_rate) {
    std::ranges::copy(values, values_.begin());
    fast_ = shaper_time_coefficient(values[FastMs], sample_rate_);
    slow_ = shaper_time_coefficient(values[SlowMs], sample_rate_);
    low_cut_ = shaper_low_cut_coefficient(values[LowCutHz], sample_rate_);
    output_gain_ = std::pow(10.0F, 0.05F * static_cast<float>(values[OutputDb]));
}

// Recomputes an exp or pow only for a value that changed, and keeps envelopes and filter state so
// the sound runs on.
void TransientShaper::update(Values values) noexcept {
    if (values[FastMs] != values_[FastMs]) {
        fast_ = shaper_time_coefficient(values[FastMs], sample_rate_);
    }
    if (values[SlowMs] != values_[SlowMs]) {
        slow_ = shaper_time_coefficient(values[SlowMs], sample_rate_);
    }
    if (values[LowCutHz] != values_[LowCutHz]) {
        low_cut_ = shaper_low_cut_coefficient(values[LowCutHz], sample_rate_);
    }
    if (values[OutputDb] != values_[OutputDb]) {
        output_gain_ = std::pow(10.0F, 0.05F * static_cast<float>(values[OutputDb]));
    }
    // Must come last, since the comparisons above need the previous values.
    std::ranges::copy(values, values_.begin());
}

std::array<float, 2> TransientShaper::process(float left, float right) noexcept {
    const std::array<float, 2> in{left, right};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        float detector = in[ch];
        if (low_cut_ != 0.0F) {
            float& s = low_cut_state_[ch];
            s = flush_subnormal(s + (in[ch] - s) * low_cut_);
            // Input minus its low-passed copy leaves the highs. Only the detector hears this; the
            // gain is applied to the unfiltered input.
            detector = in[ch] - s;
        }
        const float magnitude = std::fabs(detector);
        TransientEnvelopes& e = envelopes_[ch];
        e.fast = flush_subnormal(e.fast + (magnitude - e.fast) * fast_);
        e.slow = flush_subnormal(e.slow + (magnitude - e.slow) * slow_);
    }
    const TransientEnvelopes linked{std::max(envelopes_[0].fast, envelopes_[1].fast),
                                    std::max(envelopes_[0].slow, envelopes_[1].slow)};
    const auto m = static_cast<float>(values_[Mix]);
    // Returns the input untouched, but only after the envelopes have advanced, so raising the mix
    // later starts from current levels.
    if (m == 0.0F) {
        return in;
    }
    const auto link = static_cast<float>(values_[Link]);
    const auto attack = static_cast<float>(values_[AttackDb]);
    const auto sustain = static_cast<float>(values_[SustainDb]);
    std::array<float, 2> out{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const float wet = TransientGainLaw::channel_gain(envelopes_[ch], linked, link, attack,
                                                         sustain, output_gain_, in[ch]);
        // A mix of 0.25 gives three quarters dry and one quarter wet.
        out[ch] = in[ch] * (1.0F - m) + wet * m;
    }
    return out;
}

// Clears the signal history only; values and coefficients stay.
void TransientShaper::reset() noexcept {
    low_cut_state_ = {};
    envelopes_ = {};
}

} // namespace fx_core
