// The `SamplePlayer` node: a sample player whose speed follows the node's
// pitch (the tuning law) relative to its sample's reference frequency.
//
//   controls 0 "Ratio", 1 "Coarse", 2 "Fine" (the tuning law), 3 "Level",
//            4 "Speed", 5 "SampleStart", 6 "SampleEnd", 7 "SampleOffset",
//            8 "LoopMode", 9 "Crossfade" (ms), 10 "CrossfadeCurve",
//            11 "Retrigger", 12 "Freeze", 13 "Position",
//            14 "PositionCvAmount"
//   inputs   0 base frequency (Hz), 1 pitch offset (semitones), 2 linear
//            frequency offset (Hz), 3 added to Speed, 4 position
//            modulation, 5 gate, 6 trigger, 7 added to Crossfade (ms),
//            8 amplitude, 9 freeze (read only while control 12 is low; a
//            node without it reads it low)
//   outputs  0 left × Level × amplitude, 1 right × the same gain,
//            2 position / max(frames − 1, 1) within [0, 1] (the whole
//            sample, not the region), 3 finished (1 or 0)
//
// Per frame: speed = Speed + input 3 (binary32) within ±4; rate = speed ×
// (frequency / reference) in binary64; offset = input 4 × PositionCvAmount
// + Position (binary32); gate and trigger high at 0.5; gain = Level × input
// 8 in binary32 before it multiplies the channels.
#pragma once

#include <synth_core/synth/modular/nodes/laws/tuning_law.hpp>
#include <synth_core/synth/sample/player/sample_player.hpp>
#include <synth_core/synth/sample/prepared/prepared_sample.hpp>

#include <cstddef>
#include <memory>
#include <span>

namespace synth_core::modular {

// What a sample player node is built from: its prepared sample and the
// frequency at which the sample plays at its recorded speed.
struct SamplePlayerResource {
    std::shared_ptr<const PreparedSample> sample;
    double reference_frequency = 440.0; // Hz
};

class SamplePlayerNode {
public:
    static constexpr std::size_t control_count = 15;
    static constexpr std::size_t input_count = 9; // 10 with the freeze input
    static constexpr std::size_t output_count = 4;
    // A rate that is not finite becomes `default_rate`; then within
    // `lowest_rate` ..= `highest_rate`.
    static constexpr float default_rate = 48000.0f;
    static constexpr float lowest_rate = 8000.0f;
    static constexpr float highest_rate = 1536000.0f;

    // The player of the whole sample, silent until started; rate ratio =
    // the sample's rate / the output rate. A resource without a sample is
    // the program fault "prepared sample has frames".
    SamplePlayerNode(const SamplePlayerResource& resource, float sample_rate) noexcept;

    // The frame's controls (at least `control_count`) and inputs (at least
    // `input_count`) as the player takes them.
    [[nodiscard]] static SamplePlayerControls controls_of(std::span<const float> inputs,
                                                          std::span<const float> controls) noexcept;

    // One output frame; fewer controls, inputs or outputs than the counts
    // above are a program fault.
    void tick(std::span<const float> inputs, std::span<const float> controls,
              std::span<float> outputs) noexcept;

    // A key press (note-on of the voice): arms a start when the gate input
    // (input 5) has no connection.
    void press_key(bool gate_connected) noexcept { player_.press_key(gate_connected); }
    // A voice reset: the constructed state.
    void reset() noexcept { player_.reset(); }

    [[nodiscard]] const SamplePlayer& player() const noexcept { return player_; }
    [[nodiscard]] double reference_frequency() const noexcept { return reference_frequency_; }

private:
    double reference_frequency_;
    TuningCache tuning_;
    SamplePlayer player_;
};

} // namespace synth_core::modular
