// The voice and work budget in front of a track's instrument while one note
// event is routed to it.
#pragma once

#include <synth_core/synth/common/work.hpp>
#include <synth_core/synth/engine/budget/work_budget.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/voice/pool/notes.hpp> // velocity_byte, the byte the budget judges

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace synth_core {

struct EngineTrack;

// The work side of one routed event.
struct WorkBudgetView {
    const WorkBudget* budget = nullptr; // the engine's budget, never null in a view
    WorkVector others;                  // the work of everything but the routed instrument's voices
    WorkVector model;                   // the work of one voice of the routed instrument

    // Absent without a budget or for a track index not below the count.
    // Otherwise `others` sums, over every track, the work model × active
    // voices of the current instrument (all but track `track`) and the
    // old-tail work; `model` is track `track`'s work model. A track or old
    // tail without a work model is a program fault here (the budget's
    // installation and replacement admission exclude it).
    [[nodiscard]] static std::optional<WorkBudgetView>
    for_track(std::span<const EngineTrack> tracks, std::size_t track,
              const std::optional<WorkBudget>& budget) noexcept;
};

// Wraps one instrument for the length of one routed event; owns nothing and
// lives on the stack. Every operation forwards to the instrument except:
//   - note_on and identified_event, which may refuse a note start (it is
//     dropped and counted, never an error): a start that needs a new voice
//     while other_voices + the instrument's active voices ≥ limit, or whose
//     one more voice would break the work budget;
//   - set_transport, which does nothing;
//   - admit_layout (false), try_admit_layout, preflight_mapping and
//     install_mapping (success), staged_view (none), probe and observe
//     (refused as unsupported): fixed answers that routing never asks for.
class BudgetedSource final : public InstrumentModel {
public:
    BudgetedSource(std::optional<WorkBudgetView> work, InstrumentModel& inner,
                   std::uint64_t other_voices, std::uint64_t limit) noexcept
        : work_(std::move(work)), inner_(inner), other_voices_(other_voices), limit_(limit) {}

    // The budget in front of track `track` (below the count) while `voices`
    // sound on all tracks: its other voices are `voices` less the track's
    // own active voices (at least 0), its work view is
    // WorkBudgetView::for_track.
    [[nodiscard]] static BudgetedSource for_track(std::span<EngineTrack> tracks, std::size_t track,
                                                  const std::optional<WorkBudget>& budget,
                                                  std::uint64_t voices,
                                                  std::uint64_t limit) noexcept;

    // Note starts refused here, by the voice limit or the work budget.
    [[nodiscard]] std::uint32_t dropped() const noexcept { return dropped_; }
    // Of those, the ones refused by the work budget.
    [[nodiscard]] std::uint32_t work_refused() const noexcept { return work_refused_; }

    // A start (kinds 0 and 3) with a non-zero velocity byte is dropped
    // uncounted when the instrument takes no identified notes or already
    // holds the note id; otherwise it is budgeted unless the instrument
    // reuses its sounding voice. Every other event is forwarded. Returns
    // the instrument's answer, false when dropped.
    bool identified_note_event(const TrackNoteEvent& event) noexcept;

    [[nodiscard]] std::optional<InputProfile> input_profile() const noexcept override {
        return inner_.input_profile();
    }
    bool admit_layout() noexcept override { return false; }
    std::expected<bool, AdmissionError> try_admit_layout() noexcept override { return false; }
    [[nodiscard]] StagedView* staged_view() noexcept override { return nullptr; }
    std::expected<CondensedProbeResult, ProbeError> probe(const ProbeRequest&) noexcept override {
        return std::unexpected(ProbeError{});
    }
    std::expected<ProbeResult, ProbeError> observe(const ProbeRequest&) noexcept override {
        return std::unexpected(ProbeError{});
    }
    [[nodiscard]] std::optional<WorkVector> work_model() const noexcept override {
        return inner_.work_model();
    }
    std::expected<void, MappingContinuationError>
    preflight_mapping(const MappingContinuation&) noexcept override {
        return {};
    }
    std::expected<void, MappingContinuationError>
    install_mapping(MappingContinuation&) noexcept override {
        return {};
    }
    [[nodiscard]] bool accepts_track_layout() const noexcept override {
        return inner_.accepts_track_layout();
    }
    bool global_expression(const ExpressionValues& values) noexcept override {
        return inner_.global_expression(values);
    }
    [[nodiscard]] bool accepts_identified_notes() const noexcept override {
        return inner_.accepts_identified_notes();
    }
    bool identified_event(const TrackNoteEvent& event) noexcept override {
        return identified_note_event(event);
    }
    [[nodiscard]] bool identified_note_present(std::uint64_t note_id) const noexcept override {
        return inner_.identified_note_present(note_id);
    }
    [[nodiscard]] float latency() const noexcept override { return inner_.latency(); }
    void note_on(std::uint8_t key, float cents, float velocity) noexcept override;
    void note_off(std::uint8_t key) noexcept override { inner_.note_off(key); }
    void set_sustain(bool down) noexcept override { inner_.set_sustain(down); }
    [[nodiscard]] bool handles_sustain() const noexcept override {
        return inner_.handles_sustain();
    }
    [[nodiscard]] bool reuses_sounding_voice() const noexcept override {
        return inner_.reuses_sounding_voice();
    }
    void release_all() noexcept override { inner_.release_all(); }
    void silence_all() noexcept override { inner_.silence_all(); }
    void set_parameters(const InstrumentParameters& parameters) noexcept override {
        inner_.set_parameters(parameters);
    }
    void render(std::span<float> left, std::span<float> right) noexcept override {
        inner_.render(left, right);
    }
    void set_transport(const TransportClock&) noexcept override {}
    [[nodiscard]] bool is_silent() const noexcept override { return inner_.is_silent(); }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override {
        return inner_.active_voice_count();
    }
    [[nodiscard]] bool is_key_active(std::uint8_t key) const noexcept override {
        return inner_.is_key_active(key);
    }
    [[nodiscard]] bool retriggers_in_place() const noexcept override {
        return inner_.retriggers_in_place();
    }
    void reset() noexcept override { inner_.reset(); }

private:
    // The voice limit, then the work budget, for one more voice; counts a
    // refusal and returns whether the voice is admitted.
    bool admit_voice() noexcept;

    std::optional<WorkBudgetView> work_;
    InstrumentModel& inner_;
    std::uint64_t other_voices_;
    std::uint64_t limit_;
    std::uint32_t dropped_ = 0;
    std::uint32_t work_refused_ = 0;
};

} // namespace synth_core
