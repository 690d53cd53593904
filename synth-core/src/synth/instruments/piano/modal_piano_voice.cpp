// The modal piano voice: its construction, the mode layout, a strike, new
// parameters, reset and clear.
#include <synth_core/synth/instruments/piano/modal_piano_voice.hpp>

#include <base_core/turn.hpp>

#include <synth_core/synth/voice/pool/notes.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace synth_core {
namespace {

using base_core::two_pi;
// Models a struck piano note as a set of decaying modes, each sounded by two slightly detuned
// strings held as rotating phasors. A strike stores key, cents and velocity, has configure_modes
// turn them and the parameters into rotations and decay factors, then adds energy to each mode's
// prompt and aftersound levels and arms a short noise burst. New parameters rerun configure_modes
// on a sounding voice without touching its phasors. Modes in use are always the first mode_count_
// slots.
constexpr float ln_hundred_db = -11.512925f; // ln 10^−5: an envelope's fall in its time
constexpr float cents_reach = 1200.0f;
constexpr double detune_reach_cents = 9600.0;
// Just under the Nyquist limit of 0.5: at 48000 Hz modes stop short of 21600 Hz.
constexpr float highest_fraction = 0.45f; // of the rate, for a mode
constexpr float output_fraction = 0.42f;  // of the rate, for the output lowpass

// The fraction of the way to its key the note lies, 0 at key 0 and 1 at 127.
float key_fraction(std::uint8_t key) noexcept {
    return std::min(static_cast<float>(key) / 127.0f, 1.0f);
}

// The fundamental of `key` with the note's `cents` and the instrument's
// `tune_cents`: the pitch in semitones (non-finite → 69) held to ±150.
double fundamental_hz(std::uint8_t key, float cents, float tune_cents) noexcept {
    float p = tune_cents / 100.0f + (cents / 100.0f + static_cast<float>(key));
    p = std::isfinite(p) ? std::clamp(p, -150.0f, 150.0f) : 69.0f;
    return 440.0 * std::exp2((static_cast<double>(p) - 69.0) / 12.0);
}

// The per-frame factor of a fall by 100 dB in `seconds` (at least 1 ms).
float decay_factor(float seconds, float rate) noexcept {
    // One second at 48000 Hz gives about 0.99976, which after 48000 frames has fallen to 10^−5.
    // The 1 ms minimum keeps the division away from zero.
    return std::exp(ln_hundred_db / (std::max(seconds, 0.001f) * rate));
}

} // namespace

// The contact value, for 1.4 ms, stands until a strike computes its own. The noise constants are
// 2π × 420 and 2π × 75, so these are one-pole coefficients for 420 and 75 Hz. A sine of 0 and a
// cosine of 1 leave a phasor unturned until the modes are configured.
ModalPianoVoice::ModalPianoVoice(const PianoParams& params, float sample_rate) noexcept
    : sample_rate_(sample_rate), params_(params),
      contact_coefficient_(1.0f - std::exp(-1.0f / (0.0014f * sample_rate))),
      noise_coefficient_420_(1.0f - std::exp(-2638.938f / sample_rate)),
      noise_coefficient_75_(1.0f - std::exp(-471.23892f / sample_rate)) {
    rest_phasors();
    for (Rotators* r : {&a_, &b_}) {
        r->sin.fill(0.0);
        r->cos.fill(1.0);
    }
}

// The output is taken from x, so a string at rest starts at 0 and rises as a sine, without a
// click.
void ModalPianoVoice::rest_phasors() noexcept {
    for (Rotators* r : {&a_, &b_}) {
        r->x.fill(0.0);
        r->y.fill(1.0);
    }
}

// Recovers the frequency of the first string, the one tuned by −w cents, from its rotation per
// frame; a mode not in use gives 0.
double ModalPianoVoice::mode_frequency(std::size_t i) const noexcept {
    if (i >= mode_count_) {
        return 0.0;
    }
    return std::atan2(a_.sin[i], a_.cos[i]) * static_cast<double>(sample_rate_) / two_pi;
}

