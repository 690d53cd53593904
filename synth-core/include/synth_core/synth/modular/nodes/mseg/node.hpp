// The `function_generator` node: the multi-segment engine driven by its
// controls and gate inputs, in a binary32 form (MsegEngine, `process`) and
// a binary64 form (WideMsegEngine, `process_precise`) chosen by the
// patch's function numerics.
//
// Controls for n segments (10 + 3n): 0 "Initial value", 1 "Segment time
// multiplier", 2 loop mode, 3 and 4 the loop's first and last segments,
// 5 hold after segment (0 off), 6 release segment (n finishes), 7 restart
// from the initial value, 8 "Function gain", 9 "Function offset", then per
// segment i: 10 + 3i duration (ms), 11 + 3i target, 12 + 3i curvature.
// Inputs: 0 gate, 1 second gate, 2 reset, 3 freeze, 4 time multiplier
// offset (high means at least 0.5). Outputs: 0 value × gain + offset,
// 1 value, 2 segment progress, 3 segment number (index + 1 while active,
// else 0), 4 active, 5 segment-end trigger, 6 loop trigger, 7 finished,
// 8 stalled.
//
// A frame: the settings from the controls (MsegSettings::from_controls),
// every segment through MsegEngine::set_segment (returning at once on the
// same bits; an edited segment restarts by the engine's state), then one
// engine step under the gate flags: bit 0 input 0, bit 8 input 1, bit 16
// input 2, bit 24 input 3. The "gated" mode releases on the gate's fall;
// "one_shot" does not.
#pragma once

#include <synth_core/synth/envelope/mseg/engine.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace synth_core::modular {

class MsegNode {
public:
    static constexpr std::size_t head_controls = 10;
    static constexpr std::size_t controls_per_segment = 3;
    static constexpr std::size_t input_count = 5;
    static constexpr std::size_t output_count = 9;
    static constexpr std::size_t most_segments = 64;

    // The binary32 form for `segments` segments (1 to 64) from the initial
    // controls (10 + 3 × segments of them), at `rate`.
    MsegNode(std::uint8_t segments, FunctionMode mode, std::span<const float> controls,
             double rate);

    // The binary64 form from the initial controls as binary64 values.
    [[nodiscard]] static MsegNode new_precise(std::uint8_t segments, FunctionMode mode,
                                              std::span<const double> controls, double rate);

    // Segment i's three controls.
    template <class T>
    [[nodiscard]] static BasicMsegSegment<T> segment_controls(std::span<const T> controls,
                                                              std::size_t i) noexcept {
        const std::size_t at = head_controls + controls_per_segment * i;
        return BasicMsegSegment<T>{controls[at], controls[at + 1], controls[at + 2]};
    }

    // One binary32 frame; a node of the binary64 form is a program fault.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) noexcept;
    // One binary64 frame, with binary64 controls or binary32 ones widened;
    // a node of the binary32 form is a program fault.
    void process_precise(std::span<const double> inputs, std::span<const double> controls,
                         std::span<double> outputs) noexcept;
    void process_precise(std::span<const double> inputs, std::span<const float> controls,
                         std::span<double> outputs) noexcept;

    // Settings first, then every segment.
    void apply_controls(std::span<const float> controls, float time_offset) noexcept;
    void apply_controls_precise(std::span<const double> controls, double time_offset) noexcept;

    // Note start: the controls applied with a time offset of 0, then the
    // engine's trigger step. Binary64 controls serve the binary64 form.
    void note_start(std::span<const float> controls) noexcept;
    void note_start(std::span<const double> controls) noexcept;
    // Voice reset: the controls applied, the engine at its start state.
    void reset(std::span<const float> controls) noexcept;
    void reset(std::span<const double> controls) noexcept;

    // The running state of a twin of the same form and segment count (a
    // program fault otherwise).
    void copy_state_from(const MsegNode& other) noexcept;

    [[nodiscard]] bool precise() const noexcept { return engine_.index() == 1; }
    [[nodiscard]] FunctionMode mode() const noexcept { return mode_; }
    [[nodiscard]] const MsegEngine* engine() const noexcept {
        return std::get_if<MsegEngine>(&engine_);
    }
    [[nodiscard]] const WideMsegEngine* wide_engine() const noexcept {
        return std::get_if<WideMsegEngine>(&engine_);
    }

private:
    MsegNode(FunctionMode mode, WideMsegEngine engine);

    std::variant<MsegEngine, WideMsegEngine> engine_;
    FunctionMode mode_;
};

} // namespace synth_core::modular
