// The stereo width node's settings, sections, ramps and frame.
#include <fx_core/graph/nodes/stereo_width_node.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace fx_core {
namespace {

// Changes the width of a stereo signal by working on its mid (half sum) and side (half
// difference). Raw values become bounded settings, and apply compares these with the current ones
// to redo only the affected filters and gains. In each frame the side may pass a high-pass that
// removes bass and a high shelf, then takes the width gain, before the monitor weights rebuild
// left and right. Bass on/off, slope and monitor choice move by ramps of about 8 ms, whereas
// width, trims and shelf change at once. Filter state carries over between frames until it is
// cleared.
constexpr double width_default_rate = 48000.0;
constexpr double width_ramp_seconds = 0.008;
constexpr double width_state_floor = 0x1p-126;
constexpr double width_binary32_max = std::numeric_limits<float>::max();

// The dampings of the Butterworth sections: A the second-order one, B and C
// the fourth-order pair (2 cos(pi/8), 2 cos(3 pi/8)).
constexpr double width_damping_a = std::numbers::sqrt2;
constexpr double width_damping_b = 1.8477590650225735;
constexpr double width_damping_c = 0.7653668647301795;
constexpr double width_damping_shelf = std::numbers::sqrt2;

namespace width_section {
enum Section : std::size_t { A = 0, B = 1, C = 2, D = 3 };
} // namespace width_section

// The value at `index`, or nothing when it is missing or not finite.
bool width_given(std::span<const double> values, std::size_t index, double& value) noexcept {
    if (index >= values.size() || !std::isfinite(values[index])) {
        return false;
    }
    value = values[index];
    return true;
}

// A trim or gain in dB: 0 when missing or tiny, else clamped.
double width_decibels(std::span<const double> values, std::size_t index, double low,
                      double high) noexcept {
    double x = 0.0;
    if (!width_given(values, index, x) || std::fabs(x) < 1e-9) {
        return 0.0;
    }
    return std::clamp(x, low, high);
}

// A switch: rounded half away from zero, 0 when missing, clamped.
double width_choice(std::span<const double> values, std::size_t index, double high) noexcept {
    double x = 0.0;
    if (!width_given(values, index, x)) {
        return 0.0;
    }
    return std::clamp(std::round(x), 0.0, high);
}

// Zeroes magnitudes below 2^-126, the smallest normal binary32 value, so a decaying filter state
// reaches exact zero instead of lingering in ever smaller numbers.
double width_flushed(double x) noexcept {
    return std::fabs(x) < width_state_floor ? 0.0 : x;
}

double width_decibel_gain(double db) noexcept {
    return std::pow(10.0, 0.05 * db);
}

} // namespace

StereoWidthSettings StereoWidthSettings::of(std::span<const double> values,
                                            double sample_rate) noexcept {
    StereoWidthSettings s;
    double x = 0.0;
    s.width = width_given(values, 0, x) ? std::clamp(x, 0.0, 2.0) : 1.0;
    // Values below 1e-6, negatives included, leave the field's default in place. Anything larger
    // becomes at least 0.25 Hz, so 0.1 turns into 0.25.
    if (width_given(values, 1, x) && !(x < 1e-6)) {
        s.bass_cutoff_hz = std::clamp(x, 0.25, 600.0);
    }
    s.bass_slope = width_choice(values, 2, 1.0);
    s.mid_trim_db = width_decibels(values, 3, -24.0, 12.0);
    // The ceiling follows the rate: 8000 Hz gives 3600, and from about 26.7 kHz up it stays at
    // 12000. It must not fall below 500, or the clamp would get bounds in the wrong order.
    const double shelf_top = std::min(0.45 * sample_rate, 12000.0);
    LUTMORA_INVARIANT(shelf_top >= 500.0, "a stereo width's rate leaves room for its shelf");
    s.side_shelf_hz = std::clamp(width_given(values, 4, x) ? x : 3500.0, 500.0, shelf_top);
    s.side_shelf_db = width_decibels(values, 5, -12.0, 12.0);
    const double monitor = width_choice(values, 6, 2.0);
    // Choice 0 gives weights (1, 0) for normal stereo, 1 gives (0, 0) for mid on both outputs, and
    // 2 gives (0, 1) for side on both.
    s.stereo_weight = monitor == 0.0 ? 1.0 : 0.0;
    s.side_listen_weight = monitor == 2.0 ? 1.0 : 0.0;
    s.output_trim_db = width_decibels(values, 7, -24.0, 12.0);
    return s;
}

