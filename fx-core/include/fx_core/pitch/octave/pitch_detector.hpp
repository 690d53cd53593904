// The octave synth's pitch detector: a running normalised autocorrelation of
// the stereo input, decimated to about 3 kHz.
//
// Each channel passes a 20 Hz high-pass and an 8th-order Butterworth
// low-pass (four state-variable sections) at min(0.28 c, 920) Hz, c the
// decimated rate sr / D with D = max(trunc(sr / 3000), 1); every D-th
// filtered pair enters a ring of 512. For every lag i up to L = ceil(c / 22)
// + 1 three sums over the newest W = round(0.036 c) pairs are kept as each
// pair arrives and leaves: the cross product r_i and the energies e1_i of
// the newer and e2_i of the lagged samples, so an analysis reads
//     n(i) = clamp(2 r_i / (e1_i + e2_i), -1, 1)
// without recomputing a correlation. Every hop = max(round(0.0035 c), 1)
// decimated pairs (and on the first after a reset) the peaks of n with
// n >= 0.55 become candidates, placed between lags by a parabola; the first
// candidate, from the shortest lag, whose clarity reaches
// (0.993 - min(9 (f / c)^4, 0.05)) of the best is chosen, and below the
// highest accepted pitch a candidate above it at a whole multiple (>= 1.95,
// within 0.05) of the chosen frequency, with 0.965 of its clarity, replaces
// it, so a pitch above the range is reported rather than its sub-harmonic.
// Binary64 throughout; all storage is inside the object.
#pragma once

#include <filter_core/svf.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace fx_core {

// What one input frame gave.
enum class PitchOutcome : std::uint8_t {
    NoAnalysis = 0, // no analysis ran this frame
    NothingFound,   // an analysis ran and found no pitch
    Found,          // an analysis found `frequency` with `clarity`
};

struct PitchResult {
    PitchOutcome outcome = PitchOutcome::NoAnalysis;
    double frequency = 0.0; // Hz
    double clarity = 0.0;   // 0 ..= 1

    friend bool operator==(const PitchResult&, const PitchResult&) = default;
};

class PitchDetector {
public:
    static constexpr std::size_t ring_length = 512;
    static constexpr std::size_t max_lags = 275;
    static constexpr std::size_t lowpass_sections = 4;

    explicit PitchDetector(float sample_rate) noexcept;

    // Filters, ring, sums, write index and filled count cleared; the
    // decimation countdown reloaded and the next decimated pair analysed.
    void reset() noexcept;

    // One stereo input frame; `highest_hz` the highest accepted pitch.
    [[nodiscard]] PitchResult push(double left, double right, double highest_hz) noexcept;

    [[nodiscard]] std::uint32_t decimation() const noexcept { return decimation_; }
    [[nodiscard]] double decimated_rate() const noexcept { return decimated_rate_; }
    [[nodiscard]] std::uint32_t window() const noexcept { return window_; }
    [[nodiscard]] std::uint32_t hop() const noexcept { return hop_; }
    [[nodiscard]] std::uint32_t largest_lag() const noexcept { return largest_lag_; }
    [[nodiscard]] double lowpass_cutoff() const noexcept { return lowpass_[0][0].cutoff_hz; }
    [[nodiscard]] std::uint32_t filled() const noexcept { return filled_; }

private:
    struct Pair {
        double left = 0.0;
        double right = 0.0;
    };

    // The pair `back` places before the newest one (0 is the newest).
    [[nodiscard]] const Pair& back(std::uint32_t places) const noexcept;
    void accumulate(Pair pair) noexcept;
    [[nodiscard]] PitchResult analyse(double highest_hz) const noexcept;
    [[nodiscard]] double normalised(std::uint32_t lag) const noexcept;

    std::array<Pair, ring_length> ring_{};
    std::array<std::array<filter_core::Svf, lowpass_sections>, 2> lowpass_;
    std::array<double, max_lags + 1> cross_{};
    std::array<double, max_lags + 1> newer_energy_{};
    std::array<double, max_lags + 1> lagged_energy_{};
    std::array<filter_core::Svf, 2> highpass_;
    std::uint32_t write_index_ = 0;
    std::uint32_t filled_ = 0;
    std::uint32_t decimation_countdown_ = 0;
    std::uint32_t analysis_countdown_ = 1;
    std::uint32_t window_ = 0;
    std::uint32_t decimation_ = 1;
    std::uint32_t hop_ = 1;
    double decimated_rate_ = 0.0;
    std::uint32_t largest_lag_ = 0;
};

} // namespace fx_core
