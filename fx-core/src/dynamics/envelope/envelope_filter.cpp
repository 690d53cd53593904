// The envelope filter's detector, sweep and frame.
#include <fx_core/dynamics/envelope/envelope_filter.hpp>

#include <fx_core/crossover/flushed_svf.hpp>

#include "dynamics/clean_setting.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fx_core {
namespace {

// Sweeps each channel's filter cutoff with the level of a filtered copy of the input. A frame runs
// the sidechain cuts, measures both channels, links the envelopes, maps them to cutoffs and then
// filters the unfiltered input. The result is mixed in as a difference from the dry signal, with
// the difference's low band held back to protect the bass. Parameters are cleaned first, and the
// helpers that retune read them from applied_, so that must be stored before they are called.
constexpr std::array<SettingRange, EnvelopeFilter::parameter_count> envelope_ranges{{
    {115.0, 45.0, 1800.0},
    {3.75, 0.0, 5.0},
    {1.9, 0.5, 7.5},
    {0.84, 0.0, 1.0},
    {-0.3, -1.0, 1.0},
    {0.0, 0.0, 1.0},
    {145.0, 0.0, 380.0},
    {-1.0, -18.0, 9.0},
    {-24.0, -54.0, 0.0},
    {3.2, 0.5, 100.0},
    {160.0, 18.0, 850.0},
    {0.6, 0.0, 1.0},
    {1.0, 0.0, 1.0},
    {45.0, 0.0, 1200.0},
    {3600.0, 0.0, 12000.0},
    {0.26, 0.0, 1.0},
    {16.0, 2.0, 100.0},
    {0.0, 0.0, 1.0},
}};

// 1 / sqrt(2), the Q of a second-order low-pass without a resonant peak.
constexpr double envelope_protection_q = 0.7071067811865476;
constexpr double envelope_state_floor = 1e-15;
// The square of the state floor, so the mean square is cut off at the same level as peak and
// envelope.
constexpr double envelope_mean_square_floor = 1e-30;
// The protection frequency at and above which the whole low band stays dry.
constexpr double envelope_full_protection_hz = 20.0;

bool envelope_changed(double next, double last) noexcept {
    return !(next == last);
}

std::array<double, EnvelopeFilter::parameter_count>
cleaned_envelope_values(EnvelopeFilter::Values values) noexcept {
    return clean_settings(values, envelope_ranges);
}

} // namespace

EnvelopeFilter::DetectorCoefficients
EnvelopeFilter::detector_coefficients(double attack_ms, double release_ms, double detector_ms,
                                      float sample_rate) noexcept {
    // Worked out in binary32 and only then widened: 3.2 ms at 48000 Hz gives about 0.0065 per
    // sample.
    const auto of = [sample_rate](double ms) -> double {
        return 1.0F - std::exp(-1000.0F / (static_cast<float>(ms) * sample_rate));
    };
    return {of(attack_ms), of(release_ms), of(detector_ms)};
}

EnvelopeFilter::EnvelopeFilter(Values values, float sample_rate) noexcept
    : protection_{filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)},
      main_{filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)}, sidechain_(sample_rate),
      peak_decay_(std::exp(-1000.0 / (peak_decay_ms * sample_rate))),
      direction_(0.0, direction_ms, sample_rate), listen_(0.0, listen_ms, sample_rate),
      sample_rate_(sample_rate) {
    // The clamp in set_range needs its lower bound at or below its upper one, which this
    // guarantees.
    LUTMORA_INVARIANT(highest_cutoff_share * sample_rate >= lowest_cutoff_hz,
                      "an envelope filter's rate leaves room for its lowest cutoff");
    applied_ = cleaned_envelope_values(values);
    const auto& v = applied_;
    sidechain_.set_cutoffs(false, v[LowCutHz], v[HighCutHz]);
    tune_protection();
    coefficients_ = detector_coefficients(v[AttackMs], v[ReleaseMs], v[DetectorMs], sample_rate);
    trim_gain_ = std::pow(10.0, v[GainDb] * 0.05);
    sensitivity_ = std::pow(10.0, v[ThresholdDb] * 0.05);
    set_range();
    // Built anew at their values, so a fresh filter starts there instead of gliding up from 0.
    direction_ = smoothing::ParameterSmoother(v[Direction], direction_ms, sample_rate);
    listen_ = smoothing::ParameterSmoother(v[Listen], listen_ms, sample_rate);
}

void EnvelopeFilter::tune_protection() noexcept {
    for (filter_core::Svf& filter : protection_) {
        filter.set_cutoff_q(applied_[BodyHz], envelope_protection_q);
    }
}

