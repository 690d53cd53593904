// A mono delay line of binary32 samples that counts its non-zero entries.
//
// Every delay-based effect keeps its audio history here. The line holds L
// samples and a write position, the slot the next sample goes to; the sample
// written k frames ago sits at (position - k) mod L, so k = 1 is the newest
// and k = L (or 0) the oldest, the slot about to be overwritten. Each write
// adjusts the count of entries that are not exactly 0.0 (a NaN counts), so an
// owner's silence test is one comparison instead of a scan of the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fx_core {

class HistoryBuffer {
public:
    // An empty line: no storage, never written or read.
    HistoryBuffer() = default;

    // A zeroed line of `length` samples at position 0. A length of 0 is a
    // program fault. Allocates the line.
    explicit HistoryBuffer(std::uint64_t length);

    // Replaces the sample at the write position with `x`, keeps the count
    // exact and advances the position, wrapping at the length.
    void write(float x) noexcept {
        float& slot = samples_[position_];
        nonzero_ += static_cast<std::uint64_t>(x != 0.0F);
        nonzero_ -= static_cast<std::uint64_t>(slot != 0.0F);
        slot = x;
        position_ = position_ + 1 == samples_.size() ? 0 : position_ + 1;
    }

    // The sample written `frames` frames ago (1 is the newest); the count is
    // taken modulo the length, so 0 and the length both give the oldest.
    [[nodiscard]] float ago(std::uint64_t frames) const noexcept {
        const std::uint64_t length = samples_.size();
        const std::uint64_t k = frames <= length ? frames : frames % length;
        return position_ >= k ? samples_[position_ - k] : samples_[position_ + length - k];
    }

    // Zeroes every sample, the count and the position.
    void reset() noexcept;

    [[nodiscard]] std::uint64_t length() const noexcept { return samples_.size(); }
    [[nodiscard]] std::uint64_t position() const noexcept { return position_; }
    [[nodiscard]] std::uint64_t nonzero_count() const noexcept { return nonzero_; }
    [[nodiscard]] std::span<const float> samples() const noexcept { return samples_; }

    // The bytes a line of `length` samples takes.
    [[nodiscard]] static constexpr std::uint64_t line_bytes(std::uint64_t length) noexcept {
        return length * sizeof(float);
    }

private:
    std::vector<float> samples_;
    std::uint64_t position_ = 0;
    std::uint64_t nonzero_ = 0;
};

} // namespace fx_core
