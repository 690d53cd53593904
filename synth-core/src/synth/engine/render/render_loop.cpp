// One block: the checked entries, the segment loop with its cuts at events,
// sequencer boundaries and the loop end, the staged pre-pass, the track
// render, the master gain with the soft clip, and the bookkeeping after.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <synth_core/synth/engine/budget/budgeted_source.hpp>
#include <synth_core/synth/engine/render/soft_clip.hpp>

#include "synth/engine/render/source.hpp"
#include "synth/engine/render/string_pipeline.hpp"
#include "synth/engine/render/track_pool.hpp"
#include "synth/generation/lanes.hpp"
#include "synth/generation/string_lanes.hpp"

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>
#include <base_core/saturating.hpp>

#include <algorithm>
#include <limits>

namespace synth_core {
namespace {

// The shorter plane sets the block length; frames past it in a longer plane are not rendered.
std::uint64_t block_frames(std::span<float> left, std::span<float> right) noexcept {
    return std::min(left.size(), right.size());
}

// Where a staged source sits, and its refusal once it made one.
struct StageFault {
    BlockOutcome::Kind kind = BlockOutcome::Kind::SourceFault;
    // The old-tail slot; it stays 0 when the fault comes from a track's current source.
    std::uint64_t slot = 0;
    std::optional<InstrumentRenderFault> fault;
    std::uint64_t track = 0;
    std::uint64_t generation = 0;
};

// Copies the place into the fault, so the outcome can name the track, slot and generation without
// going back to the view.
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
            if (StagedView* view = tail->source->staged_view()) {
                add(StagedViewPlace{view, BlockOutcome::Kind::OldTailFault, s, i,
                                    tail->generation});
            }
        }
    }
    // The result points into `places`, so it holds until that storage is filled again.
    return places.first(count);
}

// `frames` counts the frames that every view committed. With a `fault` it is also the index of the
// frame that failed.
struct StageResult {
    std::size_t frames = 0;
    std::optional<StageFault> fault;
};

// The staged pre-pass of one segment: every view steps frame k before any
// commits it, so a fault leaves exactly the frames before it committed in
// every view. A step that faults, or after which the tally overflowed,
// ends the pass and every view aborts.
StageResult stage_segment(std::span<const StagedViewPlace> views, const TransportClock& clock,
                          std::size_t frames, StagedWorkTally& work) noexcept {
    for (const StagedViewPlace& place : views) {
        place.view->begin(clock, frames);
    }
    for (std::size_t k = 0; k < frames; ++k) {
        std::optional<StageFault> fault;
        for (const StagedViewPlace& place : views) {
            // Views earlier in the list have already stepped frame k when a later one refuses it.
            // None has committed it yet, which is why the commits wait for a loop of their own.
            auto step = place.view->step();
            if (!step) {
                fault = fault_at(place, std::move(step.error()));
                break;
            }
            // Work is tallied as soon as a step succeeds, so the steps of a frame that is then
            // aborted still count.
            work.accumulate(*step);
            if (work.overflow) {
                fault = fault_at(place, InstrumentRenderFault{
                                            std::nullopt, std::nullopt, std::nullopt,
                                            RenderFaultCause{RenderFaultCause::WorkOverflow{}}});
                break;
            }
        }
        if (fault) {
            for (const StagedViewPlace& place : views) {
                place.view->abort();
            }
            // A fault at k = 5 means frames 0 to 4 are committed, so the caller has 5 frames to
            // render.
            return StageResult{k, fault};
        }
        for (const StagedViewPlace& place : views) {
            place.view->commit();
        }
    }
    return StageResult{frames, std::nullopt};
}

} // namespace

// Lets the sequencers start the notes due at the current position. It runs before the segment is
// measured and rendered, so a note sounds from the segment's first frame. A muted track's
// sequencer is not advanced.
void SynthEngine::start_sequenced_notes() noexcept {
    std::uint64_t voices = active_voice_total();
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        EngineTrack& track = tracks_[i];
        if (track.muted) {
            continue;
        }
        // Taken before the sequencer runs, so the track's old share can be swapped for its new one
        // in the running total.
        const std::uint64_t own = track.source->active_voice_count();
        BudgetedSource source =
            BudgetedSource::for_track(tracks_, i, work_budget_, voices, voice_limit_);
        track.sequencer.advance(playback_.position, source);
        dropped_note_ons_ = base_core::saturating_add(dropped_note_ons_, source.dropped());
        work_refused_note_ons_ =
            base_core::saturating_add(work_refused_note_ons_, source.work_refused());
        // Keeps the total current for the next track's budget without recounting. With 10 voices
        // in total, 3 of them this track's, and 5 after the advance, the total becomes 10 - 3 + 5
        // = 12. The `min` keeps the unsigned subtraction from wrapping.
        voices = base_core::saturating_add(voices - std::min(voices, own),
                                           track.source->active_voice_count());
    }
}

