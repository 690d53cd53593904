// What a synthesis engine publishes for observers on other threads.
#pragma once

#include <synth_core/synth/common/work.hpp>
#include <synth_core/synth/engine/midi/midi_input_status.hpp>

#include <dsp_core/memory/resources.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace synth_core {

// Written by the engine's owning thread, read by any thread. Every field is
// an atomic of its own (relaxed): a reader sees each value whole, though
// two values read one after the other may come from different blocks. The
// record is created during construction with one per-track entry per track
// and never grows.
class EngineTelemetry {
public:
    explicit EngineTelemetry(std::size_t track_count);

    EngineTelemetry(const EngineTelemetry&) = delete;
    EngineTelemetry& operator=(const EngineTelemetry&) = delete;

    // Per track (index below track_count(); a larger index is a program
    // fault).
    [[nodiscard]] std::size_t track_count() const noexcept { return tracks_.size(); }
    [[nodiscard]] bool accepts_identified_notes(std::size_t track) const noexcept;
    [[nodiscard]] bool accepts_track_layout(std::size_t track) const noexcept;
    [[nodiscard]] std::optional<WorkVector> work_model(std::size_t track) const noexcept;
    [[nodiscard]] std::uint64_t generation(std::size_t track) const noexcept;

    // The transport: quarter-note position, tempo and running flag.
    [[nodiscard]] double musical_position() const noexcept { return position_beats_.load(relaxed); }
    [[nodiscard]] double tempo_bpm() const noexcept { return tempo_bpm_.load(relaxed); }
    [[nodiscard]] bool running() const noexcept { return running_.load(relaxed); }

    // Playback and the block count.
    [[nodiscard]] std::uint64_t playback_position() const noexcept {
        return playback_position_.load(relaxed);
    }
    [[nodiscard]] bool playing() const noexcept { return playing_.load(relaxed); }
    [[nodiscard]] std::uint32_t active_voices() const noexcept {
        return active_voices_.load(relaxed);
    }
    [[nodiscard]] std::uint64_t blocks() const noexcept { return blocks_.load(relaxed); }

    // Note starts refused by the voice and work budgets, and of those the
    // ones refused by the work budget.
    [[nodiscard]] std::uint32_t dropped_note_ons() const noexcept {
        return dropped_note_ons_.load(relaxed);
    }
    [[nodiscard]] std::uint32_t work_refused() const noexcept {
        return work_refused_.load(relaxed);
    }
    // The engine's current graph work, when it has a work budget.
    [[nodiscard]] std::optional<WorkVector> work_totals() const noexcept;

    // The engine's output latency (its alignment target) and the latency of
    // its master insert chain, in frames.
    [[nodiscard]] float latency() const noexcept { return latency_.load(relaxed); }
    [[nodiscard]] std::uint64_t effects_latency() const noexcept {
        return effects_latency_.load(relaxed);
    }
    // Blocks that stopped on a source fault.
    [[nodiscard]] std::uint64_t faults() const noexcept { return faults_.load(relaxed); }

    // The MIDI inputs, by input number: one record per number up to the
    // largest configured input, none without inputs. A number past the
    // table reads as absent.
    [[nodiscard]] std::size_t input_status_count() const noexcept { return input_status_.size(); }
    [[nodiscard]] MidiInputStatus input_status(std::size_t input) const noexcept;
    // What the status table holds of the engine's memory reservation.
    [[nodiscard]] dsp_core::StorageSize status_reservation() const noexcept;

    // Writers, for the engine.
    void set_track(std::size_t track, bool accepts_identified_notes, bool accepts_track_layout,
                   const std::optional<WorkVector>& work_model, std::uint64_t generation) noexcept;
    void set_transport(double position_beats, double tempo_bpm, bool running) noexcept;
    void set_playback(std::uint64_t position, bool playing, std::uint32_t active_voices,
                      std::uint64_t blocks, std::uint32_t dropped_note_ons) noexcept;
    void set_work(const std::optional<WorkVector>& totals, std::uint32_t work_refused) noexcept;
    void set_work_refused(std::uint32_t work_refused) noexcept {
        work_refused_.store(work_refused, relaxed);
    }
    void set_latency(float latency) noexcept { latency_.store(latency, relaxed); }
    void set_effects_latency(std::uint64_t frames) noexcept {
        effects_latency_.store(frames, relaxed);
    }
    void count_fault() noexcept;
    // The MIDI input host's: the status table and its reservation, given
    // while the engine is built (before the telemetry is shared), and the
    // refresh of a present record after each MIDI command.
    void replace_input_status(std::vector<MidiInputStatusCell> table,
                              std::optional<dsp_core::Reservation> reservation) noexcept;
    void refresh_input_status(std::size_t input, const MpeZoneSummary& summary) noexcept;

private:
    static constexpr std::memory_order relaxed = std::memory_order_relaxed;

    // An optional WorkVector, one atomic per count.
    struct AtomicWork {
        std::array<std::atomic<std::uint64_t>, work_dimension_count> counts{};
        std::atomic<bool> present{false};

        void store(const std::optional<WorkVector>& work) noexcept;
        [[nodiscard]] std::optional<WorkVector> load() const noexcept;
    };

    struct TrackEntry {
        std::atomic<bool> accepts_identified_notes{false};
        std::atomic<bool> accepts_track_layout{false};
        AtomicWork work_model;
        std::atomic<std::uint64_t> generation{0};
    };

    [[nodiscard]] const TrackEntry& entry(std::size_t track) const noexcept;
    [[nodiscard]] TrackEntry& writable_entry(std::size_t track) noexcept;

    std::vector<TrackEntry> tracks_;
    std::atomic<double> position_beats_{0.0};
    std::atomic<double> tempo_bpm_{120.0};
    std::atomic<bool> running_{true};
    std::atomic<std::uint64_t> playback_position_{0};
    std::atomic<bool> playing_{false};
    std::atomic<std::uint32_t> active_voices_{0};
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::uint32_t> dropped_note_ons_{0};
    AtomicWork work_totals_;
    std::atomic<float> latency_{0.0f};
    std::atomic<std::uint64_t> effects_latency_{0};
    std::atomic<std::uint32_t> work_refused_{0};
    std::atomic<std::uint64_t> faults_{0};
    // Declared first, so that the table is freed before its amount goes
    // back to the budget.
    std::optional<dsp_core::Reservation> status_reservation_;
    std::vector<MidiInputStatusCell> input_status_;
};

} // namespace synth_core
