// A plucked-string waveguide: a delay loop with damping, DC blocking, a
// fractional-delay allpass and a loop gain, excited by a seeded noise burst.
//
// The loop: x = delay[n − N] → u = D u + (1 − D) x (one-pole damping) →
// v = c v' + h (u − u') (DC blocker) → z = a (v − z') + v' (first-order
// allpass) → out = g z → delay[n]. N is a whole number of samples; the
// fractional part of the period lives in the allpass, whose coefficient
// a = sin(w (1 − φ)/2) / sin(w (1 + φ)/2) gives exactly the phase delay φ at
// the fundamental w. N + φ is the period less the damping filter's delay and
// plus the DC blocker's phase advance, so the loop sounds at its frequency.
// The gain g = 10^(−3 / (f T)) / |H(w)| gives a 60 dB decay in T seconds at
// the fundamental, and is capped so the loop stays below unity at the peak
// of the loop filters' magnitude H. A whole-sample delay read and one
// allpass keep the string cheap (one read, three first-order filters and a
// multiply a sample) and free of the amplitude loss of interpolated reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace synth_core {

namespace generation {
template <typename T>
struct LoopFilters;
struct StringLanes;
} // namespace generation

// The loop coefficients that one tuning gives.
struct LoopTuning {
    float delay_samples = 2.0f; // N, whole, at least 2
    float fraction = 0.05f;     // φ, the allpass's share of the period, 0.05 to 1.95
    float allpass = 0.0f;       // a
    float dc_pole = 1.0f;       // c
    float dc_gain = 1.0f;       // h
    float loop_gain = 1.0f;     // g
};

class GuitarString {
public:
    // The seed used when a seed of 0 is given (xorshift state is never 0).
    static constexpr std::uint32_t fallback_seed = 0x2F6E2B1Du;

    // Sizes the loop for frequencies from `lowest` (non-finite → 20, raised
    // to 5, cut to the top) to a top of sample_rate / 8. The rate: non-finite
    // → 48000, then 8000 to 384000. Both buffers hold
    // ceil(rate / lowest × 1.01) + 8 samples, allocated here and only here;
    // running out of memory ends the program. Starts at 220 Hz (within the
    // range), decay 2.5 s, damping 0.21, silent.
    GuitarString(std::uint32_t seed, float sample_rate, float lowest) noexcept;

    // The loop coefficients for a rate, frequency, 60 dB decay time and
    // damping coefficient (all binary32).
    [[nodiscard]] static LoopTuning tune(float sample_rate, float frequency, float decay,
                                         float damping) noexcept;

    // Derives N, the allpass, the DC blocker and the loop gain again from the
    // frequency, decay, damping and rate. Call it after set_decay or
    // set_damping.
    void retune_loop() noexcept;

    // Sets the frequency (clamped to lowest … top), retunes, and adds one
    // burst of N noise samples, lowpassed by brightness (200 Hz at 0, 0.45 ×
    // rate at 1) and comb-filtered by the pick position, into the loop samples
    // that are read next. Non-finite arguments take 220 Hz, amplitude 1,
    // brightness 0.8 and pick position 0.2; amplitude, brightness and pick
    // position are clamped to 0 … 1.
    void excite(float frequency, float amplitude, float brightness, float pick_position) noexcept;

    // One trip around the loop: the new loop sample; updates the energy.
    [[nodiscard]] float render_sample() noexcept;

    // render_sample into out[0], out[1], … for as long as the energy is
    // above `silence` before the sample; returns how many samples that was
    // (the rest of `out` is left as it is). The same samples as calling
    // render_sample one by one, with the loop's state held in locals for the
    // block.
    [[nodiscard]] std::size_t render_while_above(std::span<float> out, float silence) noexcept;

    // Whether render_while_above(out, silence) is sure to render every one
    // of `frames` samples and to leave the energy above `silence`: true only
    // when the energy is far enough above it that no sample can bring it
    // down so far. False for a non-finite energy.
    [[nodiscard]] bool rings_through(std::size_t frames, float silence) const noexcept;

    // Both buffers, the write index, every filter state and the energy to
    // zero, and the noise state back to the stored seed; the tuning stays.
    void clear() noexcept;

    // Callers apply their own laws to decay (seconds) and damping (0 to 0.6)
    // and then call retune_loop.
    void set_decay(float seconds) noexcept { decay_ = seconds; }
    void set_damping(float coefficient) noexcept { damping_ = coefficient; }

    // Stores a new seed and restarts the noise from it (0 → fallback_seed).
    void set_seed(std::uint32_t seed) noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float lowest() const noexcept { return lowest_; }
    [[nodiscard]] float top() const noexcept { return top_; }
    [[nodiscard]] float frequency() const noexcept { return frequency_; }
    [[nodiscard]] float decay() const noexcept { return decay_; }
    [[nodiscard]] float damping() const noexcept { return damping_; }
    [[nodiscard]] const LoopTuning& tuning() const noexcept { return tuning_; }
    // The 20 ms mean square of the loop output.
    [[nodiscard]] float energy() const noexcept { return energy_; }
    [[nodiscard]] std::uint32_t seed() const noexcept { return seed_; }
    [[nodiscard]] std::uint32_t noise_state() const noexcept { return noise_state_; }
    // The loop's delay line and the last excitation burst, for inspection.
    [[nodiscard]] std::span<const float> loop_samples() const noexcept { return delay_; }
    [[nodiscard]] std::span<const float> excitation() const noexcept { return scratch_; }
    [[nodiscard]] std::uint64_t write_index() const noexcept { return write_index_; }

private:
    friend struct generation::StringLanes;
    struct Loop;

    [[nodiscard]] generation::LoopFilters<float> filters() const noexcept;
    void store_filters(const generation::LoopFilters<float>& filters) noexcept;

    std::vector<float> delay_;
    std::vector<float> scratch_;
    std::uint64_t write_index_ = 0;
    float sample_rate_;
    float lowest_;
    float top_;
    float frequency_;
    float decay_ = 2.5f;
    float damping_ = 0.21f;
    LoopTuning tuning_{};
    float damping_state_ = 0.0f;
    float dc_input_ = 0.0f;
    float dc_output_ = 0.0f;
    float allpass_input_ = 0.0f;
    float allpass_output_ = 0.0f;
    float meter_coefficient_;
    float energy_ = 0.0f;
    std::uint32_t seed_;
    std::uint32_t noise_state_;
};

} // namespace synth_core
