// The phaser's all-pass cascade of one channel.
#include <fx_core/modulation/phaser_line.hpp>

#include <base_core/same_bits.hpp>
#include <base_core/turn.hpp>

#include <fx_core/history/subnormal.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx_core {
namespace {

using base_core::same_bits;
using base_core::two_pi_f;
constexpr float lowest_centre_hz = 200.0F;
constexpr float sweep_span_hz = 1800.0F;
constexpr float dry_share_of_feedback = 0.3F;

} // namespace

PhaserLine::PhaserLine(std::uint32_t stages, float sample_rate) : sample_rate_(sample_rate) {
    LUTMORA_INVARIANT(stages >= min_stages && stages <= max_stages,
                      "a phaser has 2 to 12 all-pass stages");
    sections_.resize(stages);
}

void PhaserLine::update(float rate_hz, float depth, float feedback, float mix) noexcept {
    rate_ = rate_hz;
    depth_ = std::clamp(depth, 0.0F, 1.0F);
    feedback_ = std::clamp(feedback, -0.95F, 0.95F);
    mix_ = std::clamp(mix, 0.0F, 1.0F);
}

PhaserLine::Sweep PhaserLine::sweep() const noexcept {
    const float s = std::sin(angle_);
    const float centre =
        lowest_centre_hz + sweep_span_hz * ((0.5F * s + 0.5F) * depth_ + 0.5F * (1.0F - depth_));
    const float w = two_pi_f * centre / sample_rate_;
    const float alpha = 0.5F * std::sin(w);
    const float m = 1.0F / (1.0F + alpha);
    return {(1.0F - alpha) * m, 2.0F * std::cos(w) * m};
}

bool PhaserLine::sweeps_with(const PhaserLine& other) const noexcept {
    return same_bits(angle_, other.angle_) && same_bits(depth_, other.depth_) &&
           same_bits(sample_rate_, other.sample_rate_);
}

float PhaserLine::process(float x, const Sweep& sweep) noexcept {
    const float forward = sweep.forward;
    const float cross = sweep.cross;
    float v = x;
    for (Section& section : sections_) {
        const float y = flush_subnormal(forward * (v - section.y2) -
                                        cross * (section.x1 - section.y1) + section.x2);
        section.x2 = section.x1;
        section.x1 = v;
        section.y2 = section.y1;
        section.y1 = y;
        v = y;
    }
    angle_ += two_pi_f * rate_ / sample_rate_;
    if (angle_ > two_pi_f) {
        angle_ -= two_pi_f;
    }
    return (feedback_ * x * dry_share_of_feedback + v) * mix_ + x * (1.0F - mix_);
}

void PhaserLine::reset() noexcept {
    std::ranges::fill(sections_, Section{});
    angle_ = 0.0F;
}

bool PhaserLine::is_silent() const noexcept {
    return std::ranges::all_of(sections_, [](const Section& s) {
        return s.x1 == 0.0F && s.x2 == 0.0F && s.y1 == 0.0F && s.y2 == 0.0F;
    });
}

} // namespace fx_core
