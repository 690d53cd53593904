// The logging MPE instrument, its engine tracks and the packed words.
#include "mpe_test_support.hpp"

#include <fx_core/smoothing/parameter_smoother.hpp>

#include <algorithm>
#include <limits>
#include <memory>

namespace synth_core::testing {

// The call is logged before the refusal is decided, so a refused expression still appears in
// events().
bool MpeSpy::global_expression(const ExpressionValues& values) noexcept {
    log(MpeEvent{MpeEvent::global_kind, 0, values});
    return !refuse_global;
}

// Every event is logged first, whatever the answer. Only a note start can be refused; the other
// kinds return true, even a note-off for an id that is not held.
bool MpeSpy::identified_event(const TrackNoteEvent& event) noexcept {
    log(MpeEvent{event.kind, event.note_id, event.expression, event.velocity, event.key});
    if (event.is(TrackNoteKind::IdentifiedNoteOn)) {
        // The second condition keeps the write below inside the 256 entries of notes_. Ids are not
        // checked for duplicates: one admitted twice takes two entries, and a note-off removes
        // just the first.
        if (refuse_starts || held_ == notes_.size()) {
            return false;
        }
        notes_[held_++] = event.note_id;
        return true;
    }
    if (event.is(TrackNoteKind::IdentifiedNoteOff)) {
        drop(event.note_id);
    }
    return true;
}

bool MpeSpy::identified_note_present(std::uint64_t note_id) const noexcept {
    // Only the first held_ entries count. Those behind them may be leftovers of dropped or
    // silenced notes.
    const auto* end = notes_.begin() + held_;
    return std::find(notes_.begin(), end, note_id) != end;
}

void MpeSpy::set_sustain(bool down) noexcept {
    MpeEvent event{static_cast<std::uint8_t>(TrackNoteKind::Sustain)};
    event.on = down;
    log(event);
}

void MpeSpy::silence_all() noexcept {
    log(MpeEvent{static_cast<std::uint8_t>(TrackNoteKind::SilenceAll)});
    // Lowering the count is enough to forget the notes, since each search stops at held_. The log
    // is kept.
    held_ = 0;
}

void MpeSpy::render(std::span<float> left, std::span<float> right) noexcept {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
}

void MpeSpy::drop(std::uint64_t id) noexcept {
    auto* end = notes_.begin() + held_;
    auto* found = std::find(notes_.begin(), end, id);
    if (found != end) {
        // Closes the gap and keeps the order: with 5, 7, 9 held, dropping 7 moves 9 down and
        // leaves 5, 9. Copying forward is valid for this overlap because the destination starts
        // before the source.
        std::copy(found + 1, end, found);
        --held_;
    }
}

std::vector<MpeEvent> MpeSpy::events() const {
    // A copy, so it survives a later clear_log(). It holds at most 2048 events; log() discards
    // those that arrive once the array is full.
    return std::vector<MpeEvent>(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(logged_));
}

std::vector<MpeEvent> MpeSpy::events_of(std::uint8_t kind) const {
    std::vector<MpeEvent> selected;
    for (const MpeEvent& event : events()) {
        if (event.kind == kind) {
            selected.push_back(event);
        }
    }
    return selected;
}

std::vector<std::uint64_t> MpeSpy::ids_of(std::uint8_t kind) const {
    std::vector<std::uint64_t> ids;
    for (const MpeEvent& event : events_of(kind)) {
        ids.push_back(event.id);
    }
    return ids;
}

namespace {

std::vector<EngineTrack> mpe_spy_tracks(std::size_t count, std::vector<MpeSpy*>& spies) {
    std::vector<EngineTrack> tracks;
    for (std::size_t i = 0; i < count; ++i) {
        auto spy = std::make_unique<MpeSpy>();
        // The plain pointer is taken before the move below hands the instrument to its track. The
        // spies list owns nothing and is valid only as long as the tracks are.
        spies.push_back(spy.get());
        tracks.push_back(EngineTrack{
            std::nullopt,
            PlaybackSequencer(),
            latency::AlignmentDelay::from_plan(latency::LatencyPlan{}, std::nullopt),
            0.0f,
            std::move(spy),
            {},
            1.0f,
            fx_core::smoothing::ParameterSmoother(1.0, fx_core::smoothing::gain_smoothing_ms,
                                                  48000.0),
            0,
            std::nullopt,
            false,
            0,
            nullptr,
        });
    }
    return tracks;
}

} // namespace

// Member order matters: spies_ is declared before tracks_, so it already exists when building the
// tracks fills it. handle_ comes last because it is given the budget, the tracks and both
// counters. budget_ stays empty.
MpeTracks::MpeTracks(std::size_t count)
    : tracks_(mpe_spy_tracks(count, spies_)), handle_(budget_, tracks_, dropped_, work_refused_,
                                                      std::numeric_limits<std::uint64_t>::max()) {}

// Clears the logs only; held notes and the refusal switches stay as they are.
void MpeTracks::clear_logs() noexcept {
    for (MpeSpy* spy : spies_) {
        spy->clear_log();
    }
}

namespace mpe_words {

// The order is part of the message: controllers 101 and 100 select the parameter, and controller 6
// then sets the one last selected on that channel. Send the three words in array order.
std::array<std::uint32_t, 3> registered_words(std::uint8_t channel, std::uint8_t number,
                                              std::uint8_t value) noexcept {
    return {controller_word(channel, 101, 0), controller_word(channel, 100, number),
            controller_word(channel, 6, value)};
}

} // namespace mpe_words

} // namespace synth_core::testing
