// The chorus node: one ChorusLine a channel, both always configured alike so
// the channels are modulated in lockstep, and the seven values last handed
// to them.
//
// The values, in descriptor order: voices, lfo_rate_hz, depth, spread, mix,
// base_delay_ms, max_depth_ms, taken as binary32 (the voice count truncated
// to a whole number). Values equal bit for bit to the cached ones leave the
// lines untouched.
#pragma once

#include <fx_core/graph/nodes/node_state_shape.hpp>
#include <fx_core/graph/nodes/processor_io.hpp>
#include <fx_core/modulation/chorus_line.hpp>

#include <array>
#include <cstdint>
#include <span>

namespace fx_core {

class ChorusNode {
public:
    static constexpr std::size_t parameter_count = 7;

    // Two lines over histories of `frames` samples (the planned history)
    // with the settings of `values`. Fewer than seven values is a program
    // fault. Allocates the two histories.
    ChorusNode(std::uint64_t frames, std::span<const double> values, float sample_rate);

    [[nodiscard]] StereoSample process_frame(StereoFrame in) noexcept {
        return {left_.process_sample(in.left), right_.process_sample(in.right)};
    }

    // Reconfigures both lines when the seven values differ bit for bit, as
    // binary32, from the cache; returns whether it did.
    bool set_parameters(const ParameterSlots& slots) noexcept;

    void reset() noexcept;
    // Both histories hold only zeros.
    [[nodiscard]] bool is_silent() const noexcept {
        return left_.is_silent() && right_.is_silent();
    }

    // Per line: its history length and bytes, and its sample rate.
    [[nodiscard]] NodeStateShape state_shape() const noexcept;

    [[nodiscard]] const ChorusLine& line(std::size_t channel) const noexcept {
        return channel == 0 ? left_ : right_;
    }

private:
    ChorusLine left_;
    ChorusLine right_;
    std::array<float, parameter_count> handed_{};
};

} // namespace fx_core
