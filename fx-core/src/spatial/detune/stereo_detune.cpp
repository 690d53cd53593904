// The stereo detune's settings, voice loop, reset and silence test.
#include <fx_core/spatial/detune/stereo_detune.hpp>

#include <fx_core/crossover/flushed_svf.hpp>
#include <fx_core/history/subnormal.hpp>
#include <fx_core/spatial/detune/splice_search.hpp>

#include "dynamics/clean_setting.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace fx_core {
namespace {

// Runs two detuned delay voices over a pair of input lines and mixes them, filtered, with the dry
// signal. Settings enter through update, which cleans them against this table and recomputes only
// the derived values whose sources moved. Each frame, process writes the input, glides the line
// crossfade, measures a protection gain, then samples and advances each voice. A voice's delay
// drifts steadily because it reads faster or slower than the input arrives, so once it strays too
// far from its base it splices to a better place through a short crossfade. The constructor and
// reset share start_voices, which needs applied_ already filled.
constexpr std::array<SettingRange, StereoDetune::parameter_count> detune_ranges{{
    {1.0, 0.0, 1.5},
    {1.0, 0.0, 1.5},
    {-9.0, -50.0, 50.0},
    {12.0, -50.0, 50.0},
    {17.0, 6.0, 120.0},
    {0.28, 0.0, 1.0},
    {-0.84, -1.0, 1.0},
    {28.0, 6.0, 120.0},
    {0.28, 0.0, 1.0},
    {0.84, -1.0, 1.0},
    {130.0, 0.0, 900.0},
    {8800.0, 1200.0, 18000.0},
    {1.5, 0.0, 12.0},
    {0.31, 0.05, 2.5},
    {0.45, 0.0, 1.0},
    {68.0, 12.0, 240.0},
    {0.0, 0.0, 1.0},
}};

constexpr double detune_fast_seconds = 0.005;
constexpr double detune_input_seconds = 0.007;
constexpr double detune_slow_seconds = 0.036;
// The splice search's template reaches this far behind the read.
constexpr double detune_template_seconds = 0.008;
// The nearest delay a cubic read serves.
constexpr double detune_nearest_delay = 2.0;
// A one-pole glide only creeps towards its target. Snapping makes a target of 0 exactly 0, which
// lets read_voice skip the second line.
constexpr float detune_input_snap = 1e-6F;
// A transient is a fast level above twice the slow one.
constexpr float detune_transient_ratio = 2.0F;

// True when either side is NaN, so the NaN fill in the constructor makes the first update derive
// every value.
bool detune_changed(double next, double last) noexcept {
    return !(next == last);
}

// One-pole step for a time constant in seconds: 0.005 s at 48000 Hz is 240 frames, giving 1 -
// exp(-1/240), about 0.0042 of the remaining distance per frame.
float detune_coefficient(double seconds, float sample_rate) noexcept {
    return 1.0F - std::exp(-1.0F / (static_cast<float>(seconds) * sample_rate));
}

// These tables turn a voice index into the slot of its setting, so both voices run through the
// same loops. Their entries must stay in voice order.
constexpr std::array<std::size_t, StereoDetune::voice_count> detune_delay_slots{
    StereoDetune::VoiceADelayMs, StereoDetune::VoiceBDelayMs};
constexpr std::array<std::size_t, StereoDetune::voice_count> detune_level_slots{
    StereoDetune::VoiceALevel, StereoDetune::VoiceBLevel};
constexpr std::array<std::size_t, StereoDetune::voice_count> detune_pan_slots{
    StereoDetune::VoiceAPan, StereoDetune::VoiceBPan};
constexpr std::array<std::size_t, StereoDetune::voice_count> detune_cents_slots{
    StereoDetune::VoiceADetune, StereoDetune::VoiceBDetune};

} // namespace

StereoDetune::StereoDetune(HistoryBuffer left, HistoryBuffer right, float sample_rate,
                           Values values) noexcept
    : lines_{std::move(left), std::move(right)}, high_pass_{filter_core::Svf(sample_rate),
                                                            filter_core::Svf(sample_rate)},
      low_pass_{filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)},
      sample_rate_(sample_rate),
      fast_coefficient_(detune_coefficient(detune_fast_seconds, sample_rate)),
      input_coefficient_(detune_coefficient(detune_input_seconds, sample_rate)),
      slow_coefficient_(detune_coefficient(detune_slow_seconds, sample_rate)) {
    for (HistoryBuffer& line : lines_) {
        line.reset();
    }
    // The update below must come before start_voices, which takes its delays and input crossfade
    // from applied_.
    applied_.fill(std::numeric_limits<double>::quiet_NaN());
    update(values);
    start_voices();
}

