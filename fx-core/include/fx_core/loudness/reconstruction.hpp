// The true-peak estimate of the limiter: its recent input interpolated at
// eight phases a sample by a windowed sinc, and a bound on the gained
// output that reconstruction would give.
//
// Phase i of the table interpolates at i/8 of a sample: tap j (a = j - 64)
// holds sinc(a + i/8) sinc(a / 64), a sinc under a sinc window of 129 taps,
// each phase divided by its sum so that it has unit gain at DC; phase 0 is
// the unit impulse at tap 64. The history keeps the last 129 entries twice
// over, so any 129 in a row are contiguous.
//
// Each entry carries a frame x and its copy u = x w weighted by the frame's
// place w in its 128-frame gain block. The limiter's output in a block
// blends the gain at the block's start, g0, and at its end, g1: g0 (x - u)
// + g1 u. The window spans the previous block (run A) and the current one
// (run B); with the phase sums of u and x - u over each run, the
// reconstructed output at a phase is
//     G_prev A_(x-u) + G_cur (A_u + B_(x-u)) + G_next B_u,
// so |A_u + B_(x-u)| + |A_(x-u)| + |B_u| bounds it for gains up to 1, and
// three flags say which of the previous, the current and the next block
// gain a peak reaches. Binary32; the table is built once for the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fx_core {

inline constexpr std::size_t reconstruction_taps = 129;
inline constexpr std::size_t reconstruction_phases = 8;

// One tap's value at each phase.
using ReconstructionRow = std::array<float, reconstruction_phases>;
// Tap-major: the eight phases of tap 0, then of tap 1, ...
using ReconstructionTable = std::array<ReconstructionRow, reconstruction_taps>;

// The process's table, built on the first call (by the first limiter's
// construction, never on a render thread) and only read after.
[[nodiscard]] const ReconstructionTable& reconstruction_table() noexcept;

// A frame and its block-weighted copy: left, right, left w, right w.
using PeakEntry = std::array<float, 4>;

// Which block gains a measured peak reaches.
struct PeakFlags {
    bool previous = false;
    bool current = false;
    bool next = false;

    friend bool operator==(const PeakFlags&, const PeakFlags&) = default;
};

struct PeakMeasure {
    float left = 0.0F;
    float right = 0.0F;
    PeakFlags flags;

    friend bool operator==(const PeakMeasure&, const PeakMeasure&) = default;
};

// The eight phase sums of the four signals of a run: u, v (the weighted
// copies) and x - u, y - v.
struct PhaseSums {
    std::array<ReconstructionRow, 4> sums{};
};

class TruePeakHistory {
public:
    // Entries 0; measures with `table`.
    explicit TruePeakHistory(const ReconstructionTable& table) noexcept : table_(&table) {}

    // Stores `entry` in place of the oldest one and measures the 129 newest,
    // oldest first, split at `split` (0 ..= 129; more is a program fault):
    // the first `split` entries are the previous block's, the rest the
    // current block's. A history holding only zeros gives {0, 0, no flags}
    // and measures nothing.
    [[nodiscard]] PeakMeasure push_and_measure(const PeakEntry& entry, std::size_t split) noexcept;

    // The phase sums of `window` against `rows`, entry by entry in order
    // (equal lengths; others are a program fault).
    [[nodiscard]] static PhaseSums accumulate(std::span<const PeakEntry> window,
                                              std::span<const ReconstructionRow> rows) noexcept;

    void reset() noexcept;

    [[nodiscard]] std::size_t nonzero_entries() const noexcept { return nonzero_; }
    [[nodiscard]] std::size_t write_position() const noexcept { return position_; }

private:
    const ReconstructionTable* table_;
    std::array<PeakEntry, 2 * reconstruction_taps> entries_{};
    std::size_t position_ = 0;
    std::size_t nonzero_ = 0;
};

// `pair` times `gain`, each component 0 when not finite and held to
// -1e6 ..= 1e6.
[[nodiscard]] std::array<float, 2> scale_pair(std::array<float, 2> pair, float gain) noexcept;

} // namespace fx_core