// One sample of a trapezoidal state-variable filter. The coefficients already contain the solved
// feedback loop, so no iteration is needed. The first output is what remains of x after the other
// two, so all three add up to x.
WidthSection::Outputs WidthSection::step(double x) noexcept {
    const double w3 = x - s2;
    const double w1 = a1 * s1 + a2 * w3;
    const double w2 = s2 + a2 * s1 + a3 * w3;
    s1 = width_flushed(2.0 * w1 - s1);
    s2 = width_flushed(2.0 * w2 - s2);
    return {x - k * w1 - w2, k * w1, w2};
}

// g is the tangent-warped cutoff, tan(pi * f / rate), scaled for the shelf. Only coefficients
// change here, so s1 and s2 carry on through a redesign.
void WidthSection::design(double g, double damping) noexcept {
    k = damping;
    a1 = 1.0 / (1.0 + g * (g + damping));
    a2 = g * a1;
    a3 = g * a2;
}

StereoWidthNode::StereoWidthNode(float sample_rate, std::span<const double> values) noexcept {
    const double rate = std::isfinite(sample_rate)
                            ? std::clamp(static_cast<double>(sample_rate), 8000.0, 384000.0)
                            : width_default_rate;
    sample_rate_ = static_cast<float>(rate);
    // 48000 Hz gives 384 frames, 8000 Hz gives 64.
    ramp_frames_ = static_cast<std::uint32_t>(std::round(width_ramp_seconds * rate));
    // These defaults are the baseline that apply compares against, so they must be in place before
    // set_parameters runs.
    settings_ = StereoWidthSettings::of({}, rate);
    monitor_.current = monitor_.target = {1.0, 0.0};
    set_parameters(values);
    // Comes last so that the ramps settle on the targets just set, and the first frame does not
    // glide towards them.
    reset();
}

void StereoWidthNode::set_parameters(std::span<const double> values) noexcept {
    LUTMORA_INVARIANT(values.size() <= parameter_slot_count,
                      "a stereo width node is handed at most 16 values");
    apply(StereoWidthSettings::of(values, sample_rate_));
}

void StereoWidthNode::apply(const StereoWidthSettings& next) noexcept {
    const double rate = sample_rate_;
    if (next.width != settings_.width) {
        width_ = static_cast<float>(std::clamp(next.width, 0.0, 2.0));
    }
    if (next.bass_cutoff_hz != settings_.bass_cutoff_hz) {
        // Switching the filter off keeps the old coefficients, because the sections go on running
        // during the fade-out. A move between two nonzero cutoffs redesigns them without
        // restarting the ramp.
        double target = 0.0;
        if (next.bass_cutoff_hz > 0.0) {
            const double g = std::tan(std::numbers::pi * next.bass_cutoff_hz / rate);
            sections_[width_section::A].design(g, width_damping_a);
            sections_[width_section::B].design(g, width_damping_b);
            sections_[width_section::C].design(g, width_damping_c);
            target = 1.0;
        }
        if (target != bass_.target[0]) {
            bass_.restart({target}, ramp_frames_);
        }
    }
    if (next.side_shelf_hz != settings_.side_shelf_hz ||
        next.side_shelf_db != settings_.side_shelf_db) {
        // This is 10^(dB/40), the square root of the shelf's gain: 12 dB gives about 1.995, whose
        // square is about 3.98. 0 dB gives exactly 1, the value process tests to skip the shelf.
        shelf_a_ = std::pow(10.0, 0.025 * next.side_shelf_db);
        if (next.side_shelf_db == 0.0) {
            // A flat shelf is no longer stepped, so its state is dropped now rather than returning
            // stale when the shelf comes back.
            sections_[width_section::D].clear();
        } else {
            const double g =
                std::sqrt(shelf_a_) * std::tan(std::numbers::pi * next.side_shelf_hz / rate);
            sections_[width_section::D].design(g, width_damping_shelf);
        }
    }
    if (next.mid_trim_db != settings_.mid_trim_db) {
        mid_gain_ = width_decibel_gain(next.mid_trim_db);
    }
    if (next.output_trim_db != settings_.output_trim_db) {
        output_gain_ = width_decibel_gain(next.output_trim_db);
    }
    if (next.bass_slope != slope_.target[0]) {
        slope_.restart({next.bass_slope}, ramp_frames_);
    }
    const std::array<double, 2> weights{next.stereo_weight, next.side_listen_weight};
    if (weights != monitor_.target) {
        monitor_.restart(weights, ramp_frames_);
    }
    settings_ = next;
}

