// The E major chord through the engine: tracks, timed events, blocks until
// silent.
#include "engine_chord.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>

#include <algorithm>
#include <array>
#include <span>

namespace render_string {
namespace {

using synth_core::EngineCommand;
using synth_core::EventPayload;
using synth_core::TimedEvent;
using synth_core::TrackNoteEvent;

constexpr std::size_t block_frames = 256;
constexpr double strum_seconds = 0.015;
constexpr double longest_ring_seconds = 30.0;
constexpr std::array<std::uint8_t, 6> standard_tuning{40, 45, 50, 55, 59, 64};
constexpr std::array<std::uint8_t, 6> e_major{40, 47, 52, 56, 59, 64}; // 022100

// A note event at an absolute frame.
struct ScheduledEvent {
    std::uint64_t frame;
    EventPayload payload;
};

synth_core::EngineDescription six_strings() {
    synth_core::EngineDescription description;
    for (std::size_t string = 0; string < standard_tuning.size(); ++string) {
        synth_core::GuitarConfig config;
        config.open_note = standard_tuning[string];
        config.string_index = static_cast<std::uint8_t>(string);
        config.level = 0.45f;
        config.pan = -0.5f + static_cast<float>(string) * 0.2f;
        description.tracks.push_back(synth_core::TrackDescription{
            synth_core::InstrumentDescription::guitar_string(config), std::nullopt, 1.0f});
    }
    return description;
}

std::vector<ScheduledEvent> strum(std::uint32_t sample_rate, double hold_seconds) {
    const auto strum_frames = static_cast<std::uint64_t>(strum_seconds * sample_rate);
    const auto release_frame = static_cast<std::uint64_t>(hold_seconds * sample_rate);
    std::vector<ScheduledEvent> events;
    for (std::uint32_t string = 0; string < e_major.size(); ++string) {
        events.push_back({strum_frames * string,
                          EventPayload(EngineCommand{EngineCommand::NoteEvent{
                              TrackNoteEvent::note_on(e_major[string], 0.0f, 0.85f), string}})});
        events.push_back({release_frame, EventPayload(EngineCommand{EngineCommand::NoteEvent{
                                             TrackNoteEvent::note_off(e_major[string]), string}})});
    }
    std::stable_sort(
        events.begin(), events.end(),
        [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.frame < b.frame; });
    return events;
}

} // namespace

std::expected<StereoRender, std::string> render_engine_chord(std::uint32_t sample_rate,
                                                             double hold_seconds) {
    auto built = synth_core::SynthEngine::create(six_strings(), static_cast<float>(sample_rate));
    if (!built) {
        return std::unexpected(synth_core::message(built.error()));
    }
    synth_core::SynthEngine& engine = *built;
    const std::vector<ScheduledEvent> scheduled = strum(sample_rate, hold_seconds);
    const std::uint64_t last_event = scheduled.back().frame;
    const auto longest =
        static_cast<std::uint64_t>((hold_seconds + longest_ring_seconds) * sample_rate);

    StereoRender out;
    std::array<float, block_frames> left{};
    std::array<float, block_frames> right{};
    std::vector<TimedEvent> events;
    events.reserve(scheduled.size());
    std::size_t next = 0;
    for (std::uint64_t start = 0; start < longest; start += block_frames) {
        events.clear();
        for (; next < scheduled.size() && scheduled[next].frame < start + block_frames; ++next) {
            events.push_back(TimedEvent{scheduled[next].payload, scheduled[next].frame - start});
        }
        const auto outcome = engine.render_block(left, right, events);
        if (!outcome) {
            return std::unexpected(synth_core::message(outcome.error()));
        }
        out.left.insert(out.left.end(), left.begin(), left.end());
        out.right.insert(out.right.end(), right.begin(), right.end());
        if (start + block_frames > last_event && engine.is_silent()) {
            break;
        }
    }
    return out;
}

} // namespace render_string
