// Four- and eight-lane windowed-sinc reads.
#include <dsp_core/sample_sinc/batch/reads.hpp>
#include <dsp_core/sample_sinc/window/addressing.hpp>

#include "sample_sinc/window/prepare.hpp"

#include <array>
#include <cmath>
#include <optional>

namespace dsp_core::sample_sinc {

namespace {

// Reads four or eight stereo samples with one call of a lane kernel. read_batch first reduces far
// positions, then addresses each lane, gathers its two windows, runs the kernel on all lanes
// together and finally clears the lanes that had nothing to read. Those silent lanes are given
// placeholder input, so the kernel needs no mask. The two entry points differ in lane count, and
// only the eight-lane one can address all lanes in one call.
constexpr std::array<std::int32_t, taps> zero_window{};

// An address the optional addressing kernel produced is used only when it
// names an addressed row with fractions in [0, 1].
bool is_usable(const SincAddress& where) noexcept {
    // Both comparisons are false for NaN, so a NaN fraction is refused too.
    const auto in_unit = [](float f) {
        return f >= 0.0F && f <= 1.0F;
    };
    return where.level_index < addressed_levels && where.phase_index < addressed_phases &&
           in_unit(where.level_fraction) && in_unit(where.phase_fraction);
}

// Holds windows that cross a buffer edge. The reads keep pointers into it, so it has to outlive
// the kernel call; entries stay uninitialised unless a window is gathered.
template <std::size_t N>
struct BatchScratch {
    std::array<std::array<std::int32_t, taps>, N> left;
    std::array<std::array<std::int32_t, taps>, N> right;
};

template <std::size_t N, class LaneKernel>
void read_batch(std::span<StereoSample, N> output, const SincKernel& kernel,
                std::span<const SincLane, N> lanes, EdgeMode edge, LaneKernel lane_kernel,
                SincAddress8Kernel address_all) noexcept {
    detail::check_kernel(kernel);
    std::array<SincLane, N> reduced;
    for (std::size_t lane = 0; lane < N; ++lane) {
        detail::check_channels(lanes[lane].left, lanes[lane].right);
        reduced[lane] = lanes[lane];
        // An empty lane keeps its position, since a periodic reduction would take fmod by a length
        // of 0.
        if (!lanes[lane].left.empty()) {
            reduced[lane].position =
                reduce_position(lanes[lane].position, lanes[lane].left.size(), edge);
        }
    }

    std::array<std::optional<SincAddress>, N> where;
    bool addressed_at_once = false;
    std::array<SincAddress, N> offered{};
    if constexpr (N == 8) {
        // The batch kernel is offered all lanes, including empty and non-finite ones; what it
        // returns for those is ignored in the next loop.
        addressed_at_once = address_all != nullptr && address_all(reduced, offered);
    }
    for (std::size_t lane = 0; lane < N; ++lane) {
        const SincLane& l = reduced[lane];
        // The lane's address stays absent, which makes it silent below.
        if (l.left.empty() || !std::isfinite(l.position)) {
            continue;
        }
        where[lane] = addressed_at_once && is_usable(offered[lane])
                          ? std::optional<SincAddress>(offered[lane])
                          : address(l.position, l.ratio, l.left.size(), edge);
    }

    BatchScratch<N> scratch;
    std::array<SincWindowRead, N> reads{};
    std::array<bool, N> silent{};
    // Keeps the row of the last lane that can be read. It is null only when all lanes are silent,
    // and then the kernel is not called.
    const float* sounding_row = nullptr;
    for (std::size_t lane = 0; lane < N; ++lane) {
        std::optional<SincWindowRead> read;
        if (where[lane]) {
            read =
                detail::prepare_read(*kernel.table, reduced[lane].left, reduced[lane].right, edge,
                                     *where[lane], scratch.left[lane], scratch.right[lane]);
        }
        silent[lane] = !read.has_value();
        if (read) {
            reads[lane] = *read;
            sounding_row = read->row;
        }
    }
    if (sounding_row == nullptr) {
        for (StereoSample& out : output) {
            out = StereoSample{};
        }
        return;
    }
    // Silent lanes weigh zeros with a row the table is known to cover.
    for (std::size_t lane = 0; lane < N; ++lane) {
        if (silent[lane]) {
            reads[lane] =
                SincWindowRead{sounding_row, 0.0F, 0.0F, zero_window.data(), zero_window.data()};
        }
    }
    lane_kernel(std::span<const SincWindowRead, N>(reads), output);
    // Runs after the kernel, because the kernel writes all lanes and would overwrite an earlier
    // clear.
    for (std::size_t lane = 0; lane < N; ++lane) {
        if (silent[lane]) {
            output[lane] = StereoSample{};
        }
    }
}

} // namespace

// Without a batch addressing kernel, each lane here goes through address.
void read_batch4(std::span<StereoSample, 4> output, const SincKernel& kernel,
                 std::span<const SincLane, 4> lanes, EdgeMode edge) noexcept {
    read_batch<4>(output, kernel, lanes, edge, kernel.read4, nullptr);
}

void read_batch8(std::span<StereoSample, 8> output, const SincKernel& kernel,
                 std::span<const SincLane, 8> lanes, EdgeMode edge) noexcept {
    read_batch<8>(output, kernel, lanes, edge, kernel.read8, kernel.address8);
}

} // namespace dsp_core::sample_sinc
