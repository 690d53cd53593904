// The one interface behind which every sound source of the engine sits.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/common/mapping_continuation.hpp>
#include <synth_core/synth/common/probe.hpp>
#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/common/work.hpp>
#include <synth_core/synth/instrument/contract/input_profile.hpp>
#include <synth_core/synth/instrument/contract/instrument_parameters.hpp>
#include <synth_core/synth/instrument/contract/staged_view.hpp>
#include <synth_core/synth/mpe/expression_values.hpp>
#include <synth_core/synth/mpe/track_note_event.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace synth_core {

// An owned sound source with 30 operations, in slot order below. Most have a
// default that an instrument overrides only where it supports the operation;
// 15, 16 and 20 to 23 and 25 to 27 and 29 every instrument answers itself.
//
// Contracts callers rely on:
//   - render adds min(left.size(), right.size()) frames into both planes and
//     never overwrites them; a source with nothing to play adds nothing and
//     only advances its smoothers;
//   - is_silent is true exactly when render would add nothing;
//   - active_voice_count counts the sounding voices;
//   - a note_on needs no further voice when reuses_sounding_voice is true, or
//     when retriggers_in_place and is_key_active(key) are both true;
//   - set_parameters with another instrument's variant changes nothing;
//   - reset returns the instrument to its constructed state with its current
//     parameters.
// Only operations 2, 4, 5, 7 and 8 refuse, as values; every other operation
// accepts any argument (out-of-range keys and non-finite numbers are ignored
// or sanitized). Every operation is called by the owning thread only, never
// locks, and the render, note, transport, query and reset operations never
// allocate.
class InstrumentModel {
public:
    InstrumentModel() = default;
    InstrumentModel(const InstrumentModel&) = delete;
    InstrumentModel& operator=(const InstrumentModel&) = delete;
    virtual ~InstrumentModel() = default;

    // 0: the input the instrument's patch accepts; none by default.
    [[nodiscard]] virtual std::optional<InputProfile> input_profile() const noexcept {
        return std::nullopt;
    }
    // 1: admits the instrument's staged storage; false by default.
    virtual bool admit_layout() noexcept { return false; }
    // 2: the same as a value: success (false) by default.
    virtual std::expected<bool, AdmissionError> try_admit_layout() noexcept { return false; }
    // 3: the staged-render view, or null when the source renders plainly.
    [[nodiscard]] virtual StagedView* staged_view() noexcept { return nullptr; }
    // 4 and 5: modular probes, 4 answering with every point condensed and
    // 5 with full records; refused with "instrument does not support
    // modular probes" by default.
    virtual std::expected<CondensedProbeResult, ProbeError>
    probe(const ProbeRequest& request) noexcept;
    virtual std::expected<ProbeResult, ProbeError> observe(const ProbeRequest& request) noexcept;
    // 6: the graph work of one voice; none by default.
    [[nodiscard]] virtual std::optional<WorkVector> work_model() const noexcept {
        return std::nullopt;
    }
    // 7 and 8: mapping continuations; refused as UnsupportedInstrument by
    // default. The install writes the continuation: it is consumed and
    // holds what the install retired.
    virtual std::expected<void, MappingContinuationError>
    preflight_mapping(const MappingContinuation& mapping) noexcept;
    virtual std::expected<void, MappingContinuationError>
    install_mapping(MappingContinuation& mapping) noexcept;
    // 9
    [[nodiscard]] virtual bool accepts_track_layout() const noexcept { return false; }
    // 10: zone-wide expression; whether it was accepted.
    virtual bool global_expression(const ExpressionValues& values) noexcept {
        (void)values;
        return false;
    }
    // 11
    [[nodiscard]] virtual bool accepts_identified_notes() const noexcept { return false; }
    // 12: an identified-note event; whether it was accepted.
    virtual bool identified_event(const TrackNoteEvent& event) noexcept {
        (void)event;
        return false;
    }
    // 13
    [[nodiscard]] virtual bool identified_note_present(std::uint64_t note_id) const noexcept {
        (void)note_id;
        return false;
    }
    // 14: output delay in frames.
    [[nodiscard]] virtual float latency() const noexcept { return 0.0f; }
    // 15: velocity 0 to 1.
    virtual void note_on(std::uint8_t key, float cents, float velocity) noexcept = 0;
    // 16
    virtual void note_off(std::uint8_t key) noexcept = 0;
    // 17: the sustain pedal, for instruments that keep it themselves.
    virtual void set_sustain(bool down) noexcept { (void)down; }
    // 18: true when the pedal is passed through set_sustain; false means the
    // sustain wrapper holds note-offs back while the pedal is down.
    [[nodiscard]] virtual bool handles_sustain() const noexcept { return false; }
    // 19
    [[nodiscard]] virtual bool reuses_sounding_voice() const noexcept { return false; }
    // 20
    virtual void release_all() noexcept = 0;
    // 21
    virtual void silence_all() noexcept = 0;
    // 22
    virtual void set_parameters(const InstrumentParameters& parameters) noexcept = 0;
    // 23
    virtual void render(std::span<float> left, std::span<float> right) noexcept = 0;
    // 24: a copy of the engine's clock before every segment.
    virtual void set_transport(const TransportClock& clock) noexcept { (void)clock; }
    // 25
    [[nodiscard]] virtual bool is_silent() const noexcept = 0;
    // 26
    [[nodiscard]] virtual std::uint64_t active_voice_count() const noexcept = 0;
    // 27
    [[nodiscard]] virtual bool is_key_active(std::uint8_t key) const noexcept = 0;
    // 28
    [[nodiscard]] virtual bool retriggers_in_place() const noexcept { return true; }
    // 29
    virtual void reset() noexcept = 0;
};

} // namespace synth_core
