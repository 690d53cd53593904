// One channel of the decimating return: binary64 rings over the shared
// kernel that bring 1, 2 or 4 graph samples down to one output sample.
//
//   quality 0: the sample itself;
//   quality 1: both samples into the final ring, then Σ c[t] · F[n − t],
//              t = 0 … 78 in order (n the newest slot);
//   quality 2: each pair through the halfband first,
//              x1 · h[0] + 0.5 · G[n − 23] + Σ h[k] · G[n − 2k], k = 1 … 23,
//              and the two results as for quality 1.
#pragma once

#include <synth_core/synth/modular/runtime/output/return_kernel.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core::modular {

class ReturnChannel {
public:
    static constexpr std::size_t final_ring = 128;
    static constexpr std::size_t halfband_ring = 64;
    static constexpr std::uint8_t most_quality = 2;

    // Rings zero; a quality above 2 is a program fault.
    ReturnChannel(ReturnKernelHandle kernel, std::uint8_t quality) noexcept;

    // One output sample of the channel's factor (1, 2 or 4) of samples; a
    // shorter span is a program fault.
    [[nodiscard]] double decimate(std::span<const double> samples) noexcept;
    // Two samples into the halfband ring (x0 the older), one out.
    [[nodiscard]] double halfband(double x0, double x1) noexcept;

    // Rings and positions zero; the kernel and the quality stay.
    void reset() noexcept;
    // The other channel's rings and positions.
    void copy_rings_from(const ReturnChannel& other) noexcept;

    [[nodiscard]] std::uint8_t quality() const noexcept { return quality_; }
    [[nodiscard]] const ReturnKernel& kernel() const noexcept { return kernel_.get(); }
    [[nodiscard]] const ReturnKernelHandle& kernel_handle() const noexcept { return kernel_; }

private:
    void push_final(double x) noexcept;

    ReturnKernelHandle kernel_;
    std::array<double, final_ring> final_{};
    std::array<double, halfband_ring> halfband_{};
    std::uint32_t halfband_position_ = 0;
    std::uint32_t final_position_ = 0;
    std::uint8_t quality_ = 0;
};

} // namespace synth_core::modular