// Gives the longest run from `p` in which nothing has to happen between frames. Needs `p <
// frames`. With `p` 100, 512 frames and the next event at 130, the segment is at most 30 frames; a
// loop end 20 frames ahead cuts it to 20.
std::uint64_t SynthEngine::segment_length(std::uint64_t frames, std::uint64_t p,
                                          std::span<const TimedEvent> remaining) const noexcept {
    std::uint64_t n = std::min<std::uint64_t>(frames - p, segment_frames);
    // `remaining` starts at the first event not yet applied. The test keeps the subtraction above
    // zero.
    if (!remaining.empty() && remaining.front().offset > p) {
        n = std::min(n, remaining.front().offset - p);
    }
    if (playback_.playing) {
        const std::uint64_t position = playback_.position;
        // Ending the segment exactly at the loop end lets `advance_playback` jump back without
        // having run past it. A position at or beyond the loop end plays on uncut.
        if (playback_.loop_enabled && position < playback_.loop_end) {
            n = std::min(n, playback_.loop_end - position);
        }
        for (const EngineTrack& track : tracks_) {
            if (track.muted) {
                continue;
            }
            // The search starts one frame on, because the boundary at the current position was
            // already handled by `start_sequenced_notes`; finding it again would give a length of
            // zero.
            if (const auto boundary = track.sequencer.next_boundary(
                    base_core::saturating_add(position, std::uint64_t{1}))) {
                n = std::min(n, *boundary - position);
            }
        }
    }
    // At least one frame, or the loop in `run_segments` would stop moving forward.
    return std::max<std::uint64_t>(n, 1);
}

// `strings` counts a subset of `sounding`, so the two being equal means that no other kind of
// source sounds. Old tails are noted even on a track whose current source is silent.
SynthEngine::SoundingTracks SynthEngine::sounding_tracks() const noexcept {
    SoundingTracks out;
    for (const EngineTrack& track : tracks_) {
        for (const OldTailSlot& slot : track.old_tails) {
            out.tails = out.tails || slot.tail() != nullptr;
        }
        if (!track.source->is_silent()) {
            ++out.sounding;
            out.strings += generation::StringLanes::string_of(*track.source) != nullptr ? 1 : 0;
        }
    }
    return out;
}

// Decides whether whole tracks may render on separate threads. During playback the answer is no:
// notes start and the loop wraps between segments, while a pooled run renders many segments
// without stopping.
bool SynthEngine::pool_renders() const noexcept {
    if (track_pool_ == nullptr || playback_.playing) {
        return false;
    }
    // An old tail adds into the output between its track and the next one;
    // planes of whole tracks would group those additions differently.
    const SoundingTracks tracks = sounding_tracks();
    // Fretboard strings that fit the lanes of one loop render faster there
    // than one a thread: the lanes already run them side by side (and the
    // strings' pipeline spreads their stages over the pool).
    if (tracks.tails ||
        (tracks.sounding == tracks.strings && tracks.strings <= generation::StringLanes::lanes)) {
        return false;
    }
    // Silence has already left through the test above, as 0 sounding equals 0 strings. What
    // remains is a mix of sources or more strings than lanes, and a single sounding track has
    // nothing to share out.
    return tracks.sounding > 1;
}

// Covers the case `pool_renders` turns down: two or more strings, nothing else sounding, and few
// enough for one set of lanes. With no old tails there is nothing to add between the tracks.
bool SynthEngine::pipeline_renders() const noexcept {
    if (string_pipeline_ == nullptr || playback_.playing) {
        return false;
    }
    const SoundingTracks tracks = sounding_tracks();
    return !tracks.tails && tracks.sounding == tracks.strings && tracks.strings >= 2 &&
           tracks.strings <= generation::StringLanes::lanes;
}

