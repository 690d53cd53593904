// The expander's coefficients, parameter hand-off and frame.
#include <fx_core/gate/expander.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

// Lowers a stereo signal when its filtered sidechain falls below a threshold. Each frame is
// filtered, measured as a blend of peak and RMS, and fed to three gain computers: left, right and
// the louder of the two. The input and its sidechain then pass through the lookahead line
// together, so the gain can move before the audio it was measured from comes out. set_parameters()
// compares against cache_ to recompute only what changed, and process_frame() reads blend, mix and
// link from that same cache.
constexpr double expander_peak_floor = 1e-12;
// The square of the peak floor, so both measures cut off at the same -240 dB.
constexpr double expander_mean_square_floor = 1e-24;

// 1 - exp(-1000 / (rate x ms)); 1 for 0 ms.
double expander_time_coefficient(double ms, double rate) noexcept {
    return ms == 0.0 ? 1.0 : 1.0 - std::exp(-1000.0 / (rate * ms));
}

// round(ms x 0.001 x rate), halves away from zero, a negative count 0.
std::uint64_t expander_hold_frames(double ms, double rate) noexcept {
    const double frames = std::round(ms * 0.001 * rate);
    // The comparison is false for NaN too, which keeps it away from the cast.
    return frames > 0.0 ? static_cast<std::uint64_t>(frames) : 0;
}

double expander_finite_or_zero(double x) noexcept {
    return std::isfinite(x) ? x : 0.0;
}

} // namespace

// sidechain_ and listen_ are built from sample_rate_, so the class must declare it ahead of them.
Expander::Expander(std::uint64_t lookahead_frames, Values values, float sample_rate)
    : line_(lookahead_frames), sample_rate_(sample_rate), sidechain_(sample_rate_),
      listen_(expander_finite_or_zero(values[Listen]), listen_smoothing_ms, sample_rate_) {
    sidechain_.set_cutoffs(false, values[LowCutHz], values[HighCutHz]);
    derive_times(values);
    store_levels(values);
    std::ranges::copy(values, cache_.begin());
}

void Expander::derive_times(Values v) noexcept {
    settings_.opening = expander_time_coefficient(v[AttackMs], sample_rate_);
    settings_.closing = expander_time_coefficient(v[ReleaseMs], sample_rate_);
    // The delay is added because audio leaves the line that many frames after it was measured;
    // otherwise the hold would run out early for the delayed sound. A 480-frame hold with 240
    // frames of lookahead counts 720.
    settings_.hold_frames = expander_hold_frames(v[HoldMs], sample_rate_) + line_.frames();
    // Unlike the other coefficients, this is the part kept per frame, not the part moved: 100 ms
    // at 48000 keeps about 0.99979.
    settings_.peak_decay = std::exp(-1000.0 / (sample_rate_ * v[PeakReleaseMs]));
    settings_.rms_coefficient = expander_time_coefficient(v[DetectorMs], sample_rate_);
}

void Expander::store_levels(Values v) noexcept {
    settings_.threshold_db = v[Threshold];
    settings_.hysteresis_db = v[Hysteresis];
    settings_.ratio = v[Ratio];
    settings_.knee_db = v[Knee];
    settings_.range_db = v[Range];
}

void Expander::set_parameters(Values v) noexcept {
    if (std::ranges::equal(v, cache_)) {
        return;
    }
    const auto differs = [&](std::size_t slot) {
        // Unlike !=, spells out that a NaN slot counts as changed, as it does in the equality test
        // above.
        return !(v[slot] == cache_[slot]);
    };
    if (differs(LowCutHz) || differs(HighCutHz)) {
        sidechain_.set_cutoffs(true, v[LowCutHz], v[HighCutHz]);
    }
    if (differs(AttackMs)) {
        settings_.opening = expander_time_coefficient(v[AttackMs], sample_rate_);
    }
    if (differs(ReleaseMs)) {
        settings_.closing = expander_time_coefficient(v[ReleaseMs], sample_rate_);
    }
    if (differs(HoldMs)) {
        settings_.hold_frames = expander_hold_frames(v[HoldMs], sample_rate_) + line_.frames();
    }
    if (differs(PeakReleaseMs)) {
        settings_.peak_decay = std::exp(-1000.0 / (sample_rate_ * v[PeakReleaseMs]));
    }
    if (differs(DetectorMs)) {
        settings_.rms_coefficient = expander_time_coefficient(v[DetectorMs], sample_rate_);
    }
    store_levels(v);
    // A non-finite value keeps the previous listen target.
    if (std::isfinite(v[Listen])) {
        (void)listen_.set_target(v[Listen]);
    }
    // Last, because differs() reads the old values.
    std::ranges::copy(v, cache_.begin());
}

