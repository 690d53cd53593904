// A sampled sound as instruments share it: a left and a right plane of
// binary32 samples at their source rate. Immutable once made and shared by
// handle, so every handle to one buffer has the same identity.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace synth_core {

class SampleBuffer {
public:
    // The right plane may be empty (a mono sound) or as long as the left.
    [[nodiscard]] static std::shared_ptr<const SampleBuffer>
    create(std::vector<float> left, std::vector<float> right, std::uint32_t sample_rate) {
        return std::shared_ptr<const SampleBuffer>(
            new SampleBuffer(std::move(left), std::move(right), sample_rate));
    }

    [[nodiscard]] std::span<const float> left() const noexcept { return left_; }
    [[nodiscard]] std::span<const float> right() const noexcept { return right_; }
    // The left plane's length.
    [[nodiscard]] std::uint64_t frames() const noexcept { return left_.size(); }
    [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
    // The buffer object itself: an empty plane has no storage address.
    [[nodiscard]] const void* identity() const noexcept { return this; }

private:
    SampleBuffer(std::vector<float> left, std::vector<float> right, std::uint32_t sample_rate)
        : left_(std::move(left)), right_(std::move(right)), sample_rate_(sample_rate) {}

    std::vector<float> left_;
    std::vector<float> right_;
    std::uint32_t sample_rate_;
};

} // namespace synth_core
