// The resonance suppressor's spectrum analyser.
//
// The stereo input is low-passed (a twelfth-order Butterworth at 0.39 of
// the analysis rate) and decimated by D = max(1, floor(fs / 36000)), so the
// analysis runs near 36 to 48 kHz whatever the node's rate, and kept in a
// ring of 2N frames, N the power of two that puts the bins at most 38 Hz
// apart. Every N/4 frames (three quarters overlap) the last N frames are
// windowed (periodic Hann) and transformed together: the left channel as
// the real and the right as the imaginary part of one complex FFT, and
// separated afterwards from the bin and its mirror,
//     |L_j|^2 ~ (A + B)^2 + (v - w)^2,  |R_j|^2 ~ (A - B)^2 + (v + w)^2
// (A, v the real and imaginary parts of bin j, B, w those of bin N - j).
// The power of a bin is (2/N)^2 x the larger channel's, so a full-scale
// sine through the window reads 1 (0 dB); its running sums let the peak
// picker average any window of bins at a constant cost. The work is
// spread: the window copy takes 32 frames a pushed frame, the transform a
// frame of its own, so no frame both copies and transforms. Nothing
// allocates after build.
#pragma once

#include <fx_core/crossover/butterworth_lowpass12.hpp>
#include <fx_core/resonance/peaks.hpp>

#include <dsp_core/memory/storage.hpp>
#include <fft_core/prepared/fft.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

namespace fx_core {

// The analysis plan of a sample rate, and the storage it takes.
class ResonancePlan {
public:
    // D, the analysis rate fs / D and N at `sample_rate` (8000 ..= 384000),
    // with the analyser's storage; a size that cannot be laid out is the
    // layout refusal it names.
    [[nodiscard]] static std::expected<ResonancePlan, dsp_core::StorageLayoutError>
    of(float sample_rate) noexcept;

    [[nodiscard]] std::uint32_t decimation() const noexcept { return decimation_; }
    [[nodiscard]] double analysis_rate() const noexcept { return analysis_rate_; }
    [[nodiscard]] std::uint64_t fft_size() const noexcept { return fft_size_; }
    // The analyser's buffers and FFT tables, one allocation a non-empty one.
    [[nodiscard]] dsp_core::StorageSize storage() const noexcept { return storage_; }

    friend bool operator==(const ResonancePlan&, const ResonancePlan&) = default;

private:
    std::uint32_t decimation_ = 1;
    double analysis_rate_ = 0.0;
    std::uint64_t fft_size_ = 0;
    dsp_core::StorageSize storage_;
};

class ResonanceAnalyzer {
public:
    // Where an analysis stands.
    enum class Stage : std::uint8_t { Idle, Copying, Ready };

    // The storage of an analyser of size `fft_size` (a power of two of at
    // least 2): 16 N bytes of ring, 4 N of window, 8 N of transform, 8
    // (N/2 + 1) of power and 8 (N/2 + 2) of running sums, and the FFT plan's
    // tables; an overflow is CapacityOverflow.
    [[nodiscard]] static std::expected<dsp_core::StorageSize, dsp_core::StorageLayoutError>
    storage_size(std::uint64_t fft_size) noexcept;

    // The analyser of `plan` at `sample_rate` (the node's). Allocates its
    // buffers and its FFT plan.
    ResonanceAnalyzer(const ResonancePlan& plan, float sample_rate);

    // One stereo frame; when it completes an analysis, the peaks picked from
    // it with `settings` go to `sink` and the result is true.
    bool push(float left, float right, const ResonancePickSettings& settings,
              ResonancePeaks& sink) noexcept;

    // The filters, the ring, its position and the decimation counter to 0,
    // the countdown to N, idle.
    void reset() noexcept;

    [[nodiscard]] std::uint64_t fft_size() const noexcept { return fft_size_; }
    [[nodiscard]] double bin_hz() const noexcept { return bin_hz_; }
    [[nodiscard]] Stage stage() const noexcept { return stage_; }
    [[nodiscard]] std::uint64_t copy_progress() const noexcept { return progress_; }
    // The power spectrum of the last analysis (N/2 + 1 bins) and its
    // running sums (N/2 + 2, the first 0).
    [[nodiscard]] const std::vector<double>& power() const noexcept { return power_; }
    [[nodiscard]] const std::vector<double>& running_sums() const noexcept { return sums_; }
    // The two channels' powers of bin `j` in the last analysis.
    [[nodiscard]] std::array<double, 2> channel_power(std::uint64_t j) const noexcept;

private:
    // The copy of up to 32 windowed frames.
    void copy() noexcept;
    // The transform, the power spectrum and the peaks.
    void analyse(const ResonancePickSettings& settings, ResonancePeaks& sink) noexcept;

    std::uint32_t decimation_;
    std::uint64_t fft_size_;
    double bin_hz_;
    std::array<ButterworthLowpass12, 2> anti_alias_;
    std::vector<std::array<float, 2>> ring_;
    std::uint64_t write_ = 0;
    std::uint32_t decimation_counter_ = 0;
    std::uint64_t countdown_;
    Stage stage_ = Stage::Idle;
    std::uint64_t copy_start_ = 0;
    std::uint64_t progress_ = 0;
    std::vector<float> window_;
    std::vector<float> real_;
    std::vector<float> imaginary_;
    std::vector<double> power_;
    std::vector<double> sums_;
    fft_core::PreparedFft fft_;
};

} // namespace fx_core
