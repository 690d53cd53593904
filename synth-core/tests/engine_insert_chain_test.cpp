// The engine's insert chains: installing them, lining the tracks up behind
// a track bus's latency, the master graph, silence over effect tails, the
// same samples on every render path, and the effect commands.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <base_core/digest/sha256.hpp>
#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace engine_insert_chain_test {

using namespace synth_core;
using fx_core::EffectBus;
using fx_core::EffectBuses;
using fx_core::EffectBusTarget;
using fx_core::EffectGraphDocument;
using fx_core::EffectKind;
using fx_core::EffectNodeDocument;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;

// Renders small engines with effect graphs on their tracks and master and compares the samples bit
// by bit. The helpers build graph documents, track descriptions and events; `engine_with` installs
// the buses before any block is rendered, since a later install is refused, and `render` cuts one
// timeline into blocks. A dry engine, or the same engine under another block size or worker count,
// supplies the reference, and `first_difference`, `energy` and `digest_of` judge the outcome. An
// engine carries its sound from block to block, so comparisons use fresh engines or advance two of
// them in step.
constexpr float rate = 48000.0F;

// An input (id 0) and one node of `kind` after it (id 1, the output).
EffectGraphDocument one_node(EffectKind kind, std::map<K, double> parameters = {},
                             std::uint32_t schema = 12) {
    // The ids matter beyond this helper: the effect commands further down address node 1, and they
    // use node 7 as one that the graph lacks.
    return EffectGraphDocument{schema,
                               {EffectNodeDocument{0, EffectKind::of(T::Input), {}, {}},
                                EffectNodeDocument{1, kind, std::move(parameters), {{0, 1.0}}}},
                               1};
}

// An expander that never expands: 96 frames of lookahead and nothing else.
EffectGraphDocument transparent_expander() {
    // A ratio of 1 and a range of 0 dB leave the level alone, so what remains is the lookahead's
    // delay: 96 frames, or 2 ms at 48000 Hz. A plain shift of the samples is then the whole
    // expected effect.
    return one_node(EffectKind::expander(fx_core::ExpanderLookahead::Short),
                    {{K::Ratio, 1.0}, {K::RangeDb, 0.0}});
}

EffectGraphDocument reverb(double mix, double decay = 0.8) {
    return one_node(EffectKind::of(T::Reverb), {{K::Mix, mix}, {K::Decay, decay}});
}

EngineDescription plucks(std::size_t count) {
    EngineDescription description;
    for (std::size_t i = 0; i < count; ++i) {
        description.tracks.push_back(
            TrackDescription{InstrumentDescription{InstrumentParameters::pluck(PluckParams{}), 0},
                             std::nullopt, 0.8F});
    }
    return description;
}

// The returned engine has its buses installed but has rendered nothing. The check is an `EXPECT`
// because googletest's `ASSERT` macros need a function that returns void; a refused description
// throws from `value()` instead.
SynthEngine engine_with(EngineDescription description, const EffectBuses& buses) {
    SynthEngine engine = SynthEngine::create(std::move(description), rate).value();
    EXPECT_TRUE(engine.install_insert_chains(buses).has_value());
    return engine;
}

TimedEvent note_on(std::uint32_t track, std::uint8_t key, std::uint64_t offset = 0) {
    return TimedEvent{EventPayload(EngineCommand{EngineCommand::NoteEvent{
                          TrackNoteEvent::note_on(key, 0.0F, 0.8F), track}}),
                      offset};
}

TimedEvent note_off(std::uint32_t track, std::uint8_t key, std::uint64_t offset) {
    return TimedEvent{
        EventPayload(EngineCommand{EngineCommand::NoteEvent{TrackNoteEvent::note_off(key), track}}),
        offset};
}

struct Render {
    std::vector<float> left;
    std::vector<float> right;
};

// `frames` frames in blocks of `block`, `events` (offsets from the start)
// each given to the block it falls in.
Render render(SynthEngine& engine, std::size_t frames, std::size_t block,
              const std::vector<TimedEvent>& events) {
    Render out{std::vector<float>(frames), std::vector<float>(frames)};
    std::vector<TimedEvent> due;
    for (std::size_t at = 0; at < frames; at += block) {
        // The last block may be shorter: 9000 frames in blocks of 512 end with one of 296.
        const std::size_t n = std::min(block, frames - at);
        due.clear();
        for (const TimedEvent& event : events) {
            // The range is half open, so an event on a block's border goes to the later block and
            // is not given twice. An event at or past `frames` is dropped: with 6000 frames, a
            // note off at 6000 is never sent.
            if (event.offset >= at && event.offset < at + n) {
                // Offsets are rebased to the block: an event at 300 in blocks of 256 arrives in
                // the second block at 44. `due` keeps the order of `events`, so the caller has to
                // list them by ascending offset.
                due.push_back(TimedEvent{event.payload, event.offset - at});
            }
        }
        EXPECT_TRUE(engine
                        .render_block(std::span(out.left).subspan(at, n),
                                      std::span(out.right).subspan(at, n), due)
                        .has_value());
    }
    return out;
}