void EnvelopeFilter::set_range() noexcept {
    // Span counts octaves above the lowest cutoff: a Frequency of 100 Hz and a Span of 3 reach 800
    // Hz, unless the ceiling set by the sample rate comes first.
    const double ceiling = highest_cutoff_share * static_cast<double>(sample_rate_);
    lowest_ = std::clamp(applied_[Frequency], lowest_cutoff_hz, ceiling);
    highest_ = std::min(ceiling, lowest_ * std::exp2(applied_[Span]));
}

void EnvelopeFilter::set_parameters(Values values) noexcept {
    const auto v = cleaned_envelope_values(values);
    const auto& a = applied_;
    // Cleaned values are never NaN, so this comparison reliably catches an unchanged hand-off.
    if (v == a) {
        return;
    }
    if (envelope_changed(v[AttackMs], a[AttackMs]) ||
        envelope_changed(v[ReleaseMs], a[ReleaseMs]) ||
        envelope_changed(v[DetectorMs], a[DetectorMs])) {
        coefficients_ =
            detector_coefficients(v[AttackMs], v[ReleaseMs], v[DetectorMs], sample_rate_);
    }
    // The changes are noted now because a refers to applied_, and storing the new values would
    // make every later comparison equal.
    const bool cuts =
        envelope_changed(v[LowCutHz], a[LowCutHz]) || envelope_changed(v[HighCutHz], a[HighCutHz]);
    const bool body = envelope_changed(v[BodyHz], a[BodyHz]);
    const bool range =
        envelope_changed(v[Frequency], a[Frequency]) || envelope_changed(v[Span], a[Span]);
    if (envelope_changed(v[ThresholdDb], a[ThresholdDb])) {
        sensitivity_ = std::pow(10.0, v[ThresholdDb] * 0.05);
    }
    if (envelope_changed(v[GainDb], a[GainDb])) {
        trim_gain_ = std::pow(10.0, v[GainDb] * 0.05);
    }
    direction_.set_target(v[Direction]);
    listen_.set_target(v[Listen]);
    // Stored after the last comparison and before tune_protection and set_range, which read it.
    applied_ = v;
    if (cuts) {
        sidechain_.set_cutoffs(true, v[LowCutHz], v[HighCutHz]);
    }
    if (body) {
        tune_protection();
    }
    if (range) {
        set_range();
    }
}

// Follows one channel's level in three steps: a peak that rises at once and decays, a mean square
// beside it, and an envelope that chases their blend with separate attack and release.
double EnvelopeFilter::detect(std::size_t channel, double s) noexcept {
    Detector& d = detectors_[channel];
    const double decayed = d.peak * peak_decay_;
    const double magnitude = std::fabs(s);
    // A NaN keeps the decayed peak.
    d.peak = magnitude > decayed ? magnitude : decayed;
    d.mean_square += (s * s - d.mean_square) * coefficients_.rms;
    const double level =
        d.peak + (std::sqrt(std::max(d.mean_square, 0.0)) - d.peak) * applied_[RmsBlend];
    // An envelope of 0.2 below a level of 0.8 with an attack coefficient of 0.25 moves to 0.35.
    d.envelope +=
        (level - d.envelope) * (d.envelope < level ? coefficients_.attack : coefficients_.release);
    // The states only approach 0 as they decay, so tiny ones are set to exactly 0 before they
    // become subnormal.
    if (d.envelope < envelope_state_floor) {
        d.envelope = 0.0;
    }
    if (d.peak < envelope_state_floor) {
        d.peak = 0.0;
    }
    if (d.mean_square < envelope_mean_square_floor) {
        d.mean_square = 0.0;
    }
    return d.envelope;
}

double EnvelopeFilter::cutoff(double envelope, double linked, double direction) const noexcept {
    double x = envelope + (linked - envelope) * applied_[Link];
    // Squeezes the envelope below 1 however loud the input: at a sensitivity of 0.1, an envelope
    // of 0.1 gives 0.5 and 0.3 gives 0.75. The sensitivity is above 0, so silence divides cleanly
    // to 0.
    x = x / (sensitivity_ + x);
    // Contour bends the sweep towards an S-curve with fixed ends: at full contour 0.75 becomes
    // 0.84375, while 0, 0.5 and 1 stay put.
    x = x + ((3.0 - 2.0 * x) * x * x - x) * applied_[Contour];
    // The exponent is x at direction 0 and 1 - x at direction 1, so a louder input opens or closes
    // the filter. At 0.5 it is constantly 0.5 and the cutoff rests at the geometric mean, about
    // 283 Hz between 100 and 800.
    return lowest_ * std::pow(highest_ / lowest_, (1.0 - 2.0 * x) * direction + x);
}

