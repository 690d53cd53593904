// The modal piano voice's frame: its modes, the hammer's thump, the output
// lowpass, the pan, and falling silent.
#include <synth_core/synth/instruments/piano/modal_piano_voice.hpp>

#include "modal_mode_passes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {
namespace {

// Forms one stereo frame of a modal piano note. The mode passes advance the modes in use and give
// left and right terms, whose sums run through a one-pole lowpass; a short filtered noise burst
// joins after it, and the pan gains scale both. Each call moves the mode state, the noise
// generator and the filter memory on by one frame, so it must run once per output frame.
constexpr float output_level = 0.58f;

static_assert(modal_mode_passes::mode_slots == ModalPianoVoice::modes);

} // namespace

std::pair<float, float> ModalPianoVoice::next_frame() noexcept {
    if (!active_) {
        return {0.0f, 0.0f};
    }
    // The modes in element-wise passes run on several modes at once, then
    // the sums in mode order as one loop forms them.
    const std::size_t count = mode_count_;
    // Once damped, both parts of a mode fall at the release decay, so prompt and aftersound no
    // longer differ in rate.
    const ModeValues& prompt_decay = damped_ ? release_decay_ : prompt_decay_;
    const ModeValues& aftersound_decay = damped_ ? release_decay_ : aftersound_decay_;
    modal_mode_passes::Passes passes;
    modal_mode_passes::advance({count,
                                &prompt_,
                                &aftersound_,
                                &prompt_decay,
                                &aftersound_decay,
                                &amplitude_,
                                contact_coefficient_,
                                {&a_.x, &a_.y, &a_.sin, &a_.cos},
                                {&b_.x, &b_.y, &b_.sin, &b_.cos}},
                               passes);
    const ModeValues& left_terms = passes.left_terms;
    const ModeValues& right_terms = passes.right_terms;
    float left_sum = 0.0f;
    float right_sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        left_sum += left_terms[i];
        right_sum += right_terms[i];
    }

    float noise = 0.0f;
    if (noise_index_ < noise_length_) {
        noise_generator_ = noise_generator_ * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly: 0 maps to -1, and 16777215 / 8388607.5 - 1 gives 1.
        const float white = static_cast<float>(noise_generator_ >> 8) / 8388607.5f - 1.0f;
        z1_ += (white - z1_) * noise_coefficient_420_;
        z2_ += (z1_ - z2_) * noise_coefficient_420_;
        // z3_ trails z2_, so their difference below drops the slow part of the noise.
        z3_ += (z2_ - z3_) * noise_coefficient_75_;
        const float along = (static_cast<float>(noise_index_) + 0.5f) /
                            static_cast<float>(noise_length_) * std::numbers::pi_v<float>;
        // Rounding can take the sine just below zero near the end, and pow of a negative base with
        // exponent 1.6 is NaN.
        const float window = std::pow(std::max(std::sin(along), 0.0f), 1.6f);
        ++noise_index_;
        noise = (params_.hardness * 0.16f + 0.14f) * window * (z2_ - z3_) * strike_;
    }

    output_left_ += (left_sum - output_left_) * output_coefficient_;
    output_right_ += (right_sum - output_right_) * output_coefficient_;

    // The lowpass lags behind the modes and the noise bypasses it, so all three must have died
    // away before the voice resets.
    if (!passes.loud && noise_index_ >= noise_length_ &&
        std::fabs(output_left_) < modal_mode_passes::silent_level &&
        std::fabs(output_right_) < modal_mode_passes::silent_level) {
        reset();
        return {0.0f, 0.0f};
    }
    return {(output_left_ * output_level + noise) * gain_left_,
            (output_right_ * output_level + noise) * gain_right_};
}

} // namespace synth_core
