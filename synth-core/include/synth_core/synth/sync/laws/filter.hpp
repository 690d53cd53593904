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
//             output unchanged, exactly.
// Every output is clamped to [−1, 1].
#pragma once

#include <synth_core/synth/oscillator/oscillator_shape.hpp>
#include <synth_core/synth/sync/laws/phase.hpp>
#include <synth_core/synth/sync/laws/wave.hpp>

#include <array>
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

// The Cubic law's memory of one waveform. Its output is this sample's
// integral against B0 plus three taps: what the last three samples owe it
// against B1, B2 and B3. Because the four kernel pieces sum to one, that
// is this sample's whole integral less how much each owed integral has
// changed since the sample that owes it — and that form is what is kept:
// the last sample's integrals against B1 … B3 and the changes still owed to
// this output and the next. A wave that stands still leaves every change an
// exact zero, so its output is its whole integral, bit for bit.
struct CubicTaps {
    std::array<double, 3> previous{}; // last sample's integrals against B1, B2, B3
    double owed_now = 0.0;            // earlier changes still taken from this output
    double owed_next = 0.0;           // and from the next one

    friend bool operator==(const CubicTaps&, const CubicTaps&) = default;
};

// Sets the taps to the state of a signal whose every earlier sample had the
// integrals `still` (those of the wave standing at its value at the start).
void start_cubic(CubicTaps& taps, const std::array<double, 4>& still) noexcept;

// The Cubic law's output for a sample with the integrals `now`, unclamped,
// advancing the taps by one sample.
[[nodiscard]] double advance_cubic(CubicTaps& taps, const wave::CubicIntegrals& now) noexcept;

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
