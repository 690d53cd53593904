// The plate reverb's frame, settings and lifecycle.
#include <fx_core/reverb/dattorro_reverb.hpp>

#include <base_core/turn.hpp>

#include <fx_core/history/subnormal.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx_core {
namespace {

// Turns a stereo frame into reverb: both channels are averaged into a predelay line, diffused by
// four allpasses and fed to a tank of four cross-coupled delay lines. The tank's outputs then pass
// two more allpasses per side and a tone stage before being mixed with the dry input. The
// constructor sizes the lines from a DattorroLayout, and settings can change between frames
// without touching the histories. process_frame() advances the running state, and reset() returns
// it to its start.
constexpr float pi = std::numbers::pi_v<float>;
using base_core::two_pi_f;
constexpr std::array<float, 4> input_coefficients{0.75F, 0.75F, 0.625F, 0.625F};
constexpr float tank_coefficient = 0.618F;
constexpr float output_coefficient = 0.5F;
constexpr float output_gain = 0.7F;
constexpr std::array<float, 4> start_phases{0.0F, pi / 3.0F, 2.0F * pi / 3.0F, pi};
constexpr float tracker_hz = 25.0F;
constexpr float diffusion_smoothing_seconds = 0.018F;
constexpr float shortest_reverb_frames = 0x1p-23F;

// More damping lowers the cutoff in a straight line: 0 gives 11000 Hz, 0.5 gives 6250 Hz and 1
// would give 1500 Hz.
float damping_cutoff(float amount) noexcept {
    return (1.0F - amount) * 9500.0F + 1500.0F;
}

float one_pole(float cutoff_hz, float sample_rate) noexcept {
    return 1.0F - std::exp(-2.0F * pi * cutoff_hz / sample_rate);
}

} // namespace

DattorroReverb::DattorroReverb(const DattorroLayout& layout)
    : layout_(layout), predelay_(layout.predelay), wet_(layout.sample_rate),
      tracker_coefficient_(one_pole(tracker_hz, layout.sample_rate)),
      sample_rate_(layout.sample_rate) {
    for (std::size_t i = 0; i < 4; ++i) {
        input_[i] = {HistoryBuffer(layout.input_allpasses[i]), input_coefficients[i]};
        tank_[i] = HistoryBuffer(layout.tank_lines[i]);
        tank_allpasses_[i] = {HistoryBuffer(layout.tank_allpasses[i]), layout.tank_allpass_bases[i],
                              tank_coefficient};
        output_[i] = {HistoryBuffer(layout.output_allpasses[i]), output_coefficient};
    }
    phases_ = start_phases;
    // The glide's time constant in frames: at 48000 Hz it is 864, so each frame closes about 0.12%
    // of the remaining distance.
    const float frames = std::max(sample_rate_, 1.0F) * diffusion_smoothing_seconds;
    diffusion_smoothing_ =
        frames <= shortest_reverb_frames ? 1.0F : 1.0F - std::exp(-1.0F / frames);
    // The damping coefficient depends on the sample rate, so it must be derived here even when no
    // setter is called.
    set_damping(damping_);
}

// Each setting is checked by itself: a non-finite value leaves the old one in force, and a finite
// one is clamped to its range.
void DattorroReverb::apply_parameters(double decay, double damping, double mix,
                                      double predelay_ms) noexcept {
    if (std::isfinite(decay)) {
        decay_ = static_cast<float>(std::clamp(decay, 0.0, static_cast<double>(maximum_decay)));
    }
    set_damping(damping);
    if (std::isfinite(mix)) {
        mix_ = static_cast<float>(std::clamp(mix, 0.0, 1.0));
    }
    if (std::isfinite(predelay_ms)) {
        predelay_ms_ = static_cast<float>(
            std::clamp(predelay_ms, 0.0, static_cast<double>(maximum_predelay_ms)));
    }
}

void DattorroReverb::set_damping(double amount) noexcept {
    if (!std::isfinite(amount)) {
        return;
    }
    damping_ = std::clamp(static_cast<float>(amount), 0.0F, maximum_damping);
    damping_coefficient_ = one_pole(damping_cutoff(damping_), sample_rate_);
}

// Before the first frame the new amounts apply at once. Later they are only targets that
// process_frame() glides towards, so a change does not jump in a sounding tail.
void DattorroReverb::set_diffusion(double input, double tank) noexcept {
    if (std::isfinite(input)) {
        input_diffusion_target_ = std::clamp(static_cast<float>(input), 0.0F, 1.0F);
    }
    if (std::isfinite(tank)) {
        tank_diffusion_target_ = std::clamp(static_cast<float>(tank), 0.0F, 1.0F);
    }
    if (!ran_) {
        input_diffusion_ = input_diffusion_target_;
        tank_diffusion_ = tank_diffusion_target_;
    }
}

void DattorroReverb::set_wet_tone(double low_cut_hz, double high_cut_hz, double width) noexcept {
    wet_.set(low_cut_hz, high_cut_hz, width);
}

inline float DattorroReverb::allpass(HistoryBuffer& line, std::uint64_t delay, float x,
                                     float g) noexcept {
    const float r = line.ago(delay);
    const float y = r - g * x;
    line.write(flush_subnormal(x + g * y));
    return y;
}

