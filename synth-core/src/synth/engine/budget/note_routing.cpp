// The note route of the engine: budgets for starts, plain forwarding for
// the rest; and the work view of one routed track.
#include <synth_core/synth/engine/budget/note_routing.hpp>

#include <synth_core/synth/engine/budget/budgeted_source.hpp>
#include <synth_core/synth/engine/engine_track.hpp>
#include <synth_core/synth/engine/replacement/old_tail_slot.hpp>

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <limits>

namespace synth_core {
namespace {

// Carries one note event to its track. Starts pass the mute test, the search for the same note in
// the old tails, and then the voice and work limits of a BudgetedSource, while the other events go
// straight to the current source. The work view built here supplies those limits with the load of
// the rest of the engine. The result tells the caller whether the event was taken.
bool old_tail_holds_note(const EngineTrack& track, std::uint64_t note_id) noexcept {
    for (const OldTailSlot& slot : track.old_tails) {
        if (const OldTail* tail = slot.tail();
            tail != nullptr && tail->source->identified_note_present(note_id)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<WorkBudgetView>
WorkBudgetView::for_track(std::span<const EngineTrack> tracks, std::size_t track,
                          const std::optional<WorkBudget>& budget) noexcept {
    // No view means no work test, so a missing budget leaves just the voice limit in force.
    if (!budget || track >= tracks.size()) {
        return std::nullopt;
    }
    WorkBudgetView view{&*budget, WorkVector{}, WorkVector{}};
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const EngineTrack& other = tracks[i];
        LUTMORA_INVARIANT(other.work_model.has_value(), "budget requires modelled tracks");
        // The routed track's own voices are left out, because BudgetedSource adds them together
        // with the new one; counting them here would charge them twice. Its old tails are counted
        // below like those of the other tracks.
        if (i != track) {
            view.others += other.work_model->scaled(other.source->active_voice_count());
        }
        const std::optional<WorkVector> tails = other.old_tail_work();
        LUTMORA_INVARIANT(tails.has_value(), "budget requires modelled tails");
        view.others += *tails;
    }
    view.model = *tracks[track].work_model;
    return view;
}

void ReplacementHandle::add_refusals(std::uint32_t dropped, std::uint32_t work_refused) noexcept {
    dropped_ = base_core::saturating_add(dropped_, dropped);
    work_refused_ = base_core::saturating_add(work_refused_, work_refused);
}

bool ReplacementHandle::route_note_event(std::uint64_t index,
                                         const TrackNoteEvent& event) noexcept {
    const bool in_range = index < tracks_.size();
    // An identified start with velocity byte 0 is not treated as a start here and is forwarded
    // without a budget. A plain NoteOn takes this path at any velocity, and note_on() sorts out
    // the silent ones.
    const bool budgeted_start =
        (event.is_identified_start() && velocity_byte(event.velocity) != 0) ||
        event.is(TrackNoteKind::NoteOn);
    if (budgeted_start) {
        // Mute blocks starts alone. Releases further down still reach a muted track, so notes
        // sounding there can end.
        if (!in_range || tracks_[index].muted) {
            return false;
        }
        EngineTrack& track = tracks_[index];
        // A note id must not sound in an old tail and in the current source at once, so the start
        // is refused while a tail still holds it.
        if (event.is_identified() && old_tail_holds_note(track, event.note_id)) {
            return false;
        }
        BudgetedSource source =
            BudgetedSource::for_track(tracks_, index, budget_, voice_total(tracks_), voice_limit_);
        bool accepted = true;
        if (event.is_identified()) {
            accepted = source.identified_note_event(event);
        } else {
            source.note_on(event.key, event.cents, event.velocity);
            // note_on() returns nothing, so acceptance is read from the drop counter of this
            // wrapper, which serves a single event.
            accepted = source.dropped() == 0;
        }
        add_refusals(source.dropped(), source.work_refused());
        return accepted;
    }
    if (!in_range) {
        return false;
    }
    EngineTrack& track = tracks_[index];
    if (event.is_identified()) {
        return track.source->identified_event(event);
    }
    switch (static_cast<TrackNoteKind>(event.kind)) {
    case TrackNoteKind::NoteOff:
        track.source->note_off(event.key);
        return true;
    case TrackNoteKind::Sustain:
        // The raw pedal value is stored on the track, while the source is told just whether it is
        // nonzero.
        track.sustain = event.value;
        track.source->set_sustain(event.value != 0);
        return true;
    case TrackNoteKind::ReleaseAll:
        track.sustain = 0;
        track.source->release_all();
        return true;
    case TrackNoteKind::SilenceAll:
        track.sustain = 0;
        track.source->silence_all();
        // Silencing also cuts the old tails, which ReleaseAll leaves to ring out.
        for (OldTailSlot& slot : track.old_tails) {
            if (OldTail* tail = slot.tail()) {
                tail->source->silence_all();
            }
        }
        return true;
    // These kinds were handled above. Naming them instead of using a default lets the compiler
    // warn when a new kind is added.
    case TrackNoteKind::IdentifiedNoteOn:
    case TrackNoteKind::IdentifiedNoteOff:
    case TrackNoteKind::NoteExpression:
    case TrackNoteKind::IdentifiedNoteOnWithRecord:
    case TrackNoteKind::NoteExpressionRecord:
    case TrackNoteKind::IdentifiedNoteOffWithBytes:
    case TrackNoteKind::IdentifiedByte:
    case TrackNoteKind::NoteOn:
        return false;
    }
    // Reached when the raw kind matches no enumerator.
    return false;
}

} // namespace synth_core
