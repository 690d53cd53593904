// The three-band decay of one network line of the acoustic room.
//
// Two topology-preserving one-poles split the line's signal at the bass and
// the treble crossover (v = (x - s) k, lp = s + v, s <- lp + v, k = g / (1 + g)
// with g = tan(pi f / fs)), and the bands take their own gains:
//     y = lp_bass (g_low - g_mid) + lp_treble (g_mid - g_high) + x g_high,
// which is g_low at DC, g_mid between the crossovers and g_high above them.
// Each gain is the one that makes the line decay by 60 dB in its band's
// decay time. Binary32 record; the states store subnormal results as 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

namespace fx_core {

// The two coefficients every lane of a room shares.
struct LaneCoefficients {
    float low = 0.0F;
    float high = 0.0F;

    friend bool operator==(const LaneCoefficients&, const LaneCoefficients&) = default;
};

struct RoomLane {
    float low_gain = 1.0F;
    float mid_gain = 1.0F;
    float high_gain = 1.0F;
    float low_state = 0.0F;
    float high_state = 0.0F;

    // One sample through the split and the three gains.
    [[nodiscard]] double process(double x, const LaneCoefficients& k) noexcept;

    void reset() noexcept {
        low_state = 0.0F;
        high_state = 0.0F;
    }
    [[nodiscard]] bool is_silent() const noexcept {
        return low_state == 0.0F && high_state == 0.0F;
    }

    friend bool operator==(const RoomLane&, const RoomLane&) = default;
};

// The room's eight lanes hold no tail: every lane's two states are exactly
// 0 (their gains are settings, not signal).
[[nodiscard]] inline bool room_tail_is_silent(std::span<const RoomLane, 8> lanes) noexcept {
    return std::ranges::all_of(lanes, &RoomLane::is_silent);
}

} // namespace fx_core
