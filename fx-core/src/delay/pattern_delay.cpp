// The pattern delay's taps, feedback, ducker and re-check.
#include <fx_core/delay/pattern_delay.hpp>

#include <fx_core/history/subnormal.hpp>
#include <fx_core/spatial/crossfaded_reads.hpp>
#include <fx_core/spatial/delay_time.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace fx_core {
namespace {

// The values, in descriptor order; tap k's three start at 14 + 3 k.
namespace pattern_slot {
// Runs a stereo multi-tap delay one frame at a time. process_frame reads the taps at multiples of
// a base time, pans and sums them for the wet output, and writes the input plus a filtered,
// limited feedback tap back into the two lines. update only copies the values; recheck turns some
// of them into filter and gain settings every few frames, while the tap, feedback and mix values
// are read on each frame. active_ marks that a frame has run since the last reset.
enum Slot : std::size_t {
    Mix = 0,
    BaseMs = 1,
    Division = 2,
    Feedback = 3,
    FeedbackTap = 4,
    Crossfeed = 5,
    FeedbackLowHz = 6,
    FeedbackHighHz = 7,
    WetLowHz = 8,
    WetHighHz = 9,
    DuckDb = 10,
    DuckReleaseMs = 11,
    Width = 12,
    TrimDb = 13,
    FirstTap = 14,
};
} // namespace pattern_slot

constexpr double fallback_base_ms = 360.0;
constexpr double fallback_tempo = 120.0;
constexpr double duck_attack_ms = 4.0;
constexpr double recheck_rate_hz = 2000.0;
constexpr double side_gain = 0.70710677;

template <std::size_t... I>
std::array<DelayCrossfade<double>, PatternDelay::tap_count>
tap_fades(std::uint64_t length, std::index_sequence<I...>) noexcept {
    return {((void)I, DelayCrossfade<double>(length))...};
}

std::uint64_t fade_length(double sample_rate) noexcept {
    return static_cast<std::uint64_t>(std::round(PatternDelay::crossfade_seconds * sample_rate));
}

// v above 1 in magnitude bent toward 2, never reaching it.
double soft_limit(double v) noexcept {
    // The two branches meet at 1 with the same slope, so the bend has no corner: 2 becomes 1.5 and
    // 4 becomes 1.75.
    const double a = std::fabs(v);
    return a > 1.0 ? std::copysign(2.0 - 1.0 / a, v) : v;
}

} // namespace

PatternDelay::PatternDelay(HistoryBuffer left, HistoryBuffer right, float sample_rate,
                           Values values) noexcept
    : taps_(tap_fades(fade_length(sample_rate), std::make_index_sequence<tap_count>{})),
      left_(std::move(left)), right_(std::move(right)), feedback_tap_(fade_length(sample_rate)),
      sample_rate_(sample_rate), feedback_filters_(sample_rate), tone_(sample_rate),
      attack_(static_cast<float>(1.0 - std::exp(-1000.0 / (duck_attack_ms * sample_rate)))) {
    LUTMORA_INVARIANT(left_.length() >= 4 && right_.length() >= 4,
                      "pattern delay lines hold a cubic read");
    // NaN differs from everything, so the first recheck finds each cached slot changed and sets up
    // the filters, ducker and trim.
    cache_.fill(std::nan(""));
    update(values);
}

void PatternDelay::update(Values values) noexcept {
    std::ranges::copy(values, values_.begin());
}

void PatternDelay::recheck() noexcept {
    if (countdown_ > 0) {
        --countdown_;
        return;
    }
    // At 48000 Hz this counts down 23 frames, so the comparisons run on every 24th.
    countdown_ = static_cast<std::uint32_t>(std::floor(sample_rate_ / recheck_rate_hz)) - 1;
    const auto changed = [&](pattern_slot::Slot slot) {
        // cache_ holds slots 6 to 13 only, so DuckDb, slot 10, sits at index 4.
        return values_[slot] != cache_[slot - pattern_slot::FeedbackLowHz];
    };
    if (changed(pattern_slot::FeedbackLowHz) || changed(pattern_slot::FeedbackHighHz)) {
        feedback_filters_.set_cutoffs(active_, values_[pattern_slot::FeedbackLowHz],
                                      values_[pattern_slot::FeedbackHighHz]);
    }
    if (changed(pattern_slot::WetLowHz) || changed(pattern_slot::WetHighHz) ||
        changed(pattern_slot::Width)) {
        tone_.set(values_[pattern_slot::WetLowHz], values_[pattern_slot::WetHighHz],
                  values_[pattern_slot::Width]);
    }
    if (changed(pattern_slot::DuckDb)) {
        // Kept as the gain minus 1, so an envelope of 0 leaves the wet signal alone and one of 1
        // divides it by the full gain: 6 dB gives about 0.995 and a divisor of 1.995.
        depth_ = static_cast<float>(std::pow(10.0, values_[pattern_slot::DuckDb] / 20.0) - 1.0);
    }
    if (changed(pattern_slot::DuckReleaseMs)) {
        release_ = static_cast<float>(
            1.0 - std::exp(-1000.0 / (values_[pattern_slot::DuckReleaseMs] * sample_rate_)));
    }
    if (changed(pattern_slot::TrimDb)) {
        trim_ = static_cast<float>(std::pow(10.0, values_[pattern_slot::TrimDb] / 20.0));
    }
    // Copied after the comparisons, which need the old values.
    std::copy(values_.begin() + pattern_slot::FeedbackLowHz,
              values_.begin() + pattern_slot::TrimDb + 1, cache_.begin());
}

