// Stores and loads of the engine's published telemetry.
#include <synth_core/synth/engine/control/engine_telemetry.hpp>

#include <base_core/invariant.hpp>

#include <limits>

namespace synth_core {

// Holds the engine's published state as separate atomic fields: setters store them one by one and
// getters load the same fields, so values read through several getters are not one joint snapshot.
// Per-track fields sit in a table sized once here, and a track index must lie inside it. MIDI
// input status differs: its table is replaced as a whole together with the reservation kept beside
// it, and an input index outside it is tolerated.
EngineTelemetry::EngineTelemetry(std::size_t track_count) : tracks_(track_count) {}

// An empty `work` clears only the flag and leaves the old counts in place; load() tests the flag
// first, so those leftovers are not returned.
void EngineTelemetry::AtomicWork::store(const std::optional<WorkVector>& work) noexcept {
    if (work) {
        for (std::size_t i = 0; i < counts.size(); ++i) {
            counts[i].store(work->counts[i], relaxed);
        }
    }
    present.store(work.has_value(), relaxed);
}

std::optional<WorkVector> EngineTelemetry::AtomicWork::load() const noexcept {
    if (!present.load(relaxed)) {
        return std::nullopt;
    }
    WorkVector work;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        work.counts[i] = counts[i].load(relaxed);
    }
    return work;
}

// The per-track getters below come through here, so a bad track index trips the invariant instead
// of reading past the table.
const EngineTelemetry::TrackEntry& EngineTelemetry::entry(std::size_t track) const noexcept {
    LUTMORA_INVARIANT(track < tracks_.size(), "telemetry track index within the track count");
    return tracks_[track];
}

EngineTelemetry::TrackEntry& EngineTelemetry::writable_entry(std::size_t track) noexcept {
    LUTMORA_INVARIANT(track < tracks_.size(), "telemetry track index within the track count");
    return tracks_[track];
}

bool EngineTelemetry::accepts_identified_notes(std::size_t track) const noexcept {
    return entry(track).accepts_identified_notes.load(relaxed);
}

bool EngineTelemetry::accepts_track_layout(std::size_t track) const noexcept {
    return entry(track).accepts_track_layout.load(relaxed);
}

std::optional<WorkVector> EngineTelemetry::work_model(std::size_t track) const noexcept {
    return entry(track).work_model.load();
}

std::uint64_t EngineTelemetry::generation(std::size_t track) const noexcept {
    return entry(track).generation.load(relaxed);
}

std::optional<WorkVector> EngineTelemetry::work_totals() const noexcept {
    return work_totals_.load();
}

// Passing nullopt as `work_model` makes work_model() report nullopt for this track until a later
// call supplies one.
void EngineTelemetry::set_track(std::size_t track, bool accepts_identified_notes,
                                bool accepts_track_layout,
                                const std::optional<WorkVector>& work_model,
                                std::uint64_t generation) noexcept {
    TrackEntry& e = writable_entry(track);
    e.accepts_identified_notes.store(accepts_identified_notes, relaxed);
    e.accepts_track_layout.store(accepts_track_layout, relaxed);
    e.work_model.store(work_model);
    e.generation.store(generation, relaxed);
}

void EngineTelemetry::set_transport(double position_beats, double tempo_bpm,
                                    bool running) noexcept {
    position_beats_.store(position_beats, relaxed);
    tempo_bpm_.store(tempo_bpm, relaxed);
    running_.store(running, relaxed);
}

void EngineTelemetry::set_playback(std::uint64_t position, bool playing,
                                   std::uint32_t active_voices, std::uint64_t blocks,
                                   std::uint32_t dropped_note_ons) noexcept {
    playback_position_.store(position, relaxed);
    playing_.store(playing, relaxed);
    active_voices_.store(active_voices, relaxed);
    blocks_.store(blocks, relaxed);
    dropped_note_ons_.store(dropped_note_ons, relaxed);
}

void EngineTelemetry::set_work(const std::optional<WorkVector>& totals,
                               std::uint32_t work_refused) noexcept {
    work_totals_.store(totals);
    work_refused_.store(work_refused, relaxed);
}

// An input past the table gives a default status, not an invariant failure, because the table's
// size changes with replace_input_status().
MidiInputStatus EngineTelemetry::input_status(std::size_t input) const noexcept {
    return input < input_status_.size() ? input_status_[input].load() : MidiInputStatus{};
}

dsp_core::StorageSize EngineTelemetry::status_reservation() const noexcept {
    return status_reservation_ ? status_reservation_->size() : dsp_core::StorageSize{};
}

// The table and its reservation are replaced in one call so that status_reservation() goes on
// describing the table held. Moving into the vector frees the previous table here, on the calling
// thread.
void EngineTelemetry::replace_input_status(
    std::vector<MidiInputStatusCell> table,
    std::optional<dsp_core::Reservation> reservation) noexcept {
    input_status_ = std::move(table);
    status_reservation_ = std::move(reservation);
}

void EngineTelemetry::refresh_input_status(std::size_t input,
                                           const MpeZoneSummary& summary) noexcept {
    if (input < input_status_.size()) {
        input_status_[input].refresh(summary);
    }
}

void EngineTelemetry::count_fault() noexcept {
    // A health counter: it saturates rather than wraps.
    std::uint64_t seen = faults_.load(relaxed);
    // A failed exchange reloads `seen`, so the bound is tested again and the addition retried on
    // the newer value. If `seen` is 5 and another thread has stored 6, the exchange fails, `seen`
    // becomes 6 and the next try stores 7. At the maximum the loop ends without a store.
    while (seen < std::numeric_limits<std::uint64_t>::max() &&
           !faults_.compare_exchange_weak(seen, seen + 1, relaxed)) {
    }
}

} // namespace synth_core
