// The modal piano voice's frame: its modes, the hammer's thump, the output
// lowpass, the pan, and falling silent.
#include <synth_core/synth/instruments/piano/modal_piano_voice.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {
namespace {

// Below this every part of a voice counts as silent.
constexpr float silent_level = 0.00001f;
// The two strings of a mode, each mostly on its own side.
constexpr float near_side = 0.64f;
constexpr float far_side = 0.36f;
constexpr float output_level = 0.58f;

} // namespace

std::pair<float, float> ModalPianoVoice::next_frame() noexcept {
    if (!active_) {
        return {0.0f, 0.0f};
    }
    float left_sum = 0.0f;
    float right_sum = 0.0f;
    float peak = 0.0f;
    for (std::size_t i = 0; i < mode_count_; ++i) {
        if (damped_) {
            prompt_[i] *= release_decay_[i];
            aftersound_[i] *= release_decay_[i];
        } else {
            prompt_[i] *= prompt_decay_[i];
            aftersound_[i] *= aftersound_decay_[i];
        }
        const float envelope = prompt_[i] + aftersound_[i];
        amplitude_[i] += (envelope - amplitude_[i]) * contact_coefficient_;
        const auto xa = static_cast<float>(a_.x[i]);
        const auto xb = static_cast<float>(b_.x[i]);
        left_sum += amplitude_[i] * (near_side * xa + far_side * xb);
        right_sum += amplitude_[i] * (far_side * xa + near_side * xb);
        for (Rotators* r : {&a_, &b_}) {
            const double x = r->x[i] * r->cos[i] + r->y[i] * r->sin[i];
            const double y = r->y[i] * r->cos[i] - r->x[i] * r->sin[i];
            const double renormalise = (3.0 - (x * x + y * y)) * 0.5;
            r->x[i] = x * renormalise;
            r->y[i] = y * renormalise;
        }
        peak = std::max({peak, std::fabs(envelope), std::fabs(amplitude_[i])});
    }

    float noise = 0.0f;
    if (noise_index_ < noise_length_) {
        noise_generator_ = noise_generator_ * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise_generator_ >> 8) / 8388607.5f - 1.0f;
        z1_ += (white - z1_) * noise_coefficient_420_;
        z2_ += (z1_ - z2_) * noise_coefficient_420_;
        z3_ += (z2_ - z3_) * noise_coefficient_75_;
        const float along = (static_cast<float>(noise_index_) + 0.5f) /
                            static_cast<float>(noise_length_) * std::numbers::pi_v<float>;
        const float window = std::pow(std::max(std::sin(along), 0.0f), 1.6f);
        ++noise_index_;
        noise = (params_.hardness * 0.16f + 0.14f) * window * (z2_ - z3_) * strike_;
    }

    output_left_ += (left_sum - output_left_) * output_coefficient_;
    output_right_ += (right_sum - output_right_) * output_coefficient_;

    if (peak < silent_level && noise_index_ >= noise_length_ &&
        std::fabs(output_left_) < silent_level && std::fabs(output_right_) < silent_level) {
        reset();
        return {0.0f, 0.0f};
    }
    return {(output_left_ * output_level + noise) * gain_left_,
            (output_right_ * output_level + noise) * gain_right_};
}

} // namespace synth_core