// Tells whether the pipeline's first part may apply this event while later parts still work on
// earlier segments. It reads `lane_of_track_`, so `render_run_pipelined` must have filled that for
// the current stretch.
bool SynthEngine::pipeline_takes(const EventPayload& payload) const noexcept {
    const std::optional<EngineCommand> command = payload.command();
    if (!command) {
        return true;
    }
    using C = EngineCommand;
    return std::visit(base_core::Overloaded{
                          [&](const C::NoteEvent& c) {
                              // The index is tested before `lane_of_track_` is read with it.
                              if (c.track >= tracks_.size()) {
                                  return true; // routed nowhere
                              }
                              // The strings of a stretch are fixed at its start. A note for a
                              // track without a lane could make a silent source sound, so it ends
                              // the stretch.
                              if (c.event.is_identified() || lane_of_track_[c.track] == nullptr) {
                                  return false;
                              }
                              // Any other note event also ends the stretch and is left to
                              // `apply_due`.
                              return c.event.is(TrackNoteKind::NoteOn) ||
                                     c.event.is(TrackNoteKind::NoteOff) ||
                                     c.event.is(TrackNoteKind::Sustain) ||
                                     c.event.is(TrackNoteKind::ReleaseAll);
                          },
                          [](const C::Empty&) { return true; },
                          [](const C::MidiMessage&) { return true; },
                          [](const C::MidiReset&) { return true; },
                          [](const C::EffectParameter&) { return true; },
                          [](const C::EffectReset&) { return true; },
                          [](const auto&) { return false; },
                      },
                      command->value);
}

