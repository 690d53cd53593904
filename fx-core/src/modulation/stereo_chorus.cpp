// The stereo chorus's voices, glides, crossfade and frame.
#include <fx_core/modulation/stereo_chorus.hpp>

#include <fx_core/history/subnormal.hpp>
#include <fx_core/modulation/warped_lfo.hpp>
#include <fx_core/spatial/crossfaded_reads.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace fx_core {
namespace {

// The converted values, in the order the processor takes them.
namespace chorus_slot {
enum Slot : std::size_t {
    RateHz = 0,
    CycleBeats = 1,
    BaseMs = 2,
    DepthMs = 3,
    SpreadMs = 4,
    PhaseSpread = 5,
    StereoPhase = 6,
    Blend = 7,
    Drift = 8,
    LowCutHz = 9,
    HighCutHz = 10,
    Width = 11,
    GainDb = 12,
    Mix = 13,
};
} // namespace chorus_slot

// Each value's range and the value a non-finite one takes.
struct ChorusLimit {
    double lowest;
    double highest;
    double fallback;
};

constexpr std::array<ChorusLimit, StereoChorus::value_count> chorus_limits{{
    {0.02, 12.0, 0.65},
    {0.0, 16.0, 0.0},
    {2.0, 48.0, 9.0},
    {0.0, 12.0, 3.2},
    {0.0, 18.0, 7.0},
    {0.0, 1.0, 0.9},
    {0.0, 180.0, 110.0},
    {0.0, 1.0, 0.0},
    {0.0, 1.0, 0.18},
    {0.0, 2400.0, 120.0},
    {0.0, 20000.0, 9600.0},
    {0.0, 2.0, 1.0},
    {-18.0, 12.0, 0.0},
    {0.0, 1.0, 0.36},
}};

constexpr double slowest_hz = 0.02;
constexpr double fastest_hz = 12.0;
constexpr double drift_hz = 0.17;
constexpr double drift_scale = 0.055;

// The voices' LFO phase offsets, as shares of the phase spread.
constexpr std::array<double, StereoChorus::voice_count> voice_phase_steps{0.0, 0.5, 0.25, 0.75};

std::array<smoothing::ParameterSmoother, StereoChorus::voice_count>
voice_smoothers(double rate) noexcept {
    const smoothing::ParameterSmoother g(0.0, StereoChorus::smoothing_ms, rate);
    return {g, g, g, g};
}

} // namespace

StereoChorus::StereoChorus(HistoryBuffer left, HistoryBuffer right, float sample_rate,
                           Values values, std::uint8_t voices) noexcept
    : left_(std::move(left)), right_(std::move(right)), gains_(voice_smoothers(sample_rate)),
      fade_(static_cast<std::uint64_t>(std::round(crossfade_seconds * sample_rate))),
      sample_rate_(sample_rate), increment_(0.0, smoothing_ms, sample_rate),
      excursion_(0.0, smoothing_ms, sample_rate), phase_spread_(0.0, smoothing_ms, sample_rate),
      right_phase_(0.0, smoothing_ms, sample_rate), blend_(0.0, smoothing_ms, sample_rate),
      drift_(0.0, smoothing_ms, sample_rate), mix_(0.0, smoothing_ms, sample_rate),
      wet_gain_(1.0, smoothing_ms, sample_rate), tone_(sample_rate) {
    LUTMORA_INVARIANT(left_.length() >= 4 && right_.length() >= 4,
                      "stereo chorus lines hold a cubic read");
    values_.fill(std::nan(""));
    set_parameters(values, voices);
}

void StereoChorus::set_parameters(Values values, std::uint8_t voices) noexcept {
    std::array<double, value_count> clamped{};
    for (std::size_t i = 0; i < value_count; ++i) {
        const ChorusLimit& limit = chorus_limits[i];
        clamped[i] = std::isfinite(values[i]) ? std::clamp(values[i], limit.lowest, limit.highest)
                                              : limit.fallback;
    }
    const auto count = static_cast<std::uint8_t>(std::clamp<int>(voices, 1, voice_count));
    if (clamped == values_ && count == voices_) {
        return;
    }
    values_ = clamped;
    voices_ = count;
    apply();
}

double StereoChorus::rate_increment() const noexcept {
    const double beats = values_[chorus_slot::CycleBeats];
    const double hz = beats > 0.0 ? std::clamp(tempo_ / (beats * 60.0), slowest_hz, fastest_hz)
                                  : values_[chorus_slot::RateHz];
    return hz / sample_rate_;
}

void StereoChorus::set_tempo(double tempo_bpm) noexcept {
    if (!(tempo_bpm > 0.0) || !std::isfinite(tempo_bpm) || tempo_bpm == tempo_) {
        return;
    }
    tempo_ = tempo_bpm;
    const double increment = rate_increment();
    if (std::isfinite(increment)) {
        (void)increment_.set_target(increment);
        if (!active_) {
            increment_.settle();
        }
    }
}

