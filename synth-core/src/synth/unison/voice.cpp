// The unison bank's laws, frame and phase restart.
#include <synth_core/synth/unison/voice.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace synth_core {
namespace unison_voice {

// Renders a bank of detuned oscillators and mixes them to stereo. The constructor gives each voice
// a fixed position from −1 to 1, which render scales by the detune and the spread, and
// restart_phases by the phase span. render keeps its costly power, exponential and root results
// beside the bit patterns of their inputs and recomputes them when those bits change. Neither
// render nor restart_phases calls sanitized, which replaces non-finite controls by defaults and
// limits the rest.
[[nodiscard]] float law(float value, float fallback, float lower, float upper) noexcept {
    return std::clamp(std::isfinite(value) ? value : fallback, lower, upper);
}

constexpr double a4_hz = 440.0;

} // namespace unison_voice

namespace uv = unison_voice;

UnisonControls UnisonControls::sanitized() const noexcept {
    const UnisonControls d{};
    // The values are positional, so their order must follow the member declarations. An infinite
    // value takes the default, not the nearest bound.
    return UnisonControls{
        uv::law(detune_cents, d.detune_cents, 0.0f, 2400.0f),
        uv::law(spread, d.spread, 0.0f, 1.0f),
        uv::law(normalization, d.normalization, 0.0f, 1.0f),
        uv::law(level, d.level, 0.0f, 4.0f),
        uv::law(pulse_width, d.pulse_width, 0.05f, 0.95f),
        uv::law(start_phase, d.start_phase, 0.0f, 1.0f),
        uv::law(phase_span, d.phase_span, 0.0f, 1.0f),
    };
}

// The level may be negative here, which inverts the voice in the mix.
UnisonVoiceControls UnisonVoiceControls::sanitized() const noexcept {
    const UnisonVoiceControls d{};
    return UnisonVoiceControls{
        uv::law(ratio, d.ratio, 0.0f, 64.0f),
        uv::law(fine_cents, d.fine_cents, -2400.0f, 2400.0f),
        uv::law(level, d.level, -4.0f, 4.0f),
        uv::law(pan, d.pan, -1.0f, 1.0f),
        uv::law(phase_offset, d.phase_offset, -1.0f, 1.0f),
        uv::law(pulse_width_offset, d.pulse_width_offset, -0.45f, 0.45f),
    };
}

UnisonVoice::UnisonVoice(double at, OscillatorShape shape, float rate) noexcept
    : position(at), oscillator(std::max(rate, 8000.0f)) {
    oscillator.shape = shape;
}

UnisonBank::UnisonBank(OscillatorShape shape, std::size_t count, double rate) {
    LUTMORA_INVARIANT(count >= 1 && count <= most_voices, "a unison bank has 1 to 16 voices");
    const double sane = std::isfinite(rate)
                            ? std::clamp(rate, lowest_sample_rate, highest_sample_rate)
                            : default_sample_rate;
    // Voice frequencies stop below half the sample rate: 48000 Hz gives a ceiling of 21600 Hz.
    ceiling_ = 0.45 * sane;
    voices_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        voices_.emplace_back(position(i, count), shape, static_cast<float>(sane));
    }
}

double UnisonBank::position(std::size_t i, std::size_t n) noexcept {
    // A single voice sits in the centre; the formula below would divide by zero for it.
    if (n <= 1) {
        return 0.0;
    }
    // Three voices land on −1, 0 and 1; two land on −1 and 1.
    return 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
}

