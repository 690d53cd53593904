// The waveguide string: loop tuning, noise-burst excitation and the loop.
#include <synth_core/synth/generation/guitar_string.hpp>

#include <base_core/turn.hpp>

#include "synth/generation/rate_law.hpp"
#include "synth/generation/string_loop.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {
namespace {

using generation::limit;
using generation::top_fraction;

using base_core::two_pi_f;
constexpr float pi = 3.1415927f;
constexpr float smallest_lowest = 5.0f;   // Hz
constexpr float buffer_headroom = 1.01f;  // the loop is sized 1 % above the longest period
constexpr std::size_t buffer_padding = 8; // plus a few samples for the filters' delays
constexpr float damping_floor = 1e-6f;    // below it the damping filter counts as absent

float finite_or(float value, float fallback) noexcept {
    return std::isfinite(value) ? value : fallback;
}

// xorshift32 with shifts 13, 17, 5; a nonzero state stays nonzero.
std::uint32_t next_noise(std::uint32_t state) noexcept {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// 16 noise bits as a value in [−1, 1).
float noise_value(std::uint32_t bits) noexcept {
    return static_cast<float>(bits & 0xFFFFu) * (1.0f / 32768.0f) - 1.0f;
}

} // namespace

GuitarString::GuitarString(std::uint32_t seed, float sample_rate, float lowest) noexcept
    : sample_rate_(generation::sanitized_sample_rate(sample_rate)), lowest_(0.0f),
      top_(sample_rate_ * top_fraction), frequency_(0.0f),
      meter_coefficient_(generation::meter_coefficient(sample_rate_)),
      seed_(seed == 0 ? fallback_seed : seed), noise_state_(seed_) {
    lowest_ = limit(finite_or(lowest, 20.0f), smallest_lowest, top_);
    const auto length =
        static_cast<std::size_t>(std::ceil(sample_rate_ / lowest_ * buffer_headroom)) +
        buffer_padding;
    delay_.assign(length, 0.0f);
    scratch_.assign(length, 0.0f);
    frequency_ = limit(220.0f, lowest_, top_);
    retune_loop();
}

LoopTuning GuitarString::tune(float sample_rate, float frequency, float decay,
                              float damping) noexcept {
    const float fs = sample_rate;
    const float f = frequency;
    const float d = damping;
    const float w = two_pi_f * f / fs;
    const float period = fs / f;
    const float k = 0.01f * w;

    LoopTuning out;
    // DC blocker v = c v' + h (u − u'), pole just inside the unit circle.
    const float c = 1.0f - k;
    out.dc_pole = c;
    out.dc_gain = (c + 1.0f) * 0.5f;

    const float half_sine = std::sin(w * 0.5f);
    const float s2 = half_sine * half_sine;
    const float sw = std::sin(w);
    // Phase delay of the damping lowpass and phase advance of the DC blocker
    // at the fundamental, in samples.
    const float damping_delay =
        d > damping_floor ? std::atan2(d * sw, 1.0f - std::cos(w) * d) / w : 0.0f;
    const float dc_advance = ((pi - w) * 0.5f - std::atan2(sw * c, 2.0f * c * s2 + k)) / w;
    const float realised = dc_advance + (period - damping_delay);

    out.delay_samples = std::max(std::floor(realised - 0.2f), 2.0f);
    const float phi = limit(realised - out.delay_samples, 0.05f, 1.95f);
    out.fraction = phi;
    const float s = std::sin(w * (phi + 1.0f) * 0.5f);
    out.allpass =
        std::fabs(s) > 1e-9f ? std::sin(w * (1.0f - phi) * 0.5f) / s : (1.0f - phi) / (phi + 1.0f);

    // |H| of DC blocker times damping lowpass, as a function of
    // x = sin²(Ω / 2).
    const auto magnitude = [c, k, d](float x) {
        return ((c + 1.0f) * std::sqrt(x) / std::sqrt(4.0f * c * x + k * k)) *
               ((1.0f - d) / std::sqrt(4.0f * d * x + (1.0f - d) * (1.0f - d)));
    };
    const float peak =
        d > damping_floor ? limit((1.0f - d) * k / (4.0f * std::sqrt(d * c)), s2, 1.0f) : 1.0f;
    const float per_period = std::pow(10.0f, -3.0f / (f * decay));
    const float compensated = per_period / std::max(magnitude(s2), 0.25f);
    const float below_peak = 0.999999f / std::max(magnitude(peak), 0.25f);
    const float ceiling = 0.999999f * std::sqrt(1.0f + period * k);
    // fmin ignores a NaN operand.
    out.loop_gain = std::fmin(ceiling, std::fmin(below_peak, compensated));
    return out;
}

void GuitarString::retune_loop() noexcept {
    tuning_ = tune(sample_rate_, frequency_, decay_, damping_);
    LUTMORA_INVARIANT(static_cast<std::size_t>(tuning_.delay_samples) <= delay_.size(),
                      "the string's loop delay fits its delay line");
}

void GuitarString::excite(float frequency, float amplitude, float brightness,
                          float pick_position) noexcept {
    frequency_ = limit(finite_or(frequency, 220.0f), lowest_, top_);
    retune_loop();

    const std::size_t length = delay_.size();
    const std::size_t n = std::min(static_cast<std::size_t>(tuning_.delay_samples), length);

    // Noise: two 16-bit values per xorshift step.
    std::uint32_t state = noise_state_;
    float sum = 0.0f;
    std::size_t j = 0;
    for (; j + 1 < n; j += 2) {
        state = next_noise(state);
        scratch_[j] = noise_value(state);
        scratch_[j + 1] = noise_value(state >> 16);
        sum += scratch_[j];
        sum += scratch_[j + 1];
    }
    if (j < n) {
        state = next_noise(state);
        scratch_[j] = noise_value(state);
        sum += scratch_[j];
    }
    noise_state_ = state;
    const float mean = sum / static_cast<float>(n);

    // One-pole lowpass at fc = 200 × (0.45 fs / 200)^b: dark bursts at 0,
    // nearly full band at 1.
    const float b = limit(finite_or(brightness, 0.8f), 0.0f, 1.0f);
    const float cutoff = 200.0f * std::pow(0.45f * sample_rate_ / 200.0f, b);
    const float pole = std::exp(cutoff * -two_pi_f / sample_rate_);

    // The pick point cancels the harmonics with a node there: subtract the
    // burst delayed by the pick distance K.
    const float pick = limit(finite_or(pick_position, 0.2f), 0.0f, 1.0f);
    const float raw_distance = std::round(sample_rate_ / frequency_ * pick);
    const auto distance = std::clamp(static_cast<std::size_t>(raw_distance), std::size_t{1}, n - 1);
    const float gain = limit(finite_or(amplitude, 1.0f), 0.0f, 1.0f);

    const std::size_t start = (write_index_ + 2 * length - n) % length;
    float lowpassed = 0.0f;
    float square_sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        lowpassed = (scratch_[i] - mean) * (1.0f - pole) + lowpassed * pole;
        scratch_[i] = lowpassed;
        const float earlier = i >= distance ? scratch_[i - distance] : 0.0f;
        const float y = (lowpassed - earlier) * gain;
        delay_[(start + i) % length] += y;
        square_sum += y * y;
    }
    const float burst = square_sum / static_cast<float>(n);
    energy_ = std::isnan(energy_) ? burst : std::max(energy_, burst);
}

