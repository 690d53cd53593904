// The `sync_oscillator` node: a two-oscillator sync voice. The main
// oscillator (controls 0 to 2, started at control 5) is the master; the
// following one (controls 7 to 9, started at control 10) is heard, hard-,
// reverse- or soft-synchronised by the main oscillator's wraps or by an
// external trigger, in the one waveform the patch chose, band-limited by the
// sync laws (synth/sync).
//
// Inputs and controls as the front end reads them (sync_front.hpp).
// Outputs (9):
//   0      the band-limited waveform × level (control 3, in binary64)
//   1      the naive waveform at the following start phase, not scaled by
//          the level
//   2      main phase at the start of the sample
//   3      following phase at the start (after the jump when the sync fell
//          at the very start)
//   4, 5   1 when the main oscillator wrapped, and the wrap's time
//   6, 7   1 when the following oscillator was synchronised, and the time
//   8      the following direction after the sample, +1 or −1
#pragma once

#include <synth_core/synth/modular/nodes/adapters/sync_front.hpp>
#include <synth_core/synth/oscillator/oscillator_shape.hpp>
#include <synth_core/synth/sync/entry.hpp>

#include <cstddef>
#include <span>

namespace synth_core::modular {

class SyncOscillatorNode {
public:
    static constexpr std::size_t input_count = SyncFrontEnd::input_count;
    static constexpr std::size_t control_count = SyncFrontEnd::control_count;
    static constexpr std::size_t output_count = 9;
    static constexpr std::size_t sync_input = 8;

    // The compiled waveform (a byte outside the four plays as the sine), the
    // filter law, whether input 8 has a cable, the initial controls and the
    // rate.
    SyncOscillatorNode(OscillatorShape shape, sync::SyncFilter filter, bool sync_connected,
                       std::span<const float> controls, float sample_rate) noexcept;

    // One sample: 12 inputs, 15 controls, at least 9 outputs.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) noexcept;

    // The note-start restart: the main phase from control 5, the following
    // from control 10, the latches clear, the next sample free.
    void note_restart(std::span<const float> controls) noexcept;

    // A checkpoint twin's state, with the shape byte (the filter laws must
    // match).
    void copy_from(const SyncOscillatorNode& other) noexcept;

    [[nodiscard]] OscillatorShape shape() const noexcept { return shape_; }
    [[nodiscard]] const sync::SyncLaw<1>& law() const noexcept { return law_; }
    [[nodiscard]] const SyncFrontEnd& front() const noexcept { return front_; }

private:
    void set_phases(std::span<const float> controls) noexcept;

    sync::SyncLaw<1> law_;
    OscillatorShape shape_;
    SyncFrontEnd front_;
};

} // namespace synth_core::modular
