// The stereo phaser's chains, control updates and coefficients.
#include <fx_core/spatial/phaser/stereo_phaser.hpp>

#include <fx_core/history/subnormal.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx_core {
namespace {

// The values, in descriptor order.
namespace phaser_slot {
// Runs each channel through a chain of swept all-pass stages, with damped feedback around the
// chain and a blend of four taps as its output. set_parameters stores the values and derives the
// settings both chains share. Each frame, process_frame advances the oscillator and the input
// envelope, and at a lower control rate update_coefficients aims both chains at new stage
// frequencies. The chains then ramp their coefficients frame by frame towards those targets. After
// a reset the first frame sets the coefficients directly, before any audio passes.
enum Slot : std::size_t {
    RateHz = 0,
    Depth = 1,
    Feedback = 2,
    Mix = 3,
    Stages = 4,
    Frequency = 5,
    Shape = 6,
    CycleBeats = 7,
    Spread = 8,
    StereoPhase = 9,
    StereoOffset = 10,
    DampingHz = 11,
    LowCutHz = 12,
    GainDb = 13,
    EnvelopeBlend = 14,
    ReleaseMs = 15,
};
} // namespace phaser_slot

// Exponents for each stage's distance from the centre, in opposite pairs. Each tap falls after a
// whole pair, so the stages it covers stay balanced around the centre in octaves.
constexpr std::array<double, PhaserChain::stage_count> spread_factors{
    -1.0 / 2.0,  1.0 / 2.0,  -1.0 / 6.0,  1.0 / 6.0,  -1.0 / 3.0, 1.0 / 3.0,
    -1.0 / 12.0, 1.0 / 12.0, -5.0 / 12.0, 5.0 / 12.0, -1.0 / 4.0, 1.0 / 4.0};

// The stage after which each tap is taken (1-based counts 4, 6, 8, 12).
constexpr std::array<std::size_t, 4> tap_stages{3, 5, 7, 11};

// At 48000 Hz this gives an update every 12 frames.
constexpr double control_rate_hz = 4000.0;
constexpr double depth_octaves = 2.5;
constexpr double envelope_attack_ms = 4.0;
constexpr double stage_crossfade_ms = 3.5;
// The peak at which the envelope reads one half: 0.125 / (0.125 + 0.125). Louder input approaches
// 1 without reaching it.
constexpr double envelope_knee = 0.125;
constexpr double shortest_cycle_beats = 0.125;
constexpr double one_hot_snap = 0.99999;

// 1 - exp(-1000 / (ms fs)), rounded to binary32.
double one_pole_of_ms(double ms, double sample_rate) noexcept {
    return static_cast<double>(static_cast<float>(1.0 - std::exp(-1000.0 / (ms * sample_rate))));
}

// The index must be 0 to 3, which the clamp in set_parameters ensures.
PhaserWeights one_hot_weights(std::uint32_t selected) noexcept {
    PhaserWeights weights{};
    weights[selected] = 1.0;
    return weights;
}

} // namespace

// Every stage runs whatever count is selected, so the taps stay live and a change of count is only
// a change of weights. The feedback used here comes from the previous frame's output.
float PhaserChain::process(const PhaserSettings& settings, const PhaserWeights& weights,
                           float x) noexcept {
    double v = static_cast<double>(x) + feedback * settings.regeneration;
    std::array<double, 4> taps{};
    std::size_t tap = 0;
    for (std::size_t i = 0; i < stage_count; ++i) {
        Stage& stage = stages[i];
        stage.coefficient += stage.increment;
        const double k = stage.coefficient;
        // With k squared plus c squared equal to 1, as in 0.6 and 0.8, each stage rotates the pair
        // of input and state. Their energy is kept even while k moves. This needs k within -1 to
        // 1.
        const double c = std::sqrt((1.0 - k) * (1.0 + k));
        const double out = stage.state * c + v * k;
        stage.state = flush_subnormal(v * c - k * stage.state);
        v = out;
        // The last tap falls on the last stage, so the loop ends before the tap index could run
        // past the table.
        if (i == tap_stages[tap]) {
            taps[tap++] = v;
        }
    }
    const double y =
        weights[0] * taps[0] + weights[1] * taps[1] + weights[2] * taps[2] + weights[3] * taps[3];
    feedback = flush_subnormal(feedback + (y - feedback) * settings.damping);
    const auto wet = static_cast<float>(y * settings.wet_gain);
    const float mix = settings.mix;
    if (settings.bass == 0.0F) {
        if (mix == 0.0F) {
            return x;
        }
        return x * (1.0F - mix) + wet * mix;
    }
    const float b = settings.bass;
    // The low cut works on the difference between wet and dry. Two one-pole high passes remove its
    // lows, so the output returns to the dry signal in the bass whatever the mix.
    const float d = wet - x;
    bass_a = flush_subnormal(bass_a + (d - bass_a) * b);
    const float high = d - bass_a;
    bass_b = flush_subnormal(bass_b + (high - bass_b) * b);
    // The filter states have already moved on, so a later rise in mix starts from current values.
    if (mix == 0.0F) {
        return x;
    }
    return x + mix * (high - bass_b);
}