void StereoChorus::apply() noexcept {
    const double frames_per_ms = sample_rate_ / 1000.0;
    base_ = values_[chorus_slot::BaseMs] * frames_per_ms;
    spread_ = values_[chorus_slot::SpreadMs] * frames_per_ms;
    (void)increment_.set_target(rate_increment());
    (void)excursion_.set_target(values_[chorus_slot::DepthMs] * frames_per_ms);
    (void)phase_spread_.set_target(values_[chorus_slot::PhaseSpread]);
    (void)right_phase_.set_target(values_[chorus_slot::StereoPhase] / 360.0);
    (void)blend_.set_target(values_[chorus_slot::Blend]);
    (void)drift_.set_target(values_[chorus_slot::Drift] * drift_scale);
    for (std::size_t k = 0; k < voice_count; ++k) {
        (void)gains_[k].set_target(voices_ > k ? 1.0 : 0.0);
    }
    (void)mix_.set_target(values_[chorus_slot::Mix]);
    (void)wet_gain_.set_target(std::pow(10.0, values_[chorus_slot::GainDb] / 20.0));
    tone_.set(values_[chorus_slot::LowCutHz], values_[chorus_slot::HighCutHz],
              values_[chorus_slot::Width]);
    if (!active_) {
        for (smoothing::ParameterSmoother* s :
             {&increment_, &excursion_, &phase_spread_, &right_phase_, &blend_, &drift_, &mix_,
              &wet_gain_, &gains_[0], &gains_[1], &gains_[2], &gains_[3]}) {
            s->settle();
        }
        fade_.settle({base_, spread_});
    }
}

std::array<float, 2> StereoChorus::process_frame(float left, float right) noexcept {
    active_ = true;
    const double increment = increment_.advance_one();
    const double phi = phase_;
    phase_ = wrapped_phase(phase_ + increment);
    const double psi = drift_phase_;
    drift_phase_ = wrapped_phase(drift_phase_ + drift_hz / sample_rate_);

    const double excursion = excursion_.advance_one();
    const double phase_spread = phase_spread_.advance_one();
    const double right_phase = right_phase_.advance_one();
    const double blend = blend_.advance_one();
    const double drift = drift_.advance_one();
    std::array<double, voice_count> g{};
    for (std::size_t k = 0; k < voice_count; ++k) {
        g[k] = gains_[k].step_to_zero();
    }
    const double mix = mix_.step_to_zero();
    const double wet_gain = wet_gain_.advance_one();

    const Crossfade<DelayPair> delays = fade_.step({base_, spread_});

    double sum_left = 0.0;
    double sum_right = 0.0;
    if (mix != 0.0) {
        const double total = g[0] + g[1] + g[2] + g[3];
        const double wobble = 2.0 * std::numbers::pi * psi;
        const double ds = std::sin(wobble);
        const double dc = std::cos(wobble);
        const std::array<double, voice_count> drift_terms{ds, dc, -ds, -dc};
        const auto lfo = [&](double p) {
            double v = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * p);
            if (blend != 0.0) {
                const double q = p + 0.25;
                const double triangle = 2.0 * std::fabs(q - std::round(q));
                v += (triangle - v) * blend;
            }
            return v;
        };
        for (std::size_t k = 0; k < voice_count; ++k) {
            if (g[k] == 0.0) {
                continue;
            }
            const double weight = g[k] / total;
            const double p = phi + voice_phase_steps[k] * phase_spread + drift * drift_terms[k];
            sum_left += crossfaded_voice(left_, delays, k, lfo(p) * excursion) * weight;
            sum_right +=
                crossfaded_voice(right_, delays, k, lfo(p + right_phase) * excursion) * weight;
        }
    }
    left_.write(flush_subnormal(left));
    right_.write(flush_subnormal(right));

    const std::array<double, 2> toned = tone_.process(sum_left, sum_right);
    if (mix == 0.0) {
        return {left, right};
    }
    const double wet_left = toned[0] * wet_gain;
    const double wet_right = toned[1] * wet_gain;
    if (mix == 1.0) {
        return {static_cast<float>(wet_left), static_cast<float>(wet_right)};
    }
    const double dry_left = left;
    const double dry_right = right;
    return {static_cast<float>(dry_left + (wet_left - dry_left) * mix),
            static_cast<float>(dry_right + (wet_right - dry_right) * mix)};
}

void StereoChorus::reset() noexcept {
    left_.reset();
    right_.reset();
    phase_ = 0.0;
    drift_phase_ = 0.0;
    tone_.reset();
    active_ = false;
    apply();
}

bool StereoChorus::is_silent() const noexcept {
    return left_.nonzero_count() == 0 && right_.nonzero_count() == 0 &&
           std::ranges::all_of(tone_.filter_states(), [](double s) { return s == 0.0; });
}

} // namespace fx_core
