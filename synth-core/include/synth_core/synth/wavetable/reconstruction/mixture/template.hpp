// The validated wavetable template: a wavetable asset's frames turned, once
// and off the render thread, into the mip levels, cell tables and proven
// bounds that the alias-suppressed (moment20) wavetable reading relies on.
//
// What a template holds. Per frame, the harmonic series of its samples'
// discrete Fourier transform without the mean: binary64 coefficients c_k of
// harmonics k = 1 … H_0, H_0 = (N - 1) / 2 for frames of N samples (the
// Nyquist bin of an even length is left out), those no larger than 2^-26
// (156 dB below) the frame's largest set to exactly zero: the rounding of
// binary32 samples spreads noise of about 2^-24 / √N of the peak over every
// harmonic, which is not part of the waveform and would otherwise size every
// cell table for harmonic H_0. The component a frame stands for is defined
// as that series,
//     s(θ) = Σ_k 2 Re(c_k e^(2πi k θ)),   θ in turns,
// and every bound below is a statement about it. Mip level l keeps the
// first H_l harmonics, H_0 halving (rounded down) to 1, so a frame of 2048
// samples has ten levels (1023, 511, … 3, 1). Per level and frame:
//   - a GeometryComponent: the level's harmonics, their count and bounds
//     d_0 … d_24 with d_n >= Σ 2 |c_k| (2πk)^n / n!, so d_n bounds the n-th
//     Taylor coefficient of s anywhere; d_0, the amplitude, is exactly 0 for
//     a silent component (a constant frame's series is exactly zero);
//   - a cell table of n degree-7 cells (n a power of two, 8 … 65536, the
//     smallest whose truncation d_8 n^-8 meets 2^-24 d_0, else 65536): cell k
//     over [k/n, (k + 1)/n) holds the midpoints of enclosures of
//     s^(m)(k/n)/(m! n^m), m = 0 … 7, from a transform in enclosure
//     arithmetic; its own bound of |cell - series|, the sum of the midpoint
//     radii plus d_8 n^-8 (Taylor's remainder);
//   - value bounds holding every value of the cells and of the series;
//   - the moment tree of the cells and their weighted-cell data (Y, Z): the
//     largest Σ |c_m| and Σ m |c_m| of a cell.
// Template-wide, all computed upward: E0 = R = l = the largest cell bound
// (the deviation of every cell table from its series, consumed by the
// segment bound, the affine reader and the reader polynomials); E1 = max d_1
// (the phase slope); E2 = the largest Σ 2 |c_k' - c_k| of neighbouring
// frames (their step; the richest level bounds every level); per level V_l
// = the largest Σ 2 |c_k| over the harmonics level l + 1 drops (0 for the
// last); g = max d_0; the head, the 25 largest d_n.
//
// A level whose harmonic count reaches past a frame's last non-zero harmonic
// stands for the same series as the richer level above it and shares its
// cells.
//
// Refusals: a floating-point mode other than the default one (checked on the
// calling thread before any work and on every worker) gives
// UnsupportedArithmetic, since every bound assumes it; no frames, more than
// 256, lengths that differ or lie outside 3 … 8192 samples, or a sample that
// is not finite give HarmonicPreparation; a Taylor bound that is not finite
// TaylorPreparation; a cell table, tree or weighted-cell data that cannot be
// formed ReaderPreparation.
//
// A template is immutable once built and shared read-only between voices.
#pragma once