// Compares the bit patterns, because `==` on floats takes 0.0 and -0.0 as equal and a NaN as
// different from itself.
bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The frames from which `a` and `b` first differ in a bit, or none.
std::optional<std::size_t> first_difference(const Render& a, const Render& b) {
    // Stops at the shorter render, so a difference in length is not reported; callers render the
    // same number of frames on both sides.
    for (std::size_t i = 0; i < std::min(a.left.size(), b.left.size()); ++i) {
        if (!same_bits(a.left[i], b.left[i]) || !same_bits(a.right[i], b.right[i])) {
            return i;
        }
    }
    return std::nullopt;
}

double energy(const Render& r, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        // One factor is widened first so that the product is a double. Squaring a very small
        // sample as a float could give 0, and a faint tail would then pass for silence.
        sum += static_cast<double>(r.left[i]) * r.left[i] +
               static_cast<double>(r.right[i]) * r.right[i];
    }
    return sum;
}

// Needs an engine with at least two tracks. The second note starts at 300, inside a later block
// for blocks of 256, and the note offs at 6000 and 7000 are reached just by the longer renders.
const std::vector<TimedEvent> two_notes{note_on(0, 52), note_on(1, 59, 300), note_off(0, 52, 6000),
                                        note_off(1, 59, 7000)};

TEST(EngineInsertChain, InstallsOnceDuringColdConstruction) {
    const EffectBuses buses{{EffectBus{EffectBusTarget::master(), reverb(0.3)}}};
    const auto refused = fx_core::EffectGraphError::invalid(
        "effects must be installed once during cold construction");

    SynthEngine twice = SynthEngine::create(plucks(2), rate).value();
    ASSERT_TRUE(twice.install_insert_chains(buses).has_value());
    // A second install gets the same error as an install after rendering, so the text does not
    // tell a caller which of the two happened.
    EXPECT_EQ(twice.install_insert_chains(buses), std::unexpected(refused));

    SynthEngine late = SynthEngine::create(plucks(2), rate).value();
    std::vector<float> left(64);
    std::vector<float> right(64);
    // One block without a single event is enough to end cold construction.
    ASSERT_TRUE(late.render_block(left, right, {}).has_value());
    EXPECT_EQ(late.install_insert_chains(buses), std::unexpected(refused));
    EXPECT_EQ(late.insert_chain(), nullptr);

    // A refusal of the buses themselves installs nothing either.
    SynthEngine unknown = SynthEngine::create(plucks(2), rate).value();
    // Two tracks have the numbers 0 and 1, so track 2 is the first unknown one. This refusal comes
    // from checking the buses and carries its own text.
    const auto wrong = unknown.install_insert_chains(
        EffectBuses{{EffectBus{EffectBusTarget::on_track(2), reverb(0.3)}}});
    EXPECT_EQ(wrong, std::unexpected(fx_core::EffectGraphError::invalid("unknown effect track")));
    EXPECT_EQ(unknown.insert_chain(), nullptr);
}

TEST(EngineInsertChain, WithoutBusesNothingChanges) {
    SynthEngine plain = SynthEngine::create(plucks(2), rate).value();
    // An empty set of buses is accepted, yet leaves the engine without a chain at all, the same as
    // never having called install.
    SynthEngine none = engine_with(plucks(2), EffectBuses{});
    EXPECT_EQ(none.insert_chain(), nullptr);
    EXPECT_EQ(none.telemetry()->effects_latency(), 0U);
    EXPECT_EQ(
        first_difference(render(plain, 9000, 512, two_notes), render(none, 9000, 512, two_notes)),
        std::nullopt);
}

