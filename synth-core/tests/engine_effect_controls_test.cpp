// Effect control batches and effect handoffs against a running engine:
// every refusal changes nothing, a commit carries the tails on, and the old
// chains travel back to the preparing side.
#include <synth_core/synth/engine/synth_engine.hpp>

#include "engine_test_support.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace engine_effect_controls_test {

using namespace synth_core;
using fx_core::EffectBus;
using fx_core::EffectBuses;
using fx_core::EffectBusTarget;
using fx_core::EffectGraphDocument;
using fx_core::EffectKind;
using fx_core::EffectNodeDocument;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;
using E = EffectControlError;

// The engines here are created at this rate. IncompatibleStateIsRefusedAndNothingIsExchanged
// builds one reverb at 44100 instead, and depends on the two rates differing.
constexpr float rate = 48000.0F;
constexpr std::size_t block = 512;

// Node 1 is the reverb, fed by node 0, and it is the node that mix_of addresses. Only the mix
// varies between calls, so two graphs from here share one structure. That is why a topology with
// mix 0.0 can match an engine running at 0.3.
EffectGraphDocument reverb(double mix) {
    return EffectGraphDocument{
        1,
        {EffectNodeDocument{0, EffectKind::of(T::Input), {}, {}},
         EffectNodeDocument{1, EffectKind::of(T::Reverb), {{K::Mix, mix}}, {{0, 1.0}}}},
        1};
}

// Track 0 is left without a chain on purpose: the refusal cases use it as a target that exists as
// a track but has no effects.
EffectBuses buses(double master_mix, double track_mix) {
    return EffectBuses{{EffectBus{EffectBusTarget::master(), reverb(master_mix)},
                        EffectBus{EffectBusTarget::on_track(1), reverb(track_mix)}}};
}

// Keeps an engine together with the channel it opened, since batches and handoffs are tied to the
// identity held in that channel.
struct Rig {
    SynthEngine engine;
    EffectHandoffChannel channel;
};

// Builds two tracks so that on_track(1) names a real one. Each call gives an engine in the same
// starting state, so two rigs fed the same blocks can be compared bit for bit.
Rig rig(const EffectBuses& with) {
    EngineDescription description;
    for (int i = 0; i < 2; ++i) {
        description.tracks.push_back(
            TrackDescription{InstrumentDescription{InstrumentParameters::pluck(PluckParams{}), 0},
                             std::nullopt, 0.8F});
    }
    // The order matters: the chains go in first, then the handoff is enabled, and both come before
    // the first block, because an engine that has already rendered refuses to enable the handoff.
    SynthEngine engine = SynthEngine::create(std::move(description), rate).value();
    EXPECT_TRUE(engine.install_insert_chains(with).has_value());
    auto channel = engine.enable_effect_handoff(0);
    EXPECT_TRUE(channel.has_value());
    return Rig{std::move(engine), std::move(*channel)};
}

struct Block {
    // The parentheses give 512 zeroed samples. With braces, the number would be taken as the
    // single element of a one-sample vector.
    std::vector<float> left = std::vector<float>(block);
    std::vector<float> right = std::vector<float>(block);
    friend bool operator==(const Block&, const Block&) = default;
};

bool same_bits(const Block& a, const Block& b) {
    for (std::size_t i = 0; i < block; ++i) {
        if (std::bit_cast<std::uint32_t>(a.left[i]) != std::bit_cast<std::uint32_t>(b.left[i]) ||
            std::bit_cast<std::uint32_t>(a.right[i]) != std::bit_cast<std::uint32_t>(b.right[i])) {
            return false;
        }
    }
    return true;
}

// Each call moves the engine on by one block, so rigs that are to be compared must have made the
// same number of calls. Without events, the block holds only what earlier notes left ringing.
Block next_block(SynthEngine& engine, const std::vector<TimedEvent>& events = {}) {
    Block out;
    EXPECT_TRUE(engine.render_block(out.left, out.right, events).has_value());
    return out;
}

// The second note starts at frame 100, inside the 512-frame block. Later blocks are rendered
// without events, so they carry on the sound these two began.
std::vector<TimedEvent> notes() {
    return {
        TimedEvent{EventPayload(EngineCommand{
                       EngineCommand::NoteEvent{TrackNoteEvent::note_on(52, 0.0F, 0.9F), 0}}),
                   0},
        TimedEvent{EventPayload(EngineCommand{
                       EngineCommand::NoteEvent{TrackNoteEvent::note_on(59, 0.0F, 0.9F), 1}}),
                   100},
    };
}

// The topology of buses(…): the master and track 1, any mixes.
std::vector<EffectControlTopology> topology() {
    // Both entries are needed. A list that drops track 1, or names track 0 in its place, is
    // refused with InvalidTopology even when the updates address only the master.
    return {{EffectBusTarget::master(), reverb(0.0)}, {EffectBusTarget::on_track(1), reverb(0.0)}};
}

// The value is passed on unchecked. A NaN or an infinity still makes a batch, and is refused only
// when the batch meets an engine in preflight or apply.
EffectControlUpdate mix_of(EffectBusTarget target, double value) {
    return {1, static_cast<std::uint32_t>(K::Mix), value, target};
}

// The default generation 0 fits an engine that has not yet committed a handoff. value() throws if
// assembly refuses, so callers must pass 1 to 256 updates with no repeated target.
EffectControlBatch batch_of(const Rig& r, std::vector<EffectControlUpdate> updates,
                            std::uint64_t generation = 0) {
    return EffectControlBatch::assemble(r.channel.identity, generation, topology(),
                                        std::move(updates))
        .value();
}