// Renders a stretch from `p` and returns the frames done, or 0 when the caller should render a
// plain segment instead. Events at `p` must already be applied, so `e` stands at a later one. On
// return `e` has moved past the events applied here.
std::size_t SynthEngine::render_run_pipelined(std::span<float> left, std::span<float> right,
                                              std::span<const TimedEvent> events, std::size_t& e,
                                              std::uint64_t p, bool observed) noexcept {
    // The segments of run_segments' loop without playback: segment_frames
    // at most, cut at every event. Each runs the work of render_tracks in
    // four parts: the strings' loops and attack, their body, their levels
    // into planes of their own, then every track in order adds its planes
    // or renders (a silent one) and the master and the clocks follow. The
    // strings share no state with each other, nor any part with another,
    // so each part may run on another thread, a few segments apart, with
    // the same samples. The events the first part applies touch only its
    // own state.
    StringPipeline& pipeline = *string_pipeline_;
    // Strings are packed in track order. The last part walks the tracks in the same order and
    // relies on it to find each string's planes.
    std::size_t count = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        InstrumentModel& source = *tracks_[i].source;
        lane_of_track_[i] =
            source.is_silent() ? nullptr : generation::StringLanes::string_of(source);
        if (lane_of_track_[i] != nullptr) {
            pipeline.strings[count++] = lane_of_track_[i];
        }
    }
    const std::span<GuitarStringSynth* const> strings = std::span(pipeline.strings).first(count);
    // The stretch, and the events the first part applies within it.
    std::uint64_t end =
        std::min<std::uint64_t>(block_frames(left, right), p + track_pool_->frames());
    // `stop` ends the range of events the first part may apply. An observed block accepts none,
    // because the observer is called from `apply_due`.
    std::size_t stop = e;
    for (; stop < events.size() && events[stop].offset < end; ++stop) {
        if (observed || !pipeline_takes(events[stop].payload)) {
            // The stretch ends at the refused event: with `p` 100 and that event at 300 it is 200
            // frames. Accepted events sharing offset 300 are not applied in the stretch either, so
            // `apply_due` takes them all in their order.
            end = events[stop].offset;
            break;
        }
    }
    const std::uint64_t frames = end - p;
    // The same cut the first part makes for its first segment, so the lane test below answers for
    // that very segment.
    const auto first_length = [&] {
        std::uint64_t n = std::min<std::uint64_t>(segment_frames, frames);
        return e < stop ? std::min(n, events[e].offset - p) : n;
    };
    // A stretch of one segment, or one whose strings do not all start in
    // the lanes, gains nothing from the pool.
    if (frames <= segment_frames ||
        !generation::StringLanes::all_in_lanes(strings, static_cast<std::size_t>(first_length()))) {
        return 0;
    }
    const ScratchPlanes scratch{scratch_left_, scratch_right_};
    // The first part alone writes `left_the_lanes`, `cut` and `next`, and the last part alone
    // writes `done`. They carry no lock, so one part must not run for two slots at the same time.
    bool left_the_lanes = false;
    std::uint64_t cut = 0; // the next segment's first frame in the stretch
    std::size_t next = e;  // the next event to apply
    std::size_t done = 0;
    const auto each = [&](const StringPipeline::Slot& own, auto&& visit) {
        for (std::size_t g = 0; g < own.count; ++g) {
            visit(g, own.starts[g], own.lengths[g]);
        }
    };
    track_pool_->run_stages(
        StringPipeline::slots,
        [&](std::size_t, std::size_t slot) {
            // The stretch ends at the first segment where a string would
            // leave the lanes; the one-thread loop renders on from there,
            // the events at its start already applied.
            StringPipeline::Slot& own = pipeline.slot[slot];
            // Slots are used again along the stretch, so the count of the previous use is dropped.
            own.count = 0;
            while (!left_the_lanes && own.count < StringPipeline::group && cut < frames) {
                // Events are applied at the exact frame where their segment starts, before the
                // lane test, since they may change whether a string still fits the lanes.
                for (; next < stop && events[next].offset == p + cut; ++next) {
                    apply_command(events[next].payload);
                }
                std::uint64_t n = std::min<std::uint64_t>(segment_frames, frames - cut);
                // Cuts at the next event. If `cut` is 64 and that event lies 100 frames into the
                // stretch, the segment has at most 36 frames.
                if (next < stop) {
                    n = std::min(n, events[next].offset - (p + cut));
                }
                left_the_lanes =
                    !generation::StringLanes::all_in_lanes(strings, static_cast<std::size_t>(n));
                if (left_the_lanes) {
                    break;
                }
                generation::StringLanes::render_dry(
                    strings, std::span(own.samples[own.count]).first(static_cast<std::size_t>(n)));
                // Starts count from the beginning of the stretch, not of the block; the last part
                // adds `p`.
                own.starts[own.count] = static_cast<std::size_t>(cut);
                own.lengths[own.count] = static_cast<std::size_t>(n);
                ++own.count;
                cut += n;
            }
            // An empty slot reports false: the stretch is used up, or a string has left the lanes.
            // When that happens after some segments, the slot still reports true for them and the
            // following one comes back empty.
            return own.count > 0;
        },
        [&](std::size_t, std::size_t slot) {
            StringPipeline::Slot& own = pipeline.slot[slot];
            each(own, [&](std::size_t g, std::size_t, std::size_t n) {
                // Works in place on the samples the first part left in this slot.
                generation::StringLanes::render_body(strings, std::span(own.samples[g]).first(n));
            });
        },
        [&](std::size_t, std::size_t slot) {
            StringPipeline::Slot& own = pipeline.slot[slot];
            each(own, [&](std::size_t g, std::size_t, std::size_t n) {
                // The planes may still hold samples from the slot's previous use.
                for (std::size_t l = 0; l < count; ++l) {
                    std::fill_n(own.lefts[g][l].begin(), n, 0.0f);
                    std::fill_n(own.rights[g][l].begin(), n, 0.0f);
                }
                generation::StringLanes::render_levels(
                    strings, std::span(pipeline.index).first(count),
                    std::span(own.lefts[g]).first(count), std::span(own.rights[g]).first(count), 0,
                    std::span(own.samples[g]).first(n));
            });
        },
        [&](std::size_t, std::size_t slot) {
            const StringPipeline::Slot& own = pipeline.slot[slot];
            each(own, [&](std::size_t g, std::size_t at, std::size_t n) {
                const std::span<float> segment_left = left.subspan(p + at, n);
                const std::span<float> segment_right = right.subspan(p + at, n);
                std::fill(segment_left.begin(), segment_left.end(), 0.0f);
                std::fill(segment_right.begin(), segment_right.end(), 0.0f);
                // Counts the strings passed so far, which is the index of the next one's planes.
                std::size_t string = 0;
                for (std::size_t i = 0; i < tracks_.size(); ++i) {
                    EngineTrack& track = tracks_[i];
                    // The engine's clock moves on in this part alone, so here it still stands at
                    // the start of this segment, even if the first part is several segments ahead.
                    track.source->set_transport(clock_);
                    const SourceLane lane{*track.source, track.alignment, track.gain};
                    if (lane_of_track_[i] != nullptr) {
                        TrackSourceRender::mix(false, own.lefts[g][string].first(n),
                                               own.rights[g][string].first(n), lane, segment_left,
                                               segment_right);
                        ++string;
                    } else {
                        // In a pipelined stretch the tracks without a lane are the silent ones.
                        // They still render in their turn, so the order of the additions stays
                        // that of `render_tracks`.
                        TrackSourceRender::render(lane, scratch, segment_left, segment_right);
                    }
                }
                // The master gain carries its state from frame to frame and the clip needs the
                // full sum, so this follows the last track and takes the segments in time order.
                apply_master(segment_left, segment_right);
                advance_clock(n);
                advance_playback(n);
                done += n;
            });
        });
    // Hands the applied events back to the caller, so `apply_due` does not run them twice.
    e = next;
    // Smaller than `frames` when a string left the lanes part way; `run_segments` goes on from
    // there.
    return done;
}