// The loop's running state as plain values for the length of a render, so
// that the stores into the delay line (which could alias any float member)
// do not force each state back to memory on every sample.
struct GuitarString::Loop {
    float* delay;
    std::size_t length;
    std::size_t d;
    std::size_t write;
    generation::LoopFilters<float> filters;

    explicit Loop(GuitarString& s) noexcept
        : delay(s.delay_.data()), length(s.delay_.size()),
          d(static_cast<std::size_t>(s.tuning_.delay_samples)),
          write(static_cast<std::size_t>(s.write_index_)), filters(s.filters()) {}

    void store(GuitarString& s) const noexcept {
        s.write_index_ = write;
        s.store_filters(filters);
    }

    float step() noexcept {
        // N is whole (tune floors it), so the loop reads the one sample
        // written N steps ago.
        const float out = filters.step(delay[generation::read_index(write, d, length)]);
        delay[write] = out;
        write = write + 1 == length ? 0 : write + 1;
        return out;
    }
};

generation::LoopFilters<float> GuitarString::filters() const noexcept {
    return generation::LoopFilters<float>{damping_,        tuning_.dc_pole,   tuning_.dc_gain,
                                          tuning_.allpass, tuning_.loop_gain, meter_coefficient_,
                                          damping_state_,  dc_input_,         dc_output_,
                                          allpass_input_,  allpass_output_,   energy_};
}

void GuitarString::store_filters(const generation::LoopFilters<float>& filters) noexcept {
    damping_state_ = filters.damping_state;
    dc_input_ = filters.dc_input;
    dc_output_ = filters.dc_output;
    allpass_input_ = filters.allpass_input;
    allpass_output_ = filters.allpass_output;
    energy_ = filters.energy;
}

bool GuitarString::rings_through(std::size_t frames, float silence) const noexcept {
    // One meter step keeps at least e (1 − c (1 + u)) (1 − u) of an energy e
    // whatever the sample (u the unit roundoff): the new square only adds.
    // Above the bound below, the energy stays above `silence` before every
    // one of `frames` samples and after the last.
    constexpr double u = 0x1p-24;
    const double kept = (1.0 - static_cast<double>(meter_coefficient_) * (1.0 + u)) * (1.0 - u);
    const double bound =
        static_cast<double>(silence) / std::pow(kept, static_cast<double>(frames + 1));
    constexpr float largest = 1e30f; // far below overflow, so no sample of the loop is infinite
    return kept > 0.0 && energy_ > static_cast<float>(bound * (1.0 + 1e-6)) && energy_ < largest;
}

float GuitarString::render_sample() noexcept {
    Loop loop(*this);
    const float out = loop.step();
    loop.store(*this);
    return out;
}

std::size_t GuitarString::render_while_above(std::span<float> out, float silence) noexcept {
    Loop loop(*this);
    std::size_t k = 0;
    for (; k < out.size() && loop.filters.energy > silence; ++k) {
        out[k] = loop.step();
    }
    loop.store(*this);
    return k;
}

void GuitarString::clear() noexcept {
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    std::fill(scratch_.begin(), scratch_.end(), 0.0f);
    write_index_ = 0;
    damping_state_ = 0.0f;
    dc_input_ = 0.0f;
    dc_output_ = 0.0f;
    allpass_input_ = 0.0f;
    allpass_output_ = 0.0f;
    energy_ = 0.0f;
    noise_state_ = seed_;
}

void GuitarString::set_seed(std::uint32_t seed) noexcept {
    seed_ = seed == 0 ? fallback_seed : seed;
    noise_state_ = seed_;
}

} // namespace synth_core
