// The stereo delay's frame, coefficients and lifecycle.
#include <fx_core/spatial/stereo_delay.hpp>

#include <base_core/same_bits.hpp>
#include <base_core/turn.hpp>

#include <fx_core/history/subnormal.hpp>
#include <fx_core/spatial/crossfaded_reads.hpp>
#include <fx_core/spatial/delay_time.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace fx_core {
namespace {

using base_core::same_bits;

// The values, in descriptor order.
namespace delay_slot {
// These positions index both the incoming values and values_, where update looks for changes.
enum Slot : std::size_t {
    LeftMs = 0,
    RightMs = 1,
    Feedback = 2,
    Crossfeed = 3,
    LowCut = 4,
    HighCut = 5,
    RateHz = 6,
    DepthMs = 7,
    RightPhase = 8,
    DuckDb = 9,
    DuckRecoveryMs = 10,
    Width = 11,
    Mix = 12,
    LeftBeats = 13,
    RightBeats = 14,
};
} // namespace delay_slot

using base_core::two_pi;
constexpr float attack_seconds = 0.003F;

std::uint64_t crossfade_length(double sample_rate) noexcept {
    return static_cast<std::uint64_t>(std::round(StereoDelay::crossfade_seconds * sample_rate));
}

} // namespace

// Each side owns a line and a delay fade. The fades get no starting delay here, since the tempo
// only arrives with process, which settles them on its first frame.
StereoDelay::StereoDelay(HistoryBuffer left, HistoryBuffer right, float sample_rate,
                         Values values) noexcept
    : left_{std::move(left), DelayCrossfade<double>(crossfade_length(sample_rate))},
      right_{std::move(right), DelayCrossfade<double>(crossfade_length(sample_rate))},
      sample_rate_(sample_rate), attack_(1.0F - std::exp(-1.0F / (attack_seconds * sample_rate))) {
    LUTMORA_INVARIANT(left_.line.length() >= 4 && right_.line.length() >= 4,
                      "stereo delay lines hold a cubic read");
    // Every coefficient counts as changed the first time.
    values_.fill(std::nan(""));
    update(values);
}

// Recomputes a coefficient only when its own value changed in bits, which keeps the exponentials
// and sines out of calls that change nothing. Delay times, feedback, width and mix have no
// coefficient and are read from values_ in process.
void StereoDelay::update(Values values) noexcept {
    const auto fs = static_cast<float>(sample_rate_);
    if (!same_bits(values[delay_slot::LowCut], values_[delay_slot::LowCut])) {
        // A low cut of 0 Hz gives exactly 0, the value filter tests for to skip the stage.
        low_cut_ = 1.0F - std::exp(-2.0F * std::numbers::pi_v<float> *
                                   static_cast<float>(values[delay_slot::LowCut]) / fs);
    }
    if (!same_bits(values[delay_slot::HighCut], values_[delay_slot::HighCut])) {
        high_cut_ = exact_cutoff_coefficient(static_cast<float>(values[delay_slot::HighCut]), fs);
    }
    if (!same_bits(values[delay_slot::RightPhase], values_[delay_slot::RightPhase])) {
        const double radians = values[delay_slot::RightPhase] * std::numbers::pi / 180.0;
        offset_sin_ = std::sin(radians);
        offset_cos_ = std::cos(radians);
    }
    if (!same_bits(values[delay_slot::DuckDb], values_[delay_slot::DuckDb])) {
        // Chosen so that 1 / (1 + envelope * factor) reaches the full reduction at an envelope of
        // 1: 6 dB gives a factor of 0.995 and a gain of 0.501.
        duck_factor_ =
            std::pow(10.0F, static_cast<float>(values[delay_slot::DuckDb]) / 20.0F) - 1.0F;
    }
    if (!same_bits(values[delay_slot::DuckRecoveryMs], values_[delay_slot::DuckRecoveryMs])) {
        // The time is turned into frames, 250 ms at 48 kHz being 12000, after which about 37
        // percent of the envelope's distance is left.
        recovery_ =
            1.0F - std::exp(-1.0F / (static_cast<float>(values[delay_slot::DuckRecoveryMs]) * fs /
                                     1000.0F));
    }
    // Must stay last, as the tests above compare with the old values.
    std::ranges::copy(values, values_.begin());
}

// Returns a cubic read for the output and a linear read for the feedback. During a fade both are
// blended from the old and new delay with the same modulation offset; outside a fade the second
// read is skipped.
ModulatedRead StereoDelay::read(const Side& side, const Crossfade<double>& delay,
                                double offset) noexcept {
    const ModulatedRead current = side.line.read_modulated(delay.current, offset);
    if (delay.weight == 1.0) {
        return current;
    }
    const ModulatedRead previous = side.line.read_modulated(delay.previous, offset);
    return {blend(previous.cubic, current.cubic, delay.weight),
            blend(previous.linear, current.linear, delay.weight)};
}