// Needs planes of equal length, no longer than the pool's run length, and no event inside them.
// `run_segments` cuts the run to fit.
void SynthEngine::render_run_pooled(std::span<float> left, std::span<float> right) noexcept {
    // The same segments as the loop in run_segments cuts without playback:
    // segment_frames each, the last one shorter. Every track renders all of
    // them on its own, its transport stepped as advance_clock steps the
    // engine's; the engine then sums, masters and advances segment by
    // segment as that loop does.
    const std::size_t frames = left.size();
    // Shared by the tracks and the final sum, so both cut at the same frames. If `segment_frames`
    // were 64, a run of 150 would give 64, 64 and 22.
    const auto each_segment = [frames](auto&& visit) {
        for (std::size_t at = 0; at < frames; at += segment_frames) {
            visit(at, std::min(segment_frames, frames - at));
        }
    };
    track_pool_->run(frames,
                     [&](std::size_t i, std::span<float> track_left, std::span<float> track_right,
                         std::span<float> scratch_left, std::span<float> scratch_right) {
                         EngineTrack& track = tracks_[i];
                         const SourceLane lane{*track.source, track.alignment, track.gain};
                         const ScratchPlanes scratch{scratch_left, scratch_right};
                         // A copy for this track. The tracks run at the same time, and `clock_`
                         // must keep the run's start until they have all read it.
                         TransportClock clock = clock_;
                         each_segment([&](std::size_t at, std::size_t n) {
                             track.source->set_transport(clock);
                             TrackSourceRender::render(lane, scratch, track_left.subspan(at, n),
                                                       track_right.subspan(at, n));
                             advance_clock_of(clock, n);
                         });
                     });
    // Starts after the pool has rendered the whole run. `clock_`, the master gain and the playback
    // position change here, on the calling thread.
    each_segment([&](std::size_t at, std::size_t n) {
        const std::span<float> segment_left = left.subspan(at, n);
        const std::span<float> segment_right = right.subspan(at, n);
        // The sum in track order, from zero, as the one-thread render adds.
        std::fill(segment_left.begin(), segment_left.end(), 0.0f);
        std::fill(segment_right.begin(), segment_right.end(), 0.0f);
        for (std::size_t i = 0; i < tracks_.size(); ++i) {
            const std::span<const float> track_left = track_pool_->left(i, at, n);
            const std::span<const float> track_right = track_pool_->right(i, at, n);
            for (std::size_t k = 0; k < n; ++k) {
                segment_left[k] += track_left[k];
                segment_right[k] += track_right[k];
            }
        }
        // The soft clip is not linear, so it has to see the sum of the tracks rather than one
        // track at a time.
        apply_master(segment_left, segment_right);
        advance_clock(n);
        advance_playback(n);
    });
}

