// The gain computer of the downward expander (and gate): how many dB to
// attenuate a signal whose detector reads a level below the threshold.
//
// The computer opens when the level reaches the threshold and stays open
// while it stays above threshold - hysteresis, the close level L, measuring
// against L; once the level falls below L it holds its reduction for `hold`
// frames, then closes and measures against the threshold again. The
// hysteresis and hold keep a level that hovers around the threshold from
// chattering. With the distance e below the reference and the knee width K,
// the excess is 0 for e <= -K/2, e for e >= K/2 and (e + K/2)^2 / (2K) in
// between (a soft knee); the target reduction is min(range, (ratio - 1) x
// excess), 0 when the ratio is exactly 1. The applied reduction glides to the
// target by one pole: the opening coefficient while it falls, the closing one
// while it rises. Binary64; no allocation, constant work a frame.
#pragma once

#include <cstdint>

namespace fx_core {

// The settings of a gain computer, shared by both channels of a kind (and
// the linked detector), with the expander's detector settings beside them.
struct GateSettings {
    double threshold_db = -40.0;
    double hysteresis_db = 4.0;
    double ratio = 3.0;
    double knee_db = 6.0;
    double range_db = 30.0; // the most it attenuates
    double opening = 1.0;   // one-pole coefficient while the reduction falls
    double closing = 1.0;   // while it rises
    std::uint64_t hold_frames = 0;
    // The detector's: the peak follower's decay a frame and the RMS
    // coefficient (the gain computer reads neither).
    double peak_decay = 0.0;
    double rms_coefficient = 1.0;

    friend bool operator==(const GateSettings&, const GateSettings&) = default;
};

class ExpanderGainComputer {
public:
    // One frame at detector level `level_db`; returns the reduction to apply,
    // in dB (at least 0).
    double step(const GateSettings& settings, double level_db) noexcept;

    [[nodiscard]] double reduction_db() const noexcept { return smoothed_; }
    [[nodiscard]] double target_db() const noexcept { return target_; }
    [[nodiscard]] bool is_open() const noexcept { return open_; }
    [[nodiscard]] std::uint64_t hold_counter() const noexcept { return hold_; }

    // Closed, nothing held, no reduction.
    void reset() noexcept { *this = ExpanderGainComputer{}; }

private:
    std::uint64_t hold_ = 0;
    double target_ = 0.0;
    double smoothed_ = 0.0;
    bool open_ = false;
};

} // namespace fx_core
