// The gain computer's settings, coefficients and frame.
#include <fx_core/dynamics/gain_computer.hpp>

#include <fx_core/history/subnormal.hpp>

#include "dynamics/clean_setting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fx_core {
namespace {

// Turns a level into a smoothed gain reduction in dB, one frame at a time. Settings are sanitized
// and derived into per-frame coefficients; step() then converts the level to dB, reads the static
// curve, caps the result and glides reduction_db_ toward it. Reduction is 0 or negative, so a
// deeper one is a smaller number. Changing settings leaves the running reduction, hold counter and
// program state in place, apart from a hold shortened by set_cap_hold().
constexpr float computer_default_rate = 48000.0F;
// Equal to -120 dB, the same level as computer_silent_level_db, so a zero level and a non-finite
// one end up alike.
constexpr float computer_level_floor = 1e-6F;
constexpr float computer_silent_level_db = -120.0F;
constexpr float computer_shortest_time_s = 1e-6F;
constexpr float computer_slow_release_factor = 4.0F;
constexpr float computer_program_time_s = 0.12F;
// The depth of reduction at which the program state is full.
constexpr float computer_program_full_db = 12.0F;

constexpr float computer_max_limit_db = 72.0F;
constexpr float computer_max_hold_ms = 500.0F;

// 1 - exp(-1 / (seconds x rate)), the per-frame share of a one-pole glide.
float computer_time_coefficient(float seconds, float rate) noexcept {
    // The floor on seconds keeps the divisor above zero for a zero time. 10 ms at 48000 is 480
    // frames, which gives about 0.00208.
    return 1.0F - std::exp(-1.0F / (std::max(seconds, computer_shortest_time_s) * rate));
}

// round(frames) half away from zero, saturating at the counter's range.
std::uint64_t computer_whole_frames(float frames) noexcept {
    const float rounded = std::round(frames);
    // Written as a negated comparison so that NaN also yields 0.
    if (!(rounded > 0.0F)) {
        return 0;
    }
    // As a float the maximum rounds up to 2^64, which the counter cannot hold. The test is
    // therefore >=, since casting that value would be undefined.
    constexpr auto top = static_cast<float>(std::numeric_limits<std::uint64_t>::max());
    return rounded >= top ? std::numeric_limits<std::uint64_t>::max()
                          : static_cast<std::uint64_t>(rounded);
}

} // namespace

GainSettings GainSettings::sanitized() const noexcept {
    // Supplies the defaults that go with each range. A ratio range starting at 1 keeps slope_
    // between -0.99 and 0, so the curve can only reduce.
    const GainSettings d{};
    return {clean_setting(threshold_db, d.threshold_db, -120.0F, 0.0F),
            clean_setting(ratio, d.ratio, 1.0F, 100.0F),
            clean_setting(attack_ms, d.attack_ms, 0.01F, 1000.0F),
            clean_setting(release_ms, d.release_ms, 1.0F, 5000.0F),
            clean_setting(knee_db, d.knee_db, 0.0F, 48.0F),
            clean_setting(makeup_db, d.makeup_db, -24.0F, 48.0F)};
}

// Converts the hold to whole frames here, so step() only counts down: 5 ms at 48000 becomes 240.
// The sample rate is not cleaned, but a NaN rate ends as a hold of 0 frames.
GainHoldSettings GainHoldSettings::configure(float limit_db, float hold_ms, float program_share,
                                             float sample_rate) noexcept {
    const float hold = clean_setting(hold_ms, 0.0F, 0.0F, computer_max_hold_ms);
    return {clean_setting(limit_db, 0.0F, 0.0F, computer_max_limit_db),
            computer_whole_frames(sample_rate * hold * 0.001F),
            clean_setting(program_share, 0.0F, 0.0F, 1.0F)};
}

// A non-finite rate falls back to the default and a low one is raised to lowest_rate. Both members
// must be set before derive() reads them.
GainComputer::GainComputer(const GainSettings& settings, float sample_rate) noexcept
    : settings_(settings.sanitized()),
      sample_rate_(std::isfinite(sample_rate) ? std::max(sample_rate, lowest_rate)
                                              : computer_default_rate) {
    derive();
}

void GainComputer::configure(const GainSettings& settings) noexcept {
    settings_ = settings.sanitized();
    derive();
}

