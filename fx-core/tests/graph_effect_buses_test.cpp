// The engine's questions about its effect buses: the check, the latencies
// and the storage.
#include <fx_core/graph/buses/effect_buses.hpp>

#include <fx_core/graph/plan/compiled_effect_graph.hpp>
#include <fx_core/graph/plan/history_storage.hpp>

#include "effect_graph_builders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

namespace {
namespace graph_effect_buses_test {

using fx_core::EffectBus;
using fx_core::EffectBuses;
using fx_core::EffectBusTarget;
using fx_core::EffectGraphDocument;
using fx_core::EffectGraphError;
using fx_core::EffectKind;
using fx_core::EffectNodeDocument;
using fx_core::ExpanderLookahead;
using fx_core::testing::gain_node;
using fx_core::testing::graph_of;
using fx_core::testing::node;
using T = fx_core::EffectKindTag;

// One error value stands for three ceilings in these tests: the number of buses, the number of
// nodes over all buses, and the bytes of storage.
const EffectGraphError limit{EffectGraphError::Limit{}};

// `graph_of` supplies the input node with id 0 itself, so an empty list still makes a graph of one
// node.
EffectGraphDocument input_only() {
    return graph_of({});
}

// Feeds the kind straight from the input at unity gain. The schema is left to the caller because
// the tables use 5 for the saturation and the limiter and 7 for the expander.
EffectGraphDocument one_kind(EffectKind kind, std::uint32_t schema) {
    return graph_of({node(1, kind, {{0, 1.0}})}, schema);
}

EffectGraphDocument saturation() {
    return one_kind(EffectKind::of(T::Saturation), 5);
}

// An input and `count` - 1 gains in a row.
EffectGraphDocument chain_of(std::size_t count) {
    std::vector<EffectNodeDocument> nodes;
    // Ids start at 1 because 0 is the input, and each gain reads the node before it. A count of 64
    // adds ids 1 to 63, which makes 64 nodes with the input; a count of 0 or 1 leaves the input
    // alone.
    for (std::uint32_t id = 1; id < count; ++id) {
        nodes.push_back(gain_node(id, {{id - 1, 1.0}}));
    }
    return graph_of(std::move(nodes));
}

// The index has eight bits, so a bus can name tracks 0 to 255. Longer track lists have tracks that
// no bus can reach.
EffectBus on_track(std::uint8_t track, EffectGraphDocument graph) {
    return {EffectBusTarget::on_track(track), std::move(graph)};
}

EffectBus on_master(EffectGraphDocument graph) {
    return {EffectBusTarget::master(), std::move(graph)};
}

TEST(EffectBuses, NoBusesPassWithoutLatencyOrStorage) {
    const EffectBuses none;
    EXPECT_TRUE(none.check(4).has_value());
    const auto latencies = none.validate(4);
    ASSERT_TRUE(latencies.has_value());
    // Tracks without a bus still get an entry, here four zeros for four tracks.
    EXPECT_EQ(latencies->track_latencies, (std::vector<std::uint64_t>{0, 0, 0, 0}));
    EXPECT_EQ(latencies->track_count, 4U);
    EXPECT_EQ(latencies->maximum_track_latency, 0U);
    EXPECT_EQ(latencies->master_latency, 0U);
    EXPECT_EQ(none.storage_bytes(4, 48000.0F), 0U);
    // Without a bus no graph is asked about the rate.
    EXPECT_EQ(none.storage_bytes(4, 7999.0F), 0U);
}

TEST(EffectBuses, CheckRefusals) {
    // A graph that does not compile: its output names no node.
    EffectGraphDocument broken = input_only();
    broken.output = 9;
    // The expected error is taken from `compile` itself, so the case below proves that it is
    // handed on unchanged whatever its wording. Calling `error()` requires that the graph really
    // fails to compile.
    const auto broken_error = fx_core::compile(broken).error();

    // These 258 buses are wrong in three ways: too many, all on the master, and none of them
    // compiles. Expecting the limit shows that the count is tested first.
    std::vector<EffectBus> too_many(258, on_master(broken));
    // The 256 master buses are placeholders that the loop overwrites with tracks 0 to 255, so the
    // cast never wraps. The master added afterwards makes 257, one bus for every possible target.
    std::vector<EffectBus> most(256, on_master(input_only()));
    for (std::size_t i = 0; i < most.size(); ++i) {
        most[i] = on_track(static_cast<std::uint8_t>(i), input_only());
    }
    most.push_back(on_master(input_only()));
    // Sixteen chains of 64 nodes make 1024 nodes, which still pass. The single input node of one
    // more bus makes 1025 and is refused, so the node ceiling counts over all buses together.
    std::vector<EffectBus> full;
    for (std::uint8_t track = 0; track < 16; ++track) {
        full.push_back(on_track(track, chain_of(64)));
    }
    std::vector<EffectBus> one_node_more = full;
    one_node_more.push_back(on_master(input_only()));

    struct Case {
        const char* name;
        std::vector<EffectBus> buses;
        std::size_t tracks;
        std::optional<EffectGraphError> error; // none: passes
    };
    // Cases with two faults settle which one is reported: a repeated target or an unknown track
    // comes before a graph that does not compile. Track indexes start at 0, so of 4 tracks the
    // last valid one is 3.
    const Case cases[] = {
        {"257 buses pass", most, 256, std::nullopt},
        {"258 are refused before any bus is looked at", too_many, 256, limit},
        {"two masters",
         {on_master(input_only()), on_master(input_only())},
         4,
         EffectGraphError::invalid("duplicate effect bus")},
        {"two buses for track 3",
         {on_track(3, input_only()), on_master(input_only()), on_track(3, input_only())},
         4,
         EffectGraphError::invalid("duplicate effect bus")},
        {"track 4 of 4",
         {on_track(4, input_only())},
         4,
         EffectGraphError::invalid("unknown effect track")},
        {"track 3 of 4", {on_track(3, input_only())}, 4, std::nullopt},
        {"a duplicate before its graph is compiled",
         {on_track(3, input_only()), on_track(3, broken)},
         4,
         EffectGraphError::invalid("duplicate effect bus")},
        {"an unknown track before its graph is compiled",
         {on_track(9, broken)},
         4,
         EffectGraphError::invalid("unknown effect track")},
        {"a compile error unchanged",
         {on_master(input_only()), on_track(0, broken)},
         4,
         broken_error},
        {"sixteen graphs of 64 nodes", full, 16, std::nullopt},
        {"one node more", one_node_more, 16, limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EffectBuses buses{c.buses};
        // All three questions are put to the same buses because `validate` and `storage_bytes`
        // must refuse exactly what `check` refuses, with the same error.
        const auto checked = buses.check(c.tracks);
        const auto validated = buses.validate(c.tracks);
        const auto stored = buses.storage_bytes(c.tracks, 48000.0F);
        if (c.error) {
            // `error()` may be read only from a refusal, so a wrong success has to stop the test
            // here.
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), *c.error);
            ASSERT_FALSE(validated.has_value());
            EXPECT_EQ(validated.error(), *c.error);
            ASSERT_FALSE(stored.has_value());
            EXPECT_EQ(stored.error(), *c.error);
        } else {
            EXPECT_TRUE(checked.has_value());
            EXPECT_TRUE(validated.has_value());
            EXPECT_TRUE(stored.has_value());
        }
    }
}

// Every track is delayed to match the slowest one, at 8 bytes for each frame of waiting. With 96
// frames on track 1 of 3, tracks 0 and 2 wait 96 frames each: 2 * 96 * 8 = 1536 bytes. The master
// bus comes after the tracks and delays them all alike, so its latency is reported apart and costs
// no alignment.
TEST(EffectBuses, LatenciesAndAlignmentStorage) {
    struct Case {
        const char* name;
        std::vector<EffectBus> buses;
        std::size_t tracks;
        std::vector<std::uint64_t> track_latencies;
        std::uint64_t maximum;
        std::uint64_t master;
        std::uint64_t alignment_bytes; // the storage less every graph's own
    };
    // In the case of the node off the way, the saturation hangs from the input but the output
    // reads the gain, so its 42 frames do not reach the track latency. With no tracks the latency
    // list is empty, while the master's 42 frames still stand.
    const Case cases[] = {
        {"saturation on track 0, track 1 dry: 42 frames for track 1",
         {on_track(0, saturation())},
         2,
         {42, 0},
         42,
         0,
         42 * 8},
        {"a master limiter delays everything alike",
         {on_master(one_kind(EffectKind::of(T::TruePeakLimiter), 5))},
         2,
         {0, 0},
         0,
         384,
         0},
        {"short lookahead on track 1 of 3, a latency-free bus on track 0",
         {on_track(1, one_kind(EffectKind::expander(ExpanderLookahead::Short), 7)),
          on_track(0, input_only())},
         3,
         {0, 96, 0},
         96,
         0,
         2 * 96 * 8},
        {"an expander without lookahead adds nothing",
         {on_track(0, one_kind(EffectKind::expander(ExpanderLookahead::Off), 7))},
         2,
         {0, 0},
         0,
         0,
         0},
        {"a latency node off the way to the output does not count",
         {on_track(0, EffectGraphDocument{5,
                                          {fx_core::testing::input_node(0),
                                           node(1, EffectKind::of(T::Saturation), {{0, 1.0}}),
                                           gain_node(2, {{0, 1.0}})},
                                          2})},
         2,
         {0, 0},
         0,
         0,
         0},
        {"no tracks", {on_master(saturation())}, 0, {}, 0, 42, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EffectBuses buses{c.buses};
        const auto latencies = buses.validate(c.tracks);
        ASSERT_TRUE(latencies.has_value());
        EXPECT_EQ(latencies->track_latencies, c.track_latencies);
        EXPECT_EQ(latencies->track_count, c.tracks);
        EXPECT_EQ(latencies->maximum_track_latency, c.maximum);
        EXPECT_EQ(latencies->master_latency, c.master);
        EXPECT_EQ(buses.latency_setup(c.tracks), *latencies);

        // Each graph's own history is added up at the same rate as the question below, which
        // leaves the alignment lines as the whole difference. A refusal from `storage_bytes`
        // compares unequal to any number, so it fails the check too.
        std::uint64_t graphs = 0;
        for (const EffectBus& each : c.buses) {
            graphs += fx_core::history_bytes(each.graph, 48000.0F).value();
        }
        EXPECT_EQ(buses.storage_bytes(c.tracks, 48000.0F), c.alignment_bytes + graphs);
    }
}

TEST(EffectBuses, TracksPastTheBusIndexRangeAreAlignedToo) {
    // 300 tracks with a 96-frame bus on track 0: the 299 others are delayed.
    const EffectBuses buses{
        {on_track(0, one_kind(EffectKind::expander(ExpanderLookahead::Short), 7))}};
    const auto latencies = buses.validate(300);
    ASSERT_TRUE(latencies.has_value());
    // The list stops at the 256 tracks a bus can name. Tracks 256 to 299 have no entry, but they
    // still need delaying and are counted in the storage: 299 * 96 * 8 = 229632 bytes.
    EXPECT_EQ(latencies->track_latencies.size(), 256U);
    const std::uint64_t graph = fx_core::history_bytes(buses.buses[0].graph, 48000.0F).value();
    EXPECT_EQ(buses.storage_bytes(300, 48000.0F), 299 * 96 * 8 + graph);
}

TEST(EffectBuses, StorageRefusals) {
    const EffectBuses one{{on_master(input_only())}};
    // NaN compares false with both ends of the range, so it is refused only if the test asks
    // whether the rate lies inside. The bus matters here: without one, the same 7999 Hz passes.
    for (const float rate : {7999.0F, 384001.0F, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(rate);
        const auto stored = one.storage_bytes(2, rate);
        ASSERT_FALSE(stored.has_value());
        EXPECT_TRUE(std::holds_alternative<EffectGraphError::SampleRate>(stored.error().value));
    }
    EXPECT_TRUE(one.storage_bytes(2, 8000.0F).has_value());

    // Three graphs of four long echoes: each keeps within 64 MiB, together
    // they pass 128 MiB.
    std::vector<EffectNodeDocument> four;
    // An echo of 5000 ms at 384 kHz holds 1920000 frames, about 15.36 million bytes, so four take
    // about 61.4 million of the 67108864 allowed to a graph. Two such graphs would still fit in
    // 134217728 bytes; the third passes it.
    for (std::uint32_t id = 1; id <= 4; ++id) {
        four.push_back(node(id, EffectKind::echo(5000.0F), {{id - 1, 1.0}}));
    }
    std::vector<EffectBus> echoes;
    for (std::uint8_t track = 0; track < 3; ++track) {
        echoes.push_back(on_track(track, graph_of(four)));
    }
    const EffectBuses heavy{echoes};
    const std::uint64_t each = fx_core::history_bytes(echoes[0].graph, 384000.0F).value();
    // These two conditions keep the last check meaningful. If a single graph broke its own limit,
    // the same error would come back without the total being tested.
    ASSERT_LE(each, fx_core::max_effect_history_bytes);
    ASSERT_GT(3 * each, fx_core::max_effect_storage_bytes);
    EXPECT_EQ(heavy.storage_bytes(3, 384000.0F), std::unexpected(limit));
}

} // namespace graph_effect_buses_test
} // namespace