float EnvelopeFilter::channel(std::size_t channel, double x, double s, double protection,
                              double listen) noexcept {
    filter_core::Svf& filter = main_[channel];
    filter.set_cutoff_q(cutoffs_[channel], applied_[Q]);
    const filter_core::SvfOutputs out = flushed_step(filter, x);
    const double k = filter.k;
    const double m = applied_[Morph];
    const double band = k * out.band;
    // Morph moves from the band output towards low when negative and high when positive: -0.3
    // gives 70% band and 30% low.
    const double y = band + ((m < 0.0 ? out.low : out.high) - band) * std::fabs(m);
    // What the effect would add to the dry signal. Filtering this difference lets the bass be
    // protected without altering the dry path.
    const double d = y * trim_gain_ - x;
    filter_core::Svf& guard = protection_[channel];
    const filter_core::SvfOutputs low = flushed_step(guard, d);
    const double mix = applied_[Mix];
    // Returns the input unaltered, but only after both filters have stepped, so their states are
    // current when the mix comes up again.
    if (mix == 0.0 && listen == 0.0) {
        return static_cast<float>(x);
    }
    // At full mix without protection this is the trimmed wet signal. Protection takes the low part
    // out of the difference, which leaves the dry bass in its place.
    double result = x + mix * (d - protection * (low.low + guard.k * low.band));
    result += listen * (s - result);
    return static_cast<float>(result);
}

std::array<float, 2> EnvelopeFilter::process_frame(float left, float right) noexcept {
    std::array<double, 2> side{left, right};
    sidechain_.process_stage(ToneStage::LowCut, side, true);
    sidechain_.process_stage(ToneStage::HighCut, side, false);
    // Both envelopes must exist before either cutoff, since linking uses the louder one.
    const double el = detect(0, side[0]);
    const double er = detect(1, side[1]);
    // The louder one; a NaN on the left gives the right.
    const double linked = el > er ? el : er;
    const double direction = direction_.advance_one();
    cutoffs_[0] = static_cast<float>(cutoff(el, linked, direction));
    cutoffs_[1] = static_cast<float>(cutoff(er, linked, direction));
    // Rises with the body frequency: 0 Hz gives no protection, 10 Hz gives half, and 20 Hz or more
    // gives all of it.
    const double protection = std::min(applied_[BodyHz] / envelope_full_protection_hz, 1.0);
    const double listen = listen_.advance_one();
    return {channel(0, left, side[0], protection, listen),
            channel(1, right, side[1], protection, listen)};
}

// Clears the history and ends the glides at their targets. The zeroed cutoffs are never used for
// tuning, because the next frame computes new ones first.
void EnvelopeFilter::reset() noexcept {
    for (std::size_t c = 0; c < 2; ++c) {
        clear(protection_[c]);
        clear(main_[c]);
        detectors_[c] = Detector{};
    }
    sidechain_.settle();
    direction_.settle();
    listen_.settle();
    cutoffs_ = {0.0F, 0.0F};
}

// Tells whether zero input would leave nothing to hear. It takes the coming targets as well as the
// present values, so a path about to open is checked too.
bool EnvelopeFilter::is_silent(double mix_target, double listen_target,
                               double body_target) const noexcept {
    const bool listen_off =
        listen_target == 0.0 && listen_.current() == 0.0 && listen_.target() == 0.0;
    const auto sidechain_clear = [this] {
        const auto states = sidechain_.states();
        return std::ranges::all_of(states, [](double s) { return s == 0.0; });
    };
    // At a settled full listen the output is the sidechain signal, so whatever still rings in the
    // main and protection filters is ignored.
    const bool listen_only =
        listen_target == 1.0 && listen_.current() == 1.0 && listen_.target() == 1.0;
    if (!listen_only && (mix_target != 0.0 || applied_[Mix] != 0.0)) {
        if (!is_clear(main_[0]) || !is_clear(main_[1])) {
            return false;
        }
        // Protection states matter only when the body frequency is, or is about to be, above 0.
        const bool protected_path = !(applied_[BodyHz] == 0.0 && body_target == 0.0);
        if (protected_path && (!is_clear(protection_[0]) || !is_clear(protection_[1]))) {
            return false;
        }
    }
    // The sidechain is heard only through listen, so its states can be skipped when listen is
    // fully off.
    return listen_off || sidechain_clear();
}

} // namespace fx_core
