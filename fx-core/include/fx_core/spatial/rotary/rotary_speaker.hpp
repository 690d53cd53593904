// The rotary speaker: a two-rotor rotating loudspeaker cabinet heard
// through two microphones.
//
// A drum rotor plays the low band and a horn rotor the high band, each with
// its own slow and fast speed and its own acceleration and deceleration
// (the speed covers 90 % of a change in the set time: coefficient
// 1 - exp(-1000 ln 10 / (ms x fs))). Mode 1 spins both fast, 2 lets them
// coast to a stop, any other mode spins them slow. The two microphones sit
// at plus and minus half the mic angle, at the mic distance; each channel's
// voice (RotaryVoice) hears both rotors along the paths their recorded
// angles give (Rotor::geometry), so the Doppler shift, the level change and
// the directivity all come from geometry. The drum/horn balance b gives the
// drum 1 - max(b, 0) and the horn 1 + min(b, 0). A mix of exactly 0 returns
// the input while the rotors keep turning. Eight lines of 7.4927 ms (2.57 m
// of sound at 343 m/s: the longest mic distance and the horn's radius): per
// channel a drum and a horn line, and the cosine and sine of each rotor's
// angle. Allocates nothing after build.
#pragma once

#include <fx_core/history/history_buffer.hpp>
#include <fx_core/spatial/rotary/rotary_voice.hpp>
#include <fx_core/spatial/rotary/rotor.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

enum class RotorId : std::uint8_t { Drum = 0, Horn = 1 };

class RotarySpeaker {
public:
    static constexpr std::size_t parameter_count = 18;
    static constexpr std::size_t line_count = 8;
    static constexpr double speed_of_sound = 343.0;
    // 2.57 m of sound travel at 343 m/s, in ms.
    static constexpr double line_capacity_ms = 7.49271137026239;

    // The 18 values in descriptor order: speed mode, drum/horn balance,
    // Doppler, mix, horn slow and fast Hz, horn acceleration and
    // deceleration ms, drum slow and fast Hz, drum acceleration and
    // deceleration ms, cabinet crossover Hz, mic distance m, mic angle
    // degrees, directivity, cabinet high cut Hz, wet trim dB.
    using Values = std::span<const double, parameter_count>;

    // Over the eight zeroed lines of its plan (the drum and horn lines of
    // the left, then of the right channel; the drum's cosine and sine
    // histories, then the horn's), with `values` applied and the rotors
    // already at speed.
    RotarySpeaker(HistoryBank lines, float sample_rate, Values values) noexcept;

    // The rotor targets from the mode and speeds; the glide coefficients,
    // the crossover, the microphones' directions, the high cut and the trim
    // where their inputs changed; then all 18 values are stored.
    void update(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process(float left, float right) noexcept;

    // `rotor`'s path to `microphone` at `distance_m` (frames per metre
    // `frames_per_metre`): its delay in frames and directivity gain.
    [[nodiscard]] RotorPath source_path(RotorId rotor, const Microphone& microphone,
                                        double distance_m, double frames_per_metre) const noexcept {
        return rotor_(rotor).geometry(microphone, distance_m, frames_per_metre);
    }

    // The rotors at their target speeds and phase 0, every line and filter
    // state cleared.
    void reset() noexcept;
    // The four audio lines hold only zeros and the crossover and cabinet
    // states are exactly 0 (the angle histories do not count).
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const Rotor& rotor(RotorId id) const noexcept { return rotor_(id); }
    // The left (0) or right (1) microphone.
    [[nodiscard]] Microphone microphone(std::size_t channel) const noexcept;
    [[nodiscard]] const RotaryVoice& voice(std::size_t channel) const noexcept {
        return voices_[channel];
    }
    // Audio line 0 ..= 3: the left drum and horn, the right drum and horn.
    [[nodiscard]] const HistoryBuffer& audio_line(std::size_t index) const noexcept;
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float trim_gain() const noexcept { return trim_; }
    [[nodiscard]] float cabinet_coefficient() const noexcept { return cabinet_; }

private:
    [[nodiscard]] const Rotor& rotor_(RotorId id) const noexcept {
        return rotors_[static_cast<std::size_t>(id)];
    }

    std::array<RotaryVoice, 2> voices_;
    std::array<Rotor, 2> rotors_;
    std::array<double, parameter_count> values_{};
    double mic_cosine_ = 1.0;
    double mic_negated_sine_ = 0.0;
    float sample_rate_;
    float trim_ = 1.0F;
    float cabinet_ = 1.0F;
};

} // namespace fx_core
