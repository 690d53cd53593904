// A sustain pedal for instruments that keep none: the wrapper owns another
// instrument, holds back the note-offs that arrive while the pedal is down
// and sends them when it is released.
//
// An instrument that keeps its own pedal (handles_sustain, asked once at
// construction) is passed everything, the pedal included; the wrapper then
// only clamps keys to 127 and turns zero-velocity note-ons into note-offs.
// Otherwise, while the pedal is down, a key's note-off sets one flag of 128
// and an identified note's release takes one of 64 entries; the pedal's
// release sends the held keys in ascending order, then the held identified
// notes in entry order, and only then lowers the inner pedal. A new note-on
// of a held key, or a new start of a held id, cancels its record so that the
// flush does not cut the new note.
//
// An identified release the wrapper cannot hold (the inner instrument has no
// identified notes or does not know the id, or all 64 entries hold notes that
// still sound) is passed on at once: releasing early is better than a note
// that never ends.
#pragma once

#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/voice/pool/notes.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace synth_core {

class SustainWrapper final : public InstrumentModel {
public:
    static constexpr std::size_t held_note_capacity = 64;
    // Identified notes whose release arrived while the pedal was down.
    using HeldNotes = std::array<std::optional<std::uint64_t>, held_note_capacity>;

    // Takes ownership of `inner` (never null) and asks it once whether it
    // keeps its own pedal. The pedal is up and nothing is held.
    explicit SustainWrapper(std::unique_ptr<InstrumentModel> inner) noexcept;

    [[nodiscard]] InstrumentModel& inner() noexcept { return *inner_; }
    [[nodiscard]] const InstrumentModel& inner() const noexcept { return *inner_; }
    [[nodiscard]] bool pass_through() const noexcept { return pass_through_; }
    [[nodiscard]] bool pedal_down() const noexcept { return pedal_down_; }
    // Whether a note-off of `key` (clamped to 127) waits for the pedal.
    [[nodiscard]] bool key_held(std::uint8_t key) const noexcept;
    [[nodiscard]] const HeldNotes& held_notes() const noexcept { return held_notes_; }

    // Records the release of `note_id` in `table`; true when the id is (now)
    // held there. False when `inner` has no identified notes or does not
    // report the id as present, or when every entry holds a note `inner`
    // still reports present; a full table is first purged of the notes that
    // have ended. The first free entry takes the id; an id held already
    // keeps its one entry.
    [[nodiscard]] static bool hold_identified_note(HeldNotes& table, std::uint64_t note_id,
                                                   const InstrumentModel& inner) noexcept;

    // Forwarded unchanged.
    [[nodiscard]] std::optional<InputProfile> input_profile() const noexcept override {
        return inner_->input_profile();
    }
    bool admit_layout() noexcept override { return inner_->admit_layout(); }
    std::expected<bool, AdmissionError> try_admit_layout() noexcept override {
        return inner_->try_admit_layout();
    }
    [[nodiscard]] StagedView* staged_view() noexcept override { return inner_->staged_view(); }
    std::expected<CondensedProbeResult, ProbeError>
    probe(const ProbeRequest& request) noexcept override {
        return inner_->probe(request);
    }
    std::expected<ProbeResult, ProbeError> observe(const ProbeRequest& request) noexcept override {
        return inner_->observe(request);
    }
    [[nodiscard]] std::optional<WorkVector> work_model() const noexcept override {
        return inner_->work_model();
    }
    std::expected<void, MappingContinuationError>
    preflight_mapping(const MappingContinuation& mapping) noexcept override {
        return inner_->preflight_mapping(mapping);
    }
    std::expected<void, MappingContinuationError>
    install_mapping(MappingContinuation& mapping) noexcept override {
        return inner_->install_mapping(mapping);
    }
    [[nodiscard]] bool accepts_track_layout() const noexcept override {
        return inner_->accepts_track_layout();
    }
    bool global_expression(const ExpressionValues& values) noexcept override {
        return inner_->global_expression(values);
    }
    [[nodiscard]] bool accepts_identified_notes() const noexcept override {
        return inner_->accepts_identified_notes();
    }

    // Starts go through (a refused start answers false); a start of
    // velocity byte 0 is a release. Releases are held while the pedal is
    // down (see above); every other kind goes through.
    bool identified_event(const TrackNoteEvent& event) noexcept override;

    [[nodiscard]] bool identified_note_present(std::uint64_t note_id) const noexcept override {
        return inner_->identified_note_present(note_id);
    }
    [[nodiscard]] float latency() const noexcept override { return inner_->latency(); }

    // The key is clamped to 127. A velocity byte of 0 is a note-off, also in
    // pass-through; any other velocity cancels a held note-off of the key
    // and reaches the inner instrument unchanged.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept override;
    // The key is clamped to 127; held while the pedal is down.
    void note_off(std::uint8_t key) noexcept override;
    void set_sustain(bool down) noexcept override;
    // The inner instrument's answer at construction.
    [[nodiscard]] bool handles_sustain() const noexcept override { return pass_through_; }
    [[nodiscard]] bool reuses_sounding_voice() const noexcept override {
        return inner_->reuses_sounding_voice();
    }

    // These three forget every held note-off and raise the wrapper's pedal
    // without sending anything, then forward.
    void release_all() noexcept override;
    void silence_all() noexcept override;
    void reset() noexcept override;

    // Forwarded unchanged.
    void set_parameters(const InstrumentParameters& parameters) noexcept override {
        inner_->set_parameters(parameters);
    }
    void render(std::span<float> left, std::span<float> right) noexcept override {
        inner_->render(left, right);
    }
    void set_transport(const TransportClock& clock) noexcept override {
        inner_->set_transport(clock);
    }
    [[nodiscard]] bool is_silent() const noexcept override { return inner_->is_silent(); }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override {
        return inner_->active_voice_count();
    }
    [[nodiscard]] bool is_key_active(std::uint8_t key) const noexcept override {
        return inner_->is_key_active(key);
    }
    [[nodiscard]] bool retriggers_in_place() const noexcept override {
        return inner_->retriggers_in_place();
    }

private:
    // Holds the release while the pedal is down, or else (and when it cannot
    // be held) sends it on.
    bool identified_release(std::uint64_t note_id) noexcept;
    void forget_held() noexcept;

    std::unique_ptr<InstrumentModel> inner_;
    std::array<bool, 128> held_keys_{};
    HeldNotes held_notes_{};
    bool pass_through_;
    bool pedal_down_ = false;
};

} // namespace synth_core
