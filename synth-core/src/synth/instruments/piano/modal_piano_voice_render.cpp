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

#if defined(__GNUC__) && !defined(__clang__)
// The element-wise passes below need an epilogue for a mode count that is
// not a multiple of the vector width, which -O2's own cost model never
// pays for; the vectors stay within the baseline instruction set.
__attribute__((optimize("tree-vectorize", "vect-cost-model=cheap")))
#endif
std::pair<float, float>
ModalPianoVoice::next_frame() noexcept {
    if (!active_) {
        return {0.0f, 0.0f};
    }
    // The modes in three element-wise passes the compiler can run on
    // several modes at once (each mode's own operations, in their order),
    // then the sums and the peak in mode order as one loop forms them.
    const std::size_t count = mode_count_;
    const ModeValues& prompt_decay = damped_ ? release_decay_ : prompt_decay_;
    const ModeValues& aftersound_decay = damped_ ? release_decay_ : aftersound_decay_;
    ModeValues envelope{};
    ModeValues left_terms{};
    ModeValues right_terms{};
    for (std::size_t i = 0; i < count; ++i) {
        prompt_[i] *= prompt_decay[i];
        aftersound_[i] *= aftersound_decay[i];
        envelope[i] = prompt_[i] + aftersound_[i];
        amplitude_[i] += (envelope[i] - amplitude_[i]) * contact_coefficient_;
        const auto xa = static_cast<float>(a_.x[i]);
        const auto xb = static_cast<float>(b_.x[i]);
        left_terms[i] = amplitude_[i] * (near_side * xa + far_side * xb);
        right_terms[i] = amplitude_[i] * (far_side * xa + near_side * xb);
    }
    for (Rotators* r : {&a_, &b_}) {
        for (std::size_t i = 0; i < count; ++i) {
            const double x = r->x[i] * r->cos[i] + r->y[i] * r->sin[i];
            const double y = r->y[i] * r->cos[i] - r->x[i] * r->sin[i];
            const double renormalise = (3.0 - (x * x + y * y)) * 0.5;
            r->x[i] = x * renormalise;
            r->y[i] = y * renormalise;
        }
    }
    float left_sum = 0.0f;
    float right_sum = 0.0f;
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        left_sum += left_terms[i];
        right_sum += right_terms[i];
        peak = std::max({peak, std::fabs(envelope[i]), std::fabs(amplitude_[i])});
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
