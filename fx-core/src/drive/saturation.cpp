// The saturation's curve, coefficients and frame.
#include <fx_core/drive/saturation.hpp>

#include <fx_core/drive/curves.hpp>
#include <fx_core/history/subnormal.hpp>
#include <fx_core/spatial/delay_time.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx_core {
namespace {

// The values, in descriptor order.
namespace saturation_slot {
enum Slot : std::size_t {
    DriveDb = 0,
    Bias = 1,
    Shape = 2,
    LowCutHz = 3,
    HighCutHz = 4,
    Compensation = 5,
    GainDb = 6,
    Mix = 7,
};
} // namespace saturation_slot

} // namespace

Saturation::Saturation(float sample_rate, Values values) noexcept : sample_rate_(sample_rate) {
    // Every value counts as changed the first time.
    applied_.fill(std::nan(""));
    set_parameters(values);
}

void Saturation::set_parameters(Values values) noexcept {
    // The graph hands the values over every frame. When each equals the
    // applied one, nothing below changes but the mix's and the kept values'
    // sign of a zero, which no output depends on (a zero mix returns the
    // dry sample either way).
    if (std::ranges::equal(values, applied_)) {
        return;
    }
    const auto changed = [&](saturation_slot::Slot slot) {
        return values[slot] != applied_[slot];
    };
    if (changed(saturation_slot::DriveDb)) {
        drive_gain_ = drive::gain_of_db(values[saturation_slot::DriveDb]);
    }
    if (changed(saturation_slot::Bias) || changed(saturation_slot::Shape)) {
        bias_ = static_cast<float>(values[saturation_slot::Bias]);
        shape_ = static_cast<float>(values[saturation_slot::Shape]);
        curve_offset_ = drive::saturation_blend(bias_, shape_);
    }
    if (changed(saturation_slot::LowCutHz)) {
        low_cut_ =
            1.0F - std::exp(-2.0F * std::numbers::pi_v<float> *
                            static_cast<float>(values[saturation_slot::LowCutHz]) / sample_rate_);
    }
    if (changed(saturation_slot::HighCutHz)) {
        high_cut_ = exact_cutoff_coefficient(static_cast<float>(values[saturation_slot::HighCutHz]),
                                             sample_rate_);
    }
    if (changed(saturation_slot::DriveDb) || changed(saturation_slot::Compensation) ||
        changed(saturation_slot::GainDb)) {
        output_gain_ = drive::gain_of_db(values[saturation_slot::GainDb] -
                                         std::max(values[saturation_slot::DriveDb], 0.0) *
                                             values[saturation_slot::Compensation]);
    }
    mix_ = static_cast<float>(values[saturation_slot::Mix]);
    std::ranges::copy(values, applied_.begin());
}

float Saturation::finish_channel(Channel& channel, float x, float shaped) noexcept {
    const float dry = channel.dry[dry_index_];
    channel.dry[dry_index_] = x;
    float e = shaped;
    if (low_cut_ != 0.0F) {
        channel.low_state = flush_subnormal(channel.low_state + low_cut_ * (e - channel.low_state));
        e -= channel.low_state;
    } else {
        channel.low_state = 0.0F;
    }
    channel.high_state = flush_subnormal(channel.high_state + (e - channel.high_state) * high_cut_);
    e = channel.high_state;
    if (mix_ == 0.0F) {
        return dry;
    }
    const float wet = e * output_gain_;
    if (mix_ == 1.0F) {
        return wet;
    }
    return dry + mix_ * (wet - dry);
}

std::array<float, 2> Saturation::process_frame(float left, float right) noexcept {
    // Both chains side by side, the curve over all eight 4x samples at once
    // (it depends on the sample alone).
    auto fast = left_.chain.rise_pair(right_.chain, left, right);
    drive::saturate_lanes(fast, drive_gain_, bias_, shape_, curve_offset_);
    const std::array<float, 2> shaped = left_.chain.fall_pair(right_.chain, fast);
    const float out_left = finish_channel(left_, left, shaped[0]);
    const float out_right = finish_channel(right_, right, shaped[1]);
    dry_index_ = dry_index_ + 1 == dry_delay_frames ? 0 : dry_index_ + 1;
    return {out_left, out_right};
}

void Saturation::reset() noexcept {
    for (Channel* channel : {&left_, &right_}) {
        channel->chain.reset();
        channel->dry.fill(0.0F);
        channel->low_state = 0.0F;
        channel->high_state = 0.0F;
    }
    dry_index_ = 0;
}

bool Saturation::is_silent() const noexcept {
    return std::ranges::all_of(std::array{&left_, &right_}, [](const Channel* channel) {
        return channel->chain.is_silent() &&
               std::ranges::all_of(channel->dry, [](float x) { return x == 0.0F; }) &&
               channel->low_state == 0.0F && channel->high_state == 0.0F;
    });
}

} // namespace fx_core
