// One block on the one-thread path: the checked and unchecked entries, the
// segment loop with its cuts at events, sequencer boundaries and the loop
// end, the staged pre-pass and the track render (the fretboard strings
// through the lanes first). The offline pool's paths are in
// synth_engine_pooled.cpp and synth_engine_pipelined.cpp, the master gain
// and the bookkeeping after each segment in synth_engine_master.cpp.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <synth_core/synth/engine/budget/budgeted_source.hpp>

#include "synth/engine/render/source.hpp"
#include "synth/engine/render/track_pool.hpp"
#include "synth/generation/string_lanes.hpp"

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <algorithm>

namespace synth_core {
namespace {

// Renders one block of audio on the calling thread, or hands runs of it to the pool. An entry
// point checks that the events ascend and lie within the block, then run_block settles pending
// handoffs and replacements and picks the staged or unstaged segment loop. Each pass of the loop
// applies the events due at the current frame, starts sequenced notes, picks a length over which
// nothing else changes, renders the tracks, then moves clock and playback on. Staged sources first
// compute their frames in a pre-pass, whose fault shortens the segment and ends the block.
std::uint64_t block_frames(std::span<float> left, std::span<float> right) noexcept {
    return std::min(left.size(), right.size());
}

// What an observer sees of a replacement commit, before the block's
// events: the group records (the effect handoff's only when the group
// committed one, the recording owner's always), then each entry.
void publish_replacement_report(const ReplacementReport& report,
                                const BlockObserver& observer) noexcept {
    if (report.effect_handoff) {
        observer.sink.observe(BlockObservation{*report.effect_handoff}, observer.block_start);
    }
    observer.sink.observe(BlockObservation{report.group_record()}, observer.block_start);
    for (const ReplacementReport::Entry& entry : report.committed()) {
        observer.sink.observe(BlockObservation{ReplacementEntry{entry.track, entry.generation}},
                              observer.block_start);
    }
}

// Where a staged source sits, and its refusal once it made one.
struct StageFault {
    BlockOutcome::Kind kind = BlockOutcome::Kind::SourceFault;
    // For an old tail, its index in the track's old_tails; 0 for a track's current source.
    std::uint64_t slot = 0;
    std::optional<InstrumentRenderFault> fault;
    std::uint64_t track = 0;
    std::uint64_t generation = 0;
};

StageFault fault_at(const StagedViewPlace& place, InstrumentRenderFault fault) noexcept {
    return StageFault{place.kind, place.slot, std::move(fault), place.track, place.generation};
}

// Every staged view of the engine in render order (per track its current
// source, then its occupied old tails in slot order), written into `places`
// (one per track source and old-tail slot); returns the ones written.
std::span<const StagedViewPlace> collect_views(std::span<EngineTrack> tracks,
                                               std::span<StagedViewPlace> places) noexcept {
    std::size_t count = 0;
    const auto add = [&](const StagedViewPlace& place) {
        // The span cannot grow here, so its size has to cover the worst case: every track's source
        // and each of its tail slots staged at once.
        LUTMORA_INVARIANT(count < places.size(), "the engine keeps a place for every staged view");
        places[count++] = place;
    };
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        EngineTrack& track = tracks[i];
        if (StagedView* view = track.source->staged_view()) {
            add(StagedViewPlace{view, BlockOutcome::Kind::SourceFault, 0, i, track.generation});
        }
        for (std::size_t s = 0; s < track.old_tails.size(); ++s) {
            OldTail* tail = track.old_tails[s].tail();
            if (tail == nullptr) {
                continue;
            }
            // A tail is recorded with its own generation, not the track's, so a fault names the
            // source that refused.
            if (StagedView* view = tail->source->staged_view()) {
                add(StagedViewPlace{view, BlockOutcome::Kind::OldTailFault, s, i,
                                    tail->generation});
            }
        }
    }
    // The result points into `places`, so the next collection into the same storage overwrites it.
    return places.first(count);
}

struct StageResult {
    // Frames committed in every view; below the number asked for exactly when `fault` is set.
    std::size_t frames = 0;
    std::optional<StageFault> fault;
};

// The staged pre-pass of one segment: every view steps frame k before any
// commits it, so a fault leaves exactly the frames before it committed in
// every view. A step that faults, or after which the tally overflowed,
// ends the pass and every view aborts.
StageResult stage_segment(std::span<const StagedViewPlace> views, const TransportClock& clock,
                          std::size_t frames, StagedWorkTally& work) noexcept {
    // The views get the transport here, which is why render_tracks later skips set_transport for
    // staged sources.
    for (const StagedViewPlace& place : views) {
        place.view->begin(clock, frames);
    }
    // Stepping and committing are separate loops so that the views stay level. If the second of
    // three views faults at k = 5, the first has stepped frame 5 but not committed it, and all
    // three hold frames 0 to 4.
    for (std::size_t k = 0; k < frames; ++k) {
        std::optional<StageFault> fault;
        for (const StagedViewPlace& place : views) {
            auto step = place.view->step();
            if (!step) {
                fault = fault_at(place, std::move(step.error()));
                break;
            }
            // The step is added before the test, so the tally also counts steps of a frame that is
            // then aborted.
            work.accumulate(*step);
            if (work.overflow) {
                // The view blamed is the one whose step tipped the tally over, though the work
                // summed is that of all views so far.
                fault = fault_at(place, InstrumentRenderFault{
                                            std::nullopt, std::nullopt, std::nullopt,
                                            RenderFaultCause{RenderFaultCause::WorkOverflow{}}});
                break;
            }
        }
        if (fault) {
            // Every view is aborted, including those after the faulting one that did not step this
            // frame.
            for (const StagedViewPlace& place : views) {
                place.view->abort();
            }
            // k is both the index of the failed frame and the number of frames committed before
            // it.
            return StageResult{k, fault};
        }
        for (const StagedViewPlace& place : views) {
            place.view->commit();
        }
    }
    return StageResult{frames, std::nullopt};
}

} // namespace

