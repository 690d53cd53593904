// The tracks of an offline render on several threads, or the fretboard
// strings side by side in lanes (their loops, body, output stage and the
// mix then as stages on several threads), give the samples of one track at
// a time.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace {
namespace engine_track_workers_test {

using namespace synth_core;

constexpr float rate = 48000.0f;
constexpr std::array<std::uint8_t, 6> open_notes{40, 45, 50, 55, 59, 64};
constexpr std::array<std::uint8_t, 6> e_major{40, 47, 52, 56, 59, 64};

// Six string tracks, with a pluck model among them when `mixed` (then the
// tracks are not all strings, and the track pool takes them; else the
// strings' stages go to the pool).
SynthEngine engine(bool mixed) {
    EngineDescription description;
    for (std::size_t i = 0; i < open_notes.size(); ++i) {
        GuitarConfig config;
        config.open_note = open_notes[i];
        config.string_index = static_cast<std::uint8_t>(i);
        config.pan = (static_cast<float>(i) - 2.5f) * 0.1f;
        const InstrumentDescription instrument =
            mixed && i == 2 ? InstrumentDescription{InstrumentParameters::pluck(PluckParams{}), 0}
                            : InstrumentDescription::guitar_string(config);
        description.tracks.push_back(TrackDescription{instrument, std::nullopt, 0.9f});
    }
    return SynthEngine::create(std::move(description), rate).value();
}

TimedEvent note(std::uint32_t track, std::uint8_t key, float velocity, std::uint64_t offset) {
    return TimedEvent{EventPayload(EngineCommand{EngineCommand::NoteEvent{
                          velocity > 0.0f ? TrackNoteEvent::note_on(key, 0.0f, velocity)
                                          : TrackNoteEvent::note_off(key),
                          track}}),
                      offset};
}

TimedEvent track_event(std::uint32_t track, TrackNoteEvent event, std::uint64_t offset) {
    return TimedEvent{EventPayload(EngineCommand{EngineCommand::NoteEvent{event, track}}), offset};
}

// While the chord rings: a string struck again on its key and one on
// another (its sound handed over), a pedal held over a release and lifted,
// a release of everything, events at and beside segment edges and at one
// frame, a string silenced, a track's gain and a note for a track that is
// not there. The strings' stages take the events that touch only a
// ringing string's loop and stop at the others.
std::vector<TimedEvent> while_ringing(std::size_t block) {
    switch (block) {
    case 3:
        return {track_event(0, TrackNoteEvent::note_on(e_major[0], 0.0f, 0.6f), 1001)};
    case 4:
        return {
            track_event(2, TrackNoteEvent::sustain(true), 255),
            track_event(
                1, TrackNoteEvent::note_on(static_cast<std::uint8_t>(e_major[1] + 2), 0.0f, 0.7f),
                257),
            track_event(
                5, TrackNoteEvent::note_on(static_cast<std::uint8_t>(e_major[5] + 1), 0.0f, 0.5f),
                257)};
    case 5:
        return {track_event(2, TrackNoteEvent::note_off(e_major[2]), 1),
                track_event(3, TrackNoteEvent::release_all(), 4095)};
    case 6:
        return {track_event(9, TrackNoteEvent::note_on(60, 0.0f, 0.9f), 100),
                track_event(2, TrackNoteEvent::sustain(false), 2000)};
    case 7:
        return {track_event(4, TrackNoteEvent::silence_all(), 600),
                TimedEvent{EventPayload(EngineCommand{EngineCommand::TrackGain{0.7f, 5}}), 3000}};
    default:
        return {};
    }
}

// A strum, the events above, a second strum on other frets, releases, and
// the ring-out, in blocks of 4096 frames; the bit patterns of both planes in
// frame order.
std::vector<std::uint32_t> render(SynthEngine& synth) {
    std::vector<std::uint32_t> bits;
    std::vector<float> left(4096);
    std::vector<float> right(4096);
    for (std::size_t block = 0; block < 40; ++block) {
        std::vector<TimedEvent> events = while_ringing(block);
        for (std::uint32_t i = 0; i < e_major.size(); ++i) {
            if (block == 0) {
                events.push_back(note(i, e_major[i], 0.8f, 40 * i));
            } else if (block == 8) {
                events.push_back(note(i, static_cast<std::uint8_t>(e_major[i] + 1), 0.7f, 37 * i));
            } else if (block == 16) {
                events.push_back(note(i, static_cast<std::uint8_t>(e_major[i] + 1), 0.0f, 100 * i));
            }
        }
        const auto outcome = synth.render_block(left, right, events);
        EXPECT_TRUE(outcome.has_value());
        for (std::size_t k = 0; k < left.size(); ++k) {
            bits.push_back(std::bit_cast<std::uint32_t>(left[k]));
            bits.push_back(std::bit_cast<std::uint32_t>(right[k]));
        }
    }
    EXPECT_TRUE(synth.is_silent());
    return bits;
}

TEST(TrackWorkers, TheSamplesAreTheSameForEveryThreadCount) {
    for (const bool mixed : {false, true}) {
        SCOPED_TRACE(mixed ? "strings and a pluck model" : "six strings");
        SynthEngine alone = engine(mixed);
        const std::vector<std::uint32_t> expected = render(alone);
        for (const std::size_t workers : {2U, 3U, 4U, 6U, 8U}) {
            SCOPED_TRACE(workers);
            SynthEngine pooled = engine(mixed);
            pooled.set_track_workers(workers);
            EXPECT_EQ(pooled.track_workers(), workers);
            EXPECT_EQ(render(pooled), expected);
        }
    }
}

} // namespace engine_track_workers_test
} // namespace
