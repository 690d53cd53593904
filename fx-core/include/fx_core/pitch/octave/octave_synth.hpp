// The octave synth: a monophonic octave generator for guitar. While the
// pitch detector holds a lock it sounds three voices, one octave down, two
// octaves down and one octave up, whose amplitude follows the input level,
// and adds them in mono to both channels of the level-scaled dry signal.
//
// Lock: an analysis that finds nothing, or a pitch below the note floor's
// level, below the lock confidence or outside the tracking range (its low
// end at most a semitone under the high end) unlocks and silences the
// voices; an accepted pitch u locks when it lies within 4.5 % of the locked
// pitch or of the candidate the previous analysis held, so a new note needs
// two analyses in agreement. The voices' frequency glides to the lock (it
// starts there when the amplitude is 0); the amplitude follows the level
// (sqrt 2 times the root of a 22 ms power follower of the louder channel)
// with the attack and release times. Voice i sounds
//     a_i x amplitude x wave(phase m_i, f f_i, colour),  m = (2, 1, 8),
//     f_i = (0.5, 0.25, 2),
// from one phase running at a quarter of the glided frequency; the wave adds
// a quarter of sin 3x and, faded out towards Nyquist, a tenth of sin 5x,
// both scaled by the colour. The two lower voices pass two one-pole
// high-pass sections (the subsonic cut, 0 = off), all three a one-pole
// low-pass. A dry level of exactly 1 with a silent voice path returns the
// input unchanged. No latency; allocates nothing.
#pragma once

#include <fx_core/pitch/octave/pitch_detector.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

class OctaveSynth {
public:
    static constexpr std::size_t parameter_count = 15;
    static constexpr std::size_t voice_count = 3;
    using Values = std::span<const double, parameter_count>;

    // The slots of the values, in descriptor order.
    enum Slot : std::size_t {
        Dry = 0,
        DownOne,
        DownTwo,
        Up,
        SubColor,
        UpperColor,
        SubCutHz,
        WetCutoffHz,
        TrackingLowHz,
        TrackingHighHz,
        Confidence,
        FloorDb,
        AttackMs,
        ReleaseMs,
        GlideMs,
    };

    OctaveSynth(Values values, float sample_rate) noexcept;

    // Nothing when all 15 equal the last ones (each value not finite taking
    // its default and every value held to its range); else the changed
    // coefficients are recalculated and the values kept.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right) noexcept;

    // Detector, lock, follower, glide, amplitude, phase and filter states
    // cleared.
    void reset() noexcept;
    // The voice amplitude, the voice low-pass and both subsonic states are
    // exactly 0.
    [[nodiscard]] bool is_silent() const noexcept {
        return amplitude_ == 0.0 && voice_state_ == 0.0F && subsonic_[0] == 0.0F &&
               subsonic_[1] == 0.0F;
    }

    // Voice `index` (0 one octave down, 1 two down, 2 one up) at the current
    // phase, glided frequency and amplitude; another index is a program
    // fault.
    [[nodiscard]] float voice(std::size_t index) const noexcept;
    // The voice wave at phase `phase` (cycles) for a voice of `frequency` Hz
    // with harmonic colour `colour`.
    [[nodiscard]] static float voice_wave(double phase, double frequency, float sample_rate,
                                          double colour) noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float locked_pitch() const noexcept { return locked_pitch_; }
    [[nodiscard]] float locked_clarity() const noexcept { return locked_clarity_; }
    // The candidate the last accepted analysis left, if any.
    [[nodiscard]] bool has_candidate() const noexcept { return has_candidate_; }
    [[nodiscard]] double candidate() const noexcept { return candidate_; }
    [[nodiscard]] double candidate_clarity() const noexcept { return candidate_clarity_; }
    [[nodiscard]] double glided_frequency() const noexcept { return glided_; }
    [[nodiscard]] double amplitude() const noexcept { return amplitude_; }
    [[nodiscard]] const PitchDetector& detector() const noexcept { return detector_; }
    [[nodiscard]] float subsonic_coefficient() const noexcept { return subsonic_coefficient_; }
    [[nodiscard]] float voice_coefficient() const noexcept { return voice_coefficient_; }
    [[nodiscard]] double glide_coefficient() const noexcept { return glide_coefficient_; }
    [[nodiscard]] double floor_gain() const noexcept { return floor_gain_; }

private:
    void lock_on(const PitchResult& result, double level, double& target) noexcept;

    bool has_candidate_ = false;
    double candidate_ = 0.0;
    double candidate_clarity_ = 0.0;
    PitchDetector detector_;
    float locked_pitch_ = 0.0F;
    float locked_clarity_ = 0.0F;
    std::array<double, parameter_count> applied_{};
    double phase_ = 0.0;
    std::array<float, 2> subsonic_{};
    double attack_coefficient_ = 1.0;
    double release_coefficient_ = 1.0;
    double glide_coefficient_ = 1.0;
    double follower_coefficient_ = 1.0;
    double floor_gain_ = 0.0;
    double follower_ = 0.0;
    double glided_ = 0.0;
    double amplitude_ = 0.0;
    float sample_rate_;
    float voice_state_ = 0.0F;
    float voice_coefficient_ = 1.0F;
    float subsonic_coefficient_ = 0.0F;
};

} // namespace fx_core