// Advances each unmuted track's sequencer at the current position. The voice total is counted once
// and then carried along, so a later track's budget already sees the voices that earlier tracks
// started or ended; track order therefore decides who gets the last free voices.
void SynthEngine::start_sequenced_notes() noexcept {
    std::uint64_t voices = active_voice_total();
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        EngineTrack& track = tracks_[i];
        if (track.muted) {
            continue;
        }
        // Taken before the sequencer runs, because the track's old share has to come out of the
        // total afterwards.
        const std::uint64_t own = track.source->active_voice_count();
        BudgetedSource source =
            BudgetedSource::for_track(tracks_, i, work_budget_, voices, voice_limit_);
        track.sequencer.advance(playback_.position, source);
        dropped_note_ons_ = base_core::saturating_add(dropped_note_ons_, source.dropped());
        work_refused_note_ons_ =
            base_core::saturating_add(work_refused_note_ons_, source.work_refused());
        // Swaps the track's old share for its new one: a total of 20 with 3 own voices that became
        // 5 gives 20 - 3 + 5 = 22. The min keeps the unsigned subtraction from wrapping should the
        // share exceed the total.
        voices = base_core::saturating_add(voices - std::min(voices, own),
                                           track.source->active_voice_count());
    }
}

// Gives the longest stretch from frame p that no cut falls inside, as the smallest of several
// limits. Needs p < frames, or the first subtraction wraps, and `remaining` must begin at the
// first event not yet applied.
std::uint64_t SynthEngine::segment_length(std::uint64_t frames, std::uint64_t p,
                                          std::span<const TimedEvent> remaining) const noexcept {
    std::uint64_t n = std::min<std::uint64_t>(frames - p, segment_frames);
    // With p = 128 and the next event at 160 the segment is at most 32 frames. An offset not past
    // p is ignored, since it would give a zero or wrapped length.
    if (!remaining.empty() && remaining.front().offset > p) {
        n = std::min(n, remaining.front().offset - p);
    }
    if (playback_.playing) {
        const std::uint64_t position = playback_.position;
        // A position at or past the loop end gets no cut; the subtraction below would wrap there.
        if (playback_.loop_enabled && position < playback_.loop_end) {
            n = std::min(n, playback_.loop_end - position);
        }
        for (const EngineTrack& track : tracks_) {
            // Matches start_sequenced_notes, which leaves muted sequencers alone, so their
            // boundaries need no cut.
            if (track.muted) {
                continue;
            }
            // The search starts one past the position because start_sequenced_notes has already
            // dealt with the position itself. At position 1000 a boundary at 1064 limits the
            // segment to 64 frames.
            if (const auto boundary = track.sequencer.next_boundary(
                    base_core::saturating_add(position, std::uint64_t{1}))) {
                n = std::min(n, *boundary - position);
            }
        }
    }
    // A segment of 0 frames would keep the block loop in place for good. This also covers a
    // position at its largest value, where the saturated sum above equals the position.
    return std::max<std::uint64_t>(n, 1);
}

