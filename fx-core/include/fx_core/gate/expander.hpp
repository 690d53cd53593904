// The expander: a downward expander and gate with an optional lookahead.
//
// A sidechain filtered by a low cut and a high cut (a tone filter pair)
// feeds per channel a peak follower (instant rise, exponential decay) and
// a one-pole mean square; the level is the peak moved towards the RMS by
// the blend. Three gate gain computers (ExpanderGainComputer: threshold,
// hysteresis, knee, ratio, range and a hold) turn the left, the right and
// the louder level into reductions, and the link blends each channel's
// reduction with the linked one:
//     g = 10^(-((r - r_linked)(1 - link) + r_linked) / 20).
// The gain acts on the signal after the lookahead line, which the
// detectors do not wait for: with a lookahead the gate has opened by the
// time a transient reaches the output, and the hold (its hold time plus the
// lookahead) outlasts the delay. The dry/wet mix blends the gain change,
// and the listen crossfade (4 ms, landing on its target) plays the delayed,
// filtered sidechain instead. Binary64 but for the binary32 line; detector
// levels below 1e-12 and mean squares below 1e-24 are stored as 0.
#pragma once

#include <fx_core/gate/expander_gain_computer.hpp>
#include <fx_core/gate/lookahead_line.hpp>
#include <fx_core/smoothing/parameter_smoother.hpp>
#include <fx_core/tone/tone_filter_pair.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

class Expander {
public:
    static constexpr std::size_t parameter_count = 16;
    static constexpr double listen_smoothing_ms = 4.0;
    using Values = std::span<const double, parameter_count>;
    // The slots of the values, in descriptor order.
    enum Slot : std::size_t {
        Threshold = 0,
        Ratio,
        Knee,
        Range,
        Hysteresis,
        AttackMs,
        HoldMs,
        ReleaseMs,
        PeakReleaseMs,
        RmsBlend,
        DetectorMs,
        LowCutHz,
        HighCutHz,
        Link,
        Listen,
        Mix,
    };

    // An expander with a lookahead of `lookahead_frames` (its line
    // allocated here) at `sample_rate`, from `values` in descriptor order:
    // threshold, ratio, knee, range, hysteresis, attack, hold, release, peak
    // decay, RMS blend, RMS time, sidechain low cut and high cut, link,
    // listen, mix. The filters take their cutoffs at once, the detectors
    // start closed and the listen crossfade at the listen value.
    Expander(std::uint64_t lookahead_frames, Values values, float sample_rate);

    // Nothing when the values equal the last ones; else re-aims the filters
    // (with their crossfade) when a cut changed, derives the coefficient of
    // each changed time, stores the levels and takes a finite listen value
    // as the crossfade's target.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<double, 2> process_frame(float left, float right) noexcept;

    // Detectors closed with nothing held, levels 0, filters settled and
    // cleared, the line zeroed, the listen crossfade at its target.
    void reset() noexcept;
    // The line holds only zeros and the filters' four states are 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::uint64_t lookahead_frames() const noexcept { return line_.frames(); }
    [[nodiscard]] const GateSettings& settings() const noexcept { return settings_; }
    // 0 left, 1 right, 2 linked.
    [[nodiscard]] const ExpanderGainComputer& detector(std::size_t index) const noexcept {
        return detectors_[index];
    }
    [[nodiscard]] const LookaheadLine& line() const noexcept { return line_; }
    [[nodiscard]] const ToneFilterPair& sidechain() const noexcept { return sidechain_; }
    [[nodiscard]] double listen() const noexcept { return listen_.current(); }

private:
    void derive_times(Values values) noexcept;
    void store_levels(Values values) noexcept;

    std::array<ExpanderGainComputer, 3> detectors_{};
    LookaheadLine line_;
    double sample_rate_;
    ToneFilterPair sidechain_;
    std::array<double, 2> peak_{};
    std::array<double, 2> mean_square_{};
    GateSettings settings_;
    smoothing::ParameterSmoother listen_;
    std::array<double, parameter_count> cache_{};
};

} // namespace fx_core
