// Engine commands: gains, mute, playback, sequences, transport, note events
// and the commands whose targets are missing.
#include "engine_test_support.hpp"

#include <synth_core/synth/latency/latency_alignment.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {
namespace engine_commands_test {

using namespace synth_core;
using namespace synth_core::testing;
using K = Call::Kind;
using C = EngineCommand;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// An engine of `count` quiet spies.
struct Spies : SpyEngine {
    explicit Spies(std::size_t count, EngineDescription description = EngineDescription{})
        : SpyEngine(count, SpySource::Options{.level = 0.1f}, std::move(description)) {}
};

// Starts from a plain description of `tracks` tracks and gives one of them notes. `track` indexes
// the vector unchecked, so it must be below `tracks`, and callers pass the same track count to
// Spies.
EngineDescription with_sequence(std::size_t track, NoteSequence sequence, std::size_t tracks) {
    EngineDescription description = description_of(tracks);
    description.tracks[track].sequence = std::move(sequence);
    return description;
}

TEST(EngineCommands, GainsAreClampedAndNonFiniteGainsIgnored) {
    struct Case {
        std::string label;
        float gain;
        double expected;
    };
    // The expected values are doubles, but the kept gain is written 0.3f because the command
    // carries a float: widening 0.3f does not give the double 0.3, and the comparison is exact.
    const std::vector<Case> cases{
        {"7.5 is cut", 7.5f, 4.0},
        {"-1 is raised", -1.0f, 0.0},
        {"0.3 is kept", 0.3f, 0.3f},
        {"NaN changes nothing", nan, 0.5},
        {"infinity changes nothing", inf, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Spies s(2);
        // Both gains first move to 0.5, away from the untouched value 1.0. An ignored command must
        // then leave 0.5, which differs from a reset to 1.0 and from the clamped ends 0 and 4.
        s.apply({C::TrackGain{0.5f, 1}});
        s.apply({C::MasterGain{0.5f}});
        s.apply({C::TrackGain{c.gain, 1}});
        s.apply({C::MasterGain{c.gain}});
        EXPECT_EQ(s.engine.tracks()[1].gain.target(), c.expected);
        EXPECT_EQ(s.engine.master_gain().target(), c.expected);
        EXPECT_EQ(s.engine.tracks()[0].gain.target(), 1.0) << "other tracks keep theirs";
    }
    Spies s(2);
    // Index 2 is one past the last of two tracks, so neither gain may move.
    s.apply({C::TrackGain{0.5f, 2}});
    EXPECT_EQ(s.engine.tracks()[0].gain.target(), 1.0);
    EXPECT_EQ(s.engine.tracks()[1].gain.target(), 1.0);
}

TEST(EngineCommands, MutingReleasesTheHeldKeysOnceAndRepeatingItDoesNothing) {
    // Both notes start at frame 0 and last 48000 frames, so they are still held after the first
    // 256. Key 45 is listed before 40 on purpose: the expected note-offs below come in key order,
    // not list order.
    Spies s(1, with_sequence(
                   0, NoteSequence({{0, 48000, 0.0f, 0.8f, 45}, {0, 48000, 0.0f, 0.8f, 40}}), 1));
    s.engine.control_playback(PlaybackControl::play());
    (void)render(s.engine, 256);
    ASSERT_TRUE(s.engine.tracks()[0].sequencer.holds_keys());
    // The pedal goes down first so that muting has a sustain count to clear as well as keys to
    // release.
    s.apply({C::NoteEvent{TrackNoteEvent::sustain(true), 0}});
    // Restarting the log drops the note-ons and the pedal call, so the checks below see just what
    // muting causes.
    s.log.count = 0;

    s.apply({C::TrackMute{TrackMuting::Muted, 0}});
    // Each held key gets its own note-off before the general release. This list is filtered by
    // kind; the count of 3 further down also rules out calls of other kinds.
    EXPECT_EQ(s.log.of({K::NoteOff, K::ReleaseAll}),
              (std::vector<Call>{{K::NoteOff, 40}, {K::NoteOff, 45}, {K::ReleaseAll, 0}}));
    EXPECT_TRUE(s.engine.tracks()[0].muted);
    EXPECT_EQ(s.engine.tracks()[0].sustain, 0u);
    EXPECT_FALSE(s.engine.tracks()[0].sequencer.holds_keys());

    s.apply({C::TrackMute{TrackMuting::Muted, 0}});
    EXPECT_EQ(s.log.count, 3u) << "muting a muted track does nothing";

    // A muted track's sequencer is not played.
    (void)render(s.engine, 256);
    EXPECT_TRUE(s.log.values(K::NoteOn).empty());

    // Unmuting puts the sequencer at the playback position.
    s.apply({C::TrackMute{TrackMuting::Unmuted, 0}});
    EXPECT_FALSE(s.engine.tracks()[0].muted);
    // Playback has moved on to frame 512 during the mute. Both notes start at 0, behind that
    // position, so the cursor stands past the two of them and neither is struck again.
    EXPECT_EQ(s.engine.tracks()[0].sequencer.cursor(), 2u);
}

TEST(EngineCommands, PlaybackControls) {
    Spies s(2, with_sequence(
                   1, NoteSequence({{100, 10, 0.0f, 0.8f, 40}, {900, 10, 0.0f, 0.8f, 41}}), 2));
    // A loop whose end equals its start has no length and is ignored.
    s.apply({C::Playback{PlaybackControl::loop(480, 480)}});
    EXPECT_FALSE(s.engine.playback().loop_enabled);
    s.apply({C::Playback{PlaybackControl::loop(480, 960)}});
    // The loop bounds are stored while the position stays 0 and playback stays stopped: setting a
    // loop does not start playing.
    EXPECT_EQ(s.engine.playback(), (PlaybackState{true, 480, 960, 0, false}));
    s.apply({C::Playback{PlaybackControl::loop_off()}});
    EXPECT_FALSE(s.engine.playback().loop_enabled);

    // Seek while stopped moves the position and the sequencers only.
    s.apply({C::Playback{PlaybackControl::seek(500)}});
    EXPECT_EQ(s.engine.playback().position, 500u);
    EXPECT_FALSE(s.engine.playback().playing);
    // The note at 100 lies before frame 500 and the one at 900 after it, so the cursor points at
    // index 1.
    EXPECT_EQ(s.engine.tracks()[1].sequencer.cursor(), 1u);

    s.apply({C::Playback{PlaybackControl::play()}});
    EXPECT_TRUE(s.engine.playback().playing);
    (void)render(s.engine, 512);
    // The render covers frames 500 to 1012. It meets the note at 900, while key 40 at frame 100
    // was passed over by the seek and never sounds.
    EXPECT_EQ(s.log.values(K::NoteOn), (std::vector<std::uint64_t>{41}));

    s.apply({C::Playback{PlaybackControl::stop()}});
    EXPECT_FALSE(s.engine.playback().playing);
    // Key 41 is due to end at 910, inside the frames already rendered. The log must hold one
    // note-off for it even after the stop, so stopping must not release it a second time.
    EXPECT_EQ(s.log.values(K::NoteOff), (std::vector<std::uint64_t>{41}));
}

TEST(EngineCommands, SequenceUpdates) {
    Spies s(2, with_sequence(0, NoteSequence({{0, 48000, 0.0f, 0.8f, 40}}), 2));
    s.engine.control_playback(PlaybackControl::play());
    (void)render(s.engine, 256);

    SequenceUpdate keep;
    // Of the two targets, track 1 exists and track 7 does not, so a single update shows both
    // outcomes. The update leaves seek and play unset.
    keep.sequences.emplace_back(1, NoteSequence({{300, 100, 0.0f, 0.8f, 50}}));
    keep.sequences.emplace_back(7, NoteSequence({{0, 1, 0.0f, 0.8f, 60}}));
    s.engine.install_sequences(keep);
    EXPECT_TRUE(s.engine.playback().playing) << "an unchanged play leaves playing as it is";
    // Installing exchanges sequences through the caller's object, which therefore must be an
    // lvalue that outlives the call. Track 1 had no notes, so an empty sequence comes back.
    EXPECT_EQ(keep.sequences[0].second, NoteSequence()) << "the replaced sequence comes back";
    EXPECT_EQ(keep.sequences[1].second.notes().size(), 1u) << "a missing track keeps its own";
    // Track 0 still ends at 48000, well beyond the new end of track 1 at 300 + 100 = 400.
    EXPECT_EQ(s.engine.longest_sequence(), 48000u);

    SequenceUpdate replace;
    replace.sequences.emplace_back(0, NoteSequence({{1000, 10, 0.0f, 0.8f, 42}}));
    replace.seek = 1000;
    replace.play = SequencePlay::Play;
    s.log.count = 0;
    // Playback is stopped first so that the playing state checked below can come from the update
    // itself.
    s.engine.control_playback(PlaybackControl::stop());
    s.engine.install_sequences(replace);
    EXPECT_EQ(replace.sequences[0].second.notes()[0].key, 40u);
    // The longest end drops from 48000 to 1000 + 10 = 1010, still above the 400 of track 1. It has
    // to be worked out again from the current sequences; a running maximum would stay at 48000.
    EXPECT_EQ(s.engine.longest_sequence(), 1010u);
    EXPECT_EQ(s.engine.playback().position, 1000u);
    EXPECT_TRUE(s.engine.playback().playing);
    (void)render(s.engine, 64);
    // The 64 frames start at 1000, exactly on the new note, so a note at the seek target is
    // struck. Track 1's note at 300 is already behind.
    EXPECT_EQ(s.log.values(K::NoteOn), (std::vector<std::uint64_t>{42}));

    SequenceUpdate stop;
    stop.play = SequencePlay::Stop;
    s.engine.install_sequences(stop);
    EXPECT_FALSE(s.engine.playback().playing);
}

TEST(EngineCommands, TransportChangesAreCheckedAndRefusalsIgnored) {
    Spies s(1);
    (void)render(s.engine, 480);
    // The copy is taken after 480 frames, so the clock has moved off its start and a refused
    // change that re-anchored it would show.
    const TransportClock before = s.engine.clock();
    // The first position is 2^53 + 2 because doubles above 2^53 are two apart, which makes it the
    // smallest value over that bound.
    const std::vector<TransportChange> refused{
        {9007199254740992.0 + 2.0, std::nullopt, true},
        {std::nullopt, 0.0, true},
        {std::nullopt, 1000001.0, true},
        {std::nullopt, std::numeric_limits<double>::quiet_NaN(), true},
    };
    for (const TransportChange& change : refused) {
        s.apply({C::Transport{change}});
        EXPECT_EQ(s.engine.clock(), before);
    }
    // A tempo without a position starts a new anchor at the current place. At the earlier tempo of
    // 120, the 480 frames are worth 480 * 120 / (48000 * 60) = 0.02 beats; these become the anchor
    // and the frame count restarts at zero, so the position does not jump.
    s.apply({C::Transport{{std::nullopt, 60.0, true}}});
    EXPECT_EQ(s.engine.clock().tempo_bpm, 60.0);
    EXPECT_EQ(s.engine.clock().frames_since_anchor, WideFrameCount{0});
    EXPECT_DOUBLE_EQ(s.engine.clock().anchor_beats, 480.0 * 120.0 / (48000.0 * 60.0));
    s.apply({C::Transport{{32.0, std::nullopt, true}}});
    // A given position replaces the anchor outright instead of being added to it.
    EXPECT_EQ(s.engine.clock().anchor_beats, 32.0);
}

TEST(EngineCommands, CommandsForMissingTargetsChangeNothing) {
    Spies s(2);
    // The engine has two tracks and a default description without effect buses or MIDI inputs, so
    // the effect and MIDI commands find no target. Track 2 is one past the last. Track 256 would
    // turn into track 0 if the index were cut to eight bits, so it is tried as well.
    const std::vector<EngineCommand> ignored{
        {C::EffectParameter{1, 0, 0.5, {fx_core::EffectBusTarget::Kind::Track, 3}}},
        {C::EffectParameter{1, 0, 0.5, {fx_core::EffectBusTarget::Kind::Master, 0}}},
        {C::EffectReset{{fx_core::EffectBusTarget::Kind::Track, 0}}},
        {C::EffectReset{{fx_core::EffectBusTarget::Kind::Master, 0}}},
        {C::MidiMessage{0x7F3C0091, 0}},
        {C::MidiReset{0}},
        {C::SetParameters{InstrumentParameters::guitar_string(GuitarConfig{}), 2}},
        {C::TrackMute{TrackMuting::Muted, 9}},
        {C::NoteEvent{TrackNoteEvent::note_on(40, 0.0f, 0.8f), 2}},
        {C::NoteEvent{TrackNoteEvent::note_on(40, 0.0f, 0.8f), 256}},
        {C::Empty{}},
    };
    for (const EngineCommand& command : ignored) {
        s.apply(command);
    }
    EXPECT_EQ(s.log.count, 0u);
    // A note-on for a track that does not exist is ignored, not counted as dropped.
    EXPECT_EQ(s.engine.dropped_note_ons(), 0u);
    std::array<std::byte, event_payload_bytes> unknown{};
    // Building the payload from raw bytes bypasses the EngineCommand types. A first byte of 13
    // followed by zeros must reach no instrument.
    unknown[0] = std::byte{13};
    s.engine.apply_command(EventPayload::from_bytes(unknown));
    EXPECT_EQ(s.log.count, 0u);
}

TEST(EngineCommands, NoteEventsReachTheirTrack) {
    Spies s(2);
    s.apply({C::SetParameters{InstrumentParameters::guitar_string(GuitarConfig{}), 1}});
    s.apply({C::NoteEvent{TrackNoteEvent::note_on(52, 0.0f, 0.8f), 1}});
    s.apply({C::NoteEvent{TrackNoteEvent::sustain(true), 1}});
    EXPECT_EQ(s.engine.tracks()[1].sustain, 1u);
    s.apply({C::NoteEvent{TrackNoteEvent::note_off(52), 1}});
    s.apply({C::NoteEvent{TrackNoteEvent::release_all(), 1}});
    EXPECT_EQ(s.engine.tracks()[1].sustain, 0u);
    // The release has just cleared the pedal, so it is pressed again; otherwise the zero after the
    // silence command would prove nothing.
    s.apply({C::NoteEvent{TrackNoteEvent::sustain(true), 1}});
    s.apply({C::NoteEvent{TrackNoteEvent::silence_all(), 1}});
    EXPECT_EQ(s.engine.tracks()[1].sustain, 0u);
    // Sustain is among the filtered kinds, so the list also shows that clearing the count sends
    // the instrument no separate pedal-up call: the release and the silence stand alone.
    EXPECT_EQ(
        s.log.of({K::Parameters, K::NoteOn, K::Sustain, K::NoteOff, K::ReleaseAll, K::SilenceAll}),
        (std::vector<Call>{{K::Parameters, 40},
                           {K::NoteOn, 52},
                           {K::Sustain, 1},
                           {K::NoteOff, 52},
                           {K::ReleaseAll, 0},
                           {K::Sustain, 1},
                           {K::SilenceAll, 0}}));
    // The commands went to track 1, so a voice on spy 0 would mean a wrong track index.
    EXPECT_EQ(s.spies[0]->voices, 0u);
}

TEST(EngineCommands, SilenceAllAlsoSilencesTheOldTails) {
    Spies s(1);
    // This creates the tail slots used below, and it has to come before anything sounds, because
    // enabling is refused on an engine that is no longer cold.
    ASSERT_TRUE(s.engine.enable_replacement(2, 0.0f).has_value());
    auto old = std::make_unique<SpySource>(SpySource::Options{.level = 0.1f});
    // Ownership moves into the tail next, so this plain pointer is the test's remaining way to see
    // the spy. It is valid only while the slot holds the tail.
    SpySource* old_spy = old.get();
    // One voice makes the old instrument count as sounding. The track's present instrument has
    // none, so the engine's non-silence below comes from the tail alone.
    old_spy->voices = 1;
    (void)s.engine.old_tail_slot(0, 1).occupy(std::make_unique<OldTail>(
        OldTail{std::move(old), latency::LatencyAlignment::plan_unlimited(0.0f, 32.0f),
                std::nullopt, 0, fx_core::smoothing::ParameterSmoother(1.0, 15.0, 48000.0)}));
    EXPECT_FALSE(s.engine.is_silent());
    s.apply({C::NoteEvent{TrackNoteEvent::silence_all(), 0}});
    EXPECT_TRUE(old_spy->silenced);
}

} // namespace engine_commands_test
} // namespace