#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/phase_reconstruction/affine_reader.hpp>

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>
#include <dsp_core/moments/moment_tree.hpp>
#include <dsp_core/taylor/batch.hpp>

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace synth_core::wavetable {

inline constexpr std::size_t most_frames = 256;
inline constexpr std::size_t shortest_frame = 3;   // samples: one harmonic below Nyquist
inline constexpr std::size_t longest_frame = 8192; // samples
inline constexpr std::size_t coefficient_bounds = 25;
inline constexpr std::uint64_t fewest_cells = 8;
inline constexpr std::uint64_t most_cells = 65536;
// The truncation a cell table is sized for, relative to its component's d_0.
inline constexpr double cell_error_target = 0x1p-24;
// Harmonics at most this share of a frame's largest are the samples' rounding.
inline constexpr double harmonic_floor = 0x1p-26;

using CoefficientBounds = std::array<double, coefficient_bounds>;

// One frame at one mip level as the Moment20 integration reads it.
struct GeometryComponent {
    // Entry k belongs to harmonic k + 1; the template owns the storage.
    std::span<const std::complex<double>> harmonics;
    std::uint64_t harmonic_count = 0;
    // d_0 … d_24, non-negative and finite.
    CoefficientBounds bounds{};
    // The template's shared ratio rows of the periodic Taylor batch and the
    // enclosure of 2π.
    std::span<const dsp_core::HarmonicRow> rows;
    dsp_core::Enclosure angle_scale;

    [[nodiscard]] double amplitude() const noexcept { return bounds[0]; }
    // The component as dsp_core::taylor::batch_evaluate reads it.
    [[nodiscard]] dsp_core::TaylorLane taylor_lane() const noexcept;
};

// A component's cell table and what is proven of it. Levels that drop only
// zero harmonics of a frame stand for the same series and share one.
struct ComponentCells {
    std::vector<dsp_core::FrameCell> cells;
    dsp_core::Enclosure value_bounds;
    dsp_core::MomentTree tree;
    phase_reconstruction::WeightedCellData weighted;
    double cell_error = 0.0;
};

struct LevelFrame {
    GeometryComponent component;
    std::shared_ptr<const ComponentCells> table;
};

struct MipLevel {
    std::uint64_t harmonics = 0;
    std::vector<LevelFrame> frames;
    // Views of the frames' cell tables, for dsp_core::frames.
    std::vector<dsp_core::Frame> grid_frames;
    double level_bound = 0.0; // V_l

    [[nodiscard]] dsp_core::FrameGrid grid() const noexcept { return {grid_frames}; }
};

class WavetableTemplate {
public:
    // The template of the frames, or why it cannot be formed. Allocates
    // freely: build it before rendering.
    [[nodiscard]] static std::expected<std::shared_ptr<const WavetableTemplate>,
                                       WavetableMixtureError>
    build(std::span<const std::vector<float>> frames);

    WavetableTemplate(const WavetableTemplate&) = delete;
    WavetableTemplate& operator=(const WavetableTemplate&) = delete;

    // The richest level first.
    [[nodiscard]] std::span<const MipLevel> levels() const noexcept { return levels_; }
    [[nodiscard]] std::size_t frame_count() const noexcept { return series_.size(); }
    [[nodiscard]] std::size_t frame_length() const noexcept { return frame_length_; }
    // Frame f's harmonic series, harmonic k + 1 at entry k.
    [[nodiscard]] std::span<const std::complex<double>> series(std::size_t frame) const noexcept;
    [[nodiscard]] std::span<const dsp_core::HarmonicRow> harmonic_rows() const noexcept {
        return rows_;
    }

    [[nodiscard]] double base_error() const noexcept { return base_error_; }               // E0
    [[nodiscard]] double phase_slope_bound() const noexcept { return phase_slope_bound_; } // E1
    [[nodiscard]] double frame_step_bound() const noexcept { return frame_step_bound_; }   // E2
    [[nodiscard]] double reader_bound() const noexcept { return base_error_; }             // R
    [[nodiscard]] double reader_polynomial_bound() const noexcept { return base_error_; }  // l
    [[nodiscard]] double geometry_bound() const noexcept { return head_[0]; }              // g
    [[nodiscard]] const CoefficientBounds& head() const noexcept { return head_; }

private:
    WavetableTemplate() = default;
    friend struct TemplateBuilder;

    std::size_t frame_length_ = 0;
    std::vector<std::vector<std::complex<double>>> series_;
    std::vector<dsp_core::HarmonicRow> rows_;
    std::vector<MipLevel> levels_;
    double base_error_ = 0.0;
    double phase_slope_bound_ = 0.0;
    double frame_step_bound_ = 0.0;
    CoefficientBounds head_{};
};

} // namespace synth_core::wavetable
