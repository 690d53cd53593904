// The echo's delay lines, feedback path and mix.
#include <fx_core/delay/echo_engine.hpp>

#include <fx_core/history/subnormal.hpp>
#include <fx_core/smoothing/parameter_smoother.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx_core {
namespace {

// Runs a stereo echo over two history lines: each frame reads both lines, damps the reads, feeds
// them back with the input and mixes the toned reads with the dry signal. configure and
// set_offset_ms set targets for delay, offset, feedback and mix, which process glides toward.
// Delay and offset skip the glide when their target is set before the first frame or after a
// reset.
constexpr float minimum_capacity_ms = 1.0F;
constexpr float minimum_capacity_rate = 1000.0F;
constexpr std::uint64_t minimum_capacity_frames = 12;
constexpr std::uint64_t headroom_frames = 4;
constexpr float echo_addressable_frames = 0x1p60F;

constexpr double default_delay_ms = 350.0;
constexpr double default_slew_ms = 80.0;
constexpr double maximum_slew_ms = 5000.0;
constexpr double default_damping_hz = 4500.0;
constexpr double minimum_damping_hz = 200.0;
constexpr double maximum_damping_share = 0.45;
constexpr double default_feedback = 0.35;
constexpr double maximum_feedback = 0.98;
constexpr double default_mix = 0.25;
constexpr double maximum_offset_ms = 100.0;
// The most the delay and the offset move in one frame, in frames.
constexpr double delay_step_limit = 0.5;
constexpr double offset_step_limit = 0.25;

constexpr double gain_smoothing_seconds = 0.015;
constexpr double offset_smoothing_seconds = 0.024;
constexpr double shortest_echo_frames = 0x1p-52;

double value_or(double value, double fallback) noexcept {
    return std::isfinite(value) ? value : fallback;
}

// The rate the echo's millisecond conversions use.
double offset_rate(float sample_rate) noexcept {
    return std::isfinite(sample_rate) ? std::max(static_cast<double>(sample_rate), 8000.0)
                                      : 48000.0;
}

double gain_smoothing(double sample_rate) noexcept {
    const double frames = gain_smoothing_seconds * std::max(sample_rate, 1.0);
    // A tiny or non-finite frame count gives 1, a jump straight to the target. At 48000 Hz the
    // count is 720 and the result about 0.0014.
    if (!std::isfinite(frames) || frames <= shortest_echo_frames) {
        return 1.0;
    }
    return 1.0 - std::exp(-1.0 / frames);
}

} // namespace

std::optional<std::uint64_t> EchoEngine::history_frames(float capacity_ms,
                                                        float sample_rate) noexcept {
    const float frames = std::ceil(std::max(capacity_ms, minimum_capacity_ms) *
                                   std::max(sample_rate, minimum_capacity_rate) / 1000.0F);
    // Written as a negated test so that a NaN capacity or rate is refused too; the upper bound
    // keeps the cast to an integer defined.
    if (!(std::isfinite(frames) && frames >= 0.0F && frames < echo_addressable_frames)) {
        return std::nullopt;
    }
    // The headroom is added after the minimum, so 1000 ms at 48000 Hz gives 48004 frames and the
    // smallest result is 16.
    return std::max(static_cast<std::uint64_t>(frames), minimum_capacity_frames) + headroom_frames;
}

std::uint64_t EchoEngine::history_layout(float capacity_ms, float sample_rate) noexcept {
    const auto frames = history_frames(capacity_ms, sample_rate);
    LUTMORA_INVARIANT(frames.has_value(), "echo histories must have an addressable storage layout");
    return *frames;
}

EchoEngine::EchoEngine(std::uint64_t frames, float sample_rate, const EchoSettings& settings)
    : left_(frames), right_(frames), wet_(sample_rate), sample_rate_(sample_rate),
      samples_per_ms_(offset_rate(sample_rate) / 1000.0),
      feedback_smoothing_(gain_smoothing(sample_rate_)), mix_smoothing_(feedback_smoothing_),
      offset_smoothing_(1.0 -
                        std::exp(-1.0 / (offset_smoothing_seconds * offset_rate(sample_rate)))) {
    LUTMORA_INVARIANT(frames >= headroom_frames, "an echo line has room for its longest read");
    configure(settings);
    // configure sets only the targets of the two gains, so they are copied here to keep the first
    // frames from fading in.
    feedback_ = feedback_target_;
    mix_ = mix_target_;
    delay_ = delay_target_;
}