bool PhaserChain::is_silent() const noexcept {
    return feedback == 0.0 && bass_a == 0.0F && bass_b == 0.0F &&
           std::ranges::all_of(stages, [](const Stage& stage) { return stage.state == 0.0; });
}

StereoPhaser::StereoPhaser(Values values, float sample_rate) noexcept
    : attack_(one_pole_of_ms(envelope_attack_ms, sample_rate)),
      crossfade_(one_pole_of_ms(stage_crossfade_ms, sample_rate)),
      period_(static_cast<std::uint32_t>(std::lround(sample_rate / control_rate_hz))),
      spread_(std::nan("")), sample_rate_(sample_rate) {
    multipliers_.fill(1.0);
    values_.fill(std::nan(""));
    // Must come before reset, which builds the weights from the selected tap.
    set_parameters(values);
    reset();
}

StereoPhaser::Multipliers StereoPhaser::stage_multipliers(double spread) noexcept {
    Multipliers multipliers{};
    // A spread of 2 puts the first pair at half and twice the centre frequency.
    std::ranges::transform(spread_factors, multipliers.begin(),
                           [&](double k) { return std::exp2(k * spread); });
    return multipliers;
}

void StereoPhaser::set_parameters(Values values) noexcept {
    const auto changed = [&](phaser_slot::Slot slot) {
        return values[slot] != values_[slot];
    };
    const double rate = sample_rate_;
    // The fraction is dropped after the clamp: 2.7 selects tap 2.
    selected_ = static_cast<std::uint32_t>(std::clamp(values[phaser_slot::Stages], 0.0, 3.0));
    settings_.regeneration = values[phaser_slot::Feedback];
    settings_.mix = static_cast<float>(values[phaser_slot::Mix]);
    if (changed(phaser_slot::DampingHz)) {
        // One-pole coefficient that places the half-power point at the damping frequency. Here l
        // equals 1 - cos w: at a quarter of the sample rate l is 1 and the coefficient is sqrt(3)
        // - 1, about 0.732.
        const double s = std::sin(std::numbers::pi * values[phaser_slot::DampingHz] / rate);
        const double l = 2.0 * s * s;
        settings_.damping = static_cast<double>(static_cast<float>(std::sqrt((2.0 + l) * l) - l));
    }
    if (changed(phaser_slot::LowCutHz)) {
        settings_.bass =
            1.0F - std::exp(-2.0F * std::numbers::pi_v<float> *
                            static_cast<float>(values[phaser_slot::LowCutHz]) / sample_rate_);
        // A low cut of 0 gives exactly 0 here, and the chains then stop updating these two states.
        // Clearing them keeps is_silent from waiting on values that never decay.
        if (settings_.bass == 0.0F) {
            for (PhaserChain* chain : {&left_, &right_}) {
                chain->bass_a = 0.0F;
                chain->bass_b = 0.0F;
            }
        }
    }
    if (changed(phaser_slot::GainDb)) {
        settings_.wet_gain = std::pow(10.0, values[phaser_slot::GainDb] * 0.05);
    }
    if (changed(phaser_slot::ReleaseMs)) {
        release_ = one_pole_of_ms(values[phaser_slot::ReleaseMs], rate);
    }
    std::ranges::copy(values, values_.begin());
}

double StereoPhaser::rate_hz(double tempo_bpm) const noexcept {
    const double beats = values_[phaser_slot::CycleBeats];
    if (beats > 0.0) {
        // With a cycle length set, the tempo decides the rate: 120 beats a minute over 4 beats is
        // 0.5 Hz. Very short cycles and very fast tempos are both limited.
        return std::min(tempo_bpm / (std::max(beats, shortest_cycle_beats) * 60.0), fastest_lfo_hz);
    }
    return values_[phaser_slot::RateHz];
}

