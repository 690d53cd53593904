// The strings' pipeline: a stretch of two to eight fretboard strings in the
// lanes, its segments going through four stages that overlap on the
// pool's threads, and the note events the first stage may apply itself.
#include <synth_core/synth/engine/synth_engine.hpp>

#include "synth/engine/render/source.hpp"
#include "synth/engine/render/string_pipeline.hpp"
#include "synth/engine/render/track_pool.hpp"
#include "synth/generation/string_lanes.hpp"

#include <base_core/overloaded.hpp>

#include <algorithm>

namespace synth_core {

bool SynthEngine::pipeline_renders() const noexcept {
    if (string_pipeline_ == nullptr || playback_.playing) {
        return false;
    }
    const SoundingTracks tracks = sounding_tracks();
    return !tracks.tails && tracks.sounding == tracks.strings && tracks.strings >= 2 &&
           tracks.strings <= generation::StringLanes::lanes;
}

bool SynthEngine::pipeline_takes(const EventPayload& payload) const noexcept {
    const std::optional<EngineCommand> command = payload.command();
    if (!command) {
        return true;
    }
    using C = EngineCommand;
    return std::visit(
        base_core::Overloaded{
            [&](const C::NoteEvent& c) {
                if (c.track >= tracks_.size()) {
                    return true; // routed nowhere
                }
                if (c.event.is_identified() || lane_of_track_[c.track] == nullptr) {
                    return false;
                }
                return c.event.is(TrackNoteKind::NoteOn) || c.event.is(TrackNoteKind::NoteOff) ||
                       c.event.is(TrackNoteKind::Sustain) || c.event.is(TrackNoteKind::ReleaseAll);
            },
            [](const C::Empty&) { return true; },
            // MIDI does nothing on an input without a receiver;
            // a receiver routes to tracks the strings do not own.
            [&](const C::MidiMessage& c) { return input_host_.receiver(c.input) == nullptr; },
            [&](const C::MidiReset& c) { return input_host_.receiver(c.input) == nullptr; },
            // The last stage runs the chains while the first applies
            // events: a command to a chain must wait for the one-thread loop.
            [&](const C::EffectParameter&) { return !insert_chain_; },
            [&](const C::EffectReset&) { return !insert_chain_; },
            [](const auto&) { return false; },
        },
        command->value);
}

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
        std::min<std::uint64_t>(std::min(left.size(), right.size()), p + track_pool_->frames());
    std::size_t stop = e;
    for (; stop < events.size() && events[stop].offset < end; ++stop) {
        if (observed || !pipeline_takes(events[stop].payload)) {
            end = events[stop].offset;
            break;
        }
    }
    const std::uint64_t frames = end - p;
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
            own.count = 0;
            while (!left_the_lanes && own.count < StringPipeline::group && cut < frames) {
                for (; next < stop && events[next].offset == p + cut; ++next) {
                    apply_command(events[next].payload);
                }
                std::uint64_t n = std::min<std::uint64_t>(segment_frames, frames - cut);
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
                own.starts[own.count] = static_cast<std::size_t>(cut);
                own.lengths[own.count] = static_cast<std::size_t>(n);
                ++own.count;
                cut += n;
            }
            return own.count > 0;
        },
        [&](std::size_t, std::size_t slot) {
            StringPipeline::Slot& own = pipeline.slot[slot];
            each(own, [&](std::size_t g, std::size_t, std::size_t n) {
                generation::StringLanes::render_body(strings, std::span(own.samples[g]).first(n));
            });
        },
        [&](std::size_t, std::size_t slot) {
            StringPipeline::Slot& own = pipeline.slot[slot];
            each(own, [&](std::size_t g, std::size_t, std::size_t n) {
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
                std::size_t string = 0;
                for (std::size_t i = 0; i < tracks_.size(); ++i) {
                    EngineTrack& track = tracks_[i];
                    track.source->set_transport(clock_);
                    EngineTrack::ChainSegment segment{EngineTrack::SourceRender::Plain,
                                                      {},
                                                      {},
                                                      scratch_left_,
                                                      scratch_right_,
                                                      {},
                                                      {}};
                    if (lane_of_track_[i] != nullptr) {
                        segment.source = EngineTrack::SourceRender::Rendered;
                        segment.rendered_left = own.lefts[g][string].first(n);
                        segment.rendered_right = own.rights[g][string].first(n);
                        ++string;
                    }
                    track.render_through_chain(i, chain(), segment, segment_left, segment_right,
                                               clock_.tempo_bpm);
                }
                apply_master(segment_left, segment_right);
                advance_clock(n);
                advance_playback(n);
                done += n;
            });
        });
    e = next;
    return done;
}

} // namespace synth_core