// Unstaged segments take this specialization and staged ones the general template below. It has to
// stay ahead of run_segments, since a specialization must be declared before the first use that
// would instantiate it.
template <>
void SynthEngine::render_tracks<false>(std::span<float> left, std::span<float> right) noexcept {
    // The sounding fretboard strings render first, side by side, each into
    // its own track's planes; then every track in order adds its planes
    // through its gain and delay as it would have right after rendering,
    // or renders then, and its old tails follow. The sources share nothing,
    // so rendering some earlier changes none of their samples.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    const std::size_t frames = left.size();
    std::size_t strings = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        EngineTrack& track = tracks_[i];
        // Sources and tails all get the clock in this first loop, because the strings render
        // before the second loop reaches their tracks.
        track.source->set_transport(clock_);
        for (OldTailSlot& slot : track.old_tails) {
            if (OldTail* tail = slot.tail(); tail != nullptr) {
                tail->source->set_transport(clock_);
            }
        }
        GuitarStringSynth* string = generation::StringLanes::string_of(*track.source);
        // The entry doubles as the mark for the second loop: null means the track renders there in
        // its turn, as do silent strings and sources of other kinds.
        lane_of_track_[i] = track.source->is_silent() ? nullptr : string;
        if (lane_of_track_[i] == nullptr) {
            continue;
        }
        // Each track owns 2 * segment_frames floats, left half first; track 3 starts at 6 *
        // segment_frames.
        const std::span<float> planes =
            std::span(lane_planes_).subspan(2 * segment_frames * i, 2 * segment_frames);
        // The lane arrays are packed by sounding string, not indexed by track: if tracks 0 and 2
        // sound, they fill entries 0 and 1.
        lane_strings_[strings] = string;
        lane_lefts_[strings] = planes.first(frames);
        // The right plane starts at segment_frames even when the segment is shorter, so `frames`
        // must not exceed segment_frames or the two planes overlap.
        lane_rights_[strings] = planes.subspan(segment_frames, frames);
        // The planes are reused from segment to segment, so the part in use is cleared first.
        std::fill(lane_lefts_[strings].begin(), lane_lefts_[strings].end(), 0.0f);
        std::fill(lane_rights_[strings].begin(), lane_rights_[strings].end(), 0.0f);
        ++strings;
    }
    generation::StringLanes::render(std::span(lane_strings_).first(strings),
                                    std::span(lane_lefts_).first(strings),
                                    std::span(lane_rights_).first(strings), frames);
    // Walks the packed entries in the order the first loop filled them; both loops must visit the
    // tracks in the same order to pair planes with tracks.
    std::size_t string = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        EngineTrack::ChainSegment segment{
            EngineTrack::SourceRender::Plain, {}, {}, scratch_left_, scratch_right_, {}, {}};
        // Goes by the recorded choice rather than asking is_silent() again, since rendering in
        // between could change the answer and shift the pairing.
        if (lane_of_track_[i] != nullptr) {
            segment.source = EngineTrack::SourceRender::Rendered;
            segment.rendered_left = lane_lefts_[string];
            segment.rendered_right = lane_rights_[string];
            ++string;
        }
        tracks_[i].render_through_chain(i, chain(), segment, left, right, clock_.tempo_bpm);
    }
}

template <bool Staged>
void SynthEngine::render_tracks(std::span<float> left, std::span<float> right) noexcept {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    // One descriptor serves all tracks, so they share the scratch planes one after the other.
    const EngineTrack::ChainSegment segment{Staged ? EngineTrack::SourceRender::Staged
                                                   : EngineTrack::SourceRender::Plain,
                                            {},
                                            {},
                                            scratch_left_,
                                            scratch_right_,
                                            {},
                                            {}};
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        EngineTrack& track = tracks_[i];
        // In a staged block the staged sources already got the clock from begin() in
        // stage_segment; the remaining ones still need it here.
        if (!Staged || track.source->staged_view() == nullptr) {
            track.source->set_transport(clock_);
        }
        for (OldTailSlot& slot : track.old_tails) {
            if (OldTail* tail = slot.tail();
                tail != nullptr && (!Staged || tail->source->staged_view() == nullptr)) {
                tail->source->set_transport(clock_);
            }
        }
        track.render_through_chain(i, chain(), segment, left, right, clock_.tempo_bpm);
    }
}

