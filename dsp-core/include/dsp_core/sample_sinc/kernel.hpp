// Shapes shared by windowed-sinc sample reads and the kernels that weigh them.
//
// A read turns a fractional position into a 64-sample window and a row of a
// coefficient table; the kernel, supplied by the sample instrument, weighs
// the window with the row (and its neighbours) into one stereo output. The
// table is laid out as bandwidth levels of 513 phase rows of 64 taps, rows
// contiguous: row (level L, phase P) starts at element (L * 513 + P) * 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dsp_core::sample_sinc {

inline constexpr std::size_t taps = 64;                // window and row length
inline constexpr std::size_t phase_rows = 513;         // rows per level in the table
inline constexpr std::uint32_t addressed_phases = 512; // phase rows a read addresses
inline constexpr std::uint32_t addressed_levels = 32;  // bandwidth levels a read addresses
inline constexpr std::int64_t window_before = 31;      // window = n - 31 ... n + 32

// How far a kernel may read beyond the addressed row (level L, phase P): up
// to the rows (L, P + 1), (L + 1, P) and (L + 1, P + 1). A read hands a row to
// the kernel only when all four lie inside the table, so a table of
// `covering_levels` levels serves every read.
inline constexpr std::uint32_t covering_levels = addressed_levels + 1;
inline constexpr std::size_t covering_table_size = covering_levels * phase_rows * taps;

// Where positions outside the buffer read: the buffer loops (periodic), or
// the first and last samples repeat (clamp).
enum class EdgeMode : std::uint8_t { Periodic, Clamp };

// The coefficient table, owned by the sample instrument.
struct SincTable {
    std::span<const float> coefficients;
};

struct StereoSample {
    float left = 0.0F;
    float right = 0.0F;

    friend bool operator==(const StereoSample&, const StereoSample&) = default;
};

// What a kernel weighs for one lane: the addressed row, the two fractions
// (each in [0, 1]) and 64 samples per channel.
struct SincWindowRead {
    const float* row = nullptr;
    float phase_fraction = 0.0F;
    float level_fraction = 0.0F;
    const std::int32_t* left = nullptr;
    const std::int32_t* right = nullptr;
};

// One batch lane: its buffers (the right one at least as long as the left;
// the left length addresses both), its position in samples and its playback
// ratio relative to the buffer's rate.
struct SincLane {
    std::span<const std::int32_t> left;
    std::span<const std::int32_t> right;
    double position = 0.0;
    double ratio = 1.0;
};

// The addressing of one position: the window start n - 31, the addressed
// level and phase row, and their remaining fractions.
struct SincAddress {
    std::int64_t window_start = 0;
    std::uint32_t level_index = 0;
    std::uint32_t phase_index = 0;
    float level_fraction = 0.0F;
    float phase_fraction = 0.0F;

    friend bool operator==(const SincAddress&, const SincAddress&) = default;
};

using SincReadOneKernel = StereoSample (*)(const SincWindowRead& read) noexcept;
using SincRead4Kernel = void (*)(std::span<const SincWindowRead, 4> reads,
                                 std::span<StereoSample, 4> output) noexcept;
using SincRead8Kernel = void (*)(std::span<const SincWindowRead, 8> reads,
                                 std::span<StereoSample, 8> output) noexcept;
// Fills all eight addresses at once (for example with vector instructions);
// returns false when it declines, and the lanes are then addressed one by one.
using SincAddress8Kernel = bool (*)(std::span<const SincLane, 8> lanes,
                                    std::span<SincAddress, 8> addresses) noexcept;

// The kernel set of a sample instrument. The three read kernels are
// required; the eight-lane addressing kernel is optional.
struct SincKernel {
    const SincTable* table = nullptr;
    SincReadOneKernel read_one = nullptr;
    SincRead4Kernel read4 = nullptr;
    SincRead8Kernel read8 = nullptr;
    SincAddress8Kernel address8 = nullptr;
};

} // namespace dsp_core::sample_sinc
