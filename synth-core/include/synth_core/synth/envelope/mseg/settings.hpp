// The segments and settings of the multi-segment envelope, in its binary32
// and binary64 flavours, with their sanitizing laws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core {

// One curved segment: from wherever the envelope is to `value` over
// `time_ms` (times the time scale) along the curve of curvature `curve`
// (CurveRamp). The member initializers are the defaults a non-finite field
// takes.
template <class T>
struct BasicMsegSegment {
    T time_ms = T{100}; // 0 to 60000
    T value = T{0};     // −1000000 to 1000000
    T curve = T{0};     // −8 to 8

    // Each field: non-finite → its default, then clamped to its range.
    [[nodiscard]] BasicMsegSegment sanitized() const noexcept;

    friend bool operator==(const BasicMsegSegment&, const BasicMsegSegment&) = default;
};

using MsegSegment = BasicMsegSegment<float>;
using WideMsegSegment = BasicMsegSegment<double>;

// How the loop behaves; a byte of any other value loops always.
enum class MsegLoopMode : std::uint8_t {
    Off = 0,
    WhileGate = 1,
    Always = 2,
};

// The envelope's loop, sustain and release points and its start value.
template <class T>
struct BasicMsegSettings {
    T start_value = T{0}; // −1000000 to 1000000, non-finite → 0
    T time_scale = T{1};  // 0.001 to 1000, non-finite → 1
    std::uint8_t loop_start = 0;
    std::uint8_t loop_end = 0;
    std::uint8_t release_segment = 0; // the segment count means "finish"
    MsegLoopMode loop_mode = MsegLoopMode::Off;
    bool sustain_enabled = false;
    std::uint8_t sustain_segment = 0;
    bool restart_from_start_value = false;

    // The record a function generator's controls give (0 "Initial value",
    // 1 "Segment time multiplier" plus `time_offset`, 2 loop mode, 3 and 4
    // the loop's first and last segments, 5 hold after segment (0 off), 6
    // release segment, 7 restart from the initial value at 0.5 or more);
    // each count-like control raised to 0, capped at 255 and truncated to a
    // byte (a NaN gives 0); a loop mode byte above 1 loops always. Not yet
    // sanitized. Fewer than eight controls is a program fault.
    [[nodiscard]] static BasicMsegSettings from_controls(std::span<const T> controls,
                                                         T time_offset) noexcept;

    // Sanitized against `segments` segments (at most 255): the two values by
    // their laws; both loop indices at most segments − 1 computed in eight
    // bits (so with no segments they are unrestricted); the release segment
    // at most `segments`; sustain kept only when its segment exists; the
    // loop mode, the sustain segment and the restart flag unchanged.
    [[nodiscard]] BasicMsegSettings sanitized(std::size_t segments) const noexcept;

    // The envelope's own test of "unchanged": the values as numbers in the
    // binary32 flavour and bit for bit in the binary64 flavour, the bytes
    // exactly, and the sustain segment only when sustain is enabled on both
    // sides.
    [[nodiscard]] bool matches(const BasicMsegSettings& other) const noexcept;

    friend bool operator==(const BasicMsegSettings&, const BasicMsegSettings&) = default;
};

using MsegSettings = BasicMsegSettings<float>;
using WideMsegSettings = BasicMsegSettings<double>;

// Whether a loop mode byte loops regardless of the gate.
[[nodiscard]] constexpr bool loops_always(MsegLoopMode mode) noexcept {
    return static_cast<std::uint8_t>(mode) >= static_cast<std::uint8_t>(MsegLoopMode::Always);
}

extern template struct BasicMsegSegment<float>;
extern template struct BasicMsegSegment<double>;
extern template struct BasicMsegSettings<float>;
extern template struct BasicMsegSettings<double>;

} // namespace synth_core