void StereoPhaser::aim_chain(PhaserChain& chain, double lfo_phase,
                             double offset_octaves) const noexcept {
    const double s = std::sin(2.0 * std::numbers::pi * lfo_phase);
    // The quarter-cycle shift lines the triangle up with the sine: 0 at phase 0, 1 at 0.25 and -1
    // at 0.75. The floor also handles phases below 0 or above 1, which the stereo offset produces.
    const double q = lfo_phase + 0.25;
    const double triangle = 1.0 - 4.0 * std::fabs(q - std::floor(q) - 0.5);
    const double lfo = s + (triangle - s) * values_[phaser_slot::Shape];
    const double blend = values_[phaser_slot::EnvelopeBlend];
    // The envelope is stretched to -1..1 and shares the sweep with the oscillator. A blend of 1
    // follows the envelope alone, -1 follows it upside down and 0 leaves only the oscillator.
    const double exponent = ((2.0 * envelope_ - 1.0) * blend + lfo * (1.0 - std::fabs(blend))) *
                                (values_[phaser_slot::Depth] * depth_octaves) +
                            offset_octaves;
    const double centre = values_[phaser_slot::Frequency] * std::exp2(exponent);
    const double rate = sample_rate_;
    for (std::size_t i = 0; i < PhaserChain::stage_count; ++i) {
        const double f =
            std::clamp(centre * multipliers_[i], lowest_stage_hz, highest_stage_share * rate);
        const double t = std::tan(std::numbers::pi * f / rate);
        // First-order all-pass coefficient. A positive t keeps it between -1 and 1, as the stage's
        // square root needs; a quarter of the sample rate gives t = 1 and a coefficient of 0.
        const double target = (t - 1.0) / (t + 1.0);
        PhaserChain::Stage& stage = chain.stages[i];
        if (initialised_) {
            // Reaches the target after period_ frames, just as the next update is due. Before the
            // first update there is nothing to ramp from, so the coefficient is set at once.
            stage.increment = (target - stage.coefficient) / static_cast<double>(period_);
        } else {
            stage.coefficient = target;
            stage.increment = 0.0;
        }
    }
}

void StereoPhaser::update_coefficients(double lfo_phase) noexcept {
    const double spread = values_[phaser_slot::Spread];
    if (!(spread == spread_)) {
        multipliers_ = stage_multipliers(spread);
        spread_ = spread;
    }
    // Degrees to cycles, halved because each side takes half: 180 gives 0.25 either way. The
    // stereo offset is split alike, with 12 semitones moving each side by half an octave.
    const double half_offset = values_[phaser_slot::StereoPhase] / 720.0;
    const double octaves = values_[phaser_slot::StereoOffset] / 24.0;
    aim_chain(left_, lfo_phase - half_offset, -octaves);
    aim_chain(right_, lfo_phase + half_offset, octaves);
    initialised_ = true;
    // The updating frame counts as the first of the period, so one fewer remain.
    countdown_ = period_ - 1;
}

std::array<float, 2> StereoPhaser::process_frame(float left, float right,
                                                 double tempo_bpm) noexcept {
    const double current = phase_;
    phase_ += rate_hz(tempo_bpm) / static_cast<double>(sample_rate_);
    if (phase_ >= 1.0) {
        phase_ -= 1.0;
    }

    const double peak =
        std::fmax(std::fabs(static_cast<double>(left)), std::fabs(static_cast<double>(right)));
    const double e = peak / (envelope_knee + peak);
    envelope_ += (e - envelope_) * (envelope_ < e ? attack_ : release_);

    if (countdown_ == 0) {
        update_coefficients(current);
    } else {
        --countdown_;
    }

    // Fades the tap weights towards the selected one. They keep summing to 1, since the targets
    // do. The snap sets the selected weight to exactly 1, which ends the fade and skips this block
    // from then on.
    if (weights_[selected_] != 1.0) {
        for (std::size_t i = 0; i < weights_.size(); ++i) {
            const double target = i == selected_ ? 1.0 : 0.0;
            weights_[i] += (target - weights_[i]) * crossfade_;
        }
        if (weights_[selected_] > one_hot_snap) {
            weights_ = one_hot_weights(selected_);
        }
    }

    return {left_.process(settings_, weights_, left), right_.process(settings_, weights_, right)};
}

// Settings stay. The cleared flag and countdown make the next frame compute the coefficients and
// set them without a ramp, and the weights jump to the selected tap.
void StereoPhaser::reset() noexcept {
    left_ = PhaserChain{};
    right_ = PhaserChain{};
    phase_ = 0.0;
    envelope_ = 0.0;
    countdown_ = 0;
    initialised_ = false;
    weights_ = one_hot_weights(selected_);
}

} // namespace fx_core
