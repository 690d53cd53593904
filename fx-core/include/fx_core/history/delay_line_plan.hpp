// The lengths of a bank of delay lines, planned from their capacities before
// anything is allocated.
//
// A line of capacity c milliseconds at fs holds ceil(c x fs / 1000) + 3
// frames: the capacity, and the neighbours a four-point read needs on both
// sides of its longest delay. Each line is one allocation of 4 bytes a frame.
// The plan is what a kind's history storage is charged with and what its
// lines are built from (HistoryBuffer::bank).
#pragma once

#include <dsp_core/memory/storage.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace fx_core {

class DelayLinePlan {
public:
    static constexpr std::size_t max_lines = 8;
    // Frames past the capacity: one before and two after the longest read.
    static constexpr std::uint64_t headroom_frames = 3;

    // One line a capacity, 1 to 8 of them. A capacity that is not finite or
    // negative, or a count outside 1 ..= 8, is Layout InvalidShape; a length
    // or total that cannot be addressed is Layout CapacityOverflow.
    [[nodiscard]] static std::expected<DelayLinePlan, dsp_core::StorageLayoutError>
    of(std::span<const double> capacities_ms, float sample_rate) noexcept;

    // A left and a right line.
    [[nodiscard]] static std::expected<DelayLinePlan, dsp_core::StorageLayoutError>
    stereo(double left_ms, double right_ms, float sample_rate) noexcept;

    // Four, six or eight lines, one a capacity (the rotary speaker's
    // audio lines, the room's diffusers and its network).
    [[nodiscard]] static std::expected<DelayLinePlan, dsp_core::StorageLayoutError>
    four(std::span<const double, 4> capacities_ms, float sample_rate) noexcept {
        return of(capacities_ms, sample_rate);
    }
    [[nodiscard]] static std::expected<DelayLinePlan, dsp_core::StorageLayoutError>
    six(std::span<const double, 6> capacities_ms, float sample_rate) noexcept {
        return of(capacities_ms, sample_rate);
    }
    [[nodiscard]] static std::expected<DelayLinePlan, dsp_core::StorageLayoutError>
    eight(std::span<const double, 8> capacities_ms, float sample_rate) noexcept {
        return of(capacities_ms, sample_rate);
    }

    [[nodiscard]] std::span<const std::uint64_t> lengths() const noexcept {
        return std::span(lengths_).first(count_);
    }
    // The lines' bytes and one allocation a line.
    [[nodiscard]] dsp_core::StorageSize storage() const noexcept { return storage_; }

    friend bool operator==(const DelayLinePlan&, const DelayLinePlan&) = default;

private:
    std::array<std::uint64_t, max_lines> lengths_{};
    std::size_t count_ = 0;
    dsp_core::StorageSize storage_;
};

} // namespace fx_core
