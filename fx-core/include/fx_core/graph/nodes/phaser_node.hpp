// The phaser node: one PhaserLine a channel with the same settings, and the
// four values last handed to them.
//
// The values, in descriptor order: lfo_rate_hz, depth, feedback, mix, taken
// as binary32; depth and mix are held to 0 ..= 1 and feedback to
// -0.95 ..= 0.95 by the lines. Values equal bit for bit to the cached ones
// leave the lines untouched.
#pragma once

#include <fx_core/graph/nodes/node_state_shape.hpp>
#include <fx_core/graph/nodes/processor_io.hpp>
#include <fx_core/modulation/phaser_line.hpp>

#include <array>
#include <cstdint>
#include <span>

namespace fx_core {

class PhaserNode {
public:
    static constexpr std::size_t parameter_count = 4;

    // Two lines of `stages` sections (2 ..= 12) with the settings of
    // `values`. Fewer than four values is a program fault. Allocates the
    // sections.
    PhaserNode(std::uint32_t stages, std::span<const double> values, float sample_rate);

    // The two lines sweep alike (one update, one reset), so the right line
    // takes the left's coefficients whenever they are bit for bit its own.
    [[nodiscard]] StereoSample process_frame(StereoFrame in) noexcept {
        const PhaserLine::Sweep sweep = left_.sweep();
        const bool shared = left_.sweeps_with(right_);
        const float left = left_.process(in.left, sweep);
        return {left, right_.process(in.right, shared ? sweep : right_.sweep())};
    }

    // Sets both lines when the values differ bit for bit, as binary32, from
    // the cache; returns whether it did.
    bool set_parameters(const ParameterSlots& slots) noexcept;

    void reset() noexcept;
    [[nodiscard]] bool is_silent() const noexcept {
        return left_.is_silent() && right_.is_silent();
    }

    // Per line: its stage count and the bytes of its sections.
    [[nodiscard]] NodeStateShape state_shape() const noexcept;

    [[nodiscard]] const PhaserLine& line(std::size_t channel) const noexcept {
        return channel == 0 ? left_ : right_;
    }
    [[nodiscard]] std::uint32_t stages() const noexcept { return stages_; }

private:
    void apply(const std::array<float, parameter_count>& values) noexcept;

    PhaserLine left_;
    PhaserLine right_;
    std::array<float, parameter_count> handed_{};
    std::uint32_t stages_;
};

} // namespace fx_core
