// The octave synth's lock, voices and frame.
#include <fx_core/pitch/octave/octave_synth.hpp>

#include <fx_core/history/subnormal.hpp>

#include "dynamics/clean_setting.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace fx_core {
namespace {

// Follows the pitch of a stereo input and adds three synthetic voices at a half, a quarter and
// twice that pitch. For each frame a follower measures the level, the detector may deliver an
// analysis, and lock_on decides whether its pitch is believed. The locked pitch is then glided,
// the amplitude moves towards the level or zero, and all voices are read from one shared phase
// before filtering and mixing. Settings reach this path through applied_ and the coefficients
// set_parameters derives from it.
constexpr std::array<SettingRange, OctaveSynth::parameter_count> octave_ranges{{
    {1.0, 0.0, 1.5},
    {0.55, 0.0, 1.5},
    {0.2, 0.0, 1.5},
    {0.0, 0.0, 1.5},
    {0.28, 0.0, 1.0},
    {0.38, 0.0, 1.0},
    {18.0, 0.0, 60.0},
    {2400.0, 80.0, 8000.0},
    {27.0, 24.0, 210.0},
    {350.0, 65.0, 440.0},
    {0.88, 0.6, 0.98},
    {-48.0, -75.0, -12.0},
    {8.0, 1.0, 120.0},
    {100.0, 10.0, 750.0},
    {14.0, 0.0, 140.0},
}};

constexpr double octave_follower_ms = 22.0;
constexpr double octave_follower_floor = 1e-20;
constexpr double octave_amplitude_floor = 1e-7;
constexpr double octave_agreement = 0.045;
constexpr double octave_semitone = 1.059463094359;
// Places the -3 dB point of the two cascaded one-pole sections at the set
// frequency.
constexpr float octave_subsonic_factor = 0.644F;
constexpr double octave_lowpass_ceiling = 0.45;
constexpr std::array<double, OctaveSynth::voice_count> octave_phase_multipliers{2.0, 1.0, 8.0};
// These are a quarter of the phase multipliers, since phase_ turns at a quarter of the pitch: at
// 200 Hz it runs at 50 Hz and the voices at 100, 50 and 400 Hz. Change both tables together.
constexpr std::array<double, OctaveSynth::voice_count> octave_frequency_multipliers{0.5, 0.25, 2.0};

bool octave_changed(double next, double last) noexcept {
    return !(next == last);
}

// 1 - exp(-1000 / (ms sr)) in binary32.
double octave_time_coefficient(double ms, float sample_rate) noexcept {
    return 1.0F - std::exp(-1000.0F / (static_cast<float>(ms) * sample_rate));
}

bool octave_within_agreement(double a, double b) noexcept {
    // The tolerance scales with the larger pitch: 100 and 104 Hz agree (4 < 4.68), 100 and 105 Hz
    // do not (5 > 4.725).
    return std::fabs(a - b) < octave_agreement * std::max(a, b);
}

} // namespace

OctaveSynth::OctaveSynth(Values values, float sample_rate) noexcept
    : detector_(sample_rate), sample_rate_(sample_rate) {
    // NaN equals nothing, so the first set_parameters call cannot return early and computes every
    // coefficient.
    applied_.fill(std::numeric_limits<double>::quiet_NaN());
    follower_coefficient_ =
        1.0 - std::exp(-1000.0 / (octave_follower_ms * static_cast<double>(sample_rate)));
    set_parameters(values);
}