// The bus sits on track 0 alone, but track 1 has to be held back by the same 96 frames. If it were
// not, the mix would be two tracks out of step and not a shifted copy of the dry one.
TEST(EngineInsertChain, ATrackBusWithLatencyDelaysTheMixBitForBit) {
    SynthEngine dry = SynthEngine::create(plucks(2), rate).value();
    SynthEngine wet = engine_with(
        plucks(2), EffectBuses{{EffectBus{EffectBusTarget::on_track(0), transparent_expander()}}});
    ASSERT_NE(wet.insert_chain(), nullptr);
    EXPECT_EQ(wet.telemetry()->effects_latency(), 96U);
    EXPECT_EQ(wet.insert_chain()->latency, 96U);

    const Render a = render(dry, 9000, 256, two_notes);
    const Render b = render(wet, 9000, 256, two_notes);
    // The delay lines start empty, so the first 96 frames must be exactly 0 before the first dry
    // sample can appear.
    for (std::size_t i = 0; i < 96; ++i) {
        ASSERT_EQ(b.left[i], 0.0F) << i;
        ASSERT_EQ(b.right[i], 0.0F) << i;
    }
    // The bound keeps the shifted index inside the render: the last pair compared is dry frame
    // 8903 with wet frame 8999.
    for (std::size_t i = 0; i + 96 < a.left.size(); ++i) {
        ASSERT_TRUE(same_bits(a.left[i], b.left[i + 96])) << i;
        ASSERT_TRUE(same_bits(a.right[i], b.right[i + 96])) << i;
    }
    // Guards against a hollow pass, since two silent renders would also match.
    EXPECT_GT(energy(a, 0, 9000), 1.0);
}

TEST(EngineInsertChain, MasterReverb) {
    SynthEngine dry = SynthEngine::create(plucks(2), rate).value();
    // With a mix of 0 the reverb must hand the dry signal through unchanged to the bit, not merely
    // closely.
    SynthEngine zero =
        engine_with(plucks(2), EffectBuses{{EffectBus{EffectBusTarget::master(), reverb(0.0)}}});
    const Render a = render(dry, 12000, 256, two_notes);
    EXPECT_EQ(first_difference(a, render(zero, 12000, 256, two_notes)), std::nullopt);

    // With mix 0.3 the tail outlasts the dry sound, and the engine is
    // silent only once it has ended.
    SynthEngine wet = engine_with(
        plucks(2), EffectBuses{{EffectBus{EffectBusTarget::master(), reverb(0.3, 0.2)}}});
    const Render b = render(wet, 12000, 256, two_notes);
    EXPECT_TRUE(first_difference(a, b).has_value());
    std::vector<float> left(4800);
    std::vector<float> right(4800);
    std::size_t blocks = 0;
    // Both engines advance by the same blocks, so the wet one is examined at the very moment the
    // dry one has ended. The cap of 400 blocks, 40 seconds of sound, keeps a note that never dies
    // from hanging the test.
    while (!dry.is_silent() && blocks < 400) {
        ASSERT_TRUE(dry.render_block(left, right, {}).has_value());
        ASSERT_TRUE(wet.render_block(left, right, {}).has_value());
        ++blocks;
    }
    // Tells a loop that ended in silence from one that ran into its cap.
    ASSERT_TRUE(dry.is_silent());
    EXPECT_FALSE(wet.is_silent());
    ASSERT_TRUE(wet.render_block(left, right, {}).has_value());
    // A block still sounds after the dry engine is silent, so `is_silent` is withheld for an
    // audible tail and not just for a slow flag.
    EXPECT_GT(energy(Render{left, right}, 0, left.size()), 0.0);
    for (blocks = 0; !wet.is_silent() && blocks < 2000; ++blocks) {
        ASSERT_TRUE(wet.render_block(left, right, {}).has_value());
    }
    ASSERT_TRUE(wet.is_silent());
    // One more block after silence is declared must be exactly 0. Declaring it too early would cut
    // off the end of the tail for a caller that stops rendering.
    ASSERT_TRUE(wet.render_block(left, right, {}).has_value());
    EXPECT_EQ(energy(Render{left, right}, 0, left.size()), 0.0);
}

// Six string tracks, a pluck among them when `mixed` (the track pool's
// path; else the strings' pipeline), with a transparent expander on
// track 1, a chorus on track 4 and a reverb on the master.
SynthEngine six_tracks(bool mixed) {
    EngineDescription description;
    for (std::uint8_t i = 0; i < 6; ++i) {
        GuitarConfig config;
        // The open notes are 40, 45, 50, 55, 60 and 65, and `strum` relies on this when it plays
        // each string two notes above its open one.
        config.open_note = static_cast<std::uint8_t>(40 + 5 * i);
        config.string_index = i;
        // A single pluck at track 2 is what separates the two kinds of engine; the buses are on
        // other tracks, so the chains are the same in both.
        description.tracks.push_back(TrackDescription{
            mixed && i == 2 ? InstrumentDescription{InstrumentParameters::pluck(PluckParams{}), 0}
                            : InstrumentDescription::guitar_string(config),
            std::nullopt, 0.7F});
    }
    return engine_with(
        std::move(description),
        EffectBuses{{EffectBus{EffectBusTarget::on_track(1), transparent_expander()},
                     EffectBus{EffectBusTarget::on_track(4), one_node(EffectKind::of(T::Chorus))},
                     EffectBus{EffectBusTarget::master(), reverb(0.3)}}});
}