// The texts are compared whole, so any change of wording fails here. StaleGeneration{0, 1} puts
// the batch's generation first and the engine's second, and Resource passes on the message of the
// error it wraps.
TEST(EffectControls, DisplayTexts) {
    const std::pair<E, std::string> cases[] = {
        {E{E::WrongEngine{}}, "effect controls belong to a different engine"},
        {E{E::StaleGeneration{0, 1}}, "effect control source generation 0 is stale; current is 1"},
        {E{E::InvalidTopology{}}, "effect controls require the same complete routing topology"},
        {E{E::UnknownParameter{}}, "effect control address is unavailable"},
        {E{E::InvalidValue{}}, "effect control value is outside its portable physical domain"},
        {E{E::InvalidCount{}}, "effect control batch must contain 1..=256 updates"},
        {E{E::DuplicateParameter{}}, "effect control batch contains a duplicate target"},
        {E{E::AlreadyCommitted{}}, "effect controls were already committed"},
        {E{E::Resource{AdmissionError{AdmissionError::UnadmittedAssets{}}}},
         message(AdmissionError{AdmissionError::UnadmittedAssets{}})},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(message(error), text);
    }
    // The debug form calls the batch's generation expected and the engine's actual, in the same
    // order as the sentence above.
    EXPECT_EQ(debug_form(E{E::StaleGeneration{0, 1}}),
              "StaleGeneration { expected: 0, actual: 1 }");
}

// Assembly sees only an identity, a generation and lists, never the engine itself. What it can
// refuse is therefore limited to the shape of the batch.
TEST(EffectControls, AssemblyRefusals) {
    const Rig r = rig(buses(0.3, 0.3));
    const auto assembled = [&](std::vector<EffectControlUpdate> updates) {
        return EffectControlBatch::assemble(r.channel.identity, 0, topology(), std::move(updates));
    };
    EXPECT_EQ(assembled({}).error(), E{E::InvalidCount{}});
    // These 257 updates are also duplicates of one another, so the answer InvalidCount shows that
    // the count is judged before the duplicates.
    EXPECT_EQ(assembled(std::vector(257, mix_of(EffectBusTarget::master(), 0.5))).error(),
              E{E::InvalidCount{}});
    // The first and third updates clash although their values differ (0.5 and 0.6): a duplicate is
    // the same node and parameter on the same bus. The second has the same node and parameter but
    // another bus, so it does not clash.
    EXPECT_EQ(assembled({mix_of(EffectBusTarget::master(), 0.5),
                         mix_of(EffectBusTarget::on_track(1), 0.5),
                         mix_of(EffectBusTarget::master(), 0.6)})
                  .error(),
              E{E::DuplicateParameter{}});
    // Exactly 256 updates are still accepted. Nodes 2 to 255 are in none of the graphs of
    // topology(), so this also shows that assembly does not look nodes up; an unknown node is
    // found when the batch meets the engine.
    std::vector<EffectControlUpdate> most;
    for (std::uint32_t node = 0; node < 256; ++node) {
        most.push_back({node, static_cast<std::uint32_t>(K::Mix), 0.5, EffectBusTarget::master()});
    }
    EXPECT_TRUE(assembled(most).has_value());
}

