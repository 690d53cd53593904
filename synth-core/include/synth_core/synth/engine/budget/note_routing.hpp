// Routing one note event to a track's instrument through the voice and work
// budgets.
#pragma once

#include <synth_core/synth/engine/budget/work_budget.hpp>
#include <synth_core/synth/mpe/track_note_event.hpp>

#include <cstdint>
#include <optional>
#include <span>

namespace synth_core {

struct EngineTrack;

// The routing context of an engine, built for each routed command: its work
// budget, its tracks, its two refusal counters (raised here, saturating)
// and its voice limit.
class ReplacementHandle {
public:
    ReplacementHandle(const std::optional<WorkBudget>& budget, std::span<EngineTrack> tracks,
                      std::uint32_t& dropped_note_ons, std::uint32_t& work_refused_note_ons,
                      std::uint64_t voice_limit) noexcept
        : budget_(budget), tracks_(tracks), dropped_(dropped_note_ons),
          work_refused_(work_refused_note_ons), voice_limit_(voice_limit) {}

    // Routes `event` to track `track`; by kind:
    //   - identified starts (0, 3) with a non-zero velocity byte: dropped for
    //     a missing or muted track or a note id still sounding in one of the
    //     track's old tails, else budgeted (BudgetedSource); other
    //     identified events go to the instrument's identified_event;
    //   - note-on (7): budgeted unless the track is missing or muted; the
    //     result is true when nothing was dropped;
    //   - note-off (8): note_off; sustain (9): cached and set_sustain;
    //   - release all (10): sustain cleared and release_all; silence all
    //     (11): sustain cleared and silence_all, also on the old tails.
    // Any other kind, or a missing track, does nothing and gives false.
    bool route_note_event(std::uint64_t track, const TrackNoteEvent& event) noexcept;

    // The tracks it routes to, lent for what MPE routing asks of a track
    // beside its notes: whether a note is still present, and the global
    // expression.
    [[nodiscard]] std::span<EngineTrack> tracks() const noexcept { return tracks_; }

private:
    void add_refusals(std::uint32_t dropped, std::uint32_t work_refused) noexcept;

    const std::optional<WorkBudget>& budget_;
    std::span<EngineTrack> tracks_;
    std::uint32_t& dropped_;
    std::uint32_t& work_refused_;
    std::uint64_t voice_limit_;
};

} // namespace synth_core