std::vector<TimedEvent> strum() {
    std::vector<TimedEvent> events;
    for (std::uint32_t i = 0; i < 6; ++i) {
        // The notes start 37 frames apart, from 0 to 185. Small blocks spread them over several
        // calls while blocks of 256 or more take them in one, so splitting a block at its events
        // is tested as well.
        events.push_back(note_on(i, static_cast<std::uint8_t>(40 + 5 * i + 2), 37 * i));
    }
    // A change of the master's mix while it all rings.
    events.push_back(
        TimedEvent{EventPayload(EngineCommand{EngineCommand::EffectParameter{
                       1, static_cast<std::uint8_t>(K::Mix), 0.5, EffectBusTarget::master()}}),
                   6000});
    return events;
}

TEST(EngineInsertChain, SameSamplesOnEveryPath) {
    for (const bool mixed : {true, false}) {
        SCOPED_TRACE(mixed ? "track pool" : "strings' pipeline");
        // The reference keeps the engine's default worker setting and uses blocks of 256, and each
        // case below must match it bit for bit.
        SynthEngine reference_engine = six_tracks(mixed);
        const Render reference = render(reference_engine, 12000, 256, strum());
        EXPECT_GT(energy(reference, 0, 12000), 1.0);
        struct Case {
            std::size_t workers;
            std::size_t block;
        };
        // The sizes cover single frames, one just under the reference's 256, and one large enough
        // to hold the whole strum. Eight workers are more than the six tracks.
        for (const Case c :
             {Case{1, 1}, Case{1, 255}, Case{2, 4096}, Case{8, 4096}, Case{8, 255}, Case{2, 1}}) {
            SCOPED_TRACE(::testing::Message() << c.workers << " workers, blocks of " << c.block);
            // A new engine for each case, because one that has already rendered still rings and
            // would not start from the same state.
            SynthEngine engine = six_tracks(mixed);
            // Set before the first block, so the entire render runs with this number of workers.
            engine.set_track_workers(c.workers);
            EXPECT_EQ(first_difference(reference, render(engine, 12000, c.block, strum())),
                      std::nullopt);
        }
    }
}

std::string digest_of(const Render& r) {
    base_core::Sha256 digest;
    // The left plane is hashed in full and then the right one, as the raw bytes of the floats. The
    // digest therefore depends on the order of the planes and on the machine's byte order.
    for (const std::vector<float>* plane : {&r.left, &r.right}) {
        digest.update(std::string_view(reinterpret_cast<const char*>(plane->data()),
                                       plane->size() * sizeof(float)));
    }
    return digest.finish_hex();
}

// The bits of the chains, pinned: three graphs (a lookahead expander and a
// chorus on tracks, a reverb on the master whose mix moves while it rings)
// over both track paths, in blocks that do and do not fill the graphs'
// pieces of frames.
TEST(EngineInsertChain, TheChainsRenderTheirPinnedBits) {
    struct Case {
        bool mixed;
        std::size_t block;
        const char* digest;
    };
    // One digest for each track path, not for each block size: blocks of 256 and 97 must reach the
    // first, and blocks of 256 and 1 the second. The two differ because one engine has a pluck
    // where the other has a string. A change that alters a single output bit changes them.
    const char* const pool = "b4f697cf10630f3f91bba15fde1f2ddcff512d407880f18461450e402e10206e";
    const char* const strings = "dc525e40c6694f8bd3a2a5c47b49c46a3543af306f171dd601ac95d316af86da";
    for (const Case c : {Case{true, 256, pool}, Case{true, 97, pool}, Case{false, 256, strings},
                         Case{false, 1, strings}}) {
        SCOPED_TRACE(::testing::Message() << (c.mixed ? "track pool" : "strings' pipeline")
                                          << ", blocks of " << c.block);
        SynthEngine engine = six_tracks(c.mixed);
        EXPECT_EQ(digest_of(render(engine, 12000, c.block, strum())), c.digest);
    }
}