void ModalPianoVoice::configure_modes() noexcept {
    const float x = key_fraction(key_);
    const float sr = sample_rate_;
    const double f0 = fundamental_hz(key_, cents_, params_.tune_cents);
    const double stiffness = std::pow(static_cast<double>(x), 2.2);

    const float width = params_.stereo_width;
    // Key 62 is the centre. The squared gains add up to 2 until the 0.1 floor is reached, so
    // panning keeps the power: at width 1, key 108 gives about 0.86 left and 1.12 right.
    const float pan = (static_cast<float>(key_) - 62.0f) * 0.015625f * 0.36f * width;
    gain_left_ = std::sqrt(std::max(1.0f - pan, 0.1f));
    gain_right_ = std::sqrt(std::max(1.0f + pan, 0.1f));

    // Harder strikes open the lowpass: velocity 1 and brightness 1 give 12600 Hz, velocity 0 gives
    // 7540 Hz.
    const float cutoff = (velocity_ * 0.55f + 0.45f) * (params_.brightness * 9200.0f) + 3400.0f;
    const float top = output_fraction * sr;
    const float held = std::isfinite(cutoff) ? std::min(cutoff, top) : top;
    output_coefficient_ = 1.0f - std::exp(-6.2831855f * held / sr);

    const float d = params_.decay * 1.18f + 0.45f;
    const float prompt_seconds = (d * 0.45f + 0.65f) * std::max(1.35f - 0.85f * x, 0.28f);
    const float aftersound_seconds = std::max(9.2f - 6.3f * x, 1.4f) * d;
    const double limit = static_cast<double>(highest_fraction * sr);

    std::size_t count = 0;
    bool silent = false;
    for (std::size_t i = 0; i < modes; ++i) {
        const double n = static_cast<double>(i + 1);
        // A stiff string's partials lie above whole multiples, more so for high keys: mode 10 is
        // sharp by a factor of about 1.002 at key 0 and 1.025 at key 127.
        const double fn = std::sqrt((stiffness * 0.00046 + 0.000042) * n * n + 1.0) * f0 * n;
        // Negating the comparison also catches a NaN. The flag stays set, so the modes in use form
        // an unbroken run from slot 0, as the passes need.
        silent = silent || !(fn < limit);
        if (silent) {
            for (Rotators* r : {&a_, &b_}) {
                r->sin[i] = 0.0;
                r->cos[i] = 1.0;
            }
            // Levels are zeroed as well, so a mode that a later change brings back below the limit
            // starts silent instead of resuming an old level.
            amplitude_[i] = 0.0f;
            prompt_[i] = 0.0f;
            aftersound_[i] = 0.0f;
            continue;
        }
        ++count;
        // In cents: mode 1 at key 0 and width 1 gives 0.272, so the strings lie at −0.272 and
        // +0.313 and beat slowly. Width 0 puts them in unison.
        double w = (0.032 * n + 0.24 + 0.28 * static_cast<double>(x)) * static_cast<double>(width);
        w = std::isfinite(w) ? w : 0.0;
        const double fa =
            fn * std::exp2(std::clamp(-w, -detune_reach_cents, detune_reach_cents) / 1200.0);
        const double fb =
            fn * std::exp2(std::clamp(1.15 * w, -detune_reach_cents, detune_reach_cents) / 1200.0);
        a_.sin[i] = std::sin(two_pi * fa / static_cast<double>(sr));
        a_.cos[i] = std::cos(two_pi * fa / static_cast<double>(sr));
        b_.sin[i] = std::sin(two_pi * fb / static_cast<double>(sr));
        b_.cos[i] = std::cos(two_pi * fb / static_cast<double>(sr));

        const auto nf = static_cast<float>(n);
        // Higher modes die sooner: mode 2 has its prompt time divided by about 1.6 and its
        // aftersound time by about 1.38.
        prompt_decay_[i] = decay_factor(prompt_seconds / std::pow(nf, 0.68f), sr);
        aftersound_decay_[i] = decay_factor(aftersound_seconds / std::pow(nf, 0.46f), sr);
        const float release_seconds =
            params_.release_ms / 1000.0f * (1.3f - 0.42f * x) / ((nf - 1.0f) * 0.06f + 1.0f);
        release_decay_[i] = decay_factor(release_seconds, sr);
    }
    mode_count_ = count;
}