void EchoEngine::configure(const EchoSettings& settings) noexcept {
    // read uses frames k and k + 1, so the longest delay stops 2 short of the length and k + 1
    // still names a stored frame.
    const double longest = static_cast<double>(frames() - 2);
    const double ms = std::max(value_or(settings.delay_ms, default_delay_ms), 0.0);
    delay_target_ = std::min(std::max(ms * sample_rate_ / 1000.0, 1.0), longest);
    if (!running_) {
        delay_ = delay_target_;
    }
    const double slew_ms =
        std::clamp(value_or(settings.slew_ms, default_slew_ms), 0.0, maximum_slew_ms);
    // process takes 1 as a jump, which is what a slew of 0 ms gives. At 48000 Hz, 80 ms is 3840
    // frames and a coefficient near 0.00026.
    slew_ = slew_ms > 0.0 ? 1.0 - std::exp(-1.0 / (slew_ms / 1000.0 * sample_rate_)) : 1.0;
    // The rate cap comes last and wins over the 200 Hz floor; at 8000 Hz it is 3600, so the
    // default 4500 Hz comes down to that.
    const double cutoff =
        std::min(std::max(value_or(settings.damping_hz, default_damping_hz), minimum_damping_hz),
                 maximum_damping_share * sample_rate_);
    lowpass_ = 1.0 - std::exp(-2.0 * std::numbers::pi * cutoff / sample_rate_);
    // Staying under 1 makes each trip round the loop lose level, since the damping and the
    // interpolated read add no gain.
    feedback_target_ =
        std::clamp(value_or(settings.feedback, default_feedback), 0.0, maximum_feedback);
    mix_target_ = std::clamp(value_or(settings.mix, default_mix), 0.0, 1.0);
    ping_pong_ = settings.ping_pong;
}

void EchoEngine::set_offset_ms(double offset_ms) noexcept {
    // A non-finite offset is dropped and the last target stays.
    if (!std::isfinite(offset_ms)) {
        return;
    }
    offset_target_ = std::clamp(offset_ms, -maximum_offset_ms, maximum_offset_ms) * samples_per_ms_;
    if (!offset_active_) {
        offset_ = offset_target_;
    }
}

void EchoEngine::set_wet_tone(double low_cut_hz, double high_cut_hz, double width) noexcept {
    wet_.set(low_cut_hz, high_cut_hz, width);
}

// Interpolates linearly: a delay of 2.25 gives 0.75 of ago(2) and 0.25 of ago(3). The limit to
// longest is needed because process adds the offset to a delay that may already be at its maximum.
double EchoEngine::read(const HistoryBuffer& line, double delay) const noexcept {
    const double longest = static_cast<double>(frames() - 2);
    const double d = std::isnan(delay) ? longest : std::min(longest, delay);
    const std::uint64_t k = d > 0.0 ? static_cast<std::uint64_t>(std::floor(d)) : 0;
    const double f = d - static_cast<double>(k);
    const double a = line.ago(k);
    const double b = line.ago(k + 1);
    return b * f + (1.0 - f) * a;
}

void EchoEngine::process(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t count = std::min(left.size(), right.size());
    for (std::size_t n = 0; n < count; ++n) {
        const double x_left = left[n];
        const double x_right = right[n];
        running_ = true;
        if (slew_ < 1.0) {
            // A large change of delay is spread out: a step of 2.6 frames is cut to 0.5, which
            // bounds how far the echo's pitch bends.
            delay_ +=
                std::clamp(slew_ * (delay_target_ - delay_), -delay_step_limit, delay_step_limit);
        } else {
            delay_ = delay_target_;
        }
        offset_active_ = true;
        offset_ += std::clamp((offset_target_ - offset_) * offset_smoothing_, -offset_step_limit,
                              offset_step_limit);
        // A positive offset lengthens the right read, a negative one the left, and the other side
        // stays at the plain delay. Both reads come before the writes below, which are built from
        // them.
        const double y_left = read(left_, delay_ + std::max(-offset_, 0.0));
        const double y_right = read(right_, delay_ + std::max(offset_, 0.0));

        states_[0] = flush_subnormal(states_[0] + (y_left - states_[0]) * lowpass_);
        states_[1] = flush_subnormal(states_[1] + (y_right - states_[1]) * lowpass_);
        feedback_ = smoothing::one_pole_step(feedback_, feedback_target_, feedback_smoothing_);
        const double g = feedback_;
        // Ping-pong swaps the damped reads, so what came out on the left is written to the right
        // line and returns there.
        const double fed_left = ping_pong_ ? states_[1] : states_[0];
        const double fed_right = ping_pong_ ? states_[0] : states_[1];
        left_.write(static_cast<float>(x_left + g * fed_left));
        right_.write(static_cast<float>(x_right + g * fed_right));

        mix_ = smoothing::one_pole_step(mix_, mix_target_, mix_smoothing_);
        const double m = mix_;
        // The wet path takes the reads before damping, so the first repeat is undamped and later
        // ones grow duller. The wet tone itself stays out of the feedback loop.
        const auto [wet_left, wet_right] = wet_.process(y_left, y_right);
        left[n] = static_cast<float>(wet_left * m + x_left * (1.0 - m));
        right[n] = static_cast<float>(wet_right * m + x_right * (1.0 - m));
    }
}

// Empties the lines and filters but keeps the settings. Clearing both flags lets the next
// configure or set_offset_ms jump instead of glide.
void EchoEngine::reset() noexcept {
    delay_ = delay_target_;
    offset_ = offset_target_;
    offset_active_ = false;
    wet_.reset();
    left_.reset();
    right_.reset();
    states_ = {};
    if (std::isfinite(feedback_target_)) {
        feedback_ = feedback_target_;
    }
    running_ = false;
    if (std::isfinite(mix_target_)) {
        mix_ = mix_target_;
    }
}

bool EchoEngine::is_silent() const noexcept {
    return left_.nonzero_count() == 0 && right_.nonzero_count() == 0 && states_[0] == 0.0 &&
           states_[1] == 0.0 && wet_.filters_at_rest();
}

} // namespace fx_core
