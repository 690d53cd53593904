// The wet-path tone block: cuts, then width.
#include <fx_core/tone/wet_tone_stage.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

// Runs each stereo frame through the low cut, the high cut and then a mid/side width control. The
// first processed frame marks the stage active; until then, and again after reset, new settings
// apply at once, while later ones glide.
constexpr float default_rate = 48000.0F;
constexpr float minimum_rate = 8000.0F;

double stage_rate(float sample_rate) noexcept {
    // NaN and infinity take 48000; a finite rate below 8000 is raised to it, which leaves the
    // filters' cutoff range non-empty.
    return std::isfinite(sample_rate) ? std::max(sample_rate, minimum_rate) : default_rate;
}

} // namespace

WetToneStage::WetToneStage(float sample_rate) noexcept
    : pair_(stage_rate(sample_rate)), width_(1.0, width_smoothing_ms, stage_rate(sample_rate)) {}

void WetToneStage::set(double low_cut_hz, double high_cut_hz, double width) noexcept {
    pair_.set_cutoffs(active_, low_cut_hz, high_cut_hz);
    // A non-finite width is ignored and the earlier target stays.
    if (std::isfinite(width)) {
        (void)width_.set_target(std::clamp(width, minimum_width, maximum_width));
        if (!active_) {
            width_.settle();
        }
    }
}

std::array<double, 2> WetToneStage::process(double left, double right) noexcept {
    active_ = true;
    std::array<double, 2> frame{left, right};
    pair_.process_stage(ToneStage::LowCut, frame, true);
    pair_.process_stage(ToneStage::HighCut, frame, false);
    const double w = width_.advance_one();
    if (w != 1.0) {
        if (w != 0.0) {
            // Moves the sides equally in opposite directions, so their mean is kept: width 0.5
            // turns (1, 0) into (0.75, 0.25).
            const double e = (w - 1.0) * (frame[0] - frame[1]) / 2.0;
            frame[0] += e;
            frame[1] -= e;
        } else {
            // Width 0 assigns one value to both sides, which makes them exactly equal.
            const double mean = (frame[0] + frame[1]) / 2.0;
            frame = {mean, mean};
        }
    }
    return frame;
}

std::array<float, 2> WetToneStage::process(float left, float right) noexcept {
    const auto [l, r] = process(static_cast<double>(left), static_cast<double>(right));
    return {static_cast<float>(l), static_cast<float>(r)};
}

void WetToneStage::reset() noexcept {
    pair_.settle();
    width_.settle();
    active_ = false;
}

bool WetToneStage::filters_at_rest() const noexcept {
    return std::ranges::all_of(pair_.states(), [](double s) { return s == 0.0; });
}

} // namespace fx_core
