// The wavefolder's settings, fold, mean fold and frame.
#include <synth_core/synth/modular/nodes/wavefolder/wavefolder_node.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace synth_core::modular {
namespace {
namespace wavefolder_detail {

// Folds a driven, biased signal into a triangle wave of period 4 and outputs the mean of the fold
// over the step from the previous frame's position to the current one. process handles the reset
// first, then refreshes the settings, takes the mean and only then overwrites the histories the
// mean was read from. restart clears those histories, and note_start calls it when its control
// asks for that.
constexpr double fold_period = 4.0;
constexpr float gate_high = 0.5f;

// The finite test comes first because std::clamp would return a NaN unchanged.
[[nodiscard]] float sanitized(float value, float fallback, float lowest, float highest) noexcept {
    return std::isfinite(value) ? std::clamp(value, lowest, highest) : fallback;
}

// F of v = fmod(u, 4), in (−4, 4).
[[nodiscard]] double fold_of_wrapped(double v) noexcept {
    // fmod keeps the sign of u, so both ends of the range need a branch. v = 2.5 and v = 3.5 both
    // give -0.5, one on the falling and one on the rising piece.
    if (v >= 3.0) {
        return v - 4.0;
    }
    if (v >= 1.0) {
        return 2.0 - v;
    }
    if (v >= -1.0) {
        return v;
    }
    if (v >= -3.0) {
        return -2.0 - v;
    }
    return v + 4.0;
}

// The antiderivative of F over one period, of v = fmod(u, 4).
[[nodiscard]] double antiderivative(double v) noexcept {
    // F is odd, so its antiderivative is even and the magnitude is enough. The pieces meet at 0.5
    // for a = 1 and a = 3, and the value returns to 0 at 4, so dropping whole periods with fmod
    // loses no area.
    const double a = std::abs(v);
    if (a <= 1.0) {
        return v * v / 2.0;
    }
    if (a <= 3.0) {
        return 1.0 - (a - 2.0) * (a - 2.0) / 2.0;
    }
    return (a - 4.0) * (a - 4.0) / 2.0;
}

// The slope of F at v = fmod(u, 4): +1 on [−1, 1), below −3 and from 3 on.
[[nodiscard]] double slope_of_wrapped(double v) noexcept {
    // A corner takes the slope of the piece above it, which mean_fold relies on when a step starts
    // on one.
    return (v >= -1.0 && v < 1.0) || v < -3.0 || v >= 3.0 ? 1.0 : -1.0;
}

// The next corner of F above v = fmod(u, 4).
[[nodiscard]] double next_corner(double v) noexcept {
    for (const double corner : {-3.0, -1.0, 1.0, 3.0}) {
        if (v < corner) {
            return corner;
        }
    }
    // From 3 up, the next corner is 1 in the following period, written as 5 so that the distance
    // from v stays positive.
    return 5.0;
}

} // namespace wavefolder_detail
} // namespace

WavefolderSettings WavefolderSettings::from_controls(std::span<const float> controls,
                                                     std::span<const float> inputs) noexcept {
    LUTMORA_INVARIANT(controls.size() >= 6, "a wavefolder has its six settings");
    // Input ports 1 to 4 modulate the first four settings. A missing port adds nothing, which lets
    // the constructor pass no inputs.
    const auto offset = [inputs](std::size_t port) {
        return port < inputs.size() ? inputs[port] : 0.0f;
    };
    return WavefolderSettings{
        .drive = controls[0] + offset(1),
        .bias = controls[1] + offset(2),
        .threshold = controls[2] + offset(3),
        .mix = controls[3] + offset(4),
        .gain = controls[4],
        .offset = controls[5],
    };
}

// Limits apply after modulation, to the sum. The threshold's floor of 0.01 keeps the division in
// process away from zero.
WavefolderSettings WavefolderSettings::sanitized() const noexcept {
    using wavefolder_detail::sanitized;
    return WavefolderSettings{
        .drive = sanitized(drive, 2.0f, 0.0f, 32.0f),
        .bias = sanitized(bias, 0.0f, -8.0f, 8.0f),
        .threshold = sanitized(threshold, 1.0f, 0.01f, 4.0f),
        .mix = sanitized(mix, 1.0f, 0.0f, 1.0f),
        .gain = sanitized(gain, 1.0f, -4.0f, 4.0f),
        .offset = sanitized(offset, 0.0f, -4.0f, 4.0f),
    };
}