template <bool Staged>
BlockOutcome SynthEngine::run_segments(std::span<float> left, std::span<float> right,
                                       std::span<const TimedEvent> events,
                                       const BlockObserver* observer,
                                       StagedWorkTally& work) noexcept {
    // The shorter channel sets the length, so that each subspan fits both: 512 and 480 samples
    // give 480 frames.
    const std::uint64_t frames = block_frames(left, right);
    // Index of the next event to apply, and so also the count of those applied.
    std::size_t e = 0;
    const auto apply_due = [&](std::uint64_t offset) {
        // Comparing for equality is enough because offsets ascend and the loop stops at each one.
        // A step past an offset would leave that event and all later ones unapplied.
        for (; e < events.size() && events[e].offset == offset; ++e) {
            apply_command(events[e].payload);
            if (observer != nullptr) {
                observer->sink.observe(BlockObservation{events[e]}, observer->block_start);
            }
        }
    };
    std::uint64_t p = 0;
    std::optional<StageFault> fault;
    while (p < frames) {
        apply_due(p);
        // Comes after the events at p, so one that changes playback already counts for the notes
        // of this frame.
        if (playback_.playing) {
            start_sequenced_notes();
        }
        if constexpr (!Staged) {
            if (pool_renders()) {
                // Up to the next event (or the pool's run length): nothing
                // but the tracks' own rendering happens in between.
                std::uint64_t end = std::min<std::uint64_t>(frames, p + track_pool_->frames());
                // apply_due(p) has used up the events at p, so the next offset lies beyond p and
                // the run is never empty.
                if (e < events.size()) {
                    end = std::min(end, events[e].offset);
                }
                // The continue below skips the master, clock and playback calls at the end of the
                // loop, so for these frames they are left to the run.
                render_run_pooled(left.subspan(p, end - p), right.subspan(p, end - p));
                p = end;
                continue;
            }
            if (pipeline_renders()) {
                const std::size_t done =
                    render_run_pipelined(left, right, events, e, p, observer != nullptr);
                p += done;
                // A run of 0 frames falls through to a one-thread segment, which moves at least
                // one frame on.
                if (done > 0) {
                    continue;
                }
            }
        }
        std::uint64_t m = segment_length(frames, p, events.subspan(e));
        if constexpr (Staged) {
            // Views are collected anew for each segment, after events and notes have been applied,
            // so no pointer from an earlier segment is reused.
            StageResult staged =
                stage_segment(collect_views(tracks_, staged_views_), clock_, m, work);
            // The segment shrinks to what every view committed: if 64 frames were asked for and
            // frame 20 faults, 20 are rendered and the loop ends below.
            m = staged.frames;
            fault = std::move(staged.fault);
            // segment_length gives at least 1, so 0 means the very first frame faulted and there
            // is nothing to render.
            if (m == 0) {
                break;
            }
        }
        const std::span<float> segment_left = left.subspan(p, m);
        const std::span<float> segment_right = right.subspan(p, m);
        // The clock and position move only after rendering, since the tracks read clock_ for the
        // segment's start.
        render_tracks<Staged>(segment_left, segment_right);
        apply_master(segment_left, segment_right);
        advance_clock(m);
        advance_playback(m);
        p += m;
        if (fault) {
            break;
        }
    }
    // An offset equal to the block length is valid and takes effect after the last frame. In an
    // empty block the loop does not run, so events at 0 are applied here. After a fault the
    // remaining events stay unapplied.
    if (!fault) {
        apply_due(frames);
    }

    blocks_ = base_core::saturating_add(blocks_, std::uint64_t{1});
    refresh_telemetry();
    BlockOutcome outcome;
    outcome.work = work;
    outcome.committed = e;
    if (fault) {
        telemetry_->count_fault();
        outcome.kind = fault->kind;
        outcome.slot = fault->slot;
        outcome.fault = std::move(fault->fault);
        // p counts the finished frames and is also the index of the one that failed; the output
        // from p on is not written.
        outcome.frame = p;
        outcome.track = fault->track;
        outcome.generation = fault->generation;
        outcome.completed_host_frames = p;
    } else {
        outcome.kind = BlockOutcome::Kind::Completed;
        outcome.completed_host_frames = frames;
    }
    last_outcome_ = outcome;
    return outcome;
}

