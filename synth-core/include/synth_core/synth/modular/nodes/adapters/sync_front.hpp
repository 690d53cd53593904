// What the two synced oscillator nodes (`multi_wave_oscillator`,
// `sync_oscillator`) read alike from their 12 inputs and 15 controls before
// the sync law runs: the external sync and restart edges, the sample's sync
// mode and event, the law arguments and the two frequencies.
//
// Inputs 0 base frequency, 1 and 2 the tuned oscillator's pitch (semitones)
// and linear (Hz) offsets, 3 pulse-width offset, 4 and 5 the other
// oscillator's pitch and linear offsets, 6 target offset, 7 strength offset,
// 8 external sync trigger, 9 its time within the sample, 10 phase
// modulation (radians), 11 restart trigger. Controls 0 to 2 tune the first
// oscillator by the tuning law, 7 to 9 the second in binary32 the same
// way; 3 level, 4 pulse width, 5 and 10 the two note start phases, 11 the
// sync mode, 12 the target, 13 the strength, 14 the phase-modulation index.
//
// Edges: inputs 8 and 11 are high at 0.5 or more, each with a latch; a value
// that is not finite reads low. Input 8 counts only when the compiled graph
// connects it: connected, its rising edge is an external event at input 9's
// time and no edge no event; unconnected, every wrap of the master
// synchronises (the internal event). A restart edge, and once a note-start
// restart, make the sample free; otherwise the mode is control 11 truncated
// within 0 … 255 and limited to 3.
#pragma once

#include <synth_core/synth/modular/nodes/laws/tuning_law.hpp>
#include <synth_core/synth/sync/entry.hpp>

#include <cstddef>
#include <span>

namespace synth_core::modular {

struct SyncFrontEnd {
    static constexpr std::size_t input_count = 12;
    static constexpr std::size_t control_count = 15;
    static constexpr std::size_t level_control = 3;
    static constexpr std::size_t first_phase_control = 5;
    static constexpr std::size_t retrigger_control = 6;
    static constexpr std::size_t second_phase_control = 10;

    // What one sample reads: the law's arguments (the frequencies in
    // `first` and `second`, which the node assigns to master and follower)
    // and whether a restart edge came.
    struct Frame {
        sync::SyncArguments arguments{};
        double first = 0.0;  // Hz, controls 0 to 2
        double second = 0.0; // Hz, controls 7 to 9
        bool restart = false;
    };

    explicit SyncFrontEnd(bool connected) noexcept : sync_connected(connected) {}

    // One sample's reading; spans shorter than the kind's are a program
    // fault of the compiler.
    [[nodiscard]] Frame read(std::span<const float> inputs,
                             std::span<const float> controls) noexcept;

    // The seven phase and sync outputs both nodes publish, from `outputs[0]`:
    // master phase at the start, follower phase at the start (after the
    // jump when the sync fell at the very start), master wrapped (1 or 0)
    // and its time, synced (1 or 0) and its time, the follower's direction.
    static constexpr std::size_t motion_outputs = 7;
    static void publish(const sync::PhaseMotion& motion, std::span<float> outputs) noexcept;

    // A note-start restart: both latches clear, the next sample free.
    void note_restart() noexcept {
        sync_latch = false;
        restart_latch = false;
        restart_pending = true;
    }

    // The caches start on a key no computed value equals (every bit set).
    TuningCache tuning = empty_cache();
    TuningCache other_tuning = empty_cache();
    bool sync_connected = false;
    bool sync_latch = false;
    bool restart_latch = false;
    bool restart_pending = false;

private:
    [[nodiscard]] static TuningCache empty_cache() noexcept;
};

} // namespace synth_core::modular
