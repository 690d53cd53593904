// A sampled sound as instruments share it: a left and a right plane of
// binary32 samples at their source rate. Immutable once made and shared by
// handle, so every handle to one buffer has the same identity. A buffer
// admitted to a memory budget holds that budget's reservation for its
// planes as long as it lives, so an output can tell whether the sounds it
// plays were paid for from its own resource pool.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>

#include <dsp_core/memory/resources.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace synth_core {

class SampleBuffer {
public:
    // The right plane may be empty (a mono sound) or as long as the left.
    [[nodiscard]] static std::shared_ptr<const SampleBuffer>
    create(std::vector<float> left, std::vector<float> right, std::uint32_t sample_rate) {
        return std::shared_ptr<const SampleBuffer>(
            new SampleBuffer(std::move(left), std::move(right), sample_rate, std::nullopt));
    }

    // As `create`, with the planes' bytes (one allocation per non-empty
    // plane) reserved from `budget`; its refusal as an AdmissionError.
    [[nodiscard]] static std::expected<std::shared_ptr<const SampleBuffer>, AdmissionError>
    admit(std::vector<float> left, std::vector<float> right, std::uint32_t sample_rate,
          const dsp_core::MemoryBudget& budget) {
        const std::uint64_t bytes = (left.size() + right.size()) * sizeof(float);
        const std::uint64_t allocations = (left.empty() ? 0u : 1u) + (right.empty() ? 0u : 1u);
        auto reservation = budget.reserve(bytes, allocations);
        if (!reservation) {
            return std::unexpected(AdmissionError::from_storage(reservation.error()));
        }
        return std::shared_ptr<const SampleBuffer>(new SampleBuffer(
            std::move(left), std::move(right), sample_rate, std::move(*reservation)));
    }

    [[nodiscard]] std::span<const float> left() const noexcept { return left_; }
    [[nodiscard]] std::span<const float> right() const noexcept { return right_; }
    // The left plane's length.
    [[nodiscard]] std::uint64_t frames() const noexcept { return left_.size(); }
    [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
    // The buffer object itself: an empty plane has no storage address.
    [[nodiscard]] const void* identity() const noexcept { return this; }
    // True when the buffer was admitted to this very budget (identity, not
    // equal limits); never for a buffer made by `create`.
    [[nodiscard]] bool admitted_to(const dsp_core::MemoryBudget& budget) const noexcept {
        return admission_ && admission_->belongs_to(budget);
    }

private:
    SampleBuffer(std::vector<float> left, std::vector<float> right, std::uint32_t sample_rate,
                 std::optional<dsp_core::Reservation> admission)
        : left_(std::move(left)), right_(std::move(right)), sample_rate_(sample_rate),
          admission_(std::move(admission)) {}

    std::vector<float> left_;
    std::vector<float> right_;
    std::uint32_t sample_rate_;
    std::optional<dsp_core::Reservation> admission_;
};

} // namespace synth_core