// The reference rig renders two blocks with no batch at all. Each case renders the same first
// block, has its batch refused, and must then produce the reference's second block bit for bit.
TEST(EffectControls, RefusalsChangeNothing) {
    Rig reference = rig(buses(0.3, 0.3));
    (void)next_block(reference.engine, notes());
    const Block expected = next_block(reference.engine);

    // Built exactly like the rigs of the cases, so a batch made for it differs from a good one in
    // its identity alone.
    Rig other = rig(buses(0.3, 0.3));
    // Exchanges the whole record after assembly, because the record is shared and const and cannot
    // be edited in place. The batch is otherwise one the engine would accept, so the refusal can
    // come only from the topology.
    const auto with_topology = [](EffectControlBatch batch,
                                  std::vector<EffectControlTopology> entries) {
        batch.topology = std::make_shared<const EffectControlTopologyRecord>(std::move(entries));
        return batch;
    };
    // Keeps the node ids and connections of reverb() and changes only node 1, its kind and its
    // parameters. The refusal therefore shows that equal wiring is not enough for two graphs to
    // match.
    EffectGraphDocument echo = reverb(0.3);
    echo.nodes[1].kind = EffectKind::echo(500.0F);
    echo.nodes[1].parameters.clear();

    // The batch is made by a function because each case runs on a fresh engine, whose identity is
    // not known until the loop creates it.
    struct Case {
        const char* name;
        std::function<EffectControlBatch(const Rig&)> batch;
        E error;
    };
    const Case cases[] = {
        {"committed before",
         [](const Rig& r) {
             EffectControlBatch b = batch_of(r, {mix_of(EffectBusTarget::master(), 0.9)});
             // Set by hand so that the flag alone decides: the identity, generation, topology and
             // value would all pass.
             b.committed = true;
             return b;
         },
         E{E::AlreadyCommitted{}}},
        {"another engine's identity",
         [&](const Rig&) { return batch_of(other, {mix_of(EffectBusTarget::master(), 0.9)}); },
         E{E::WrongEngine{}}},
        {"a generation the engine never had",
         [](const Rig& r) { return batch_of(r, {mix_of(EffectBusTarget::master(), 0.9)}, 3); },
         E{E::StaleGeneration{3, 0}}},
        {"a runtime left out",
         [&](const Rig& r) {
             // The update addresses the master, whose entry is still there. It is refused all the
             // same, because the topology has to cover every chain of the engine and not just
             // those being changed.
             return with_topology(batch_of(r, {mix_of(EffectBusTarget::master(), 0.9)}),
                                  {topology()[0]});
         },
         E{E::InvalidTopology{}}},
        {"a track without a chain",
         [&](const Rig& r) {
             // The number of entries is right, two for two chains, so a check that only counted
             // them would let this through.
             return with_topology(batch_of(r, {mix_of(EffectBusTarget::master(), 0.9)}),
                                  {topology()[0], {EffectBusTarget::on_track(0), reverb(0.0)}});
         },
         E{E::InvalidTopology{}}},
        {"another structure",
         [&](const Rig& r) {
             return with_topology(batch_of(r, {mix_of(EffectBusTarget::master(), 0.9)}),
                                  {{EffectBusTarget::master(), echo}, topology()[1]});
         },
         E{E::InvalidTopology{}}},
        {"a NaN after a good update",
         [](const Rig& r) {
             // The good update comes first on purpose. Code that applied updates while still
             // checking them would leave the master at 0.9 when it reached the NaN, and the block
             // comparison in the loop would show it.
             return batch_of(r, {mix_of(EffectBusTarget::master(), 0.9),
                                 mix_of(EffectBusTarget::on_track(1),
                                        std::numeric_limits<double>::quiet_NaN())});
         },
         E{E::InvalidValue{}}},
        {"an infinite value",
         [](const Rig& r) {
             return batch_of(
                 r, {mix_of(EffectBusTarget::master(), std::numeric_limits<double>::infinity())});
         },
         E{E::InvalidValue{}}},
        {"a track without a chain",
         [](const Rig& r) { return batch_of(r, {mix_of(EffectBusTarget::on_track(0), 0.9)}); },
         E{E::UnknownParameter{}}},
        {"a node the graph lacks",
         [](const Rig& r) {
             // The graph has only nodes 0 and 1, so node 7 passes assembly and fails when it is
             // looked up in the engine.
             return batch_of(
                 r, {{7, static_cast<std::uint32_t>(K::Mix), 0.5, EffectBusTarget::master()}});
         },
         E{E::UnknownParameter{}}},
        {"a parameter the reverb lacks",
         [](const Rig& r) {
             // The key is a real one and node 1 exists, so this refusal depends on the kind of the
             // node: the same address with K::Mix is accepted elsewhere.
             return batch_of(
                 r, {{1, static_cast<std::uint32_t>(K::Ratio), 0.5, EffectBusTarget::master()}});
         },
         E{E::UnknownParameter{}}},
        {"a parameter id no kind has",
         [](const Rig& r) {
             // The id must be judged at its full 32 bits. Cut down to the 8 bits that this test
             // uses for parameter commands, 100000 would become 160 and might be taken for another
             // id.
             return batch_of(r, {{1, 100000, 0.5, EffectBusTarget::master()}});
         },
         E{E::UnknownParameter{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig with one block behind it stands exactly where the reference stood before its
        // second block, with the notes ringing. No case can inherit anything from the one before.
        Rig r = rig(buses(0.3, 0.3));
        (void)next_block(r.engine, notes());
        EffectControlBatch batch = c.batch(r);
        // Remembered because one case starts out committed. A refusal must leave the flag as it
        // was, true there and false in the others.
        const bool was_committed = batch.committed;
        // Preflight and apply must name the same reason, and the batch must come through the first
        // call unchanged for the second to give the same answer.
        EXPECT_EQ(EffectControls::preflight(r.engine, batch), std::unexpected(c.error));
        EXPECT_EQ(EffectControls::apply(r.engine, batch), std::unexpected(c.error));
        EXPECT_EQ(batch.committed, was_committed);
        EXPECT_TRUE(same_bits(next_block(r.engine), expected));
    }

    // An engine without a handoff channel has no identity to match.
    SynthEngine closed = SynthEngine::create(EngineDescription{}, rate).value();
    EffectControlBatch batch = batch_of(other, {mix_of(EffectBusTarget::master(), 0.9)});
    EXPECT_EQ(EffectControls::apply(closed, batch), std::unexpected(E{E::WrongEngine{}}));
}

// Two rigs start out the same. One gets its new mixes through a batch between blocks, the other
// through commands at frame 0 of the next block, and the results must agree bit for bit.
TEST(EffectControls, ApplySetsTargetsOnceAndAllocatesNothing) {
    Rig reference = rig(buses(0.3, 0.3));
    Rig r = rig(buses(0.3, 0.3));
    (void)next_block(reference.engine, notes());
    (void)next_block(r.engine, notes());
    EffectControlBatch batch = batch_of(
        r, {mix_of(EffectBusTarget::master(), 0.9), mix_of(EffectBusTarget::on_track(1), 0.0)});
    // The batch is assembled before the count starts, so only the work of apply is measured,
    // together with the check that it succeeded.
    const std::uint64_t allocations = base_core::testing::allocations_in(
        [&] { EXPECT_TRUE(EffectControls::apply(r.engine, batch).has_value()); });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(batch.committed);
    // The same batch is refused the second time by its own flag. This happens before the
    // comparison below, so a second application that disturbed the engine would also be seen
    // there.
    EXPECT_EQ(EffectControls::apply(r.engine, batch), std::unexpected(E{E::AlreadyCommitted{}}));

    // The same as the two commands applied at the block's start.
    const std::vector<TimedEvent> commands{
        TimedEvent{EventPayload(EngineCommand{EngineCommand::EffectParameter{
                       1, static_cast<std::uint8_t>(K::Mix), 0.9, EffectBusTarget::master()}}),
                   0},
        TimedEvent{EventPayload(EngineCommand{EngineCommand::EffectParameter{
                       1, static_cast<std::uint8_t>(K::Mix), 0.0, EffectBusTarget::on_track(1)}}),
                   0}};
    // The two calls may run in either order, which does no harm because each renders its own
    // engine.
    EXPECT_TRUE(same_bits(next_block(r.engine), next_block(reference.engine, commands)));
}

// Every observation of a block, in the order it arrived.
class ObservationLog final : public BlockObservationSink {
public:
    std::vector<BlockObservation> seen;
    // Stores a copy, so the tests can read the observations after the block has finished. The
    // second argument is not kept.
    void observe(const BlockObservation& observation, std::uint64_t) noexcept override {
        seen.push_back(observation);
    }
};

TEST(EffectHandoff, ABlockAppliesAWaitingHandoffOnceAndShowsItsRecord) {
    Rig r = rig(buses(0.3, 0.3));
    // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this lambda; the
    // test goes on and then fails on the generation checks.
    const auto publish = [&](std::optional<EffectRecordingOwner> owner) {
        auto handoff = EffectHandoff::prepare(r.channel.identity, buses(0.6, 0.3)).value();
        // The owner is put in before publishing, because the handoff is then moved into a
        // unique_ptr and given away to the channel.
        handoff.recording = std::move(owner);
        ASSERT_TRUE(r.channel.publisher.publish(std::make_unique<EffectHandoff>(std::move(handoff)))
                        .has_value());
    };
    // The 7 and 9 are the numbers that come back in the record as ReplacementSnapshot{7, 9}; false
    // means that the owner is not active yet.
    publish(EffectRecordingOwner{0, 7, 9, false, nullptr});
    ObservationLog log;
    Block out;
    StagedWorkTally work;
    ASSERT_TRUE(
        r.engine
            .process_block_checked_observed(out.left, out.right, {}, BlockObserver{log, 0}, work)
            .has_value());
    // The block has no events, so the record of the handoff is the one thing to observe.
    ASSERT_EQ(log.seen.size(), 1U);
    EXPECT_EQ(std::get<HandoffRecord>(log.seen[0].value),
              (HandoffRecord{ReplacementSnapshot{7, 9}}));
    // Each committed handoff raises the generation by one. The counts below, from 1 to 2 to 3,
    // thus tell exactly which call applied which handoff.
    EXPECT_EQ(r.channel.identity->generation.load(), 1U);

    // Taken just before a block, as the output renderer takes it, the
    // channel counts as serviced: that block does not take the next one,
    // the block after it does.
    publish(std::nullopt);
    // An empty record means that a handoff was applied but had no recording owner. It differs from
    // nullopt, the answer at the end of this test, which means that nothing was applied.
    EXPECT_EQ(r.engine.take_effect_handoff(), HandoffRecord{});
    EXPECT_EQ(r.channel.identity->generation.load(), 2U);
    publish(std::nullopt);
    (void)next_block(r.engine);
    EXPECT_EQ(r.channel.identity->generation.load(), 2U);
    (void)next_block(r.engine);
    EXPECT_EQ(r.channel.identity->generation.load(), 3U);
    // Nothing waiting: nothing applied.
    EXPECT_EQ(r.engine.take_effect_handoff(), std::nullopt);
}

TEST(EffectHandoff, EnabledOnceBeforeRendering) {
    const auto refused =
        fx_core::EffectGraphError::invalid("effect handoff must be enabled before rendering");
    // rig() has already enabled the handoff once, so this second call is refused although no block
    // has been rendered.
    Rig twice = rig(buses(0.3, 0.3));
    EXPECT_EQ(twice.engine.enable_effect_handoff(4).error(), refused);

    // The opposite case: never enabled, but one block has been rendered. Both cases give the same
    // error.
    SynthEngine late = SynthEngine::create(EngineDescription{}, rate).value();
    (void)next_block(late);
    EXPECT_EQ(late.enable_effect_handoff(4).error(), refused);
}

TEST(EffectHandoff, ANewMixCarriesTheTailOn) {
    // Two engines ring alike; one is handed the same graphs with a new
    // master mix, the other gets the mix as a command at the same frame.
    Rig handed = rig(buses(0.3, 0.3));
    Rig commanded = rig(buses(0.3, 0.3));
    // Twenty blocks are 20 * 512 = 10240 frames, about 213 ms at 48000, so there is a reverb tail
    // to carry over. Notes are sent in the first block only, and the loop stops at the first
    // difference, since the later comparison means nothing if the engines have already drifted
    // apart.
    for (int i = 0; i < 20; ++i) {
        const auto events = i == 0 ? notes() : std::vector<TimedEvent>{};
        ASSERT_TRUE(
            same_bits(next_block(handed.engine, events), next_block(commanded.engine, events)));
    }
    // Prepared from the identity and the bus graphs alone, so it knows nothing of the sound now
    // ringing. Whatever tail the new chains have must reach them when the handoff is committed.
    auto handoff = EffectHandoff::prepare(handed.channel.identity, buses(0.6, 0.3));
    ASSERT_TRUE(handoff.has_value());
    ASSERT_TRUE(
        handed.channel.publisher.publish(std::make_unique<EffectHandoff>(std::move(*handoff)))
            .has_value());
    // Taken before the block that commits the handoff, and used only for comparing addresses
    // afterwards.
    const fx_core::EffectGraphRuntime* track_before = handed.engine.tracks()[1].insert_chain.get();

    const Block after_handoff = next_block(handed.engine);
    const Block after_command = next_block(
        commanded.engine,
        {TimedEvent{EventPayload(EngineCommand{EngineCommand::EffectParameter{
                        1, static_cast<std::uint8_t>(K::Mix), 0.6, EffectBusTarget::master()}}),
                    0}});
    // Track 1 keeps its mix of 0.3, yet its chain is exchanged as well. Without this check, the
    // equal blocks could also come from a handoff that was never applied.
    EXPECT_NE(handed.engine.tracks()[1].insert_chain.get(), track_before);
    EXPECT_TRUE(same_bits(after_handoff, after_command));
    EXPECT_EQ(handed.channel.identity->generation.load(), 1U);

    // The old chains come back, holding the fresh states the new ones left.
    std::vector<std::unique_ptr<EffectHandoff>> returned;
    // The result is the number of handoffs given back. Each is passed on as an owning pointer, so
    // the old chains live on in the vector and are destroyed on this side, outside the engine.
    EXPECT_EQ(handed.channel.publisher.reclaim(
                  [&](std::unique_ptr<EffectHandoff> h) { returned.push_back(std::move(h)); }),
              1U);
    ASSERT_EQ(returned.size(), 1U);
    EXPECT_EQ(returned[0]->committed_generation, 1U);
    ASSERT_TRUE(returned[0]->chain.has_value());
    EXPECT_TRUE(returned[0]->chain->master->is_silent());
    // The very runtime that was running before is now in the handoff: ownership was exchanged and
    // no copy was made.
    EXPECT_EQ(returned[0]->tracks[1].get(), track_before);

    // A batch prepared before the handoff is stale now.
    EffectControlBatch stale = batch_of(handed, {mix_of(EffectBusTarget::master(), 0.9)}, 0);
    // The graphs still have the same structure and the identity is right, so the generation alone
    // causes this refusal.
    const auto refused = EffectControls::apply(handed.engine, stale);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(refused.error()),
              "effect control source generation 0 is stale; current is 1");
    // The same update with generation 1 goes through, which shows that a batch has to be assembled
    // anew after a handoff, with the current number.
    EffectControlBatch current = batch_of(handed, {mix_of(EffectBusTarget::master(), 0.9)}, 1);
    EXPECT_TRUE(EffectControls::apply(handed.engine, current).has_value());
}

TEST(EffectHandoff, IncompatibleStateIsRefusedAndNothingIsExchanged) {
    Rig r = rig(buses(0.3, 0.3));
    (void)next_block(r.engine, notes());
    // Starts as a handoff the engine would accept. Only track 1 is spoiled below and the master
    // stays compatible, so an exchange that began before everything was checked would show in the
    // master's address.
    auto handoff = EffectHandoff::prepare(r.channel.identity, buses(0.3, 0.3)).value();
    // Track 1's reverb laid out for another rate: its lines do not match.
    auto prepared = fx_core::prepare(reverb(0.3), 44100.0F).value();
    handoff.tracks[1] = std::make_unique<fx_core::EffectGraphRuntime>(
        fx_core::EffectGraphRuntime::build(std::move(prepared)).value());
    // Asked directly first. The handoff is still owned here and is published afterwards, to see
    // that a block reaches the same decision.
    EXPECT_EQ(EffectHandoff::preflight(r.engine, handoff),
              std::unexpected(EffectHandoffRefusal::IncompatibleRetainedState));

    const fx_core::EffectGraphRuntime* track_before = r.engine.tracks()[1].insert_chain.get();
    const fx_core::EffectGraphRuntime* master_before = &*r.engine.insert_chain()->master;
    // Publishing succeeds even though the handoff cannot be applied: the refusal is made by the
    // block that takes it up.
    ASSERT_TRUE(r.channel.publisher.publish(std::make_unique<EffectHandoff>(std::move(handoff)))
                    .has_value());
    (void)next_block(r.engine);
    EXPECT_EQ(r.engine.tracks()[1].insert_chain.get(), track_before);
    EXPECT_EQ(&*r.engine.insert_chain()->master, master_before);
    // The generation stays at 0, so batches prepared before the refused handoff do not become
    // stale.
    EXPECT_EQ(r.channel.identity->generation.load(), 0U);

    std::vector<std::unique_ptr<EffectHandoff>> returned;
    (void)r.channel.publisher.reclaim(
        [&](std::unique_ptr<EffectHandoff> h) { returned.push_back(std::move(h)); });
    ASSERT_EQ(returned.size(), 1U);
    // A refused handoff travels back the same way as a committed one. It holds either a reason or
    // a generation, here the reason, and still owns the chain it was sent with.
    EXPECT_EQ(returned[0]->refusal, EffectHandoffRefusal::IncompatibleRetainedState);
    EXPECT_EQ(returned[0]->committed_generation, std::nullopt);
    EXPECT_NE(returned[0]->tracks[1], nullptr);
}

TEST(EffectHandoff, WrongEngineAndRemovingEveryChain) {
    Rig r = rig(buses(0.3, 0.3));
    Rig other = rig(buses(0.3, 0.3));
    // Its graphs match those of the first engine exactly, so only the identity can cause the
    // refusal.
    const auto foreign = EffectHandoff::prepare(other.channel.identity, buses(0.3, 0.3)).value();
    EXPECT_EQ(EffectHandoff::preflight(r.engine, foreign),
              std::unexpected(EffectHandoffRefusal::WrongEngine));

    // A handoff of no buses takes every chain away; the latency goes to 0.
    auto none = EffectHandoff::prepare(r.channel.identity, EffectBuses{}).value();
    // Preflight answers with the generation that the commit would bring, 0 + 1 = 1, and the same
    // number is given to commit below. The two are called in this order, outside of any block.
    ASSERT_EQ(EffectHandoff::preflight(r.engine, none), 1U);
    // The result is the recording owner's snapshot, so a handoff without an owner gives nullopt
    // even though the commit took place.
    EXPECT_EQ(EffectHandoff::commit(r.engine, none, 1), std::nullopt);
    EXPECT_EQ(r.engine.insert_chain(), nullptr);
    EXPECT_EQ(r.engine.tracks()[1].insert_chain, nullptr);
    EXPECT_EQ(r.engine.telemetry()->effects_latency(), 0U);
    // The chains removed from the engine are now in the handoff, which arrived without any. They
    // are released along with it and not inside the commit.
    ASSERT_TRUE(none.chain.has_value());
    EXPECT_NE(none.tracks[1], nullptr);

    // A recording owner is activated by the commit and answers with its
    // identifiers.
    auto owned = EffectHandoff::prepare(r.channel.identity, buses(0.3, 0.3)).value();
    owned.recording = EffectRecordingOwner{1, 7, 9, false, nullptr};
    // The first commit raised the generation to 1, so the next one is 2. It also shows that chains
    // can be put back on an engine that has none.
    ASSERT_EQ(EffectHandoff::preflight(r.engine, owned), 2U);
    EXPECT_EQ(EffectHandoff::commit(r.engine, owned, 2), (ReplacementSnapshot{7, 9}));
    // The commit sets the flag on the owner inside the handoff, where the preparing side can read
    // it later.
    EXPECT_TRUE(owned.recording->active);
    EXPECT_NE(r.engine.insert_chain(), nullptr);
}

} // namespace engine_effect_controls_test
} // namespace