void ModalPianoVoice::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    const float vr = std::isfinite(velocity) ? velocity : 0.0f;
    const float v = std::clamp(vr, 0.0f, 1.0f);
    const float s = v * v;
    // Velocity 0 damps a sounding note instead of striking it. A non-finite velocity counts as 0,
    // and so does one so small that its square underflows.
    if (s == 0.0f) {
        if (active_) {
            damped_ = true;
        }
        return;
    }
    // Only a voice at rest starts from zero; restriking a sounding one keeps its phasors and
    // levels, and the new energy is added to them.
    if (!active_) {
        rest_phasors();
        amplitude_.fill(0.0f);
        prompt_.fill(0.0f);
        aftersound_.fill(0.0f);
        output_left_ = 0.0f;
        output_right_ = 0.0f;
    }
    key_ = clamp_key(key);
    velocity_ = v;
    cents_ = std::isfinite(cents) ? std::clamp(cents, -cents_reach, cents_reach) : 0.0f;
    strike_ = s;
    active_ = true;
    damped_ = false;
    // Must follow the key, velocity and cents it reads, and come before the strike loop, which
    // uses mode_count_ and the levels cleared for unused modes.
    configure_modes();

    const float sr = sample_rate_;
    const float x = key_fraction(key_);
    const float hardness = std::clamp(params_.hardness * 0.52f + 0.48f * v, 0.0f, 1.0f);
    // A hard hammer leaves the string sooner: hardness 1 gives 0.8 ms and 0 gives 3.4 ms, or
    // coefficients of about 0.026 and 0.006 at 48000 Hz.
    const float contact = std::min(std::max(0.0034f - 0.0026f * hardness, 0.00065f), 0.004f);
    contact_coefficient_ = 1.0f - std::exp(-1.0f / (contact * sr));

    // The hammer's strike, mode by mode.
    const double f0 = fundamental_hz(key_, cents_, params_.tune_cents);
    // The strike point as a fraction of the string. A mode with a node near it is hardly excited:
    // at key 0 the sine factor below is about 1.0 for mode 4 but 0.37 for mode 8, and the 0.24
    // keeps it from vanishing.
    const float u = 0.13157895f - 0.026f * x;
    const float bright = std::clamp((0.58f * v + 0.42f) * params_.brightness, 0.0f, 1.0f);
    const float bandwidth = std::max((0.55f * hardness + 0.45f) * 12.5f * bright + 3.2f, 2.0f);
    const float rolloff = 1.48f - 0.52f * bright;
    const float split = 0.16f * v + 0.5f;
    const float low_boost = f0 < 185.0 ? 1.18f : 1.0f;
    for (std::size_t i = 0; i < mode_count_; ++i) {
        const auto n = static_cast<float>(i + 1);
        float g = 1.0f / std::pow(n, rolloff);
        if (i == 0) {
            // Weakens the fundamental of low notes: 67.5 Hz gives 0.78, and the value meets 1 at
            // 135 Hz without a step.
            g = f0 < 135.0 ? static_cast<float>(f0) / 135.0f * 0.44f + 0.56f : 1.0f;
        } else if (i < 3) {
            g = low_boost / std::pow(n, rolloff);
        }
        const float spread = (n - 1.0f) / bandwidth;
        const float a = (0.76f * std::fabs(std::sin(n * std::numbers::pi_v<float> * u)) + 0.24f) *
                        s * std::exp(-0.52f * spread * spread) * g;
        // Bounds what repeated strikes can pile up: mode 1 stops at 0.884 for the prompt part and
        // 0.676 for the aftersound.
        const float cap = 1.3f / std::pow(n, 1.02f);
        prompt_[i] = std::min(prompt_[i] + split * a, 0.68f * cap);
        aftersound_[i] = std::min(aftersound_[i] + (1.0f - split) * a, 0.52f * cap);
    }

    // The hammer's thump: a burst of 8.5 to 13 ms, harder hammers shorter.
    ++note_counter_;
    // Mixing in the strike count gives repeated strikes of one key different noise.
    noise_generator_ =
        (note_counter_ * 0xC2B2AE35u) ^ (std::uint32_t{key_} * 0x85EBCA6Bu) ^ 0x9E3779B9u;
    noise_index_ = 0;
    const float frames = std::round(((1.0f - hardness) * 0.0045f + 0.0085f) * sr);
    constexpr auto most = static_cast<float>(std::numeric_limits<std::uint32_t>::max());
    // The comparison comes first because converting a float beyond the integer's range is
    // undefined; the lower bound keeps the burst at one frame or more.
    noise_length_ = frames >= most ? std::numeric_limits<std::uint32_t>::max()
                                   : std::max(static_cast<std::uint32_t>(frames), 1u);
    z1_ = 0.0f;
    z2_ = 0.0f;
    z3_ = 0.0f;
}

void ModalPianoVoice::set_parameters(const PianoParams& params) noexcept {
    params_ = params;
    // An idle voice only stores them, since the next strike configures the modes anyway. Contact
    // time and strike levels stay those of the last strike.
    if (active_) {
        configure_modes();
    }
}

// Silences the voice but keeps key, cents and phasors; the next strike replaces them, as it finds
// the voice inactive.
void ModalPianoVoice::reset() noexcept {
    active_ = false;
    damped_ = false;
    mode_count_ = 0;
    strike_ = 0.0f;
    velocity_ = 0.0f;
    output_left_ = 0.0f;
    output_right_ = 0.0f;
    amplitude_.fill(0.0f);
    prompt_.fill(0.0f);
    aftersound_.fill(0.0f);
    noise_index_ = 0;
    noise_length_ = 0;
    z1_ = 0.0f;
    z2_ = 0.0f;
    z3_ = 0.0f;
}

// Goes further than reset, also returning the note, the phasors and the noise generator to fixed
// values.
void ModalPianoVoice::clear() noexcept {
    reset();
    key_ = 60;
    cents_ = 0.0f;
    rest_phasors();
    noise_generator_ = 1;
}

} // namespace synth_core