// Puts each voice on its base delay with no splice under way and sets the input crossfade straight
// to its target, so nothing glides or splices in from older values. Ratios and pan gains are left
// as update set them.
void StereoDetune::start_voices() noexcept {
    const auto splice_length =
        static_cast<std::uint64_t>(std::round(splice_seconds * static_cast<double>(sample_rate_)));
    for (std::size_t v = 0; v < voice_count; ++v) {
        Voice& voice = voices_[v];
        // Milliseconds to frames: 17 ms at 48000 Hz is 816.
        voice.base_delay = applied_[detune_delay_slots[v]] * sample_rate_ / 1000.0;
        voice.delay = voice.base_delay;
        voice.offset = 0.0;
        voice.splicing = false;
        // voice_sample divides by this length, so it must be at least one frame.
        voice.splice_length = std::max<std::uint64_t>(splice_length, 1);
        voice.splice_counter = 0;
        voice.drift_phase = v == 0 ? 0.0 : voice_b_drift_phase;
    }
    voice_input_ = static_cast<float>(applied_[VoiceInput]);
}

void StereoDetune::update(Values values) noexcept {
    const auto v = clean_settings(values, detune_ranges);
    // A reference, not a copy: the comparisons below see the old settings only because applied_ is
    // assigned last.
    const auto& a = applied_;
    if (v == a) {
        return;
    }
    if (detune_changed(v[LowCutHz], a[LowCutHz]) || detune_changed(v[HighCutHz], a[HighCutHz])) {
        for (std::size_t c = 0; c < 2; ++c) {
            if (v[LowCutHz] > 0.0) {
                high_pass_[c].set_cutoff_q(v[LowCutHz], wet_q);
            } else {
                // With no low cut, process stops stepping this filter. State left in it would
                // never decay and would keep is_silent false.
                clear(high_pass_[c]);
            }
            low_pass_[c].set_cutoff_q(v[HighCutHz], wet_q);
        }
        low_cut_ = v[LowCutHz];
    }
    for (std::size_t i = 0; i < voice_count; ++i) {
        Voice& voice = voices_[i];
        if (detune_changed(v[detune_cents_slots[i]], a[detune_cents_slots[i]])) {
            // 1200 cents make an octave: 12 cents give 2^0.01, about 1.00696.
            voice.ratio = std::exp2(v[detune_cents_slots[i]] / 1200.0);
        }
        if (detune_changed(v[detune_pan_slots[i]], a[detune_pan_slots[i]])) {
            // Maps pan from -1..1 to 0..1. The square roots keep the squared gains summing to 1:
            // -0.84 gives p = 0.08, so about 0.959 left and 0.283 right.
            const double p = (v[detune_pan_slots[i]] + 1.0) / 2.0;
            voice.pan_left = static_cast<float>(std::sqrt(1.0 - p));
            voice.pan_right = static_cast<float>(std::sqrt(p));
        }
    }
    if (detune_changed(v[RecoveryMs], a[RecoveryMs])) {
        recovery_ = 1.0F - std::exp(-1000.0F / (static_cast<float>(v[RecoveryMs]) * sample_rate_));
    }
    applied_ = v;
}

double StereoDetune::read_voice(std::size_t input, double crossfade, double delay) const noexcept {
    LUTMORA_INVARIANT(input < 2, "a detune voice reads one of two input lines");
    const double r = lines_[input].read_cubic(delay).value;
    if (crossfade == 0.0) {
        return r;
    }
    return r + crossfade * (lines_[1 - input].read_cubic(delay).value - r);
}

// The largest delay a voice may hold. It leaves room behind the read for the splice template,
// rounded up (353 frames at 44100 Hz), and a four-frame margin.
double StereoDetune::delay_limit() const noexcept {
    const double template_frames =
        std::ceil(detune_template_seconds * static_cast<double>(sample_rate_));
    return static_cast<double>(lines_[0].length()) - 4.0 - template_frames;
}

double StereoDetune::voice_sample(std::size_t index) const noexcept {
    const Voice& voice = voices_[index];
    const double c = voice_input_;
    const double y = read_voice(index, c, voice.delay);
    if (!voice.splicing) {
        return y;
    }
    // Counting from 1 makes the last splice frame reach w = 1, where only the new position is
    // heard, so advance_voice can swap positions without a jump. With a length of 4 the smoothed
    // fades are 0.156, 0.5, 0.844 and 1.
    const double w =
        static_cast<double>(voice.splice_counter + 1) / static_cast<double>(voice.splice_length);
    const double fade = w * w * (3.0 - 2.0 * w);
    return y + (read_voice(index, c, voice.delay + voice.offset) - y) * fade;
}