namespace {
namespace engine_effect_controls_test_groups {

using namespace synth_core;
using engine_effect_controls_test::buses;
using engine_effect_controls_test::mix_of;
using engine_effect_controls_test::ObservationLog;
using fx_core::EffectBusTarget;
using synth_core::testing::CallLog;
using synth_core::testing::description_of;
using synth_core::testing::spy_engine;
using synth_core::testing::SpySource;

// Two spies with chains on the master and track 1, the effect handoff
// channel and replacement enabled, as a group's effects need them.
struct GroupRig {
    // The order of the members matters. The engine is built with the address of the log and fills
    // spies, and the channel is opened on the engine, so each must be declared after what it uses.
    // In destruction, which runs backwards, the log outlives the engine.
    CallLog log;
    // Plain pointers without ownership. The sources belong to the engine's tracks, so an entry may
    // only be used while its source is known to be alive.
    std::vector<SpySource*> spies;
    SynthEngine engine;
    EffectHandoffChannel channel;
    ReplacementPublisher publisher;

    // The channel is opened in the initializer list and replacement is enabled in the body, so the
    // publisher is read from the engine only after it has been enabled.
    GroupRig()
        : engine(spy_engine(2, {.level = 0.25F}, &log, spies, description_of(2))),
          channel(open(engine)) {
        EXPECT_TRUE(engine.enable_replacement(4, 0.0F).has_value());
        publisher = *engine.replacement_publisher();
    }

