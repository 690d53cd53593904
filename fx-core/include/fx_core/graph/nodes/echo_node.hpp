// The echo node: an EchoEngine and the ten values last handed to it.
//
// The values, in descriptor order: delay_ms, feedback, mix, damping_hz,
// slew_ms, ping_pong, stereo_offset_ms, low_cut_hz, high_cut_hz, width. A
// change of any of the first six reconfigures the engine (ping-pong on from
// 0.5), a change of the offset moves its target, a change of the last three
// sets the wet tone stage; values equal bit for bit to the last ones cost
// one comparison each.
#pragma once

#include <fx_core/delay/echo_engine.hpp>
#include <fx_core/graph/nodes/processor_io.hpp>

#include <array>
#include <cstdint>
#include <span>

namespace fx_core {

class EchoNode {
public:
    static constexpr std::size_t parameter_count = 10;

    // An engine over lines of `frames` samples (the planned history) built
    // from `values`, the node's bound parameters in descriptor order, with
    // its offset and wet stage set from them. Fewer than ten values is a
    // program fault. Allocates the two lines.
    EchoNode(std::uint64_t frames, std::span<const double> values, float sample_rate);

    // One frame through the engine, as blocks of one sample a channel.
    [[nodiscard]] StereoSample process_frame(StereoFrame in) noexcept {
        float left = in.left;
        float right = in.right;
        engine_.process(std::span(&left, 1), std::span(&right, 1));
        return {left, right};
    }

    // Hands on the current parameter values (see above).
    void set_parameters(const ParameterSlots& slots) noexcept;

    void reset() noexcept { engine_.reset(); }
    [[nodiscard]] bool is_silent() const noexcept { return engine_.is_silent(); }

    [[nodiscard]] const EchoEngine& engine() const noexcept { return engine_; }

private:
    EchoEngine engine_;
    std::array<double, parameter_count> handed_{};
};

} // namespace fx_core
