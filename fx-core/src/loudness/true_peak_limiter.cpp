// The true-peak limiter's settings, block gains and frame.
#include <fx_core/loudness/true_peak_limiter.hpp>

#include <fx_core/history/subnormal.hpp>

#include "dynamics/clean_setting.hpp"

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

constexpr float limiter_default_rate = 48000.0F;
constexpr float limiter_trim_time_s = 0.006F;
constexpr float limiter_program_time_ms = 120.0F;
constexpr float limiter_trim_snap = 1e-7F;
// A recovery closer than this to its target lands on it.
constexpr float limiter_recovery_snap = 1e-6F;
// The program level slows the release by up to 1 + 4 times.
constexpr float limiter_program_slowdown = 4.0F;

float limiter_decibel_gain(float db) noexcept {
    return std::pow(10.0F, db / 20.0F);
}

// The block weight of position `c` along the contour.
float limiter_block_weight(std::uint64_t c, float contour) noexcept {
    const float g = static_cast<float>(c) / static_cast<float>(TruePeakLimiter::block_frames);
    // Contour 0 gives a straight ramp and 1 an S-curve that is flat at both ends. At g = 0.25 the
    // curve is about 0.104, so contour 0.5 gives about 0.177.
    const float smooth = g * g * g * (g * (g * 6.0F - 15.0F) + 10.0F);
    return g + contour * (smooth - g);
}

// Elements 2 and 3 are these samples times a weight, so they are zero whenever the first two are.
bool lookahead_entry_holds_signal(const PeakEntry& entry) noexcept {
    return entry[0] != 0.0F || entry[1] != 0.0F;
}

} // namespace

LimiterSettings LimiterSettings::of(std::span<const float, 8> v) noexcept {
    const LimiterSettings d{};
    // Values are matched by position to the members' order, so reordering either side would
    // silently swap settings.
    return {clean_setting(v[0], d.trim_db, -24.0F, 24.0F),
            clean_setting(v[1], d.ceiling_dbtp, -24.0F, 0.0F),
            clean_setting(v[2], d.release_ms, 5.0F, 1000.0F),
            clean_setting(v[3], d.hold_ms, 0.0F, 200.0F),
            clean_setting(v[4], d.program_release, 0.0F, 1.0F),
            clean_setting(v[5], d.transient_link, 0.0F, 1.0F),
            clean_setting(v[6], d.release_link, 0.0F, 1.0F),
            clean_setting(v[7], d.contour, 0.0F, 1.0F)};
}

// Members are initialised in declaration order, so sample_rate_ must be declared before block_ms_,
// and both before the coefficients. The trim coefficient is per frame (about 0.0035 at 48000 Hz),
// the program one per block.
TruePeakLimiter::TruePeakLimiter(std::span<const float, parameter_count> values,
                                 float sample_rate) noexcept
    : detector_(reconstruction_table()), settings_(LimiterSettings::of(values)),
      sample_rate_(std::isfinite(sample_rate) ? std::max(sample_rate, 1.0F) : limiter_default_rate),
      block_ms_(static_cast<float>(block_frames) * 1000.0F / sample_rate_),
      program_coefficient_(1.0F - std::exp(-block_ms_ / limiter_program_time_ms)),
      trim_coefficient_(1.0F - std::exp(-1.0F / (limiter_trim_time_s * sample_rate_))) {
    trim_target_ = limiter_decibel_gain(settings_.trim_db);
    trim_ = trim_target_;
    ceiling_gain_ = limiter_decibel_gain(settings_.ceiling_dbtp) * ceiling_margin;
    // The hold is rounded up to whole blocks: with 2 ms blocks, 5 ms becomes 3.
    hold_blocks_ = static_cast<std::uint32_t>(std::ceil(settings_.hold_ms / block_ms_));
}

// Only the trim's target moves here; process() glides toward it. A hold already running keeps its
// old count, and settings_ is replaced last because the comparisons need the old values.
void TruePeakLimiter::update(std::span<const float, parameter_count> values) noexcept {
    const LimiterSettings next = LimiterSettings::of(values);
    if (next.trim_db != settings_.trim_db) {
        trim_target_ = limiter_decibel_gain(next.trim_db);
    }
    if (next.ceiling_dbtp != settings_.ceiling_dbtp) {
        ceiling_gain_ = limiter_decibel_gain(next.ceiling_dbtp) * ceiling_margin;
    }
    if (next.hold_ms != settings_.hold_ms) {
        hold_blocks_ = static_cast<std::uint32_t>(std::ceil(next.hold_ms / block_ms_));
    }
    settings_ = next;
}

