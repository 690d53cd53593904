// A bank of 1 to 16 band-limited oscillators of one shape, spread evenly in
// pitch and in the stereo field: the sound of the modular `unison` node.
//
// Oscillator i of n sits at p = 2i / (n − 1) − 1 (0 alone), so the bank
// runs from −1 to 1. Each frame it plays at r × f0 × 2^(cents / 1200) +
// linear offset (held within 0 … 0.45 × rate), cents = fine + p × detune,
// panned at v = clamp(pan offset + p × spread, −1, 1) with the gains
// √(1 − v) left and √(1 + v) right, levelled by its own level times
// n^(−exponent) × level. exp2, the square roots and the power are computed
// again only when the bits of their inputs change.
#pragma once

#include <synth_core/synth/oscillator/blep_oscillator.hpp>
#include <synth_core/synth/oscillator/oscillator_shape.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace synth_core {

// The bank's head: what every oscillator shares. The member initializers
// are the defaults a non-finite value takes.
struct UnisonControls {
    float detune_cents = 15.0f; // 0 to 2400
    float spread = 0.6f;        // 0 to 1
    float normalization = 1.0f; // the exponent, 0 to 1
    float level = 1.0f;         // 0 to 4
    float pulse_width = 0.5f;   // 0.05 to 0.95
    float start_phase = 0.0f;   // 0 to 1
    float phase_span = 0.0f;    // 0 to 1

    [[nodiscard]] UnisonControls sanitized() const noexcept;
    friend bool operator==(const UnisonControls&, const UnisonControls&) = default;
};

// One oscillator's own values; the defaults are a missing oscillator's.
struct UnisonVoiceControls {
    float ratio = 1.0f;              // 0 to 64
    float fine_cents = 0.0f;         // −2400 to 2400
    float level = 1.0f;              // −4 to 4
    float pan = 0.0f;                // −1 to 1
    float phase_offset = 0.0f;       // −1 to 1
    float pulse_width_offset = 0.0f; // −0.45 to 0.45

    [[nodiscard]] UnisonVoiceControls sanitized() const noexcept;
    friend bool operator==(const UnisonVoiceControls&, const UnisonVoiceControls&) = default;
};

struct UnisonVoice {
    // A bit pattern no cached input ever has.
    static constexpr std::uint64_t impossible = ~std::uint64_t{0};

    double position = 0.0;
    std::uint64_t cents_bits = impossible;
    double ratio = 1.0;
    std::uint64_t pan_bits = impossible;
    double left = 1.0;
    double right = 1.0;
    BlepOscillator oscillator;

    // At `position`, of `shape`, at `rate` (raised to at least 8000).
    UnisonVoice(double position, OscillatorShape shape, float rate) noexcept;
};

// One frame of the bank.
struct UnisonFrame {
    std::array<float, 16> voices{};
    float left = 0.0f;
    float right = 0.0f;
};

class UnisonBank {
public:
    static constexpr std::size_t most_voices = 16;
    static constexpr double default_sample_rate = 48000.0;
    static constexpr double lowest_sample_rate = 8000.0;
    static constexpr double highest_sample_rate = 1536000.0;

    // `count` oscillators (1 to 16, a program fault otherwise) of `shape`
    // at `rate` (non-finite → 48000, else clamped to 8000 … 1536000).
    UnisonBank(OscillatorShape shape, std::size_t count, double rate);

    // p of oscillator i of n.
    [[nodiscard]] static double position(std::size_t i, std::size_t n) noexcept;

    // One frame: the sanitized head and oscillator records, the
    // fundamental f0 (non-finite → 440 Hz), the linear frequency offset and
    // the pulse-width offset (non-finite → 0).
    [[nodiscard]] UnisonFrame render(const UnisonControls& head,
                                     std::span<const UnisonVoiceControls, most_voices> voices,
                                     float f0, float linear_offset,
                                     float pulse_width_offset) noexcept;

    // Every oscillator's phase from g = its phase offset + the start phase +
    // p × span × 0.5 (binary64, rounded to binary32): fmod(g, 1) (0 when g
    // is not finite), raised by 1 when negative, 0 when it reaches 1; the
    // triangle state the triangle's value there, 1 − 4 |phase − 0.5|.
    void restart_phases(const UnisonControls& head,
                        std::span<const UnisonVoiceControls, most_voices> voices) noexcept;

    // The running state of a twin with as many oscillators (a program fault
    // otherwise).
    void copy_state_from(const UnisonBank& other) noexcept;

    [[nodiscard]] std::size_t count() const noexcept { return voices_.size(); }
    [[nodiscard]] std::span<const UnisonVoice> voices() const noexcept { return voices_; }
    [[nodiscard]] double gain() const noexcept { return normalization_gain_; }

private:
    std::vector<UnisonVoice> voices_;
    double ceiling_;
    std::uint32_t exponent_bits_ = ~std::uint32_t{0};
    double normalization_gain_ = 1.0;
};

} // namespace synth_core
