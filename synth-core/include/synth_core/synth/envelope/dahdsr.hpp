// The delay–attack–hold–decay–sustain–release contour of the modular contour
// envelope nodes: its nine settings and the running state the node steps.
//
// The node owns the stage machine (each stage a curved ramp of
// CurveRamp::coefficients from its start level to its end level); this
// header gives it the settings law and a cleared state to run from.
#pragma once

#include <cstdint>

namespace synth_core {

// Nine binary32 settings; the member initializers are the defaults a
// non-finite field takes.
struct DahdsrSettings {
    float delay_ms = 0.0f;      // 0 to 20000
    float attack_ms = 5.0f;     // 0 to 20000
    float hold_ms = 0.0f;       // 0 to 20000
    float decay_ms = 150.0f;    // 0 to 20000
    float sustain = 0.7f;       // 0 to 1
    float release_ms = 250.0f;  // 0 to 30000
    float attack_curve = 0.0f;  // −8 to 8
    float decay_curve = 0.0f;   // −8 to 8
    float release_curve = 0.0f; // −8 to 8

    // Each field: non-finite → its default, then clamped to its range.
    [[nodiscard]] DahdsrSettings sanitized() const noexcept;

    friend bool operator==(const DahdsrSettings&, const DahdsrSettings&) = default;
};

enum class DahdsrStage : std::uint8_t {
    Idle = 0,
    Delay = 1,
    Attack = 2,
    Hold = 3,
    Decay = 4,
    Sustain = 5,
    Release = 6,
};

// The running contour, in the node's field order.
struct DahdsrState {
    // The rates a contour runs at.
    static constexpr double default_sample_rate = 48000.0;
    static constexpr double lowest_sample_rate = 8000.0;
    static constexpr double highest_sample_rate = 1536000.0;

    double sample_rate;
    double level = 0.0;
    std::uint64_t elapsed = 0; // frames in the stage
    std::uint64_t length = 0;  // the stage's frames
    double start_level = 0.0;
    double end_level = 0.0;
    double ramp_total = 0.0; // the curve's progress 0 … 1
    double ramp_compensation = 0.0;
    double ramp_growth = 0.0; // the curve's coefficients (CurveRamp::coefficients)
    double ramp_step = 0.0;
    DahdsrSettings settings; // sanitized: the stage values the node runs on
    DahdsrStage stage = DahdsrStage::Idle;
    std::uint8_t gate = 0; // the previous frame's gate

    // The sanitized settings at `rate` (non-finite → 48000, else clamped to
    // 8000 … 1536000), idle with every counter and value 0.
    DahdsrState(const DahdsrSettings& settings, double rate) noexcept;

    friend bool operator==(const DahdsrState&, const DahdsrState&) = default;
};

} // namespace synth_core