// Turns the gains a block needs into the gains it gets, continuing from gains_, so blocks must be
// settled once each and in order. Neither release nor linking lifts a gain above its target.
void TruePeakLimiter::settle_block(std::uint64_t block) noexcept {
    LimiterBlockGains& slot = slots_[block % block_slots];
    const float t = settings_.transient_link;
    const float least = std::min(slot.needed[0], slot.needed[1]);
    // The link pulls each channel toward the lower gain: needs of 0.5 and 1.0 at link 0.5 give
    // targets of 0.5 and 0.75.
    const std::array<float, 2> targets{slot.needed[0] + (least - slot.needed[0]) * t,
                                       slot.needed[1] + (least - slot.needed[1]) * t};
    const std::array<float, 2> old = gains_;
    std::array<float, 2> next = gains_;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        program_[ch] = flush_subnormal(program_[ch] + ((1.0F - targets[ch]) - program_[ch]) *
                                                          program_coefficient_);
        float& c = next[ch];
        const float target = targets[ch];
        if (c > target) {
            // A drop takes effect at once, because the fade down is spread over the block by the
            // entry weights. Each drop also restarts the hold.
            c = target;
            hold_[ch] = hold_blocks_;
        } else if (hold_[ch] > 0) {
            --hold_[ch];
        } else if (target - c >= limiter_recovery_snap) {
            // A program level of 0.5 with full program release gives a factor of 3, so 100 ms
            // becomes 300 ms.
            const float slowed =
                (program_[ch] * limiter_program_slowdown * settings_.program_release + 1.0F) *
                settings_.release_ms;
            // expm1 is negative here, so this raises c by part of the remaining gap, and it stays
            // accurate when a block is short against the release.
            c = c - (target - c) * std::expm1(-block_ms_ / slowed);
        } else {
            c = target;
        }
    }
    if (old[0] < 1.0F && old[1] < 1.0F) {
        const float left_step = std::max(next[0] - old[0], 0.0F);
        const float right_step = std::max(next[1] - old[1], 0.0F);
        const float slower = std::min(left_step, right_step);
        // Only the faster recovery is held back. Steps of 0.10 and 0.02 at full link both become
        // 0.02, and a channel that is falling counts as a step of 0.
        next[0] -= (left_step - slower) * settings_.release_link;
        next[1] -= (right_step - slower) * settings_.release_link;
    }
    slot.settled = next;
    gains_ = next;
}

std::array<float, 2> TruePeakLimiter::process(float left, float right) noexcept {
    const std::uint64_t n = frame_;
    const std::uint64_t c = n % block_frames;
    const std::uint64_t k = n / block_frames;
    if (c == 0) {
        // Frames of block k can lower slots k - 1 to k + 1 while the output reads k - 3 and k - 2,
        // so the ring needs at least five slots, and k + 1 is cleared before its first use.
        slots_[(k + 1) % block_slots] = LimiterBlockGains{};
    }
    if (std::fabs(trim_target_ - trim_) < limiter_trim_snap) {
        trim_ = trim_target_;
    } else {
        trim_ += (trim_target_ - trim_) * trim_coefficient_;
    }
    const float w = limiter_block_weight(c, settings_.contour);
    const auto x = scale_pair({left, right}, trim_);
    const PeakEntry entry{x[0], x[1], x[0] * w, x[1] * w};
    const PeakMeasure peak =
        detector_.push_and_measure(entry, static_cast<std::size_t>(block_frames - c));
    // Peaks at or below the ceiling give 1, which also avoids dividing by zero. A ceiling of 0.5
    // and a peak of 2 give 0.25.
    const std::array<float, 2> needed{peak.left > ceiling_gain_ ? ceiling_gain_ / peak.left : 1.0F,
                                      peak.right > ceiling_gain_ ? ceiling_gain_ / peak.right
                                                                 : 1.0F};
    const auto lower = [&](std::uint64_t block) {
        LimiterBlockGains& slot = slots_[block % block_slots];
        slot.needed[0] = std::min(slot.needed[0], needed[0]);
        slot.needed[1] = std::min(slot.needed[1], needed[1]);
    };
    if (needed[0] < 1.0F || needed[1] < 1.0F) {
        if (peak.flags.previous && k > 0) {
            lower(k - 1);
        }
        if (peak.flags.current) {
            lower(k);
        }
        if (peak.flags.next) {
            lower(k + 1);
        }
    }
    // Must follow the lowering above: this frame is the last that can lower slot k - 1.
    if (c == block_frames - 1 && k >= 1) {
        settle_block(k - 1);
    }
    PeakEntry& stored = lookahead_[n % lookahead_frames];
    const PeakEntry delayed = stored;
    lookahead_nonzero_ -= lookahead_entry_holds_signal(delayed) ? 1 : 0;
    lookahead_nonzero_ += lookahead_entry_holds_signal(entry) ? 1 : 0;
    stored = entry;
    frame_ = n + 1;
    // Silence until the lookahead has filled, which also keeps k - 3 from wrapping below zero.
    if (n < lookahead_frames) {
        return {0.0F, 0.0F};
    }
    // These are the gains at the two ends of the delayed frame's block, so the lookahead has to
    // span three blocks.
    const LimiterBlockGains& start = slots_[(k - 3) % block_slots];
    const LimiterBlockGains& end = slots_[(k - 2) % block_slots];
    std::array<float, 2> out{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const float g0 = start.settled[ch];
        const float g1 = end.settled[ch];
        // The stored weighted sample fades from g0 to g1: 0.8 at weight 0.25, going from 1 to 0.5,
        // gives 0.1 + 0.6 = 0.7. Equal gains use a single product, so a gain of 1 returns the
        // sample unchanged.
        out[ch] = g0 != g1 ? g1 * delayed[ch + 2] + g0 * (delayed[ch] - delayed[ch + 2])
                           : delayed[ch] * g0;
    }
    return out;
}

// The detector, lookahead, slots and frame count must restart together, since block positions come
// from frame_. Settings stay, and the trim jumps to its target without a glide.
void TruePeakLimiter::reset() noexcept {
    detector_.reset();
    lookahead_ = {};
    lookahead_nonzero_ = 0;
    slots_ = {};
    frame_ = 0;
    gains_ = {1.0F, 1.0F};
    hold_ = {};
    program_ = {};
    trim_ = trim_target_;
}

} // namespace fx_core
