// The sample-peak guard's settings and frame.
#include <fx_core/dynamics/peak_guard.hpp>

#include <fx_core/history/subnormal.hpp>

#include "dynamics/clean_setting.hpp"

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

// Keeps a stereo pair under a ceiling with one gain shared by both channels. Each frame finds the
// gain that the louder sample needs, drops to it at once, holds it, then recovers toward 1 at a
// rate that slows as recent limiting accumulates. There is no lookahead: the gain acts on the very
// sample that asked for it. The configuration sets the coefficients, while gain_, hold_counter_
// and program_level_ carry over between frames.
constexpr float guard_default_rate = 48000.0F;
constexpr float guard_lowest_rate = 1000.0F;
constexpr float guard_highest_rate = 768000.0F;
constexpr float guard_default_ceiling = 0.95F;
constexpr float guard_default_release_ms = 60.0F;
constexpr float guard_slow_release_factor = 6.0F;
constexpr float guard_program_time_s = 0.12F;
// A recovered gain above this, with nothing over the ceiling, is 1.
constexpr double guard_unity_snap = 0.999999;

float guard_magnitude(float x) noexcept {
    return std::isfinite(x) ? std::fabs(x) : 0.0F;
}

} // namespace

PeakGuardConfig PeakGuardConfig::sanitize() const noexcept {
    return {clean_setting(ceiling_db, ceiling_095_db, -18.0F, 0.0F),
            clean_setting(release_ms, guard_default_release_ms, 5.0F, 1000.0F),
            clean_setting(hold_ms, 0.0F, 0.0F, 100.0F),
            clean_setting(program_percent, 0.0F, 0.0F, 100.0F)};
}

// sample_rate_ is set first because the program coefficient, set_release() and the hold length all
// read it.
SamplePeakGuard::SamplePeakGuard(const PeakGuardConfig& config, float sample_rate) noexcept
    : sample_rate_(
          clean_setting(sample_rate, guard_default_rate, guard_lowest_rate, guard_highest_rate)) {
    const PeakGuardConfig c = config.sanitize();
    // The exact comparison yields 0.95 itself instead of a value rounded through pow.
    const float linear = c.ceiling_db == PeakGuardConfig::ceiling_095_db
                             ? 0.95F
                             : std::pow(10.0F, c.ceiling_db / 20.0F);
    ceiling_ = clean_setting(linear, guard_default_ceiling, 0.01F, 1.0F);
    program_coefficient_ = 1.0F - std::exp(-1.0F / (guard_program_time_s * sample_rate_));
    set_release(c.release_ms);
    // 10 ms at 48000 is 480 frames.
    hold_frames_ = static_cast<std::uint32_t>(std::round(c.hold_ms * sample_rate_ / 1000.0F));
    program_share_ = 0.01F * c.program_percent;
}

// Takes the ceiling as a linear amplitude, not in dB, and leaves the hold length, program share
// and running gain alone.
void SamplePeakGuard::set(float ceiling, float release_ms) noexcept {
    ceiling_ = clean_setting(ceiling, guard_default_ceiling, 0.01F, 1.0F);
    set_release(release_ms);
}

void SamplePeakGuard::set_release(float release_ms) noexcept {
    const float r = clean_setting(release_ms, guard_default_release_ms, 1.0F, 5000.0F);
    // r x rate / 1000 is the time in frames: 60 ms at 48000 is 2880, and the slow release takes
    // 17280.
    fast_ = 1.0F - std::exp(-1.0F / (r * sample_rate_ / 1000.0F));
    slow_ = 1.0F - std::exp(-1.0F / (guard_slow_release_factor * r * sample_rate_ / 1000.0F));
}

std::array<float, 2> SamplePeakGuard::process(float left, float right) noexcept {
    const float a = std::isfinite(left) ? left : 0.0F;
    const float b = std::isfinite(right) ? right : 0.0F;
    const float c = ceiling_;
    const float peak = std::max(guard_magnitude(a), guard_magnitude(b));
    // Exactly 1 when the peak is within the ceiling, because c is divided by itself; the snap to
    // unity below relies on that. A peak of 1.9 against 0.95 needs 0.5.
    const float needed = c / std::max(c, peak);
    if (program_share_ > 0.0F) {
        // Full once the needed gain is 0.5 or less; a needed gain of 0.75 gives 0.5.
        const float pressure = std::min(1.0F, 2.0F * (1.0F - needed));
        program_level_ =
            flush_subnormal(program_level_ + (pressure - program_level_) * program_coefficient_);
    }
    // An equal need also reloads the hold, so repeated peaks of one height keep the gain still.
    if (needed < 1.0F && needed <= gain_) {
        gain_ = needed;
        hold_counter_ = hold_frames_;
    } else if (hold_counter_ > 0) {
        --hold_counter_;
    } else {
        const float k = fast_ + (slow_ - fast_) * program_share_ * program_level_;
        // Recovery aims at 1, but the min stops it from passing what the current sample allows.
        gain_ = std::min<double>(needed, gain_ + (1.0 - gain_) * k);
    }
    if (needed == 1.0F && gain_ > guard_unity_snap) {
        gain_ = 1.0;
    }
    const double ceiling = c;
    // Catches the rounding of the gain, which could otherwise leave a product just above the
    // ceiling.
    return {static_cast<float>(std::clamp(a * gain_, -ceiling, ceiling)),
            static_cast<float>(std::clamp(b * gain_, -ceiling, ceiling))};
}

void SamplePeakGuard::reset() noexcept {
    gain_ = 1.0;
    hold_counter_ = 0;
    program_level_ = 0.0F;
}

} // namespace fx_core
