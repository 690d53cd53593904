// The chorus voices of one channel.
#include <fx_core/modulation/chorus_line.hpp>

#include <base_core/turn.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace fx_core {
namespace {

using base_core::two_pi_f;
constexpr float history_ms = 60.0F;
constexpr std::uint64_t history_headroom = 8;
// The voices after the first sit at these steps above the base delay.
constexpr float voice_step = 0.27F;
constexpr float shortest_chorus_frames = 0x1p-23F;

float value_or(float value, float fallback, float low, float high) noexcept {
    return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}

float chorus_smoothing(float seconds, float sample_rate) noexcept {
    const float frames = seconds * std::max(sample_rate, 1.0F);
    return frames <= shortest_chorus_frames ? 1.0F : 1.0F - std::exp(-1.0F / frames);
}

} // namespace

ChorusSettings ChorusSettings::sanitised() const noexcept {
    ChorusSettings s;
    s.voices = std::clamp(voices, 1U, ChorusLine::max_voices);
    s.rate_hz = value_or(rate_hz, 0.8F, 0.01F, 16.0F);
    s.depth = value_or(depth, 0.5F, 0.0F, 1.0F);
    s.spread = value_or(spread, 0.7F, 0.0F, 1.0F);
    s.mix = value_or(mix, 0.35F, 0.0F, 1.0F);
    s.base_delay_ms = value_or(base_delay_ms, 14.0F, 1.0F, 30.0F);
    s.excursion_ms = value_or(excursion_ms, 6.0F, 0.0F, 12.0F);
    return s;
}

std::uint64_t ChorusLine::history_frames(float sample_rate) noexcept {
    return static_cast<std::uint64_t>(std::ceil(history_ms * sample_rate / 1000.0F)) +
           history_headroom;
}

ChorusLine::ChorusLine(HistoryBuffer history, float sample_rate,
                       const ChorusSettings& settings) noexcept
    : history_(std::move(history)), settings_(settings.sanitised()), sample_rate_(sample_rate),
      depth_(settings_.depth), depth_smoothing_(chorus_smoothing(0.025F, sample_rate)),
      mix_(settings_.mix), mix_smoothing_(chorus_smoothing(0.015F, sample_rate)) {
    LUTMORA_INVARIANT(history_.length() >= history_headroom,
                      "a chorus history has room for its shortest delay");
}

void ChorusLine::update(const ChorusSettings& settings) noexcept {
    settings_ = settings.sanitised();
}

float ChorusLine::voice(std::uint32_t index) const noexcept {
    const ChorusSettings& s = settings_;
    const auto i = static_cast<float>(index);
    const float swing = std::sin(phase_ + i * s.spread * two_pi_f / static_cast<float>(s.voices));
    const float delay_ms =
        (1.0F + voice_step * i) * s.base_delay_ms + s.excursion_ms * depth_ * swing;
    const float longest = static_cast<float>(history_.length() - 4);
    const float d = std::clamp(delay_ms * sample_rate_ / 1000.0F, 2.0F, longest);
    const float whole = std::floor(d);
    const float t = d - whole;
    // The sample written j frames before this frame's own is j + 1 back.
    const auto k = static_cast<std::uint64_t>(whole) + 1;
    const auto [a, b, c, e] = history_.four_ago(k);
    return b + t * (0.5F * (c - a) + t * ((a - 2.5F * b + 2.0F * c - 0.5F * e) +
                                          t * (1.5F * (b - c) + 0.5F * (e - a))));
}

float ChorusLine::process_sample(float x) noexcept {
    history_.write(x);
    depth_ = depth_ + (settings_.depth - depth_) * depth_smoothing_;
    float sum = 0.0F;
    for (std::uint32_t i = 0; i < settings_.voices; ++i) {
        sum += voice(i);
    }
    const float wet = sum / static_cast<float>(settings_.voices);
    phase_ = std::fmod(phase_ + two_pi_f * settings_.rate_hz / sample_rate_, two_pi_f);
    if (phase_ < 0.0F) {
        phase_ += two_pi_f;
    }
    mix_ = mix_ + (settings_.mix - mix_) * mix_smoothing_;
    return wet * mix_ + x * (1.0F - mix_);
}

void ChorusLine::process(std::span<float> block) noexcept {
    for (float& sample : block) {
        sample = process_sample(sample);
    }
}

void ChorusLine::reset() noexcept {
    history_.reset();
    phase_ = 0.0F;
    if (std::isfinite(settings_.depth)) {
        depth_ = settings_.depth;
    }
    if (std::isfinite(settings_.mix)) {
        mix_ = settings_.mix;
    }
}

} // namespace fx_core