// Applies the low cut and then the high cut to the feedback path only, so repeats lose more at
// each pass while the first echo is unfiltered. It advances the side's states and must run once
// per side and frame.
float StereoDelay::filter(Side& side, double feedback_read) const noexcept {
    auto f = static_cast<float>(feedback_read);
    if (low_cut_ != 0.0F) {
        side.low_state = flush_subnormal(side.low_state + low_cut_ * (f - side.low_state));
        f -= side.low_state;
    } else {
        // Clearing the state of a cut that is off keeps an old remainder from holding off
        // is_silent.
        side.low_state = 0.0F;
    }
    side.high_state = flush_subnormal(side.high_state + (f - side.high_state) * high_cut_);
    return side.high_state;
}

// Reads both taps, filters them for feedback, writes both lines, follows the input level, then
// ducks, widens and mixes the taps. Both reads come before either write, so the sides cross-feed
// on equal terms.
std::array<float, 2> StereoDelay::process(float left, float right, double tempo_bpm) noexcept {
    const double phase = phase_;
    phase_ += values_[delay_slot::RateHz] / sample_rate_;
    if (phase_ >= 1.0) {
        phase_ -= 1.0;
    }
    const double excursion = sample_rate_ * values_[delay_slot::DepthMs] * 0.001;
    const double s = std::sin(two_pi * phase);
    const double c = std::cos(two_pi * phase);
    const double offset_left = excursion * s;
    // The sine of a sum: this equals sin(phase + offset) without another sine per frame. At 90
    // degrees the right side follows the cosine.
    const double offset_right = excursion * (s * offset_cos_ + c * offset_sin_);

    // Worked out on each frame because the tempo may differ from call to call; a changed result
    // starts or steers the side's fade.
    const double delay_left = delay_time_frames(
        values_[delay_slot::LeftMs], values_[delay_slot::LeftBeats], tempo_bpm, sample_rate_);
    const double delay_right = delay_time_frames(
        values_[delay_slot::RightMs], values_[delay_slot::RightBeats], tempo_bpm, sample_rate_);
    // On the first frame after construction or reset the fades jump to the wanted delays, so there
    // is no fade from a delay that was never in use.
    if (!running_) {
        left_.fade.settle(delay_left);
        right_.fade.settle(delay_right);
        running_ = true;
    }
    const ModulatedRead tap_left = read(left_, left_.fade.step(delay_left), offset_left);
    const ModulatedRead tap_right = read(right_, right_.fade.step(delay_right), offset_right);

    const double fed_left = filter(left_, tap_left.linear);
    const double fed_right = filter(right_, tap_right.linear);
    const double feedback = values_[delay_slot::Feedback];
    const double crossfeed = values_[delay_slot::Crossfeed];
    // With a feedback of 0.5 and a crossfeed of 0.25, the left line gets 0.125 of the right tap
    // and 0.375 of its own. A crossfeed of 1 swaps the sides completely, so echoes bounce between
    // them.
    left_.line.write(flush_subnormal(static_cast<float>(
        left + feedback * (crossfeed * fed_right + (1.0 - crossfeed) * fed_left))));
    right_.line.write(flush_subnormal(static_cast<float>(
        right + feedback * (crossfeed * fed_left + (1.0 - crossfeed) * fed_right))));

    // The louder dry channel drives the envelope. Its cap at 1 means input above full scale cannot
    // duck further than the setting.
    const float level = std::min(1.0F, std::max(std::fabs(left), std::fabs(right)));
    envelope_ = flush_subnormal(envelope_ +
                                (level - envelope_) * (level > envelope_ ? attack_ : recovery_));

    const double mix = values_[delay_slot::Mix];
    // The lines and the envelope are already up to date here, so the echoes are in place when the
    // mix is raised again.
    if (mix == 0.0) {
        return {left, right};
    }
    const double gain = 1.0F / (envelope_ * duck_factor_ + 1.0F);
    double wet_left = tap_left.cubic * gain;
    double wet_right = tap_right.cubic * gain;
    const double width = values_[delay_slot::Width];
    // Scales the side part only: 1 and 0 at a width of 0.5 become 0.75 and 0.25, and a width of 0
    // gives mono. Skipping a width of 1 avoids needless rounding.
    if (width != 1.0) {
        const double mid = (wet_left + wet_right) / 2.0;
        const double side = (wet_left - wet_right) / 2.0 * width;
        wet_left = mid + side;
        wet_right = mid - side;
    }
    return {static_cast<float>(left * (1.0 - mix) + wet_left * mix),
            static_cast<float>(right * (1.0 - mix) + wet_right * mix)};
}

void StereoDelay::reset() noexcept {
    // Makes the next process call settle the fades at the delays then in force.
    running_ = false;
    for (Side* side : {&left_, &right_}) {
        side->line.reset();
        side->low_state = 0.0F;
        side->high_state = 0.0F;
    }
    envelope_ = 0.0F;
    phase_ = 0.0;
}

// The envelope and the phase are left out: they only scale or shift what the lines hold, so they
// cannot make sound once the lines are empty.
bool StereoDelay::is_silent() const noexcept {
    return left_.line.nonzero_count() == 0 && right_.line.nonzero_count() == 0 &&
           left_.low_state == 0.0F && left_.high_state == 0.0F && right_.low_state == 0.0F &&
           right_.high_state == 0.0F;
}

} // namespace fx_core
