// Block calls and commands never allocate: string tracks with events,
// sequences, gains, mute and loops, and the staged path.
#include "engine_test_support.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {
namespace engine_realtime_test {

using base_core::testing::allocations_in;
using namespace synth_core;
using namespace synth_core::testing;
using C = EngineCommand;

// Keeps only a plain count, because a sink that stored its observations could allocate and spoil
// the measurement it takes part in.
struct CountingSink final : BlockObservationSink {
    std::size_t seen = 0;
    void observe(const BlockObservation&, std::uint64_t) noexcept override { ++seen; }
};

// Whatever needs the heap (tracks, events, the sequence update, the output planes) is built before
// allocations_in runs, so the count covers only the engine calls made inside the lambda.
TEST(EngineRealTime, BlocksAndCommandsNeverAllocate) {
    constexpr std::array<std::uint8_t, 6> open{40, 45, 50, 55, 59, 64};
    EngineDescription description;
    for (std::size_t i = 0; i < open.size(); ++i) {
        GuitarConfig config;
        config.open_note = open[i];
        config.string_index = static_cast<std::uint8_t>(i);
        // Each string gets a fretted note and then its open note: track 0 plays 42 at frame 0 and
        // 40 at frame 4800, both inside the 9600-frame loop.
        description.tracks.push_back(TrackDescription{
            InstrumentDescription::guitar_string(config),
            NoteSequence({{0, 2400, 0.0f, 0.8f, static_cast<std::uint8_t>(open[i] + 2)},
                          {4800, 2400, 0.0f, 0.8f, open[i]}}),
            0.5f});
    }
    SynthEngine engine = SynthEngine::create(std::move(description), 48000.0f).value();
    std::vector<float> left(256), right(256);
    // Offsets must not decrease, or the engine refuses the whole list. The last one equals the
    // block length of 256, so it applies after the final frame.
    const std::vector<TimedEvent> events{
        at(0, {C::Playback{PlaybackControl::loop(0, 9600)}}),
        at(0, {C::Playback{PlaybackControl::play()}}),
        TimedEvent{note_on(0, 43), 10},
        at(20, {C::TrackGain{0.7f, 2}}),
        at(30, {C::MasterGain{0.8f}}),
        at(40, {C::TrackMute{TrackMuting::Muted, 3}}),
        at(50, {C::Transport{TransportChange{std::nullopt, 96.0, true}}}),
        at(60, {C::NoteEvent{TrackNoteEvent::sustain(true), 4}}),
        at(70, {C::SetParameters{InstrumentParameters::guitar_string(GuitarConfig{}), 5}}),
        TimedEvent{note_off(0, 43), 200},
        at(256, {C::TrackMute{TrackMuting::Unmuted, 3}}),
    };
    SequenceUpdate update;
    update.sequences.emplace_back(2, NoteSequence({{9000, 300, 0.0f, 0.9f, 52}}));
    update.seek = 0;
    update.play = SequencePlay::Play;
    CountingSink sink;

    const auto allocations = allocations_in([&] {
        StagedWorkTally work;
        (void)engine.process_block_checked_observed(left, right, events, BlockObserver{sink, 0},
                                                    work);
        // With the block before it this makes 81 * 256 = 20736 frames, so playback from 0 passes
        // the loop end at 9600 twice.
        for (int block = 0; block < 80; ++block) {
            (void)engine.process_block_checked(left, right, {}, work);
        }
        engine.install_sequences(update);
        // From 8800, the ten blocks below cover 2560 frames, enough to reach the updated note at
        // 9000 and the loop end at 9600.
        engine.control_playback(PlaybackControl::seek(8800));
        for (int block = 0; block < 10; ++block) {
            (void)engine.render_block(left, right, {});
        }
        engine.apply_command(
            EventPayload(EngineCommand{C::NoteEvent{TrackNoteEvent::silence_all(), 0}}));
        (void)engine.is_silent();
        (void)engine.render_block_observed(left, right, events, BlockObserver{sink, 99});
    });
    EXPECT_EQ(allocations, 0u);
    // Two of the calls are observed and both pass the same 11 events, which gives 22.
    EXPECT_EQ(sink.seen, 2 * events.size());
    // 1 + 80 + 10 + 1 blocks; the commands applied between blocks do not count.
    EXPECT_EQ(engine.blocks(), 92u);
}

TEST(EngineRealTime, TheStagedPathNeverAllocates) {
    // The spy keeps a pointer to this view, so the view is declared before the engine and outlives
    // it.
    SpyStagedView view;
    view.level = 0.25f;
    std::vector<InstrumentBox> instruments;
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{.staged_view = &view}));
    instruments.push_back(
        std::make_unique<SpySource>(SpySource::Options{.level = 0.1f, .always_sounding = true}));
    SynthEngine engine = engine_of(std::move(instruments));
    std::vector<float> left(1024), right(1024);
    const auto allocations = allocations_in([&] {
        for (int block = 0; block < 8; ++block) {
            (void)engine.render_block(left, right, {});
        }
    });
    EXPECT_EQ(allocations, 0u);
    // The staged source's 0.25 and the plain spy's 0.1 are summed. The result stays below 0.5,
    // where the soft clip leaves samples unchanged.
    EXPECT_FLOAT_EQ(left[1000], 0.35f);
}

} // namespace engine_realtime_test
} // namespace