// The form for blocks without staged sources. It takes at most `segment_frames` frames, the room a
// track has for one side in `lane_planes_`. The specialization stands ahead of `run_segments`,
// which would otherwise instantiate the general template.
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
        track.source->set_transport(clock_);
        // Old tails get the clock as well, before anything renders, so they sound from the same
        // transport position as their track.
        for (OldTailSlot& slot : track.old_tails) {
            if (OldTail* tail = slot.tail(); tail != nullptr) {
                tail->source->set_transport(clock_);
            }
        }
        GuitarStringSynth* string = generation::StringLanes::string_of(*track.source);
        // Remembers which way the track goes. The second loop must not ask `is_silent()` again: a
        // string that fell silent while rendering would be skipped and shift the planes of those
        // after it.
        lane_of_track_[i] = track.source->is_silent() ? nullptr : string;
        if (lane_of_track_[i] == nullptr) {
            continue;
        }
        // Two planes per track, left then right. Track 3 starts at 6 * `segment_frames`, and its
        // right plane at 7 * `segment_frames`.
        const std::span<float> planes =
            std::span(lane_planes_).subspan(2 * segment_frames * i, 2 * segment_frames);
        // Packed without gaps, while the planes keep the place of their track. The second loop
        // counts `string` up in the same order.
        lane_strings_[strings] = string;
        lane_lefts_[strings] = planes.first(frames);
        lane_rights_[strings] = planes.subspan(segment_frames, frames);
        std::fill(lane_lefts_[strings].begin(), lane_lefts_[strings].end(), 0.0f);
        std::fill(lane_rights_[strings].begin(), lane_rights_[strings].end(), 0.0f);
        ++strings;
    }
    generation::StringLanes::render(std::span(lane_strings_).first(strings),
                                    std::span(lane_lefts_).first(strings),
                                    std::span(lane_rights_).first(strings), frames);
    const ScratchPlanes scratch{scratch_left_, scratch_right_};
    std::size_t string = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        EngineTrack& track = tracks_[i];
        const SourceLane lane{*track.source, track.alignment, track.gain};
        if (lane_of_track_[i] != nullptr) {
            TrackSourceRender::mix(false, lane_lefts_[string], lane_rights_[string], lane, left,
                                   right);
            ++string;
        } else {
            TrackSourceRender::render(lane, scratch, left, right);
        }
        // Old tails are added before the next track. Float addition depends on its order, so
        // moving them would change the low bits of the sum.
        TrackSourceRender::render_old_tails(track, false, scratch, left, right);
    }
}

// Staged blocks come through here. By then `stage_segment` has stepped and committed the staged
// views for these frames, and this turns the result into sound.
template <bool Staged>
void SynthEngine::render_tracks(std::span<float> left, std::span<float> right) noexcept {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    const ScratchPlanes scratch{scratch_left_, scratch_right_};
    for (EngineTrack& track : tracks_) {
        // A staged view received the clock through `begin` in the pre-pass, so `set_transport` is
        // left to the sources without one.
        if (!Staged || track.source->staged_view() == nullptr) {
            track.source->set_transport(clock_);
        }
        for (OldTailSlot& slot : track.old_tails) {
            if (OldTail* tail = slot.tail();
                tail != nullptr && (!Staged || tail->source->staged_view() == nullptr)) {
                tail->source->set_transport(clock_);
            }
        }
        const SourceLane lane{*track.source, track.alignment, track.gain};
        if constexpr (Staged) {
            TrackSourceRender::render_staged(lane, scratch, left, right);
        } else {
            TrackSourceRender::render(lane, scratch, left, right);
        }
        TrackSourceRender::render_old_tails(track, Staged, scratch, left, right);
    }
}

// Applies gain and clip in place. A resting gain takes groups of `lane_count` frames; a moving one
// must advance frame by frame, so the whole segment goes through the last loop.
void SynthEngine::apply_master(std::span<float> left, std::span<float> right) noexcept {
    std::size_t i = 0;
    if (master_gain_.at_rest()) {
        // Every step would give the same gain. The soft clip passes a sample
        // within ±0.5 unchanged, so eight frames whose products all lie
        // there are the products; the rest go through the clip.
        using generation::Lanes;
        const auto g = static_cast<float>(master_gain_.current());
        for (; i + generation::lane_count <= left.size(); i += generation::lane_count) {
            const Lanes l = g * Lanes::load(&left[i]);
            const Lanes r = g * Lanes::load(&right[i]);
            // Nothing is stored until both sides pass, so the scalar path below still reads the
            // unscaled samples. With a gain of 0.8, a sample of 0.5 gives 0.4 and passes; one of
            // 0.7 gives 0.56 and sends the whole group through the clip.
            if (generation::all_within(l, -0.5f, 0.5f) && generation::all_within(r, -0.5f, 0.5f)) {
                l.store(&left[i]);
                r.store(&right[i]);
                continue;
            }
            for (std::size_t k = i; k < i + generation::lane_count; ++k) {
                left[k] = soft_clip(g * left[k]);
                right[k] = soft_clip(g * right[k]);
            }
        }
    }
    // Takes the frames left over from the groups, or the full segment while the gain moves. One
    // gain step serves both sides of a frame.
    for (; i < left.size(); ++i) {
        const auto g = static_cast<float>(master_gain_.advance_one());
        left[i] = soft_clip(g * left[i]);
        right[i] = soft_clip(g * right[i]);
    }
}