std::array<float, 2> DattorroReverb::process_frame(float left, float right) noexcept {
    ran_ = true;

    predelay_.write(flush_subnormal((left + right) / 2.0F));
    const float wanted = predelay_ms_ * sample_rate_ / 1000.0F;
    // Capping at length - 1 keeps the read at delay + 1 inside the line. At 48000 Hz, 20 ms is 960
    // frames; fractions of a frame are dropped.
    const std::uint64_t delay =
        std::min(wanted > 0.0F ? static_cast<std::uint64_t>(wanted) : 0, predelay_.length() - 1);
    float v = predelay_.ago(delay + 1); // a delay of 0 is the sample just written

    input_diffusion_ += (input_diffusion_target_ - input_diffusion_) * diffusion_smoothing_;
    for (Allpass& stage : input_) {
        v = allpass(stage.line, stage.line.length(), v, stage.coefficient * input_diffusion_);
    }

    tank_diffusion_ += (tank_diffusion_target_ - tank_diffusion_) * diffusion_smoothing_;
    const float g = tank_coefficient * tank_diffusion_;
    std::array<float, 4> h{};
    for (std::size_t i = 0; i < 4; ++i) {
        const float sample = tank_[i].ago(tank_[i].length());
        damped_[i] = flush_subnormal(damped_[i] + (sample - damped_[i]) * damping_coefficient_);
        tracked_[i] =
            flush_subnormal(tracked_[i] + (damped_[i] - tracked_[i]) * tracker_coefficient_);
        // Subtracting the slow 25 Hz follower leaves a high-pass, which keeps a constant offset
        // from circulating in the tank.
        const float x = damped_[i] - tracked_[i];
        const float phase = phases_[i];
        phases_[i] += layout_.lfo_increments[i];
        if (phases_[i] > two_pi_f) {
            phases_[i] -= two_pi_f;
        }
        const auto depth = static_cast<float>(layout_.modulation_depth);
        // The sine is mapped to a whole offset from 0 to the modulation depth. With a depth of 4,
        // phase 0 gives 2 and phase pi / 3 gives round(3.73) = 4.
        const auto offset = std::min(
            static_cast<std::uint64_t>(std::round((std::sin(phase) + 1.0F) * 0.5F * depth)),
            layout_.modulation_depth);
        TankAllpass& stage = tank_allpasses_[i];
        h[i] = allpass(stage.line, offset + stage.base, x, g);
    }

    // The feedback needs all four outputs, hence a second loop. Apart from decay_ this mix
    // preserves energy: outputs 1, 0, 0, 0 give s = 0.5 and feed back -0.5, 0.5, 0.5, 0.5, whose
    // squares still add up to 1.
    const float s = (h[0] + h[1] + h[2] + h[3]) / 2.0F;
    for (std::size_t i = 0; i < 4; ++i) {
        const float fed = decay_ * (s - h[i]);
        tank_[i].write(flush_subnormal(i % 2 == 0 ? fed + v : fed));
    }

    float wet_left = output_gain * (h[0] + h[1]);
    float wet_right = output_gain * (h[2] + h[3]);
    for (std::size_t i = 0; i < 2; ++i) {
        Allpass& l = output_[i];
        Allpass& r = output_[i + 2];
        wet_left = allpass(l.line, l.line.length(), wet_left, l.coefficient);
        wet_right = allpass(r.line, r.line.length(), wet_right, r.coefficient);
    }
    const auto [tone_left, tone_right] = wet_.process(wet_left, wet_right);
    // The dry part is the untouched input, without predelay or tone filtering.
    return {tone_left * mix_ + left * (1.0F - mix_), tone_right * mix_ + right * (1.0F - mix_)};
}

// Settings survive. Diffusion lands on its targets, and clearing ran_ lets the next
// set_diffusion() jump again.
void DattorroReverb::reset() noexcept {
    if (std::isfinite(input_diffusion_target_)) {
        input_diffusion_ = input_diffusion_target_;
    }
    if (std::isfinite(tank_diffusion_target_)) {
        tank_diffusion_ = tank_diffusion_target_;
    }
    wet_.reset();
    predelay_.reset();
    for (std::size_t i = 0; i < 4; ++i) {
        input_[i].line.reset();
        tank_[i].reset();
        tank_allpasses_[i].line.reset();
        output_[i].line.reset();
    }
    damped_ = {};
    tracked_ = {};
    phases_ = start_phases;
    ran_ = false;
}

// Requires exact zeros in every history and filter state. LFO phases and diffusion amounts are
// left out because they make no sound from empty lines.
bool DattorroReverb::is_silent() const noexcept {
    const auto empty = [](const HistoryBuffer& line) {
        return line.nonzero_count() == 0;
    };
    const auto zero = [](float state) {
        return state == 0.0F;
    };
    return wet_.filters_at_rest() && empty(predelay_) &&
           std::ranges::all_of(input_, [&](const Allpass& a) { return empty(a.line); }) &&
           std::ranges::all_of(tank_, empty) &&
           std::ranges::all_of(tank_allpasses_,
                               [&](const TankAllpass& a) { return empty(a.line); }) &&
           std::ranges::all_of(output_, [&](const Allpass& a) { return empty(a.line); }) &&
           std::ranges::all_of(damped_, zero) && std::ranges::all_of(tracked_, zero);
}

} // namespace fx_core
