// The yardsticks the performance cases judge audio by: the distance of two
// renders, and one continuous gate on one string rendered straight on an
// engine, with nothing of the product's timeline in between.
#include "service/acceptance/performance/render.hpp"

#include <lutmora_engine/infra/audio/session/planning/audition.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/mpe/track_note_event.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace lutmora_engine::acceptance {
namespace {

using synth_core::EngineCommand;
using synth_core::EventPayload;
using synth_core::TimedEvent;
using synth_core::TrackNoteEvent;

// Reduces two sample lists to one distance, and separately plays a single note on a newly created
// engine to get samples for such a comparison. The player checks its bounds, creates the engine
// and walks the frames in blocks: it turns the framed events that fall into a block into
// block-relative ones, renders two planes and interleaves them. One index moves forward through
// the event list, so the list must be in frame order. The two functions share no state.
struct FramedEvent {
    std::uint64_t frame = 0;
    EventPayload payload;
};

EventPayload note_event(const TrackNoteEvent& event, std::uint8_t string) {
    return EventPayload(EngineCommand{EngineCommand::NoteEvent{event, string}});
}

} // namespace

Outcome<double> compare_pcm(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) {
        return fail(pcm_unequal_text);
    }
    if (a.empty()) {
        return 0.0;
    }
    // Negative zero is the exact identity of addition, and the first square, never below +0, turns
    // the sum positive; equal lists therefore give 0.
    double sum = -0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto difference = static_cast<double>(a[i] - b[i]);
        sum += difference * difference;
    }
    return std::sqrt(sum / static_cast<double>(a.size()));
}

Outcome<std::vector<float>>
check_continuous_reference(const Document& document, std::uint32_t sample_rate,
                           std::uint64_t frames, std::uint64_t release_frame, std::uint8_t string,
                           float velocity, std::uint8_t pitch) {
    // The release lies at least one frame after the attack and may fall on the very end of the
    // render.
    if (frames < 1 || frames > longest_render_seconds * sample_rate || release_frame < 1 ||
        release_frame > frames) {
        return fail(reference_bound_text);
    }
    auto setup = audition::render_setup(document, std::nullopt, SoundSettings{});
    if (!setup) {
        return std::unexpected(std::move(setup.error()));
    }
    auto engine =
        synth_core::SynthEngine::create(std::move(*setup), static_cast<float>(sample_rate));
    if (!engine) {
        return std::unexpected(synth_core::message(engine.error()));
    }
    const std::array<FramedEvent, 2> events{{
        {0, note_event(TrackNoteEvent::note_on(pitch, 0.0f, velocity), string)},
        {release_frame, note_event(TrackNoteEvent::note_off(pitch), string)},
    }};
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(frames) * 2);
    std::array<float, reference_block_frames> left{};
    std::array<float, reference_block_frames> right{};
    std::vector<TimedEvent> block_events;
    std::size_t next_event = 0;
    for (std::uint64_t at = 0; at < frames;) {
        const std::uint64_t count = std::min(reference_block_frames, frames - at);
        block_events.clear();
        // An event at the block's very end is applied after its frames.
        while (next_event < events.size() && events[next_event].frame <= at + count) {
            // Offsets count from the block's start. A release at 200 is left out of the first
            // block (0 to 127) and gets offset 73 in the second; one at 127 goes into the first
            // with offset 127.
            block_events.push_back({events[next_event].payload, events[next_event].frame - at});
            ++next_event;
        }
        const std::span<float> l = std::span(left).first(count);
        const std::span<float> r = std::span(right).first(count);
        // The planes are reused, so they are cleared to keep the last block's samples from
        // entering this one.
        std::ranges::fill(l, 0.0f);
        std::ranges::fill(r, 0.0f);
        const auto outcome = engine->render_block(l, r, block_events);
        if (!outcome) {
            return std::unexpected(synth_core::message(outcome.error()));
        }
        // A successful call is not enough: the block must have rendered its full count and
        // committed the events handed to it, or the output would have a gap or lack a note edge.
        if (outcome->kind != synth_core::BlockOutcome::Kind::Completed ||
            outcome->completed_host_frames != count || outcome->committed != block_events.size()) {
            return fail(reference_prefix_text);
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
        at += count;
    }
    return out;
}

} // namespace lutmora_engine::acceptance