std::array<float, 2> StereoWidthNode::process(float left, float right) noexcept {
    const float l = std::isfinite(left) ? left : 0.0F;
    const float r = std::isfinite(right) ? right : 0.0F;
    const double bass_before = bass_.current[0];
    bass_.step();
    slope_.step();
    monitor_.step();
    const double b = bass_.current[0];
    // The fade-out ends on this frame. From here the sections are not stepped, so they are emptied
    // for the next fade-in.
    if (b == 0.0 && bass_before != 0.0) {
        sections_[width_section::A].clear();
        sections_[width_section::B].clear();
        sections_[width_section::C].clear();
    }
    const double stereo = monitor_.current[0];
    const double listen = monitor_.current[1];
    // With everything but width neutral, the frame is computed in float. If that overflows, as l +
    // r does when both are the largest float, the double path below takes over and clamps.
    if (b == 0.0 && shelf_a_ == 1.0 && mid_gain_ == 1.0 && listen == 0.0 && stereo == 1.0 &&
        output_gain_ == 1.0) {
        const float m = (l + r) * 0.5F;
        const float s = (l - r) * 0.5F * width_;
        if (std::isfinite(m + s) && std::isfinite(m - s)) {
            return {m + s, m - s};
        }
    }
    double m = (static_cast<double>(l) + r) * 0.5;
    double s = (static_cast<double>(l) - r) * 0.5;
    if (b != 0.0) {
        const double slope = slope_.current[0];
        // Both slopes are stepped whichever is selected, so a slope change blends two filters that
        // are already running. A alone is second order; B followed by C is fourth order.
        const double second = sections_[width_section::A].step(s).high;
        const double fourth =
            sections_[width_section::C].step(sections_[width_section::B].step(s).high).high;
        s = b * ((1.0 - slope) * second + slope * fourth) + (1.0 - b) * s;
    }
    m *= mid_gain_;
    if (shelf_a_ != 1.0) {
        const WidthSection::Outputs shelf = sections_[width_section::D].step(s);
        // Low frequencies keep gain 1, high ones reach shelf_a_ squared, and the band term shapes
        // the transition between them.
        s = s + (shelf_a_ - 1.0) * shelf.band + (shelf_a_ * shelf_a_ - 1.0) * shelf.high;
    }
    s *= settings_.width;
    // Both outputs share mm, which moves from mid to side as listen goes from 0 to 1. With weights
    // (1, 0) the outputs are m + s and m - s.
    const double mm = (1.0 - listen) * m + listen * s;
    const double out_left = (stereo * s + mm) * output_gain_;
    const double out_right = (mm - stereo * s) * output_gain_;
    return {static_cast<float>(std::clamp(out_left, -width_binary32_max, width_binary32_max)),
            static_cast<float>(std::clamp(out_right, -width_binary32_max, width_binary32_max))};
}

void StereoWidthNode::reset() noexcept {
    for (WidthSection& section : sections_) {
        section.clear();
    }
    bass_.snap();
    slope_.snap();
    monitor_.snap();
}

bool StereoWidthNode::is_silent() const noexcept {
    // Only the filter sections count; a ramp still in progress does not.
    return std::ranges::all_of(sections_, &WidthSection::is_clear);
}

NodeStateShape StereoWidthNode::state_shape() const noexcept {
    return NodeStateShape::of<StereoWidthNode>(StateShapeCode::StereoWidth,
                                               {std::bit_cast<std::uint32_t>(sample_rate_)});
}

} // namespace fx_core