// Works on any clock passed in, so the pool's copies step exactly as the engine's own clock does.
// A stopped clock keeps its position.
void SynthEngine::advance_clock_of(TransportClock& clock, std::uint64_t frames) noexcept {
    if (!clock.running) {
        return;
    }
    WideFrameCount sum = 0;
    // The builtin returns true when the sum does not fit, and the wrapped `sum` is then ignored.
    if (__builtin_add_overflow(clock.frames_since_anchor, WideFrameCount{frames}, &sum)) {
        // A count past 128 bits is folded into the anchor first.
        clock.anchor_beats = clock.position_beats();
        clock.frames_since_anchor = frames;
        return;
    }
    clock.frames_since_anchor = sum;
}

void SynthEngine::advance_clock(std::uint64_t frames) noexcept {
    advance_clock_of(clock_, frames);
}

void SynthEngine::advance_playback(std::uint64_t frames) noexcept {
    if (!playback_.playing) {
        return;
    }
    const std::uint64_t old = playback_.position;
    playback_.position = base_core::saturating_add(old, frames);
    // Wraps when this step reaches or crosses the loop end. For a loop from 100 to 200, position
    // 180 plus 20 frames gives 200, which becomes 100. A position that was already at or past the
    // end does not wrap.
    if (!(playback_.loop_enabled && old < playback_.loop_end &&
          playback_.loop_end <= playback_.position)) {
        return;
    }
    playback_.position = playback_.loop_start;
    for (EngineTrack& track : tracks_) {
        // Held notes are released before the seek, so that a note begun near the loop end does not
        // hang into the next pass. Muted tracks are included.
        track.sequencer.release_held(*track.source);
        track.sequencer.seek(playback_.loop_start);
    }
}

void SynthEngine::refresh_telemetry() noexcept {
    const std::uint64_t voices = active_voice_total();
    // Clamped to the 32-bit maximum, as a plain cast would wrap a large count to a small one.
    const auto voices32 = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(voices, std::numeric_limits<std::uint32_t>::max()));
    telemetry_->set_playback(playback_.position, playback_.playing, voices32, blocks_,
                             dropped_note_ons_);
    telemetry_->set_transport(clock_.position_beats(), clock_.tempo_bpm, clock_.running);
    publish_work_totals();
}

