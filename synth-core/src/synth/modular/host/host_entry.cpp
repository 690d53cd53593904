// The modular host's entry for identified-note events, and the instrument
// description of a modular track.
#include <synth_core/synth/modular/host/modular_host.hpp>

#include <synth_core/synth/instrument/contract/instrument_description.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace synth_core::modular {

// Sorts note events by kind and passes them to the voices, and builds the instrument description
// for a compiled patch. The result is true when the event was handed on, and false for a kind
// without a case or for a note-on whose key has no positive frequency in the patch.
bool ModularHost::handle_event(const TrackNoteEvent& event) noexcept {
    switch (static_cast<TrackNoteKind>(event.kind)) {
    case TrackNoteKind::IdentifiedNoteOn:
    case TrackNoteKind::IdentifiedNoteOnWithRecord: {
        const float velocity = std::isfinite(event.velocity) ? event.velocity : 0.0f;
        const float byte = std::round(std::clamp(velocity, 0.0f, 1.0f) * velocity_scale);
        // The key is capped at highest_key before it indexes the table. Writing the test as !(x >
        // 0.0) refuses NaN as well as zero and negative frequencies. A velocity that rounds to
        // zero skips the test, so such a note-on reaches the voices whatever its key.
        if (byte != 0.0f && !(patch_->key_frequencies[std::min(event.key, highest_key)] > 0.0)) {
            return false;
        }
        if (event.is(TrackNoteKind::IdentifiedNoteOn)) {
            voices_.identified_note_on(event);
        } else {
            voices_.identified_event_kind3(event);
        }
        return true;
    }
    case TrackNoteKind::IdentifiedNoteOff:
        voices_.identified_note_off(event.note_id);
        return true;
    case TrackNoteKind::NoteExpression:
        voices_.identified_event_kind2(event);
        return true;
    case TrackNoteKind::NoteExpressionRecord:
        voices_.identified_event_kind4(event);
        return true;
    case TrackNoteKind::IdentifiedNoteOffWithBytes:
        voices_.identified_event_kind5(event.note_id, event.bytes);
        return true;
    case TrackNoteKind::IdentifiedByte:
        voices_.identified_event_kind6(event.value);
        return true;
    default:
        return false;
    }
}

} // namespace synth_core::modular

namespace synth_core {

InstrumentDescription
InstrumentDescription::modular(std::shared_ptr<const modular::CompiledPatch> compiled,
                               std::uint64_t voices) {
    // Worked out before compiled is moved into the result, since the pointer is empty afterwards.
    // A null patch counts as not polyphonic.
    const bool polyphonic = compiled != nullptr && !compiled->play_mode.is_mono();
    return InstrumentDescription{InstrumentParameters{InstrumentParameters::Block{
                                     std::in_place_index<index_of(InstrumentVariant::Modular)>}},
                                 voices,
                                 nullptr,
                                 nullptr,
                                 std::move(compiled),
                                 polyphonic};
}

} // namespace synth_core