TEST(EngineInsertChain, BlocksWithChainsAllocateNothing) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(workers);
        SynthEngine engine = six_tracks(true);
        engine.set_track_workers(workers);
        std::vector<float> left(4096);
        std::vector<float> right(4096);
        const std::vector<TimedEvent> events = strum();
        // Rendered before counting starts, so whatever the first block may set up once stays out
        // of the measurement.
        ASSERT_TRUE(engine.render_block(left, right, {}).has_value());
        // Takes the six note ons, the last at 185. The seventh event, the mix change at 6000, lies
        // past the end of a 4096-frame block and is left out. The list is built here so that its
        // own allocation is not counted.
        const std::vector<TimedEvent> first(events.begin(), events.begin() + 6);
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            (void)engine.render_block(left, right, first);
            // More blocks without events keep the strings and the effect tails running inside the
            // count.
            for (int i = 0; i < 8; ++i) {
                (void)engine.render_block(left, right, {});
            }
        });
        EXPECT_EQ(allocations, 0U);
    }
}

TEST(EngineInsertChain, EffectCommandsReachTheirGraph) {
    // Addresses node 1, the one effect that each graph built by `one_node` holds.
    const auto parameter = [](EffectBusTarget target, double value) {
        return TimedEvent{EventPayload(EngineCommand{EngineCommand::EffectParameter{
                              1, static_cast<std::uint8_t>(K::Mix), value, target}}),
                          0};
    };
    const auto reset = [](EffectBusTarget target) {
        return TimedEvent{EventPayload(EngineCommand{EngineCommand::EffectReset{target}}), 0};
    };
    const EffectBuses buses{{EffectBus{EffectBusTarget::on_track(0), reverb(0.0)},
                             EffectBus{EffectBusTarget::master(), reverb(0.0)}}};
    SynthEngine reference = engine_with(plucks(2), buses);
    // Both reverbs have a mix of 0 here, so they are present but inaudible, and a command that
    // reaches one of them shows up as a changed sample.
    const Render a = render(reference, 6000, 256, two_notes);

    struct Case {
        const char* name;
        std::vector<TimedEvent> commands;
        // Whether the render must differ from the reference. `render` also expects each block to
        // succeed, so an ignored command may not turn into an error either.
        bool changes;
    };
    const Case cases[] = {
        {"a track the engine lacks is ignored",
         {parameter(EffectBusTarget::on_track(3), 1.0)},
         false},
        {"a parameter id no kind has is ignored",
         {TimedEvent{EventPayload(EngineCommand{
                         EngineCommand::EffectParameter{1, 255, 1.0, EffectBusTarget::master()}}),
                     0}},
         false},
        {"a node the graph lacks is ignored",
         {TimedEvent{EventPayload(EngineCommand{EngineCommand::EffectParameter{
                         7, static_cast<std::uint8_t>(K::Mix), 1.0, EffectBusTarget::master()}}),
                     0}},
         false},
        {"resetting a graph at rest changes nothing", {reset(EffectBusTarget::master())}, false},
        {"the master's mix", {parameter(EffectBusTarget::master(), 1.0)}, true},
        {"track 0's mix", {parameter(EffectBusTarget::on_track(0), 1.0)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthEngine engine = engine_with(plucks(2), buses);
        std::vector<TimedEvent> events = c.commands;
        // The commands go in front of the notes: they sit at offset 0, and so does the first note,
        // which keeps the list in ascending order and lets a mix change act from the first sample.
        events.insert(events.end(), two_notes.begin(), two_notes.end());
        EXPECT_EQ(first_difference(a, render(engine, 6000, 256, events)).has_value(), c.changes);
    }

    // A reset clears the reverb's tail at once.
    SynthEngine ringing =
        engine_with(plucks(2), EffectBuses{{EffectBus{EffectBusTarget::master(), reverb(1.0)}}});
    (void)render(ringing, 12000, 256, two_notes);
    // Without sound still in the engine the reset would have nothing to clear, and the last check
    // would pass for no reason.
    ASSERT_FALSE(ringing.is_silent());
    // A block of no frames applies its events and renders nothing.
    const std::vector<TimedEvent> now{reset(EffectBusTarget::master())};
    ASSERT_TRUE(ringing.render_block({}, {}, now).has_value());
    // Asks the master's graph itself, because the silence of the whole engine also depends on its
    // tracks, which the reset does not address.
    EXPECT_TRUE(ringing.insert_chain()->master->is_silent());
}

} // namespace engine_insert_chain_test
} // namespace