// Drives one block: apply the events due, start sequenced notes, render a stretch, advance,
// repeat. The offsets must be in order and within the block. On a staging fault the block stops at
// the failing frame, with what came before it rendered.
template <bool Staged>
BlockOutcome SynthEngine::run_segments(std::span<float> left, std::span<float> right,
                                       std::span<const TimedEvent> events,
                                       const BlockObserver* observer,
                                       StagedWorkTally& work) noexcept {
    const std::uint64_t frames = block_frames(left, right);
    std::size_t e = 0;
    const auto apply_due = [&](std::uint64_t offset) {
        // Matches the exact offset, so the segments must stop at each event's frame; an event that
        // was jumped over would hold up those behind it. The observer hears of an event after it
        // has been applied.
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
        // Events come before the sequencer, so a change of playback or mute at this frame already
        // counts for the notes started here.
        apply_due(p);
        if (playback_.playing) {
            start_sequenced_notes();
        }
        if constexpr (!Staged) {
            // Asked again on each pass, because the events just applied may have changed which
            // tracks sound.
            if (pool_renders()) {
                // Up to the next event (or the pool's run length): nothing
                // but the tracks' own rendering happens in between.
                std::uint64_t end = std::min<std::uint64_t>(frames, p + track_pool_->frames());
                // Events at `p` are already applied, so the next offset is greater and the run is
                // not empty.
                if (e < events.size()) {
                    end = std::min(end, events[e].offset);
                }
                render_run_pooled(left.subspan(p, end - p), right.subspan(p, end - p));
                p = end;
                continue;
            }
            if (pipeline_renders()) {
                const std::size_t done =
                    render_run_pipelined(left, right, events, e, p, observer != nullptr);
                p += done;
                // A result of 0 falls through to a plain segment, so the loop still moves forward.
                if (done > 0) {
                    continue;
                }
            }
        }
        std::uint64_t m = segment_length(frames, p, events.subspan(e));
        if constexpr (Staged) {
            // Staging runs ahead of any rendering, so a fault shortens the segment before a sample
            // of it reaches the output.
            StageResult staged =
                stage_segment(collect_views(tracks_, staged_views_), clock_, m, work);
            m = staged.frames;
            fault = std::move(staged.fault);
            // The first frame failed: there is nothing to render, and `p` already names the
            // failing frame.
            if (m == 0) {
                break;
            }
        }
        const std::span<float> segment_left = left.subspan(p, m);
        const std::span<float> segment_right = right.subspan(p, m);
        // The frames committed before a fault are still rendered and the clocks moved past them.
        // With `p` 128 and a fault at the segment's frame 5, five frames sound and `p` ends at
        // 133, the frame reported.
        render_tracks<Staged>(segment_left, segment_right);
        apply_master(segment_left, segment_right);
        advance_clock(m);
        advance_playback(m);
        p += m;
        if (fault) {
            break;
        }
    }
    // An event at an offset equal to the block length takes effect after the last frame. This also
    // serves an empty block, whose loop does not run. After a fault the remaining events stay
    // unapplied.
    if (!fault) {
        apply_due(frames);
    }

    // A faulted block counts too, and its telemetry shows the position actually reached.
    blocks_ = base_core::saturating_add(blocks_, std::uint64_t{1});
    refresh_telemetry();
    BlockOutcome outcome;
    outcome.work = work;
    // The number of events applied. As they are taken in order, the events from this index on were
    // not.
    outcome.committed = e;
    if (fault) {
        telemetry_->count_fault();
        outcome.kind = fault->kind;
        outcome.slot = fault->slot;
        outcome.fault = std::move(fault->fault);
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

// The common path of the entry points below, which have checked the offsets by now.
BlockOutcome SynthEngine::run_block(std::span<float> left, std::span<float> right,
                                    std::span<const TimedEvent> events,
                                    const BlockObserver* observer, StagedWorkTally& work) noexcept {
    rendering_started_ = true;
    // Pending replacements are committed once per block. If that was already done for this block,
    // the flag skips it here; clearing the flag afterwards makes the next block do it again.
    if (!replacement_serviced_) {
        (void)commit_replacements(nullptr, block_frames(left, right));
    }
    replacement_serviced_ = false;
    // The tally covers this block alone, whatever the caller's object held before.
    work = StagedWorkTally{};
    // The path is chosen once per block, so the per-frame code carries no
    // test for staging.
    if (has_staged_sources()) {
        return run_segments<true>(left, right, events, observer, work);
    }
    return run_segments<false>(left, right, events, observer, work);
}

std::expected<BlockOutcome, CommandOffsetError> SynthEngine::process_block_checked_observed(
    std::span<float> left, std::span<float> right, std::span<const TimedEvent> events,
    const BlockObserver& observer, StagedWorkTally& work) noexcept {
    // Bad offsets are refused before `run_block`, so no event is applied, no sample written and
    // `work` keeps its old content.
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

// For callers that guarantee the offsets. A violation trips the invariant instead of coming back
// as an error, so input that may be out of order belongs in the checked variant.
BlockOutcome SynthEngine::process_block_observed(std::span<float> left, std::span<float> right,
                                                 std::span<const TimedEvent> events,
                                                 const BlockObserver& observer,
                                                 StagedWorkTally& work) noexcept {
    LUTMORA_INVARIANT(check_event_offsets(events, block_frames(left, right)).has_value(),
                      "an unchecked block's events are ordered and within the block");
    return run_block(left, right, events, &observer, work);
}

// The same contract as `process_block_observed`, without an observer. This lets the pipeline
// accept events within a stretch.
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
    // The tally is local, but its totals are not lost: the outcome carries a copy in `work`.
    StagedWorkTally work;
    return process_block_checked(left, right, events, work);
}

std::expected<BlockOutcome, CommandOffsetError>
SynthEngine::render_block_observed(std::span<float> left, std::span<float> right,
                                   std::span<const TimedEvent> events,
                                   const BlockObserver& observer) noexcept {
    StagedWorkTally work;
    // A refused offset comes back as the error of the checked entry, with nothing rendered.
    return process_block_checked_observed(left, right, events, observer, work);
}

} // namespace synth_core
