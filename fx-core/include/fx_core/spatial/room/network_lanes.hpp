// The per-line arithmetic of the room's eight network lines over one frame,
// portable and in AVX2 lanes (two lanes of four binary64 values).
//
// Every line does the same thing with its own values, so the lines sit side
// by side in lanes: the plain room's linear read at size x base + offset
// (the delay, its whole part and fraction, the interpolation; the samples
// themselves are fetched one line at a time), and for both rooms the damping
// low-pass d += (v - d) c stored in binary32, y = plain v + damped d, the
// 8-point Hadamard butterflies and the value each line is fed,
// y / sqrt 8 + the injected sum or difference, stored in binary32 with
// subnormals as 0. The two forms give the same bits: each lane runs the
// portable form's operations on the same operands in the same order.
#pragma once

#include <fx_core/history/history_buffer.hpp>
#include <fx_core/spatial/room/room_layout.hpp>

#include <array>

namespace fx_core::room::detail {

// 1 / sqrt 8 to the precision the mix is defined with: the feedback
// matrix's scale.
inline constexpr double network_feedback_scale = 0.35355338;

using NetworkValues = std::array<double, room_network_lines>;
using NetworkLines = std::array<HistoryBuffer, room_network_lines>;

// The network's per-line state and coefficients for one frame.
struct NetworkMix {
    std::array<float, room_network_lines>& damping; // the damping low-pass states
    const std::array<float, room_network_lines>& plain_gain;
    const std::array<float, room_network_lines>& damped_gain;
    float crossover = 1.0F;
    // The injected input of the lines written with the channels' sum and of
    // the others, already scaled.
    double sum = 0.0;
    double difference = 0.0;
};

// Line i's linear read at size x base[i] + offset[i] frames.
void network_reads_portable(const NetworkLines& lines, double size, const NetworkValues& base,
                            const NetworkValues& offset, NetworkValues& reads) noexcept;
void network_reads_avx2(const NetworkLines& lines, double size, const NetworkValues& base,
                        const NetworkValues& offset, NetworkValues& reads) noexcept;

// The damping, gains and feedback matrix over `reads`, and each line written
// with what it is fed.
void network_mix_portable(NetworkLines& lines, const NetworkValues& reads,
                          const NetworkMix& mix) noexcept;
void network_mix_avx2(NetworkLines& lines, const NetworkValues& reads,
                      const NetworkMix& mix) noexcept;

// Whether this processor runs the AVX2 forms (never above what it offers).
[[nodiscard]] bool network_lanes_avx2_available() noexcept;

} // namespace fx_core::room::detail