void OctaveSynth::set_parameters(Values values) noexcept {
    const auto v = clean_settings(values, octave_ranges);
    if (v == applied_) {
        return;
    }
    const auto& a = applied_;
    const float sr = sample_rate_;
    if (octave_changed(v[SubCutHz], a[SubCutHz])) {
        // A cut of 0 Hz gives a coefficient of exactly 0, which process_frame takes as filter off.
        subsonic_coefficient_ =
            1.0F - std::exp(-2.0F * std::numbers::pi_v<float> * octave_subsonic_factor *
                            static_cast<float>(v[SubCutHz]) / sr);
    }
    if (octave_changed(v[WetCutoffHz], a[WetCutoffHz])) {
        const float cutoff = std::min(static_cast<float>(v[WetCutoffHz]),
                                      static_cast<float>(octave_lowpass_ceiling) * sr);
        const float s = std::sin(std::numbers::pi_v<float> * cutoff / sr);
        const float l = 2.0F * s * s;
        // Solves the one-pole's -3 dB condition exactly, with l = 1 - cos(2 pi cutoff / sr): 2400
        // Hz at 48 kHz gives about 0.268.
        voice_coefficient_ = std::sqrt((2.0F + l) * l) - l;
    }
    if (octave_changed(v[FloorDb], a[FloorDb])) {
        floor_gain_ = std::pow(10.0, v[FloorDb] / 20.0);
    }
    if (octave_changed(v[AttackMs], a[AttackMs])) {
        attack_coefficient_ = octave_time_coefficient(v[AttackMs], sr);
    }
    if (octave_changed(v[ReleaseMs], a[ReleaseMs])) {
        release_coefficient_ = octave_time_coefficient(v[ReleaseMs], sr);
    }
    if (octave_changed(v[GlideMs], a[GlideMs])) {
        // Zero glide means a coefficient of 1, a jump to the new pitch in one frame.
        glide_coefficient_ = v[GlideMs] == 0.0 ? 1.0 : octave_time_coefficient(v[GlideMs], sr);
    }
    // Stored last, because the comparisons above read the previous settings through a.
    applied_ = v;
}

void OctaveSynth::lock_on(const PitchResult& result, double level, double& target) noexcept {
    const double high = applied_[TrackingHighHz];
    // Keeps the range at least a semitone wide: with high at 65 Hz and low at 210 Hz, low becomes
    // about 61.4 Hz.
    const double low = std::min(applied_[TrackingLowHz], high / octave_semitone);
    if (result.outcome == PitchOutcome::NothingFound || level < floor_gain_ ||
        result.clarity < applied_[Confidence] || result.frequency > high ||
        result.frequency < low) {
        // A rejected analysis drops the candidate as well as the lock, so a returning note needs
        // two agreeing analyses again.
        has_candidate_ = false;
        locked_pitch_ = 0.0F;
        locked_clarity_ = 0.0F;
        target = 0.0;
        return;
    }
    const double u = result.frequency;
    const double pitch = locked_pitch_;
    // Small drifts are followed at once, but a leap must be confirmed: locked at 100 Hz, a reading
    // of 150 only becomes the candidate, and 151 next time takes the lock. Until then the old
    // pitch holds.
    if ((pitch > 0.0 && octave_within_agreement(pitch, u)) ||
        (has_candidate_ && octave_within_agreement(candidate_, u))) {
        locked_pitch_ = static_cast<float>(u);
        locked_clarity_ = static_cast<float>(result.clarity);
    }
    has_candidate_ = true;
    candidate_ = u;
    candidate_clarity_ = result.clarity;
}