UnisonFrame UnisonBank::render(const UnisonControls& head,
                               std::span<const UnisonVoiceControls, most_voices> voices, float f0,
                               float linear_offset, float pulse_width_offset) noexcept {
    // Comparing bits lets even a NaN match its stored copy.
    const auto exponent_bits = std::bit_cast<std::uint32_t>(head.normalization);
    if (exponent_bits != exponent_bits_) {
        exponent_bits_ = exponent_bits;
        // The gain is count^−normalization: four voices get 1 at 0, 0.5 at 0.5 and 0.25 at 1.
        normalization_gain_ =
            std::pow(static_cast<double>(voices_.size()), -static_cast<double>(head.normalization));
    }
    const double node_gain = normalization_gain_ * static_cast<double>(head.level);
    const double base = std::isfinite(f0) ? static_cast<double>(f0) : uv::a4_hz;
    const double linear = std::isfinite(linear_offset) ? static_cast<double>(linear_offset) : 0.0;
    const float width_offset = std::isfinite(pulse_width_offset) ? pulse_width_offset : 0.0f;
    UnisonFrame out;
    double left = 0.0;
    double right = 0.0;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        UnisonVoice& voice = voices_[i];
        const UnisonVoiceControls& own = voices[i];
        // The detune is the offset of the outermost voices, not the whole width: 20 cents puts
        // three voices at −20, 0 and 20 before their own fine tuning.
        const double cents = static_cast<double>(own.fine_cents) +
                             voice.position * static_cast<double>(head.detune_cents);
        if (std::bit_cast<std::uint64_t>(cents) != voice.cents_bits) {
            voice.cents_bits = std::bit_cast<std::uint64_t>(cents);
            voice.ratio = std::exp2(cents / 1200.0);
        }
        const double pan = std::clamp(static_cast<double>(own.pan) +
                                          voice.position * static_cast<double>(head.spread),
                                      -1.0, 1.0);
        if (std::bit_cast<std::uint64_t>(pan) != voice.pan_bits) {
            voice.pan_bits = std::bit_cast<std::uint64_t>(pan);
            // The clamp above keeps both roots real. The centre gives 1 on each side and a full
            // left pan gives √2 and 0, so the squares always sum to 2.
            voice.left = std::sqrt(1.0 - pan);
            voice.right = std::sqrt(1.0 + pan);
        }
        // The linear offset is added after the ratios, so it shifts all voices by the same number
        // of hertz; a negative sum stops at 0.
        const double frequency =
            std::clamp(static_cast<double>(own.ratio) * base * voice.ratio + linear, 0.0, ceiling_);
        voice.oscillator.set_frequency(static_cast<float>(frequency));
        const float width = own.pulse_width_offset + head.pulse_width + width_offset;
        voice.oscillator.pulse_width =
            std::clamp(std::isfinite(width) ? width : 0.5f, 0.05f, 0.95f);
        const double y = static_cast<double>(own.level) *
                         static_cast<double>(voice.oscillator.next_sample()) * node_gain;
        // The single voice outputs carry level and gain but no pan.
        out.voices[i] = static_cast<float>(y);
        left += y * voice.left;
        right += y * voice.right;
    }
    out.left = static_cast<float>(left);
    out.right = static_cast<float>(right);
    return out;
}

void UnisonBank::restart_phases(const UnisonControls& head,
                                std::span<const UnisonVoiceControls, most_voices> voices) noexcept {
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        UnisonVoice& voice = voices_[i];
        // The span is centred on the start phase: with span 0.5 and no offsets, three voices get
        // −0.25, 0 and 0.25, which wrap to 0.75, 0 and 0.25.
        const auto g = static_cast<float>(
            static_cast<double>(voices[i].phase_offset) + static_cast<double>(head.start_phase) +
            voice.position * static_cast<double>(head.phase_span) * 0.5);
        float phase = std::isfinite(g) ? std::fmod(g, 1.0f) : 0.0f;
        if (phase < 0.0f) {
            phase += 1.0f;
        }
        // Adding 1 to a tiny negative phase can round to exactly 1.
        if (phase >= 1.0f) {
            phase = 0.0f;
        }
        voice.oscillator.phase = phase;
        // The state is set to the triangle's value at the new phase: −1 at 0, 0 at 0.25 and 1 at
        // 0.5.
        voice.oscillator.triangle_state = 1.0f - 4.0f * std::fabs(phase - 0.5f);
    }
}

void UnisonBank::copy_state_from(const UnisonBank& other) noexcept {
    // The copy below overwrites existing elements, so both banks need equally many voices.
    LUTMORA_INVARIANT(other.voices_.size() == voices_.size(),
                      "checkpoint unison twins have the same voice count");
    std::copy(other.voices_.begin(), other.voices_.end(), voices_.begin());
    ceiling_ = other.ceiling_;
    // The bits and the gain must travel together, or render would take a stale gain for a current
    // one.
    exponent_bits_ = other.exponent_bits_;
    normalization_gain_ = other.normalization_gain_;
}

} // namespace synth_core