    // Static because it runs while the rig is still being built: it uses only the engine it is
    // given, which is already complete by then. The chains are installed before the handoff is
    // enabled, as in rig().
    static EffectHandoffChannel open(SynthEngine& engine) {
        EXPECT_TRUE(engine.install_insert_chains(buses(0.3, 0.3)).has_value());
        return engine.enable_effect_handoff(0).value();
    }

    // A group that puts a new spy on track 0.
    std::unique_ptr<ReplacementRequest> group() {
        // The new spy writes to the same log but is not added to spies. spies[0] therefore goes on
        // naming the original source, which the tests use to see whether track 0 was changed.
        auto source = InstrumentFactory::prepare_instrument(
            publisher.context, 0, 0, {}, std::make_unique<SpySource>(SpySource::Options{}, &log));
        EXPECT_TRUE(source.has_value());
        std::vector<ReplacementMember> members;
        members.push_back(ReplacementPreparation::member(std::move(*source), std::nullopt));
        return std::move(*ReplacementPreparation::prepare(*publisher.context, std::move(members)));
    }

    // Commits what was submitted (keeping the report) and gives the
    // request back.
    std::unique_ptr<ReplacementRequest> commit(std::unique_ptr<ReplacementRequest> request,
                                               ReplacementProgramOwner* programs = nullptr) {
        // The request is given away here and comes back through reclaim below, so callers must
        // read the outcome from the returned pointer.
        EXPECT_EQ(*publisher.submitter->submit(std::move(request)), nullptr);
        // Commits directly, without rendering a block, so the tests see the effect of the group
        // alone.
        report = engine.commit_replacements(programs, 0);
        // Stays null if nothing is reclaimed, which is why callers check the result before they
        // use it.
        std::unique_ptr<ReplacementRequest> back;
        publisher.submitter->reclaim(
            [&](std::unique_ptr<ReplacementRequest> r) { back = std::move(r); });
        return back;
    }