std::array<float, 2> OctaveSynth::process_frame(float left, float right) noexcept {
    // A single NaN or infinity would otherwise stay in the recursive follower for good.
    const double l = std::isfinite(left) ? left : 0.0;
    const double r = std::isfinite(right) ? right : 0.0;
    follower_ += (std::max(l * l, r * r) - follower_) * follower_coefficient_;
    if (follower_ < octave_follower_floor) {
        follower_ = 0.0;
    }
    // The root of two turns a sine's RMS into its peak: amplitude 0.5 has mean square 0.125 and
    // gives 0.5 again.
    const double level = std::sqrt(follower_) * std::numbers::sqrt2;
    double target = level;
    const PitchResult result = detector_.push(l, r, applied_[TrackingHighHz]);
    if (result.outcome != PitchOutcome::NoAnalysis) {
        lock_on(result, level, target);
    }
    const double h = locked_pitch_;
    if (h > 0.0) {
        // From silence the voice starts on the locked pitch instead of gliding from the last
        // note's.
        if (amplitude_ == 0.0) {
            glided_ = h;
        }
        glided_ += (h - glided_) * glide_coefficient_;
        // Starts the release between analyses too, without giving up the lock.
        if (level < floor_gain_) {
            target = 0.0;
        }
    } else {
        target = 0.0;
    }
    amplitude_ +=
        (target - amplitude_) * (amplitude_ < target ? attack_coefficient_ : release_coefficient_);
    // An exponential release only creeps towards zero; the snap gives the exact 0 that the glide
    // restart and voice() test for.
    if (target == 0.0 && amplitude_ < octave_amplitude_floor) {
        amplitude_ = 0.0;
    }
    const float down_one = voice(0);
    const float down_two = voice(1);
    const float up = voice(2);
    phase_ += glided_ * 0.25 / static_cast<double>(sample_rate_);
    // Wrapping at 1 makes no jump in the voices, since their phase multipliers are whole numbers.
    phase_ -= std::floor(phase_);

    float lower = down_one + down_two;
    const float b = subsonic_coefficient_;
    if (b != 0.0F) {
        subsonic_[0] = flush_subnormal(subsonic_[0] + (lower - subsonic_[0]) * b);
        // The second section tracks what the first leaves, using its value from this frame;
        // subtracting both gives a two-stage high-pass on the lower voices alone.
        subsonic_[1] = flush_subnormal(subsonic_[1] + (lower - subsonic_[0] - subsonic_[1]) * b);
        lower = lower - subsonic_[0] - subsonic_[1];
    } else {
        subsonic_ = {0.0F, 0.0F};
    }
    voice_state_ = flush_subnormal(voice_state_ + (lower + up - voice_state_) * voice_coefficient_);
    const auto dry = static_cast<float>(applied_[Dry]);
    // With no voice sounding the input goes out as it came; adding +0 would turn a -0 sample into
    // +0.
    if (dry == 1.0F && voice_state_ == 0.0F) {
        return {left, right};
    }
    return {static_cast<float>(l) * dry + voice_state_, static_cast<float>(r) * dry + voice_state_};
}

float OctaveSynth::voice(std::size_t index) const noexcept {
    LUTMORA_INVARIANT(index < voice_count, "an octave voice is one of three");
    // Relies on the three voice levels being consecutive settings, in voice order.
    const double level = applied_[DownOne + index];
    if (level == 0.0 || amplitude_ == 0.0) {
        return 0.0F;
    }
    const double colour = index == 2 ? applied_[UpperColor] : applied_[SubColor];
    return static_cast<float>(level) * static_cast<float>(amplitude_) *
           voice_wave(phase_ * octave_phase_multipliers[index],
                      glided_ * octave_frequency_multipliers[index], sample_rate_, colour);
}

float OctaveSynth::voice_wave(double phase, double frequency, float sample_rate,
                              double colour) noexcept {
    const auto q = static_cast<float>(phase - std::floor(phase));
    const float s = std::sin(2.0F * std::numbers::pi_v<float> * q);
    // Fades out the fifth harmonic before it reaches half the sample rate: at 48 kHz it is full up
    // to 3840 Hz and gone from 4416 Hz.
    const float guard = std::clamp(
        (0.46F - 5.0F * static_cast<float>(frequency) / sample_rate) / 0.06F, 0.0F, 1.0F);
    const float s2 = s * s;
    // The third and fifth harmonics come from the multiple-angle identities in s, so one sine call
    // serves all three partials.
    const float third = (3.0F - 4.0F * s2) * s * 0.25F;
    const float fifth = (16.0F * s2 * s2 - 20.0F * s2 + 5.0F) * s;
    return s + (fifth * 0.1F * guard + third) * static_cast<float>(colour);
}

// Settings and coefficients stay, so no set_parameters call is needed afterwards.
void OctaveSynth::reset() noexcept {
    detector_.reset();
    has_candidate_ = false;
    candidate_ = 0.0;
    candidate_clarity_ = 0.0;
    locked_pitch_ = 0.0F;
    locked_clarity_ = 0.0F;
    voice_state_ = 0.0F;
    follower_ = 0.0;
    glided_ = 0.0;
    amplitude_ = 0.0;
    phase_ = 0.0;
    subsonic_ = {0.0F, 0.0F};
}

} // namespace fx_core