std::array<double, 2> Expander::process_frame(float left, float right) noexcept {
    std::array<double, 2> s{left, right};
    sidechain_.process_stage(ToneStage::LowCut, s, true);
    sidechain_.process_stage(ToneStage::HighCut, s, false);
    const double blend = cache_[RmsBlend];
    std::array<double, 2> level{};
    std::array<double, 2> level_db{};
    for (std::size_t c = 0; c < 2; ++c) {
        const double magnitude = std::fabs(s[c]);
        const double decayed = peak_[c] * settings_.peak_decay;
        // A NaN magnitude keeps the decayed peak.
        double peak = magnitude > decayed ? magnitude : decayed;
        double& ms = mean_square_[c];
        ms += (s[c] * s[c] - ms) * settings_.rms_coefficient;
        // Ends the decay on an exact 0 instead of letting it shrink endlessly.
        if (peak < expander_peak_floor) {
            peak = 0.0;
        }
        if (ms < expander_mean_square_floor) {
            ms = 0.0;
        }
        peak_[c] = peak;
        // A peak of 1 and an RMS of 0.5 at blend 0.5 give 0.75; a blend of 0 skips the square
        // root.
        level[c] = blend == 0.0 ? peak : peak + (std::sqrt(ms) - peak) * blend;
        level_db[c] = 20.0 * std::log10(std::max(level[c], expander_peak_floor));
    }
    (void)detectors_[0].step(settings_, level_db[0]);
    (void)detectors_[1].step(settings_, level_db[1]);
    // The louder channel's; the right one when the left is NaN.
    (void)detectors_[2].step(settings_, level[0] > level[1] ? level_db[0] : level_db[1]);
    // Stored after detection, and with the sidechain beside the input, so listening has the same
    // delay as the normal output.
    const LookaheadLine::Frame d =
        line_.exchange({left, right, static_cast<float>(s[0]), static_cast<float>(s[1])});
    (void)listen_.step_snapped();
    const double w = listen_.current();
    // Fully on listen, the delayed sidechain goes out alone. Detectors and line have already
    // advanced, so leaving listen resumes without a gap.
    if (w == 1.0) {
        return {d[2], d[3]};
    }
    const double mix = cache_[Mix];
    if (w == 0.0 && mix == 0.0) {
        return {d[0], d[1]};
    }
    const double link = cache_[Link];
    const double linked = detectors_[2].reduction_db();
    std::array<double, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        const double r = detectors_[c].reduction_db();
        // With r = 12, linked = 6 and link 0.5 the reduction is 9 dB, a gain of about 0.355.
        const double gain = std::pow(10.0, -((r - linked) * (1.0 - link) + linked) / 20.0);
        // Mix scales the distance from unity: a gain of 0.5 at mix 0.5 gives 0.75.
        const double wet = d[c] * ((gain - 1.0) * mix + 1.0);
        out[c] = wet + (d[c + 2] - wet) * w;
    }
    return out;
}

void Expander::reset() noexcept {
    for (ExpanderGainComputer& detector : detectors_) {
        detector.reset();
    }
    peak_ = {};
    mean_square_ = {};
    sidechain_.settle();
    line_.reset();
    listen_.settle();
}

// Needs both the delayed frames and the filter states at zero, as either can still produce sound.
// Peaks and reductions are left out because they only set the gain.
bool Expander::is_silent() const noexcept {
    return line_.nonzero_count() == 0 &&
           std::ranges::all_of(sidechain_.states(), [](double state) { return state == 0.0; });
}

} // namespace fx_core
