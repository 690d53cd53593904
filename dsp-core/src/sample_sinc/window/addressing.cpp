// Addressing of windowed-sinc sample reads and the single read.
#include <dsp_core/sample_sinc/window/addressing.hpp>
#include <dsp_core/sample_sinc/window/clamp.hpp>

#include "numeric/saturate.hpp"
#include "sample_sinc/window/prepare.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace dsp_core::sample_sinc {

namespace {

// Positions at least this far from 0 cannot be floored into a signed 64-bit
// index with room for the window, so they are reduced first.
constexpr double reduction_threshold = 9223372036854775808.0; // 2^63

// floor(x) of a value already known to lie in [0, limit], as an index.
std::uint32_t floor_index(double x, std::uint32_t limit) noexcept {
    const double f = std::floor(x);
    // Written as a negated comparison so that NaN gives 0 as well as negative values.
    if (!(f > 0.0)) {
        return 0;
    }
    // The cap is applied before the cast, so the conversion stays in range.
    return f >= static_cast<double>(limit) ? limit : static_cast<std::uint32_t>(f);
}

} // namespace

// Leaves non-finite positions and those below 2^63 in magnitude untouched, so reducing twice
// changes nothing. Periodic reduction needs a length above 0.
double reduce_position(double position, std::size_t length, EdgeMode edge) noexcept {
    if (!std::isfinite(position) || std::fabs(position) < reduction_threshold) {
        return position;
    }
    const double span = static_cast<double>(length);
    switch (edge) {
    case EdgeMode::Periodic: {
        // fmod keeps the sign of the position, so a negative remainder is lifted by one period:
        // with length 10, -3 becomes 7.
        const double rest = std::fmod(position, span);
        return rest < 0.0 ? rest + span : rest;
    }
    case EdgeMode::Clamp:
        // A far position moves to one window length outside the buffer on its own side, where
        // clamped reads meet the edge sample.
        return position < 0.0 ? -static_cast<double>(taps) : span + static_cast<double>(taps);
    }
    return position;
}

std::optional<SincAddress> address(double position, double ratio, std::size_t length,
                                   EdgeMode edge) noexcept {
    if (length == 0 || !std::isfinite(position)) {
        return std::nullopt;
    }
    const double reduced = reduce_position(position, length, edge);
    const double whole = std::floor(reduced);
    const std::int64_t n = dsp_core::detail::saturating_floor(reduced);

    SincAddress result;
    // Saturates because a position just above -2^63 leaves no room to subtract the window offset.
    result.window_start = dsp_core::detail::saturating_add(n, -window_before);

    // A tiny negative position such as -1e-20 has floor -1, and the difference rounds to 1. p then
    // equals addressed_phases, and capping the index turns that into the last phase with fraction
    // 1.
    const double p = (reduced - whole) * static_cast<double>(addressed_phases);
    result.phase_index = floor_index(p, addressed_phases - 1);
    result.phase_fraction = static_cast<float>(p - result.phase_index);

    // fmax takes the number when the ratio is NaN, so NaN reads level 0.
    const double l =
        std::clamp(std::fmax(ratio, 1.0) - 1.0, 0.0, 1.0) * static_cast<double>(addressed_levels);
    result.level_index = floor_index(l, addressed_levels - 1);
    result.level_fraction = static_cast<float>(l - result.level_index);
    return result;
}

bool table_covers(const SincTable& table, std::uint32_t level, std::uint32_t phase) noexcept {
    // Comes before the size arithmetic, so oversized indices never enter it.
    if (level >= addressed_levels || phase >= addressed_phases) {
        return false;
    }
    // The last element a kernel may read is the end of row (level + 1, phase + 1).
    const std::size_t reach_end = ((level + 1) * phase_rows + phase + 2) * taps;
    return reach_end <= table.coefficients.size();
}

// Rows of taps coefficients lie phase by phase within each level, so level 1, phase 2 starts at
// (phase_rows + 2)·taps. Bounds are not checked here; table_covers must have accepted the pair.
const float* row_of(const SincTable& table, std::uint32_t level, std::uint32_t phase) noexcept {
    return table.coefficients.data() + (level * phase_rows + phase) * taps;
}

namespace detail {

void check_kernel(const SincKernel& kernel) noexcept {
    LUTMORA_INVARIANT(kernel.table != nullptr && kernel.read_one != nullptr &&
                          kernel.read4 != nullptr && kernel.read8 != nullptr,
                      "a sinc kernel set supplies its table and its read kernels");
}

void check_channels(std::span<const std::int32_t> left,
                    std::span<const std::int32_t> right) noexcept {
    LUTMORA_INVARIANT(right.size() >= left.size(),
                      "the right channel of a sample read is at least as long as the left");
}

std::optional<SincWindowRead> prepare_read(const SincTable& table,
                                           std::span<const std::int32_t> left,
                                           std::span<const std::int32_t> right, EdgeMode edge,
                                           const SincAddress& where,
                                           std::span<std::int32_t, taps> left_scratch,
                                           std::span<std::int32_t, taps> right_scratch) noexcept {
    if (left.empty() || !table_covers(table, where.level_index, where.phase_index)) {
        return std::nullopt;
    }
    SincWindowRead read;
    read.row = row_of(table, where.level_index, where.phase_index);
    read.phase_fraction = where.phase_fraction;
    read.level_fraction = where.level_fraction;
    // The returned pointer refers either to the samples or to the scratch window, so both must
    // live until the kernel has run.
    read.left = window_at(left, where.window_start, edge, left_scratch);
    // The right channel is cut to the left one's length so that both wrap or clamp at the same
    // index. This relies on check_channels having run, as first needs at least that many samples.
    read.right = window_at(right.first(left.size()), where.window_start, edge, right_scratch);
    return read;
}

} // namespace detail

// The single read follows the same steps as a batch lane. An empty buffer, a non-finite position
// or a row outside the table yields a default sample instead of a fault.
StereoSample read_one(const SincKernel& kernel, std::span<const std::int32_t> left,
                      std::span<const std::int32_t> right, EdgeMode edge, double position,
                      double ratio) noexcept {
    detail::check_kernel(kernel);
    detail::check_channels(left, right);
    const std::optional<SincAddress> where = address(position, ratio, left.size(), edge);
    if (!where) {
        return StereoSample{};
    }
    std::array<std::int32_t, taps> left_scratch;
    std::array<std::int32_t, taps> right_scratch;
    const std::optional<SincWindowRead> read =
        detail::prepare_read(*kernel.table, left, right, edge, *where, left_scratch, right_scratch);
    if (!read) {
        return StereoSample{};
    }
    return kernel.read_one(*read);
}

} // namespace dsp_core::sample_sinc