    // Overwritten by each commit. It is empty after a group that was refused.
    std::optional<ReplacementReport> report;
};

// A program owner that admits every program, counting what it was asked.
class AdmittingPrograms final : public ReplacementProgramOwner {
public:
    int preflights = 0;
    int commits = 0;

    [[nodiscard]] bool reserves(std::uint64_t) const noexcept override { return false; }
    std::expected<void, SourceProgramError> preflight_group(ReplacementRequest&, std::uint64_t,
                                                            const SynthEngine&) noexcept override {
        // Returning an empty expected<void> means success, so this owner never causes a refusal.
        ++preflights;
        return {};
    }
    std::expected<void, SourceProgramError> admit_group(ReplacementRequest&, std::uint64_t,
                                                        const SynthEngine&) noexcept override {
        return {};
    }
    void commit_group(ReplacementRequest&, SynthEngine&, ReplacementReport&) noexcept override {
        ++commits;
    }
};

// The effects a group may carry, prepared for `r`'s engine.
EffectControlBatch master_batch(const GroupRig& r) {
    // Made for generation 0, so it is good only as long as the rig has not committed a handoff.
    return EffectControlBatch::assemble(r.channel.identity, 0,
                                        engine_effect_controls_test::topology(),
                                        {mix_of(EffectBusTarget::master(), 0.9)})
        .value();
}
// The running master mix is 0.3 and this brings 0.6. The structure is the same, so the reverb
// state can be carried over.
std::unique_ptr<EffectHandoff> handoff_for(const GroupRig& r) {
    return std::make_unique<EffectHandoff>(
        EffectHandoff::prepare(r.channel.identity, buses(0.6, 0.3)).value());
}
// The record must be the one the batch itself holds, the same object and not merely an equal one;
// callers therefore pass on the batch's own pointer.
EffectRecordingOwner controls_owner(std::shared_ptr<const EffectControlTopologyRecord> on) {
    return EffectRecordingOwner{EffectRecordingOwner::effect_controls_kind, 1, 2, false,
                                std::move(on)};
}

// Nothing of the group's effects took hold: no handoff committed, no batch
// applied, no owner activated, the effect generation unchanged.
void expect_effects_untouched(const GroupRig& r, const ReplacementRequest& back) {
    // The generation lives in the identity shared with the channel, so it is checked whatever the
    // group carried. The parts below are checked only if present, since each case fills in
    // different ones.
    EXPECT_EQ(r.channel.identity->generation.load(), 0U);
    if (back.effect_handoff != nullptr) {
        EXPECT_EQ(back.effect_handoff->committed_generation, std::nullopt);
    }
    if (back.effect_controls) {
        EXPECT_FALSE(back.effect_controls->committed);
    }
    if (back.recording_owner) {
        EXPECT_FALSE(back.recording_owner->active);
    }
    // The group is refused as a whole: there is no report even of the instrument.
    EXPECT_EQ(r.report, std::nullopt);
}

// Looks at the first member only, which is enough because group() makes groups of one. An outcome
// is absent before a decision, and then holds either success or an error whose text is returned.
std::string outcome_of(const ReplacementRequest& request) {
    const auto& outcome = request.members()[0].outcome;
    if (!outcome) {
        return "none";
    }
    return outcome->has_value() ? "committed" : message(outcome->error());
}

// Each case adds effects to a group whose instrument would be accepted on its own. The refusal
// must then hold back the instrument too, not just the effects.
TEST(EffectGroups, RefusalsLeaveEverythingAsItWas) {
    const auto incompatible = "source publication has incompatible effects or recording owners";
    struct Case {
        const char* name;
        std::function<void(GroupRig&, ReplacementRequest&)> add;
        std::string outcome;
    };
    const Case cases[] = {
        {"a handoff and a batch together",
         [](GroupRig& r, ReplacementRequest& q) {
             // This batch names no topology and would be refused for that as well. The expected
             // text is the one about incompatible effects, so the combination is judged before the
             // batch itself.
             q.effect_controls =
                 EffectControlBatch::assemble(r.channel.identity, 0, {}, {mix_of({}, 0.5)}).value();
             q.effect_handoff = std::make_unique<EffectHandoff>(
                 EffectHandoff::prepare(r.channel.identity, buses(0.3, 0.3)).value());
         },
         incompatible},
        {"an effect-control recorder without a batch",
         [](GroupRig&, ReplacementRequest& q) {
             q.recording_owner = EffectRecordingOwner{EffectRecordingOwner::effect_controls_kind, 1,
                                                      2, false, nullptr};
         },
         incompatible},
        {"an effect-control recorder beside a batch built on another topology record",
         [](GroupRig& r, ReplacementRequest& q) {
             // The batch is good and the recorder is of the right kind. The recorder's topology
             // pointer is all that is wrong in this case and the next.
             q.effect_controls = master_batch(r);
             // The same entries, but not the record the batch was built on.
             q.recording_owner = controls_owner(std::make_shared<const EffectControlTopologyRecord>(
                 engine_effect_controls_test::topology()));
         },
         incompatible},
        {"an effect-control recorder holding no topology record",
         [](GroupRig& r, ReplacementRequest& q) {
             q.effect_controls = master_batch(r);
             q.recording_owner = controls_owner(nullptr);
         },
         incompatible},
        {"another recorder with a batch",
         [](GroupRig& r, ReplacementRequest& q) {
             q.effect_controls =
                 EffectControlBatch::assemble(r.channel.identity, 0, {},
                                              {mix_of(EffectBusTarget::master(), 0.5)})
                     .value();
             // The kind decides here: an owner of kind 0 is accepted next to a handoff in a later
             // test, but not next to a batch.
             q.recording_owner = EffectRecordingOwner{0, 1, 2, false, nullptr};
         },
         incompatible},
        {"a refused batch",
         [](GroupRig& r, ReplacementRequest& q) {
             // No topology: the chains on the master and track 1 are missing.
             q.effect_controls =
                 EffectControlBatch::assemble(r.channel.identity, 0, {},
                                              {mix_of(EffectBusTarget::master(), 0.5)})
                     .value();
         },
         "effect controls require the same complete routing topology"},
        {"another engine's handoff",
         [](GroupRig&, ReplacementRequest& q) {
             GroupRig other;
             // The handoff is well formed and stands alone in the group, so its identity is what
             // is refused, with the text for a foreign replacement rather than the one for
             // incompatible effects.
             q.effect_handoff = std::make_unique<EffectHandoff>(
                 EffectHandoff::prepare(other.channel.identity, buses(0.3, 0.3)).value());
         },
         "replacement belongs to another engine stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupRig r;
        auto request = r.group();
        c.add(r, *request);
        // The address of the original source. Finding it still on track 0 after the commit, with
        // generation 0, shows that the new spy was not put in.
        const InstrumentModel* before = r.spies[0];
        const auto back = r.commit(std::move(request));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(outcome_of(*back), c.outcome);
        EXPECT_EQ(r.engine.tracks()[0].source.get(), before);
        EXPECT_EQ(r.engine.tracks()[0].generation, 0U);
        expect_effects_untouched(r, *back);
    }
}

TEST(EffectGroups, AProgramNeverTravelsWithEffects) {
    struct Case {
        const char* name;
        std::function<void(GroupRig&, ReplacementRequest&)> add;
    };
    const Case cases[] = {
        {"a handoff",
         [](GroupRig& r, ReplacementRequest& q) {
             q.effect_handoff = handoff_for(r);
         }},
        {"a batch",
         [](GroupRig& r, ReplacementRequest& q) {
             q.effect_controls = master_batch(r);
             // Must follow the line above, since it takes the topology record from the batch just
             // stored in the request.
             q.recording_owner = controls_owner(q.effect_controls->topology);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupRig r;
        AdmittingPrograms programs;
        auto request = r.group();
        // Filling in program_outcome makes this a program group. The error is only its starting
        // value: a refused group keeps it, as checked below, and a committed group has it replaced
        // by success, as the end of the test shows.
        request->program_outcome =
            std::unexpected(SourceProgramError::of(SourceProgramErrorKind::NotEnabled));
        c.add(r, *request);
        const InstrumentModel* before = r.spies[0];
        const auto back = r.commit(std::move(request), &programs);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(outcome_of(*back),
                  "source program publication or ownership preflight refused the group");
        ASSERT_TRUE(back->program_outcome.has_value());
        ASSERT_FALSE(back->program_outcome->has_value());
        EXPECT_EQ(back->program_outcome->error().message(),
                  "source programs were not enabled for this supplying output");
        // The owner would have said yes, so the refusal has to come from the engine, before
        // anything of the program is touched.
        EXPECT_EQ(programs.preflights, 0) << "refused before the owner is asked";
        EXPECT_EQ(programs.commits, 0);
        EXPECT_EQ(r.engine.tracks()[0].source.get(), before);
        EXPECT_EQ(r.engine.tracks()[0].generation, 0U);
        expect_effects_untouched(r, *back);
    }

    // The same program group without effects is admitted and committed.
    GroupRig r;
    AdmittingPrograms programs;
    auto request = r.group();
    request->program_outcome =
        std::unexpected(SourceProgramError::of(SourceProgramErrorKind::NotEnabled));
    const auto back = r.commit(std::move(request), &programs);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(outcome_of(*back), "committed");
    EXPECT_EQ(programs.commits, 1);
    // The starting error has been replaced, so the request itself tells the preparing side that
    // its program was taken.
    EXPECT_TRUE(back->program_outcome->has_value());
}

TEST(EffectGroups, AHandoffOrABatchCommitsWithTheMembers) {
    GroupRig with_handoff;
    auto request = with_handoff.group();
    request->effect_handoff = std::make_unique<EffectHandoff>(
        EffectHandoff::prepare(with_handoff.channel.identity, buses(0.6, 0.3)).value());
    request->recording_owner = EffectRecordingOwner{0, 7, 9, false, nullptr};
    const auto back = with_handoff.commit(std::move(request));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(outcome_of(*back), "committed");
    EXPECT_EQ(with_handoff.channel.identity->generation.load(), 1U);
    EXPECT_EQ(back->effect_handoff->committed_generation, 1U);
    EXPECT_TRUE(back->recording_owner->active);

    // A second rig, because a handoff and a batch cannot travel in one group and the first engine
    // is now at generation 1, for which a batch made by master_batch would be stale.
    GroupRig with_batch;
    auto batched = with_batch.group();
    batched->effect_controls = master_batch(with_batch);
    batched->recording_owner = controls_owner(batched->effect_controls->topology);
    const auto applied = with_batch.commit(std::move(batched));
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(outcome_of(*applied), "committed");
    EXPECT_TRUE(applied->effect_controls->committed);
    EXPECT_TRUE(applied->recording_owner->active);
}

TEST(EffectGroups, TheReportCarriesTheHandoffAndTheRecordingOwner) {
    using Snapshot = ReplacementSnapshot;
    struct Case {
        const char* name;
        std::function<void(GroupRig&, ReplacementRequest&)> add;
        // Three states are told apart: nullopt for a group without a handoff, an empty record for
        // a handoff without an owner, and a record with a snapshot for one that has an owner.
        std::optional<HandoffRecord> handoff;
        std::optional<Snapshot> owner;
    };
    const Case cases[] = {
        {"instruments only", [](GroupRig&, ReplacementRequest&) {}, std::nullopt, std::nullopt},
        {"a handoff without owners",
         [](GroupRig& r, ReplacementRequest& q) { q.effect_handoff = handoff_for(r); },
         HandoffRecord{}, std::nullopt},
        {"a handoff with its own owner and the group's",
         [](GroupRig& r, ReplacementRequest& q) {
             q.effect_handoff = handoff_for(r);
             // The handoff's owner and the group's owner have different numbers, {7, 9} and {3,
             // 4}, so a report that swapped them or kept only one would fail.
             q.effect_handoff->recording = EffectRecordingOwner{0, 7, 9, false, nullptr};
             q.recording_owner = EffectRecordingOwner{0, 3, 4, false, nullptr};
         },
         HandoffRecord{Snapshot{7, 9}}, Snapshot{3, 4}},
        {"a batch with its recorder",
         [](GroupRig& r, ReplacementRequest& q) {
             q.effect_controls = master_batch(r);
             q.recording_owner = controls_owner(q.effect_controls->topology);
         },
         std::nullopt, Snapshot{1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupRig r;
        auto request = r.group();
        c.add(r, *request);
        const auto back = r.commit(std::move(request));
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(r.report.has_value());
        EXPECT_EQ(r.report->effect_handoff, c.handoff);
        EXPECT_EQ(r.report->recording_owner, c.owner);
        // The group record is the group's own owner wrapped in a HandoffRecord, and is empty when
        // there is none. The handoff's owner never appears in it, as the third case shows.
        EXPECT_EQ(r.report->group_record(), HandoffRecord{c.owner});
        ASSERT_EQ(r.report->committed().size(), 1U);
        // Track 0 is now at generation 1, one above the 0 that the refused groups leave behind.
        EXPECT_EQ(r.report->committed()[0], (ReplacementReport::Entry{0, 1}));
        EXPECT_FALSE(r.report->empty());
    }
}

TEST(EffectGroups, AnObservedBlockShowsTheGroupRecordsBeforeTheEntriesAndEvents) {
    GroupRig r;
    auto request = r.group();
    request->effect_handoff = handoff_for(r);
    request->effect_handoff->recording = EffectRecordingOwner{0, 7, 9, false, nullptr};
    request->recording_owner = EffectRecordingOwner{0, 3, 4, false, nullptr};
    // Submitted but not committed by hand: the block below has to pick the group up by itself,
    // which is the only way its records can reach the observer.
    ASSERT_EQ(*r.publisher.submitter->submit(std::move(request)), nullptr);

    ObservationLog log;
    std::vector<float> left(64), right(64);
    // Frame 10 lies inside the 64-frame block. The event is given so that the order of the group's
    // records against ordinary events can be seen.
    const std::vector<TimedEvent> events{
        TimedEvent{EventPayload(EngineCommand{EngineCommand::MasterGain{0.5F}}), 10}};
    StagedWorkTally work;
    ASSERT_TRUE(
        r.engine.process_block_checked_observed(left, right, events, BlockObserver{log, 0}, work)
            .has_value());
    // Four observations: the handoff's record, the group's record, one entry for the single
    // member, and the gain event.
    ASSERT_EQ(log.seen.size(), 4U);
    // std::get throws if the observation holds another type, so these lines check the order of the
    // kinds as well as their contents.
    EXPECT_EQ(std::get<HandoffRecord>(log.seen[0].value),
              (HandoffRecord{ReplacementSnapshot{7, 9}}));
    EXPECT_EQ(std::get<HandoffRecord>(log.seen[1].value),
              (HandoffRecord{ReplacementSnapshot{3, 4}}));
    EXPECT_EQ(std::get<ReplacementEntry>(log.seen[2].value), (ReplacementEntry{0, 1}));
    EXPECT_EQ(std::get<TimedEvent>(log.seen[3].value).offset, 10U);
}

} // namespace engine_effect_controls_test_groups
} // namespace