double WavefolderNode::fold(double u) noexcept {
    if (!std::isfinite(u)) {
        return 0.0;
    }
    return wavefolder_detail::fold_of_wrapped(std::fmod(u, wavefolder_detail::fold_period));
}

double WavefolderNode::mean_fold(double u0, double u) noexcept {
    using namespace wavefolder_detail;
    if (!std::isfinite(u) || !std::isfinite(u0)) {
        return 0.0;
    }
    // An equal pair has no span to divide by, so the mean is the fold itself.
    if (u == u0) {
        return fold(u);
    }
    const double low = std::min(u0, u);
    const double high = std::max(u0, u);
    const double span = high - low;
    // From 0 to 3 this gives (0.5 - 0) / 3, about 0.167. Shorter steps avoid it, because
    // subtracting two nearly equal areas and dividing by a small span would magnify rounding
    // error.
    if (span >= 2.0) {
        return (antiderivative(std::fmod(high, fold_period)) -
                antiderivative(std::fmod(low, fold_period))) /
               span;
    }
    // At most one corner within the step: the first piece from `low` with
    // slope σ, then the piece from the corner (value σ) with slope −σ.
    const double v = std::fmod(low, fold_period);
    const double start = fold_of_wrapped(v);
    const double sigma = slope_of_wrapped(v);
    const double to_corner = next_corner(v) - v;
    if (span <= to_corner) {
        return start + sigma * span / 2.0;
    }
    const double rest = span - to_corner;
    // Each piece's mean is weighted by its share of the step. From 0.5 to 1.5 both shares are 0.5
    // and both means 0.75, so the result is 0.75.
    return (to_corner / span) * (start + sigma * to_corner / 2.0) +
           (rest / span) * (sigma - sigma * rest / 2.0);
}

WavefolderNode::WavefolderNode(std::span<const float> controls) noexcept
    : settings_(WavefolderSettings::from_controls(controls, {}).sanitized()) {}

void WavefolderNode::process(std::span<const float> in, std::span<const float> control,
                             std::span<float> out) noexcept {
    LUTMORA_INVARIANT(in.size() >= input_count && control.size() >= control_count &&
                          out.size() == output_count,
                      "a wavefolder has its six inputs, seven controls and exactly four outputs");
    // 1. The history reset, on the trigger's rising edge.
    const bool reset = in[5] >= wavefolder_detail::gate_high;
    // Only the change from low to high resets, so a trigger held high clears the histories once.
    if (reset && !reset_high_) {
        previous_ = 0.0;
        previous_u_ = 0.0;
    }
    reset_high_ = reset;
    // 2. The settings.
    settings_ = WavefolderSettings::from_controls(control, in).sanitized();
    const auto wide = [](float value) {
        return static_cast<double>(value);
    };
    const double threshold = wide(settings_.threshold);
    // 3. to 5. The normalised input and the mean fold over the step.
    const double x = std::isfinite(in[0]) ? wide(in[0]) : 0.0;
    // Dividing by the threshold puts the first folds at u = ±1; the outputs multiply by it again.
    const double u = (wide(settings_.bias) + wide(settings_.drive) * x) / threshold;
    const double h = mean_fold(previous_u_, u);
    // 6. The aligned dry signal, then the histories.
    const double dry = (previous_ + x) / 2.0;
    previous_ = x;
    previous_u_ = u;
    // 7. The outputs.
    const double mix = wide(settings_.mix);
    constexpr auto largest = static_cast<double>(std::numeric_limits<float>::max());
    const double mixed =
        wide(settings_.offset) + wide(settings_.gain) * ((1.0 - mix) * dry + mix * threshold * h);
    // Clamped while still double, since converting a value beyond float's range would be
    // undefined.
    out[0] = static_cast<float>(std::clamp(mixed, -largest, largest));
    out[1] = static_cast<float>(threshold * h);
    out[2] = static_cast<float>(dry);
    out[3] = static_cast<float>(
        wavefolder_detail::slope_of_wrapped(std::fmod(u, wavefolder_detail::fold_period)));
}

// The trigger state is cleared too, so a trigger still high on the next frame counts as a new
// edge. The settings stay.
void WavefolderNode::restart() noexcept {
    previous_ = 0.0;
    previous_u_ = 0.0;
    reset_high_ = false;
}

// Control 6 decides whether a note starts afresh; below 0.5 the histories run on from the previous
// note.
void WavefolderNode::note_start(std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(controls.size() >= control_count, "a wavefolder has its seven controls");
    if (controls[6] >= wavefolder_detail::gate_high) {
        restart();
    }
}

} // namespace synth_core::modular
