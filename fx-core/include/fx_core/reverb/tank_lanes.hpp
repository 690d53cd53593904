// One frame of the plate reverb's tank, portable and with its four lines in
// AVX2 lanes.
//
// The four tank lines do the same thing with their own values, so they sit
// side by side in four binary32 lanes: the damping low-pass and the tracker
// that removes the lowest band, the tank allpass's y = r - g x and the value
// it writes, and the decayed Householder feed each line takes back. Only the
// fetches from the lines, the writes into them and the LFO (its sine, its
// phase and the read offset it gives) run one line at a time, exactly as in
// the portable form. The two forms give the same bits: each lane runs the
// portable form's operations on the same operands in the same order.
#pragma once

#include <fx_core/history/history_buffer.hpp>
#include <fx_core/reverb/dattorro_layout.hpp>

#include <array>

namespace fx_core::plate::detail {

inline constexpr std::size_t tank_line_count = 4;
using TankValues = std::array<float, tank_line_count>;

// The tank's lines and states.
struct PlateTank {
    std::array<HistoryBuffer, tank_line_count> lines;
    std::array<HistoryBuffer, tank_line_count> allpasses;
    TankValues damped{};
    TankValues tracked{};
    TankValues phases{};
};

// What one frame of the tank runs with.
struct TankFrame {
    const DattorroLayout& layout;
    float damping = 0.0F; // the damping low-pass coefficient
    float tracker = 0.0F; // the 25 Hz tracker's coefficient
    float allpass = 0.0F; // the tank allpasses' coefficient g
    float decay = 0.0F;
    float input = 0.0F; // the diffused input, fed to lines 0 and 2
};

// One frame: every line read, filtered and passed through its modulated
// allpass, then fed back; returns the allpass outputs h.
[[nodiscard]] TankValues tank_frame_portable(PlateTank& tank, const TankFrame& frame) noexcept;
[[nodiscard]] TankValues tank_frame_avx2(PlateTank& tank, const TankFrame& frame) noexcept;

// Whether this processor runs the AVX2 form (never above what it offers).
[[nodiscard]] bool tank_lanes_avx2_available() noexcept;

} // namespace fx_core::plate::detail
