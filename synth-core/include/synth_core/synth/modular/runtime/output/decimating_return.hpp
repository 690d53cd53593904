// The graph return of patches that decimate in binary64: a gain ring that
// delays the voice gain by a fixed number of graph samples, two
// `ReturnChannel`s over the shared kernel, and the tail the voice must
// still render once its gain has reached 0 (the gain delay and the kernel's
// extent, in output frames). While both channels' gained samples are equal
// bit for bit only the left one is filtered; the first frame that differs
// copies the left rings into the right and leaves that state until a
// reset.
#pragma once

#include <synth_core/synth/modular/runtime/output/return_channel.hpp>

#include <fx_core/graph/nodes/processor_io.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace synth_core::modular {

class DecimatingReturn {
public:
    static constexpr std::size_t most_factor = 4;

    // Quality 0, 1 or 2 (factor 1, 2, 4; another is a program fault), a
    // gain delay in graph samples. The tail is (gain delay + extent) ÷
    // factor output frames, the extent 0, kf or 2·kf + kh for the three
    // qualities: kf the oldest non-zero final tap, kh twice the oldest
    // non-zero halfband tap from 12 on, or 23 (the centre).
    DecimatingReturn(const ReturnKernelHandle& kernel, std::uint8_t quality,
                     std::uint32_t gain_delay);

    // One output frame from `factor` samples per channel, the voice gain
    // (delayed through the ring) and the fade (applied at once).
    [[nodiscard]] fx_core::StereoFrame process_frame(std::span<const float> left,
                                                     std::span<const float> right, float gain,
                                                     float fade) noexcept;

    // Rings, gain ring, positions and countdown zero, mono again.
    void reset() noexcept;
    // A twin's running state; gain rings of other lengths are a program
    // fault.
    void copy_state_from(const DecimatingReturn& other) noexcept;

    [[nodiscard]] std::uint64_t factor() const noexcept { return factor_; }
    [[nodiscard]] std::uint64_t tail_length() const noexcept { return tail_length_; }
    [[nodiscard]] std::uint64_t tail_countdown() const noexcept { return tail_countdown_; }
    [[nodiscard]] bool mono() const noexcept { return mono_; }
    [[nodiscard]] std::size_t gain_delay() const noexcept { return gain_ring_.size(); }

    // Graph samples of the kernel at `quality` (the extent above).
    [[nodiscard]] static std::uint64_t extent(const ReturnKernel& kernel,
                                              std::uint8_t quality) noexcept;

private:
    ReturnChannel left_;
    ReturnChannel right_;
    std::vector<float> gain_ring_;
    std::uint64_t gain_position_ = 0;
    std::uint64_t factor_ = 1;
    std::uint64_t tail_length_ = 0;
    std::uint64_t tail_countdown_ = 0;
    bool mono_ = true;
};

} // namespace synth_core::modular
