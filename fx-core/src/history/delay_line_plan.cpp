// Delay-line lengths from capacities.
#include <fx_core/history/delay_line_plan.hpp>

#include <fx_core/history/history_buffer.hpp>

#include <cmath>

namespace fx_core {
namespace {

// Lines longer than this many frames are not laid out.
constexpr double addressable_frames = 0x1p60;

} // namespace

// Takes the capacities in order, adding each line's bytes to a running layout, and stops at the
// first bad one, so the caller gets a plan for every line or an error, not a partial plan.
std::expected<DelayLinePlan, dsp_core::StorageLayoutError>
DelayLinePlan::of(std::span<const double> capacities_ms, float sample_rate) noexcept {
    using dsp_core::StorageLayoutError;
    if (capacities_ms.empty() || capacities_ms.size() > max_lines) {
        return std::unexpected(StorageLayoutError::InvalidShape);
    }
    DelayLinePlan plan;
    for (const double capacity : capacities_ms) {
        // The negated test also catches NaN. A capacity of exactly 0 passes and leaves the line
        // with its headroom alone.
        if (!(std::isfinite(capacity) && capacity >= 0.0)) {
            return std::unexpected(StorageLayoutError::InvalidShape);
        }
        // Rounding up keeps a line from being shorter than asked: 0.01 ms at 48000 Hz is 0.48
        // frames and becomes 1.
        const double frames = std::ceil(capacity * static_cast<double>(sample_rate) / 1000.0);
        // A NaN or infinite sample rate is caught here, and the upper bound keeps large counts
        // within what the cast below can hold.
        if (!(std::isfinite(frames) && frames < addressable_frames)) {
            return std::unexpected(StorageLayoutError::CapacityOverflow);
        }
        const std::uint64_t length = static_cast<std::uint64_t>(frames) + headroom_frames;
        const auto total =
            dsp_core::checked_add(plan.storage_, {HistoryBuffer::line_bytes(length), 1});
        if (!total) {
            return std::unexpected(StorageLayoutError::CapacityOverflow);
        }
        plan.storage_ = *total;
        plan.lengths_[plan.count_++] = length;
    }
    return plan;
}

std::expected<DelayLinePlan, dsp_core::StorageLayoutError>
DelayLinePlan::stereo(double left_ms, double right_ms, float sample_rate) noexcept {
    const double capacities[] = {left_ms, right_ms};
    return of(capacities, sample_rate);
}

} // namespace fx_core
