// The resonance suppressor: up to four moving notches that find and cut
// narrow resonances.
//
// After each analysis (ResonanceAnalyzer) the notches are matched to the
// new candidates: a notch that finds a candidate within max(f / 2Q, 1.4
// bins) follows it and counts how long it has persisted; a notch that finds
// none lets go. Candidates left over take free notches (depth below
// 0.0002), deepest first; with none free, the weakest notch neither
// tracked nor already released is released and fades with the faster of
// its release and 2.5 ms, so a later analysis can take it. A notch cuts
// only once its peak has persisted for the set time; its depth moves with
// the attack and release times and its frequency glides over 7 ms, its
// filters' coefficients set again every eighth frame. Each channel runs
// the four notches in series (x - depth x k x band: a band-reject of depth
// 1 - 10^(-cut / 20) at the centre); the removed signal is mixed back in
// parallel, and the difference listen plays only what was removed. Binary64
// unless said; notch states store subnormal results as 0. Allocates
// nothing after build.
#pragma once

#include <fx_core/resonance/analyzer.hpp>
#include <fx_core/smoothing/parameter_smoother.hpp>

#include <dsp_core/memory/storage.hpp>
#include <filter_core/svf.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

struct ResonanceNotch {
    filter_core::Svf left;
    filter_core::Svf right;
    double frequency = 0.0;
    double target_frequency = 0.0;
    double depth = 0.0; // 0 ..= 1
    double target_depth = 0.0;
    double persistence_ms = 0.0;
    bool tracked = false;
    bool released = false; // chosen to be freed

    // A fresh notch: filters built for `sample_rate`, everything else 0.
    [[nodiscard]] static ResonanceNotch fresh(float sample_rate) noexcept {
        return {filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)};
    }
};

class ResonanceSuppressor {
public:
    static constexpr std::size_t parameter_count = 11;
    static constexpr std::size_t notch_count = 4;
    static constexpr double listen_smoothing_ms = 4.0;

    // The 11 values in descriptor order: detection low and high Hz, maximum
    // cut dB, prominence dB, detector floor dBFS, notch Q, persistence ms,
    // attack ms, release ms, parallel mix, difference listen.
    using Values = std::span<const double, parameter_count>;

    // The storage of a suppressor of `plan` outside its node record: the
    // analyser's and the state's own box.
    [[nodiscard]] static dsp_core::StorageSize storage(const ResonancePlan& plan) noexcept;

    // A suppressor of `plan` at `sample_rate` (at least 8000; lower is a
    // program fault) with `values` applied. Allocates its analyser.
    ResonanceSuppressor(const ResonancePlan& plan, float sample_rate, Values values);

    // The values applied when any changed (bitwise; a NaN always counts as
    // changed): the detection range clamped (high to 300 ..= min(0.42 x
    // rate, 12500), low to 90 ..= min(high a semitone down, 10000)), the
    // settings stored, a finite listen value made the listen target, the
    // attack and release coefficients where their times changed.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right) noexcept;

    // The analyser reset, the notches fresh, the listen at its target, the
    // frame counter 0.
    void reset() noexcept;
    // The sixteen notch filter states are exactly 0 (the analyser is not
    // consulted).
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const ResonancePickSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] const ResonanceNotch& notch(std::size_t index) const noexcept {
        return notches_[index];
    }
    [[nodiscard]] const ResonanceAnalyzer& analyzer() const noexcept { return analyzer_; }
    // The last analysis's candidates.
    [[nodiscard]] const ResonancePeaks& candidates() const noexcept { return candidates_; }
    // How far two analyses apart a tracked peak may move, Hz, and how much
    // persistence an analysis adds, ms.
    [[nodiscard]] double tolerance_hz() const noexcept { return tolerance_hz_; }
    [[nodiscard]] double analysis_step_ms() const noexcept { return step_ms_; }

private:
    // The notches matched to and assigned from the new candidates.
    void follow(ResonancePeaks candidates) noexcept;

    ResonanceAnalyzer analyzer_;
    std::array<ResonanceNotch, notch_count> notches_;
    ResonancePeaks candidates_;
    ResonancePickSettings settings_{0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    double attack_ = 0.0;
    double release_ = 0.0;
    double fast_release_;
    double glide_;
    double mix_ = 0.0;
    smoothing::ParameterSmoother listen_;
    double persistence_required_ms_ = 0.0;
    double tolerance_hz_;
    double step_ms_;
    std::uint32_t frame_counter_ = 0;
    std::array<double, parameter_count> values_{};
    float sample_rate_;
};

} // namespace fx_core
