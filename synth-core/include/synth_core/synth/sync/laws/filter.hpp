// The filter laws of the synced oscillators: how the wave law's integrals
// become one band-limited output per waveform (patch key "sync_filter").
//
//   Triangle  the 2-tap linear B-spline: half of the output comes from the
//             previous sample's path weighted by x, half from this one's
//             weighted by 1 − x. After a restart, when there is no previous
//             path, the first half is half the naive value at the start.
//   Cubic     the 4-tap uniform cubic B-spline: this sample's path feeds
//             this output and the next three through three taps per
//             waveform. After a restart the taps take the state of a signal
//             that has always been the waveform's value at the start
//             (23/24, 1/2 and 1/24 of it), so that a constant wave is
//             output unchanged.
// Every output is clamped to [−1, 1].
#pragma once

#include <synth_core/synth/oscillator/oscillator_shape.hpp>
#include <synth_core/synth/sync/laws/phase.hpp>

#include <cstdint>
#include <string_view>

namespace synth_core::sync {

enum class SyncFilter : std::uint8_t {
    Triangle = 0,
    Cubic = 1,
};

// "triangle" or "cubic".
[[nodiscard]] std::string_view serialize(SyncFilter filter) noexcept;

// The Triangle law's memory: the previous sample's path with the pulse
// width and read offset it was integrated with; none after a restart.
struct TriangleHistory {
    bool has_previous = false;
    PhaseMotion previous{};
    double width = 0.5;
    double offset = 0.0;

    friend bool operator==(const TriangleHistory&, const TriangleHistory&) = default;
};

// The Cubic law's three taps of one waveform, kept times 24 (so that the
// whole-sample integrals of a constant wave are whole multiples of it and
// the wave passes exactly): 23u, 12u and u for a signal that has always
// been u.
struct CubicTaps {
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;

    friend bool operator==(const CubicTaps&, const CubicTaps&) = default;
};

// The Triangle law's output for `shape` on this sample's path (the history
// is not advanced: the owner does that once all its waveforms are read).
[[nodiscard]] double wave_value(OscillatorShape shape, const TriangleHistory& history,
                                const PhaseMotion& motion, double width, double offset) noexcept;

// The Cubic law's output for `shape`, advancing its taps; uninitialised
// taps are first set from the waveform's value at the start of the path.
[[nodiscard]] double cubic_value(OscillatorShape shape, CubicTaps& taps, bool initialized,
                                 const PhaseMotion& motion, double width, double offset) noexcept;

// The waveform's value at the follower's start of the sample (the phase
// after the jump when the sync fell exactly at the start), unfiltered.
[[nodiscard]] double naive_value(OscillatorShape shape, const PhaseMotion& motion, double width,
                                 double offset) noexcept;

// The phase the node publishes for the follower's start of the sample.
[[nodiscard]] double follower_start(const PhaseMotion& motion) noexcept;

} // namespace synth_core::sync