BlockOutcome SynthEngine::run_block(std::span<float> left, std::span<float> right,
                                    std::span<const TimedEvent> events,
                                    const BlockObserver* observer, StagedWorkTally& work) noexcept {
    rendering_started_ = true;
    // The flag tells that the handoff was already serviced ahead of this block. It is cleared
    // right after, so it covers one block only.
    if (!effect_handoff_serviced_) {
        if (const auto record = take_effect_handoff(); record && observer != nullptr) {
            observer->sink.observe(BlockObservation{*record}, observer->block_start);
        }
    }
    effect_handoff_serviced_ = false;
    // Replacements commit whether or not anyone observes; the observer decides only if the report
    // is published.
    if (!replacement_serviced_) {
        const auto report = commit_replacements(nullptr, block_frames(left, right));
        if (report && observer != nullptr) {
            publish_replacement_report(*report, *observer);
        }
    }
    replacement_serviced_ = false;
    // Drops whatever the caller's tally held, so it counts this block alone.
    work = StagedWorkTally{};
    // The path is chosen once per block, so the per-frame code carries no
    // test for staging.
    if (has_staged_sources()) {
        // Asked after the replacement commit, so that the choice reflects the sources now in
        // place.
        return run_segments<true>(left, right, events, observer, work);
    }
    return run_segments<false>(left, right, events, observer, work);
}

std::expected<BlockOutcome, CommandOffsetError> SynthEngine::process_block_checked_observed(
    std::span<float> left, std::span<float> right, std::span<const TimedEvent> events,
    const BlockObserver& observer, StagedWorkTally& work) noexcept {
    // The check comes before anything changes, so a refused block leaves the engine and the
    // caller's tally as they were.
    if (auto valid = check_event_offsets(events, block_frames(left, right)); !valid) {
        return std::unexpected(valid.error());
    }
    return run_block(left, right, events, &observer, work);
}

std::expected<BlockOutcome, CommandOffsetError>
SynthEngine::process_block_checked(std::span<float> left, std::span<float> right,
                                   std::span<const TimedEvent> events,
                                   StagedWorkTally& work) noexcept {
    if (auto valid = check_event_offsets(events, block_frames(left, right)); !valid) {
        return std::unexpected(valid.error());
    }
    return run_block(left, right, events, nullptr, work);
}

BlockOutcome SynthEngine::process_block_observed(std::span<float> left, std::span<float> right,
                                                 std::span<const TimedEvent> events,
                                                 const BlockObserver& observer,
                                                 StagedWorkTally& work) noexcept {
    // Ordered events within the block are the caller's duty here; no error is returned for them.
    LUTMORA_INVARIANT(check_event_offsets(events, block_frames(left, right)).has_value(),
                      "an unchecked block's events are ordered and within the block");
    return run_block(left, right, events, &observer, work);
}

BlockOutcome SynthEngine::process_block(std::span<float> left, std::span<float> right,
                                        std::span<const TimedEvent> events,
                                        StagedWorkTally& work) noexcept {
    LUTMORA_INVARIANT(check_event_offsets(events, block_frames(left, right)).has_value(),
                      "an unchecked block's events are ordered and within the block");
    return run_block(left, right, events, nullptr, work);
}

std::expected<BlockOutcome, CommandOffsetError>
SynthEngine::render_block(std::span<float> left, std::span<float> right,
                          std::span<const TimedEvent> events) noexcept {
    // The local tally is dropped on return, but the outcome carries a copy in `work`.
    StagedWorkTally work;
    return process_block_checked(left, right, events, work);
}

std::expected<BlockOutcome, CommandOffsetError>
SynthEngine::render_block_observed(std::span<float> left, std::span<float> right,
                                   std::span<const TimedEvent> events,
                                   const BlockObserver& observer) noexcept {
    StagedWorkTally work;
    return process_block_checked_observed(left, right, events, observer, work);
}

} // namespace synth_core
