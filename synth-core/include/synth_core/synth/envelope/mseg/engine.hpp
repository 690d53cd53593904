// The multi-segment envelope that modular function-generator nodes drive: a
// list of curved segments run one after another under a gate, with a loop,
// a sustain point and a release segment, in a binary32 flavour (`MsegEngine`,
// segments and settings in binary32, a CurveRamp) and a binary64 flavour
// (`WideMsegEngine`, a WideCurveRamp). The value is binary64 in both.
//
// Each frame (`handle_gate`) reads four flags: bit 0 gate, bit 8 trigger,
// bit 16 reset, bit 24 hold. A rising gate or trigger starts segment 0; a
// falling gate is the gate-off step; the first frame of a held reset returns
// to the start value, idle, and does nothing else; hold freezes the frame.
// Otherwise the engine settles and runs one frame of its segment.
//
// A segment of n frames starts from the current value and ends on exactly
// its own value after n frames; a zero-length segment completes within the
// frame that enters it. Completing segment a goes on to a + 1, except that
// with the gate held (and not released) the sustain segment holds, and that
// the loop end jumps back to the loop start (mode "while gate" only while
// the gate is held); past the last segment the engine is finished. A loop
// made only of zero-length segments cannot complete: when one settle meets
// the same segment twice the engine stalls (state 3) instead of spinning,
// and a gate-off or a settings change starts it again.
//
// Segment lengths: ceil(time_scale × time_ms × rate / 1000) frames in
// binary64, negative → 0, saturating at the largest u64; in the binary64
// flavour a time that is not 0 takes at least one frame. Every step is
// bounded work (a settle meets each of at most 255 segments once) and
// allocates nothing; only the constructor allocates the segment list.
#pragma once

#include <synth_core/synth/envelope/curve_ramp.hpp>
#include <synth_core/synth/envelope/mseg/settings.hpp>
#include <synth_core/synth/envelope/wide_curve_ramp.hpp>

#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace synth_core {

enum class MsegState : std::uint8_t {
    Idle = 0,
    Running = 1,
    Sustaining = 2,
    Stalled = 3,
    Finished = 4,
};

// What one frame produced.
struct MsegFrame {
    double value = 0.0;
    // elapsed / length capped at 1 while running (0 for a zero length), 1
    // while sustaining or finished, 0 while idle or stalled.
    double progress = 0.0;
    bool running = false;       // states 1 to 3
    std::uint8_t segment = 0;   // the segment in states 1 to 3, else the state's number
    bool active = false;        // states 1 to 3
    bool segment_ended = false; // a segment completed in this frame
    bool looped = false;        // the loop jumped back in this frame
    bool finished = false;      // state 4
    bool stalled = false;       // state 3

    friend bool operator==(const MsegFrame&, const MsegFrame&) = default;
};

template <class T>
class BasicMsegEngine {
public:
    using Segment = BasicMsegSegment<T>;
    using Settings = BasicMsegSettings<T>;
    using Ramp = std::conditional_t<sizeof(T) == sizeof(double), WideCurveRamp, CurveRamp>;

    // The flags of handle_gate.
    static constexpr std::uint32_t gate_flag = 1u << 0;
    static constexpr std::uint32_t trigger_flag = 1u << 8;
    static constexpr std::uint32_t reset_flag = 1u << 16;
    static constexpr std::uint32_t hold_flag = 1u << 24;

    static constexpr std::size_t most_segments = 255;
    static constexpr double default_sample_rate = 48000.0;
    static constexpr double lowest_sample_rate = 8000.0;
    static constexpr double highest_sample_rate = 1536000.0;

    // Idle at the start value, with the segments (at most 255, a program
    // fault otherwise) and the settings sanitized, at `rate` (non-finite →
    // 48000, else clamped to 8000 … 1536000). `release_on_gate_off` makes a
    // gate-off jump to the release segment, for the envelope's life.
    BasicMsegEngine(std::span<const Segment> segments, const Settings& settings, double rate,
                    bool release_on_gate_off);

    // One frame under the flags (see the file comment).
    MsegFrame handle_gate(std::uint32_t flags) noexcept;

    // Nothing when `settings` matches the current ones before or after
    // sanitizing; otherwise they are stored, a running engine whose time
    // scale changed re-times its segment (prepare), and a stalled one starts
    // its segment again.
    void set_settings(const Settings& settings) noexcept;