// Division 0 uses BaseMs; 1 to 7 pick a length in beats, so one beat at 120 bpm is 500 ms, or
// 24000 frames at 48000 Hz. The clamp covers both ways, so a slow tempo cannot ask for more than
// longest_base_ms.
double PatternDelay::base_frames(double tempo_bpm) const noexcept {
    const double division = std::round(values_[pattern_slot::Division]);
    double ms = values_[pattern_slot::BaseMs];
    if (division > 0.0) {
        const double tempo =
            tempo_bpm > 0.0 && std::isfinite(tempo_bpm) ? tempo_bpm : fallback_tempo;
        const auto index = static_cast<std::size_t>(std::min(division, 7.0));
        ms = timing_division_beats[index] * 60000.0 / tempo;
    }
    ms = std::isnan(ms) ? fallback_base_ms : std::clamp(ms, shortest_base_ms, longest_base_ms);
    return sample_rate_ / 1000.0 * ms;
}

std::array<float, 2> PatternDelay::process_frame(float left, float right,
                                                 double tempo_bpm) noexcept {
    recheck();

    const double base = base_frames(tempo_bpm);
    std::array<Crossfade<double>, tap_count> delays{};
    for (std::size_t k = 0; k < tap_count; ++k) {
        const double delay = values_[pattern_slot::FirstTap + 3 * k] * base;
        // On the first frame a tap settles on its delay, so the step below has nothing to fade
        // from. active_ is raised only after the feedback tap has had the same treatment.
        if (!active_) {
            taps_[k].settle(delay);
        }
        delays[k] = taps_[k].step(delay);
    }
    const auto tap = static_cast<std::uint32_t>(
        std::clamp(values_[pattern_slot::FeedbackTap], 0.0, static_cast<double>(tap_count - 1)));
    if (!active_) {
        feedback_tap_.settle(tap);
        active_ = true;
    }
    const Crossfade<std::uint32_t> source = feedback_tap_.step(tap);

    double sum_left = 0.0;
    double sum_right = 0.0;
    for (std::size_t k = 0; k < tap_count; ++k) {
        const double level = values_[pattern_slot::FirstTap + 3 * k + 1];
        // The fade of a silent tap was still stepped above, and the feedback can still read that
        // tap, as its level plays no part there.
        if (level == 0.0) {
            continue;
        }
        const double pan = values_[pattern_slot::FirstTap + 3 * k + 2];
        const double n = crossfaded_cubic(left_, delays[k]);
        const double o = crossfaded_cubic(right_, delays[k]);
        // Panning moves a share of both sides to one: at pan 0.5 each side keeps half of its own
        // read, and the right gains half of their sum times 0.707.
        const double a = std::fabs(pan);
        sum_left += level * n * (1.0 - a);
        sum_right += level * o * (1.0 - a);
        (pan >= 0.0 ? sum_right : sum_left) += level * a * (n + o) * side_gain;
    }

    std::array<double, 2> fed{crossfaded_tap(left_, delays, source),
                              crossfaded_tap(right_, delays, source)};
    feedback_filters_.process_stage(ToneStage::LowCut, fed, true);
    feedback_filters_.process_stage(ToneStage::HighCut, fed, false);
    const double c = values_[pattern_slot::Crossfeed];
    // Crossfeed 0 keeps the sides apart, 0.5 gives both the same mix and 1 swaps them. The limiter
    // bounds each side before the feedback gain.
    const double fed_left = soft_limit(c * fed[1] + (1.0 - c) * fed[0]);
    const double fed_right = soft_limit(c * fed[0] + (1.0 - c) * fed[1]);
    const double feedback = values_[pattern_slot::Feedback];
    left_.write(flush_subnormal(static_cast<float>(fed_left * feedback + left)));
    right_.write(flush_subnormal(static_cast<float>(fed_right * feedback + right)));

    // The cap at 1 keeps a loud input from ducking deeper than DuckDb.
    const float u = std::min(std::fmax(std::fabs(left), std::fabs(right)), 1.0F);
    envelope_ = flush_subnormal(envelope_ + (u - envelope_) * (envelope_ < u ? attack_ : release_));

    // Runs even when mix is 0, so the filters stay current and raising mix later does not start
    // from stale state.
    const std::array<double, 2> wet = tone_.process(sum_left, sum_right);
    const double mix = values_[pattern_slot::Mix];
    if (mix == 0.0) {
        return {left, right};
    }
    const double g = static_cast<double>(trim_ / (depth_ * envelope_ + 1.0F));
    return {static_cast<float>(left * (1.0 - mix) + wet[0] * g * mix),
            static_cast<float>(right * (1.0 - mix) + wet[1] * g * mix)};
}

// Clears the sound but keeps the values. The NaN cache and zero countdown make the next frame
// recompute its settings, and the lowered active_ makes the taps settle without a fade.
void PatternDelay::reset() noexcept {
    left_.reset();
    right_.reset();
    feedback_filters_.settle();
    tone_.reset();
    active_ = false;
    envelope_ = 0.0F;
    countdown_ = 0;
    cache_.fill(std::nan(""));
}

// The envelope and the fades are left out: they shape sound but hold none.
bool PatternDelay::is_silent() const noexcept {
    const auto zero = [](double s) {
        return s == 0.0;
    };
    return left_.nonzero_count() == 0 && right_.nonzero_count() == 0 &&
           std::ranges::all_of(feedback_filters_.states(), zero) &&
           std::ranges::all_of(tone_.filter_states(), zero);
}

} // namespace fx_core