void GainComputer::derive() noexcept {
    const float fs = sample_rate_;
    attack_ = computer_time_coefficient(settings_.attack_ms / 1000.0F, fs);
    release_ = computer_time_coefficient(settings_.release_ms / 1000.0F, fs);
    // The release that program dependence leans toward: a 100 ms release has a slow one of 400 ms.
    slow_release_ = computer_time_coefficient(
        computer_slow_release_factor * settings_.release_ms / 1000.0F, fs);
    program_coefficient_ = computer_time_coefficient(computer_program_time_s, fs);
    makeup_gain_ = std::pow(10.0F, settings_.makeup_db / 20.0F);
    // The static curve's slope, taken once per configuration instead of a
    // division per frame.
    slope_ = 1.0F / settings_.ratio - 1.0F;
}

// Stores its arguments as given; a cap or program amount of 0 switches that stage off in step().
void GainComputer::set_cap_hold(float cap_db, std::uint64_t hold_frames,
                                float program_amount) noexcept {
    cap_db_ = cap_db;
    hold_frames_ = hold_frames;
    program_amount_ = program_amount;
    // A shortened hold takes effect at once, while a longer one waits for the next reload in
    // step().
    hold_counter_ = std::min(hold_counter_, hold_frames);
}

// With threshold -20, ratio 4 and no knee, a level of -8 is 12 over and gives -0.75 x 12 = -9 dB.
float GainComputer::target_db(float level_db) const noexcept {
    const float over = level_db - settings_.threshold_db;
    const float slope = slope_;
    const float knee = settings_.knee_db;
    if (knee > 0.0F && std::fabs(over) < knee / 2.0F) {
        const float into = over + knee / 2.0F;
        // The parabola meets both straight parts. With slope -0.75 and a 6 dB knee it is 0 at 3 dB
        // below the threshold, -0.5625 at it and -2.25 at 3 dB above, just as the line gives.
        return slope * into * into / (2.0F * knee);
    }
    return over > 0.0F ? slope * over : 0.0F;
}

void GainComputer::step(float level) noexcept {
    float level_db = 20.0F * std::log10(std::max(level, computer_level_floor));
    if (!std::isfinite(level_db)) {
        level_db = computer_silent_level_db;
    }
    float target = target_db(level_db);
    if (cap_db_ > 0.0F) {
        // Targets are negative, so max picks the shallower: -20 with a cap of 12 becomes -12.
        target = std::max(target, -cap_db_);
    }
    if (program_amount_ > 0.0F) {
        // A target of -6 dB gives a depth of 0.5, and -12 or deeper gives 1.
        const float depth = std::clamp(target / -computer_program_full_db, 0.0F, 1.0F);
        program_state_ =
            flush_subnormal(program_state_ + (depth - program_state_) * program_coefficient_);
    } else {
        program_state_ = 0.0F;
    }
    float coefficient = 0.0F;
    // Equality counts as attack, so a steady reduction keeps reloading the hold. A target of 0
    // does not, so a signal under the threshold lets the hold run out.
    if (target < 0.0F && reduction_db_ >= target) {
        coefficient = attack_;
        hold_counter_ = hold_frames_;
    } else if (hold_counter_ > 0) {
        // The coefficient stays 0 while holding, which freezes the reduction.
        --hold_counter_;
    } else {
        // Slides from the normal to the slow release: a state of 0.5 with an amount of 1 lands
        // halfway.
        coefficient = release_ + program_state_ * program_amount_ * (slow_release_ - release_);
    }
    // A release ends on an exact 0 dB instead of creeping through the
    // subnormal range, where binary32 arithmetic is slow.
    reduction_db_ = flush_subnormal(reduction_db_ + (target - reduction_db_) * coefficient);
}

void GainComputer::reset() noexcept {
    reduction_db_ = 0.0F;
    program_state_ = 0.0F;
    hold_counter_ = 0;
}

// Carries over only what moves from frame to frame; settings, coefficients, cap and hold length
// remain this object's own.
void GainComputer::take_running_state(const GainComputer& other) noexcept {
    reduction_db_ = other.reduction_db_;
    program_state_ = other.program_state_;
    hold_counter_ = other.hold_counter_;
}

} // namespace fx_core
