// One voice of a piano without sampled layers: a struck note as the first
// 20 modes of a stiff string, each two slightly detuned sinusoids (the
// strings of a unison, which beat and spread in stereo), with a fast
// prompt and a slow aftersound decay, a hammer thump of band-passed noise,
// a lowpass that follows brightness and velocity, and a key pan.
//
// Mode n of the fundamental f0 sits at
//     f_n = n f0 √((0.00046 e + 0.000042) n² + 1),   e = (key / 127)^2.2,
// the stiffness stretching the upper modes sharp; a mode at or above 0.45 ×
// rate is silent, and so is every one above it. Each oscillator is a
// binary64 complex rotator (x, y) ← (x cos + y sin, y cos − x sin),
// renormalised every frame by (3 − (x² + y²)) / 2, which holds its
// magnitude at 1 to first order without a square root, so that a long note
// neither grows nor dies of rounding. The envelopes fall by 100 dB (ln 10^−5
// = −11.512925) over their times; a restrike adds to them, capped at
// 0.68 × 1.3 / n^1.02 (prompt) and 0.52 × 1.3 / n^1.02 (aftersound). The
// voice falls silent by itself once every mode, the thump and the output
// are below 0.00001.
#pragma once

#include <synth_core/synth/instrument/contract/piano_params.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace synth_core {

class ModalPianoVoice {
public:
    static constexpr std::size_t modes = 20;
    using ModeValues = std::array<float, modes>;

    // Idle at key 60 with the sanitized `params` at `sample_rate` (at least
    // 8000): rotators at rest, every level 0, no modes.
    ModalPianoVoice(const PianoParams& params, float sample_rate) noexcept;

    // A strike: velocity (non-finite → 0) clamped to 0 … 1, s = its square.
    // s of 0 damps a sounding voice and leaves an idle one alone. An idle
    // voice starts from rest; a sounding one keeps its oscillators and adds
    // the new strike to its envelopes. Key cut to 127, cents clamped to
    // ±1200 (non-finite → 0); the modes are laid out, the hammer's contact
    // and its noise burst set.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept;
    // The key's release: every envelope falls by its release decay.
    void damp() noexcept { damped_ = true; }
    // New (sanitized) parameters; a sounding voice lays its modes out again
    // at once (its oscillators, envelopes and levels keep their values).
    void set_parameters(const PianoParams& params) noexcept;
    // One stereo frame; (0, 0) while idle.
    [[nodiscard]] std::pair<float, float> next_frame() noexcept;
    // Silent: not sounding, not damped, no modes, every level, envelope and
    // the noise 0 (oscillators, key and parameters kept).
    void reset() noexcept;
    // reset, and also key 60, cents 0, the oscillators back to (0, 1) and
    // the noise generator to 1 (the note counter is kept).
    void clear() noexcept;

    [[nodiscard]] bool active() const noexcept { return active_; }
    [[nodiscard]] bool sounding() const noexcept { return active_; }
    [[nodiscard]] bool damped() const noexcept { return damped_; }
    [[nodiscard]] std::size_t mode_count() const noexcept { return mode_count_; }
    // Oscillator A's frequency of mode index i (mode i + 1), Hz; 0 when
    // silent.
    [[nodiscard]] double mode_frequency(std::size_t i) const noexcept;
    [[nodiscard]] const ModeValues& prompt() const noexcept { return prompt_; }
    [[nodiscard]] const ModeValues& aftersound() const noexcept { return aftersound_; }
    [[nodiscard]] const ModeValues& amplitudes() const noexcept { return amplitude_; }
    [[nodiscard]] float gain_left() const noexcept { return gain_left_; }
    [[nodiscard]] float gain_right() const noexcept { return gain_right_; }
    [[nodiscard]] std::uint32_t noise_length() const noexcept { return noise_length_; }
    [[nodiscard]] std::uint32_t noise_index() const noexcept { return noise_index_; }
    [[nodiscard]] std::uint8_t key() const noexcept { return key_; }

private:
    // Frequencies, decays, pan and output filter for the key, cents and
    // velocity (see the file comment).
    void configure_modes() noexcept;
    // Every oscillator back to (0, 1).
    void rest_phasors() noexcept;

    struct Rotators {
        std::array<double, modes> x{};
        std::array<double, modes> y{};
        std::array<double, modes> sin{};
        std::array<double, modes> cos{};
    };

    Rotators a_;
    Rotators b_;
    ModeValues amplitude_{};
    ModeValues prompt_{};
    ModeValues aftersound_{};
    ModeValues prompt_decay_{};
    ModeValues aftersound_decay_{};
    ModeValues release_decay_{};
    std::size_t mode_count_ = 0;
    float sample_rate_;
    PianoParams params_;
    float cents_ = 0.0f;
    float strike_ = 0.0f;
    float velocity_ = 0.0f;
    float contact_coefficient_;
    float output_coefficient_ = 0.5f;
    float output_left_ = 0.0f;
    float output_right_ = 0.0f;
    float gain_left_ = 1.0f;
    float gain_right_ = 1.0f;
    std::uint32_t noise_index_ = 0;
    std::uint32_t noise_length_ = 0;
    float z1_ = 0.0f;
    float z2_ = 0.0f;
    float z3_ = 0.0f;
    float noise_coefficient_420_;
    float noise_coefficient_75_;
    std::uint32_t noise_generator_ = 1;
    std::uint32_t note_counter_ = 0;
    std::uint8_t key_ = 60;
    bool active_ = false;
    bool damped_ = false;
};

} // namespace synth_core
