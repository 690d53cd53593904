// The `multi_wave_oscillator` node: one audible oscillator delivering its
// sine, saw, pulse and triangle at once, synchronised by its own sync clock
// (at its own ratio, transpose and fine tune) or by an external trigger,
// band-limited around every reset by the sync laws (synth/sync). The sync
// clock is the master, the audible oscillator the follower.
//
// Inputs and controls as the front end reads them (sync_front.hpp), the
// audible oscillator tuned by controls 0 to 2 and started at control 5, the
// sync clock by controls 7 to 9 and started at control 10. Outputs (11):
//   0 … 3  sine, saw, pulse, triangle × level (control 3, in binary64)
//   4      sync clock phase at the start of the sample
//   5      audible phase at the start (after the jump when the sync fell at
//          the very start)
//   6, 7   1 when the sync clock wrapped, and the wrap's time (else 0, 0)
//   8, 9   1 when the audible oscillator was synchronised, and the sync
//          time (else 0, 0)
//   10     the audible direction after the sample, +1 or −1
#pragma once

#include <synth_core/synth/modular/nodes/adapters/sync_front.hpp>
#include <synth_core/synth/sync/entry.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace synth_core::modular {

class MultiWaveNode {
public:
    static constexpr std::size_t input_count = SyncFrontEnd::input_count;
    static constexpr std::size_t control_count = SyncFrontEnd::control_count;
    static constexpr std::size_t output_count = 11;
    // The input whose connection makes the sync external.
    static constexpr std::size_t sync_input = 8;

    // The filter law the compiled node names, whether its input 8 has a
    // cable, its initial controls (the two note start phases) and its rate.
    MultiWaveNode(sync::SyncFilter filter, bool sync_connected, std::span<const float> controls,
                  float sample_rate) noexcept;

    // One sample: 12 inputs, 15 controls, at least 11 outputs.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) noexcept;

    // The note-start restart: both phases from controls 10 (sync clock) and
    // 5 (audible), the latches clear, the next sample free.
    void note_restart(std::span<const float> controls) noexcept;

    // A checkpoint twin's state (the filter laws must match).
    void copy_from(const MultiWaveNode& other) noexcept;

    [[nodiscard]] const sync::SyncLaw<4>& law() const noexcept { return law_; }
    [[nodiscard]] const SyncFrontEnd& front() const noexcept { return front_; }
    // The naive values of the last sample, in shape order.
    [[nodiscard]] const std::array<double, 4>& naive() const noexcept { return naive_; }

private:
    void set_phases(std::span<const float> controls) noexcept;

    sync::SyncLaw<4> law_;
    SyncFrontEnd front_;
    std::array<double, 4> naive_{};
};

} // namespace synth_core::modular