void StereoDetune::advance_voice(std::size_t index) noexcept {
    Voice& voice = voices_[index];
    const double fs = sample_rate_;
    const double drift =
        applied_[DriftCents] * std::sin(2.0 * std::numbers::pi * voice.drift_phase);
    const double rate = voice.ratio * std::exp2(drift / 1200.0);
    const double limit = delay_limit();
    // Reading at a rate above 1 catches up with the input, so the delay shrinks: a ratio of
    // 1.00696 takes off about 334 frames a second at 48000 Hz.
    voice.delay = std::clamp(voice.delay - (rate - 1.0), detune_nearest_delay, limit);
    // Both read positions move together during a splice. The offset is taken again from the
    // clamped second position, so that one stays within the limits too.
    voice.offset =
        std::clamp(voice.delay + voice.offset, detune_nearest_delay, limit) - voice.delay;
    voice.drift_phase += applied_[DriftRateHz] / fs;
    voice.drift_phase -= std::floor(voice.drift_phase);
    // A changed delay setting moves only the base. The voice gets there by splicing once it lies
    // outside the window.
    voice.base_delay = applied_[detune_delay_slots[index]] * fs / 1000.0;
    if (voice.splicing) {
        if (++voice.splice_counter >= voice.splice_length) {
            // The position faded in becomes the voice's own. The return below also holds back a
            // new search until the next frame.
            voice.delay += voice.offset;
            voice.offset = 0.0;
            voice.splicing = false;
            voice.splice_counter = 0;
        }
        return;
    }
    const double base = voice.base_delay;
    // The permitted stray shrinks with short delays: a base of 816 frames allows 408 at most.
    const double window = std::min(0.5 * base, drift_window_ms * fs / 1000.0);
    if (std::fabs(voice.delay - base) <= window) {
        return;
    }
    // The search covers only half the window each side of the base, so a spliced voice has room to
    // drift before it needs another splice.
    const double reach = 0.5 * window;
    const double target =
        find_splice({lines_[index], lines_[1 - index], static_cast<double>(voice_input_),
                     voice.delay, base - reach, base + reach, base, fs});
    voice.offset = target - voice.delay;
    voice.splicing = true;
    voice.splice_counter = 0;
}

// Lowers the voices while an attack passes. Two followers track the louder channel, and the fast
// one standing above twice the slow one counts as a transient: 0.5 against 0.1 gives 1 - 0.2/0.5 =
// 0.6. With Protection at 0.45 the gain is then 0.73. A steady level gives 0.
float StereoDetune::protection_gain(float left, float right) noexcept {
    const float level = std::max(std::fabs(left), std::fabs(right));
    fast_level_ = flush_subnormal(fast_level_ + (level - fast_level_) * fast_coefficient_);
    slow_level_ = flush_subnormal(slow_level_ + (level - slow_level_) * slow_coefficient_);
    const float transient =
        fast_level_ > 0.0F
            ? std::clamp(1.0F - detune_transient_ratio * slow_level_ / fast_level_, 0.0F, 1.0F)
            : 0.0F;
    duck_ =
        transient > duck_ ? transient : flush_subnormal(duck_ + (transient - duck_) * recovery_);
    return 1.0F - static_cast<float>(applied_[Protection]) * duck_;
}

std::array<float, 2> StereoDetune::process(float left, float right) noexcept {
    // A NaN or infinity would stay in the lines, followers and filters long after its frame, so it
    // is replaced before anything stores it.
    const float l = std::isfinite(left) ? left : 0.0F;
    const float r = std::isfinite(right) ? right : 0.0F;
    lines_[0].write(l);
    lines_[1].write(r);
    const auto input_target = static_cast<float>(applied_[VoiceInput]);
    voice_input_ += (input_target - voice_input_) * input_coefficient_;
    if (std::fabs(input_target - voice_input_) < detune_input_snap) {
        voice_input_ = input_target;
    }
    const double gain = protection_gain(l, r);
    std::array<double, 2> wet{};
    for (std::size_t v = 0; v < voice_count; ++v) {
        const double y = voice_sample(v) * applied_[detune_level_slots[v]] * gain;
        wet[0] += y * voices_[v].pan_left;
        wet[1] += y * voices_[v].pan_right;
        // Comes after voice_sample, so the sample uses the position and fade set before this
        // frame's step.
        advance_voice(v);
    }
    const std::array<double, 2> dry{l, r};
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        double x = wet[c];
        // update sets no cutoff when the low cut is 0, so the high pass must be skipped then.
        if (low_cut_ > 0.0) {
            x = flushed_step(high_pass_[c], x).high;
        }
        x = flushed_step(low_pass_[c], x).low;
        out[c] = static_cast<float>(dry[c] * applied_[Dry] + x * applied_[Wet]);
    }
    return out;
}

void StereoDetune::reset() noexcept {
    start_voices();
    for (HistoryBuffer& line : lines_) {
        line.reset();
    }
    for (std::size_t c = 0; c < 2; ++c) {
        clear(high_pass_[c]);
        clear(low_pass_[c]);
    }
    fast_level_ = 0.0F;
    slow_level_ = 0.0F;
    duck_ = 0.0F;
}

// The level followers and duck are left out: they only scale the voices, which read zero from
// empty lines.
bool StereoDetune::is_silent() const noexcept {
    return lines_[0].nonzero_count() == 0 && lines_[1].nonzero_count() == 0 &&
           is_clear(high_pass_[0]) && is_clear(high_pass_[1]) && is_clear(low_pass_[0]) &&
           is_clear(low_pass_[1]);
}

} // namespace fx_core