    // Segment `index`'s length again, and the ramp from the current value
    // over what remains of it, max(length − elapsed, 0) frames; the state,
    // the segment and the elapsed count stay. An index past the segments is
    // ignored.
    void prepare(std::uint8_t index) noexcept;

    // Segment `index` replaced: nothing when `segment` equals the stored
    // one bit for bit, or once sanitized; an index past the segments is
    // ignored. A changed segment restarts by state: a stalled engine clears
    // its elapsed count and runs its segment again (finishing when that is
    // the release past the last); a sustaining one whose held segment's
    // target changed runs it again from 0 towards the new target; a running
    // one re-times its own segment in place (prepare); idle and finished
    // engines only store it.
    void set_segment(std::size_t index, const Segment& segment) noexcept {
        // The frame's common case, inline: the control repeats the stored
        // segment bit for bit.
        if (index < segments_.size() && same_bits(segments_[index], segment)) {
            return;
        }
        edit_segment(index, segment);
    }

    // The start state: idle at the start value, nothing elapsed, not
    // released, the gate and trigger low.
    void restart() noexcept;

    // The rising-edge step alone: the start value when the settings say so,
    // not released, segment 0 started (finished at once without segments).
    void retrigger() noexcept;

    // The gate-off step alone: the gate cleared; with release_on_gate_off a
    // running, sustaining or stalled engine not yet released starts the
    // release segment; otherwise only a stalled engine reacts, staying
    // stalled in an always-loop while not released and else starting its
    // segment again.
    void gate_off() noexcept;

    // The whole running state of a twin with as many segments (a program
    // fault otherwise): segments, settings, state, counters, value, ramp,
    // flags and rate. Allocates nothing.
    void copy_state_from(const BasicMsegEngine& other) noexcept;

    [[nodiscard]] double value() const noexcept { return value_; }
    [[nodiscard]] MsegState state() const noexcept { return state_; }
    [[nodiscard]] std::uint8_t segment() const noexcept { return segment_; }
    [[nodiscard]] std::uint64_t elapsed() const noexcept { return elapsed_; }
    [[nodiscard]] std::uint64_t length() const noexcept { return length_; }
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const Settings& settings() const noexcept { return settings_; }
    [[nodiscard]] std::span<const Segment> segments() const noexcept { return segments_; }
    [[nodiscard]] const Ramp& ramp() const noexcept { return ramp_; }
    [[nodiscard]] bool released() const noexcept { return released_; }
    [[nodiscard]] bool gate() const noexcept { return gate_; }
    [[nodiscard]] bool release_on_gate_off() const noexcept { return release_on_gate_off_; }

private:
    using Bits = std::conditional_t<sizeof(T) == sizeof(double), std::uint64_t, std::uint32_t>;
    [[nodiscard]] static bool same_bits(const Segment& a, const Segment& b) noexcept {
        return std::bit_cast<Bits>(a.time_ms) == std::bit_cast<Bits>(b.time_ms) &&
               std::bit_cast<Bits>(a.value) == std::bit_cast<Bits>(b.value) &&
               std::bit_cast<Bits>(a.curve) == std::bit_cast<Bits>(b.curve);
    }
    void edit_segment(std::size_t index, const Segment& segment) noexcept;
    [[nodiscard]] std::uint64_t frames_of(const Segment& segment) const noexcept;
    void start_segment(std::size_t index) noexcept;
    void advance_past(std::uint8_t index) noexcept;
    void settle() noexcept;
    [[nodiscard]] MsegFrame frame() const noexcept;

    Ramp ramp_{};
    std::vector<Segment> segments_;
    double sample_rate_;
    double value_ = 0.0;
    std::uint64_t elapsed_ = 0;
    std::uint64_t length_ = 0;
    Settings settings_;
    MsegState state_ = MsegState::Idle;
    std::uint8_t segment_ = 0;
    bool release_on_gate_off_;
    bool gate_ = false;
    bool trigger_gate_ = false;
    bool reset_armed_ = false;
    bool released_ = false;
    // This frame's marks.
    bool segment_ended_ = false;
    bool looped_ = false;
};

using MsegEngine = BasicMsegEngine<float>;
using WideMsegEngine = BasicMsegEngine<double>;

extern template class BasicMsegEngine<float>;
extern template class BasicMsegEngine<double>;

} // namespace synth_core
