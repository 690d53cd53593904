// The room, the acoustic room and the rotary speaker inside a running graph:
// their history and storage, their shapes, their parameter hand-off, state
// hand-over and frames that never allocate.
#include <fx_core/graph/plan/history_storage.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <fx_core/spatial/room/room_processor.hpp>
#include <fx_core/spatial/rotary/rotary_speaker.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace graph_runtime_rooms_test {
namespace {

using fx_core::EffectGraphDocument;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::StereoFrame;
using fx_core::StudioNode;
using fx_core::StudioSpec;
using fx_core::testing::graph_of;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;

// Input 0, a room 1, an acoustic room 2 and a rotary speaker 3 in a chain.
EffectGraphDocument rooms_and_rotary() {
    // The kinds sit in a chain, so whatever one of them adds passes through those after it. The
    // settings differ from node to node: a mix, a ducking depth and a rotor mode, each used by a
    // test below.
    return graph_of({node(1, EffectKind::of(T::RoomReverb), {{0, 1.0}}, {{K::Mix, 0.4}}),
                     node(2, EffectKind::of(T::AcousticRoom), {{1, 1.0}}, {{K::DuckDb, 9.0}}),
                     node(3, EffectKind::of(T::RotarySpeaker), {{2, 1.0}}, {{K::RotaryMode, 1.0}})},
                    10);
}

TEST(RuntimeRooms, HistoryAt48kHz) {
    struct Case {
        const char* name;
        T kind;
        std::uint64_t bytes;
    };
    // A frame in a line takes four bytes: 63,194 x 4 = 252,776 for either room, and 8 x 363 x 4 =
    // 11,616 for the rotary speaker.
    const Case cases[] = {
        {"a room: its 18 lines, 63,194 frames", T::RoomReverb, 252776},
        {"an acoustic room: the same layout", T::AcousticRoom, 252776},
        {"a rotary speaker: eight lines of 363 frames", T::RotarySpeaker, 11616},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is compared with the count directly, so a graph that is refused fails here
        // too.
        EXPECT_EQ(fx_core::history_bytes(
                      graph_of({node(1, EffectKind::of(c.kind), {{0, 1.0}})}, 10), 48000.0F),
                  c.bytes);
    }
    const auto room = StudioSpec::of(EffectKind::of(T::RoomReverb), 48000.0F);
    ASSERT_TRUE(room.has_value());
    // The payload type decides how the storage is worked out; for a room it is the layout of its
    // lines.
    EXPECT_TRUE(std::holds_alternative<fx_core::RoomLayout>(room->payload));
    // The box and the 18 lines.
    EXPECT_EQ(StudioNode::state_storage(*room),
              (dsp_core::StorageSize{252776 + sizeof(fx_core::RoomProcessor), 19}));
    const auto rotary = StudioSpec::of(EffectKind::of(T::RotarySpeaker), 48000.0F);
    ASSERT_TRUE(rotary.has_value());
    // Eight lines and the object that holds them make nine allocations, against 18 + 1 = 19 for a
    // room.
    EXPECT_EQ(StudioNode::state_storage(*rotary),
              (dsp_core::StorageSize{11616 + sizeof(fx_core::RotarySpeaker), 9}));
}

TEST(RuntimeRooms, TheBuildAllocatesExactlyThePlan) {
    const auto built = fx_core::testing::build_counted(rooms_and_rotary());
    ASSERT_TRUE(built.runtime.has_value());
    // The plan must match exactly, so a change that adds or drops an allocation in any of the
    // three kinds has to change its planned storage as well.
    EXPECT_EQ(built.allocations, built.planned);
    const auto& runtime = *built.runtime;
    EXPECT_EQ(fx_core::testing::studio_at(runtime, 1).kind(), fx_core::StudioKind::Room);
    EXPECT_EQ(fx_core::testing::studio_at(runtime, 2).kind(), fx_core::StudioKind::AcousticRoom);
    EXPECT_EQ(fx_core::testing::studio_at(runtime, 3).kind(), fx_core::StudioKind::RotarySpeaker);
    // Both room kinds are reached through the same accessor and processor type; the acoustic flag
    // is what tells them apart.
    EXPECT_FALSE(fx_core::testing::studio_at(runtime, 1).room().is_acoustic());
    EXPECT_TRUE(fx_core::testing::studio_at(runtime, 2).room().is_acoustic());
    // Starts at 1 because node 0 is the graph's input and not one of the kinds under test.
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_TRUE(EffectGraphRuntime::node_state_shape_matches(runtime.nodes()[i]));
    }
}

TEST(RuntimeRooms, TheTwoRoomsShareATagAndDifferByTheFlag) {
    const auto runtime = runtime_of(rooms_and_rotary());
    const auto room =
        fx_core::testing::studio_at(runtime, 1).state_shape(EffectKind::of(T::RoomReverb));
    const auto acoustic =
        fx_core::testing::studio_at(runtime, 2).state_shape(EffectKind::of(T::AcousticRoom));
    EXPECT_EQ(room.tag, 12);
    EXPECT_EQ(acoustic.tag, 12);
    EXPECT_EQ(room.flag, 0);
    EXPECT_EQ(acoustic.flag, 1);
    // Tag and line lengths agree, so the flag alone keeps one room from taking the other's state.
    // Leaving it out of the comparison would let their tails mix.
    EXPECT_EQ(room.room, acoustic.room);
    EXPECT_EQ(room.room[0], 12003U);
    // The last of the 18 line lengths, checked with the first to pin both ends of the layout.
    EXPECT_EQ(room.room[17], 6146U);
    EXPECT_NE(room, acoustic);
    // A room asked about the acoustic room has no shape, and so on.
    EXPECT_TRUE(fx_core::testing::studio_at(runtime, 1)
                    .state_shape(EffectKind::of(T::AcousticRoom))
                    .is_none());
    EXPECT_TRUE(fx_core::testing::studio_at(runtime, 2)
                    .state_shape(EffectKind::of(T::RoomReverb))
                    .is_none());
    const auto recorded =
        fx_core::testing::studio_at(runtime, 2).node_shape(EffectKind::of(T::AcousticRoom));
    ASSERT_TRUE(recorded.has_value());
    // The recorded form carries the acoustic flag as its first layout entry, and the line lengths
    // separately.
    EXPECT_EQ(recorded->layout[0], 1U);
    EXPECT_EQ(recorded->lines[2], 2624U);
    const auto rotary =
        fx_core::testing::studio_at(runtime, 3).state_shape(EffectKind::of(T::RotarySpeaker));
    // Four lengths describe the eight lines. The room entries stay empty for this kind.
    EXPECT_EQ(rotary, (fx_core::StudioStateShape{29, 0, 48000.0F, {363, 363, 363, 363}, {}}));
}

TEST(RuntimeRooms, ParametersStepIntoTheKinds) {
    auto runtime = runtime_of(rooms_and_rotary());
    const auto& room = fx_core::testing::studio_at(runtime, 1).room();
    const auto& acoustic = fx_core::testing::studio_at(runtime, 2).room();
    const auto& rotary = fx_core::testing::studio_at(runtime, 3).rotary_speaker();
    // Checked before any frame runs: the document's mix is already in the room once the runtime is
    // built.
    EXPECT_EQ(room.block()[0], 0.4);
    (void)runtime.set_parameter_target(2, K::PredelayMs, 120.0);
    (void)runtime.set_parameter_target(3, K::RotaryMode, 2.0);
    (void)runtime.process_frame(0.0F, 0.0F);
    // The acoustic room's predelay has no smoothing: it crossfades at once.
    EXPECT_EQ(acoustic.current_predelay(), 120.0 * 48.0);
    EXPECT_TRUE(acoustic.predelay_fade().fading());
    // Mode 2 sends the horn towards a standstill, but a rotor has inertia: after one frame the
    // target is already zero while the speed, built up from mode 1, is still positive.
    EXPECT_EQ(rotary.rotor(fx_core::RotorId::Horn).target(), 0.0);

    EXPECT_TRUE(rotary.rotor(fx_core::RotorId::Horn).speed() > 0.0);
}

TEST(RuntimeRooms, MixZeroReturnsTheInputWhileTheKindsRun) {
    auto runtime =
        runtime_of(graph_of({node(1, EffectKind::of(T::RoomReverb), {{0, 1.0}}, {{K::Mix, 0.0}}),
                             node(2, EffectKind::of(T::AcousticRoom), {{1, 1.0}}, {{K::Mix, 0.0}}),
                             node(3, EffectKind::of(T::RotarySpeaker), {{2, 1.0}},
                                  {{K::Mix, 0.0}, {K::RotaryMode, 1.0}})},
                            10));
    for (int n = 0; n < 6000; ++n) {
        // Halfway through, the second room changes size and the rotor is told to stop, so the dry
        // path is also held to the input while the kinds readjust.
        if (n == 3000) {
            (void)runtime.set_parameter_target(2, K::RoomSize, 1.7);
            (void)runtime.set_parameter_target(3, K::RotaryMode, 2.0);
        }
        // The right channel is half the left, so swapped or blended channels would not pass.
        const float x = std::sin(0.05F * static_cast<float>(n));
        const StereoFrame out = runtime.process_frame(x, 0.5F * x);
        // Exact equality, not a tolerance: at mix zero the input has to come through three nodes
        // unchanged. Stopping at the first mismatch avoids thousands of repeated failures.
        ASSERT_EQ(out.left, x);
        ASSERT_EQ(out.right, 0.5F * x);
    }
    // The output alone would look the same if the kinds were bypassed. Sound still held in the
    // graph shows that they kept processing.
    EXPECT_FALSE(runtime.is_silent());
}

TEST(RuntimeRooms, ARoomInheritsItsTailAndTheGraphEndsSilent) {
    auto old = runtime_of(rooms_and_rotary());
    // 2000 frames of tone are followed by 2000 of silence, so what the room still holds is its
    // decaying tail.
    for (int n = 0; n < 4000; ++n) {
        (void)old.process_frame(n < 2000 ? std::sin(0.03F * static_cast<float>(n)) : 0.0F, 0.0F);
    }
    // One line of the network stands for the tail. The count is taken before the hand-over, since
    // the old room gives its lines away there.
    const auto held = fx_core::testing::studio_at(old, 1).room().lines().network[3].nonzero_count();
    // Without this, two empty rooms would satisfy the comparison below.
    ASSERT_GT(held, 0U);
    auto next = runtime_of(rooms_and_rotary());
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(next, old));
    EXPECT_EQ(fx_core::testing::studio_at(next, 1).room().lines().network[3].nonzero_count(), held);
    EXPECT_FALSE(next.is_silent());
    // Reset must clear an inherited tail just as it clears one the runtime produced itself.
    next.reset();
    EXPECT_TRUE(next.is_silent());
    // An acoustic room where the room was starts fresh; the acoustic room
    // that stays takes its predecessor's tail.
    auto again = runtime_of(rooms_and_rotary());
    // The first runtime has given its state away, so a second one is driven with the same signal
    // to have tails to offer.
    for (int n = 0; n < 4000; ++n) {
        (void)again.process_frame(n < 2000 ? std::sin(0.03F * static_cast<float>(n)) : 0.0F, 0.0F);
    }
    auto swapped = runtime_of(
        graph_of({node(1, EffectKind::of(T::AcousticRoom), {{0, 1.0}}),
                  node(2, EffectKind::of(T::AcousticRoom), {{1, 1.0}}, {{K::DuckDb, 9.0}}),
                  node(3, EffectKind::of(T::RotarySpeaker), {{2, 1.0}}, {{K::RotaryMode, 1.0}})},
                 10));
    // Succeeds although node 1 changed its kind; matching is decided node by node.
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(swapped, again));
    // Silence is asked of the studio node together with its parameters, so each node can be judged
    // alone instead of through the whole graph.
    EXPECT_TRUE(fx_core::testing::studio_at(swapped, 1).is_silent(swapped.nodes()[1].parameters));
    EXPECT_FALSE(fx_core::testing::studio_at(swapped, 2).is_silent(swapped.nodes()[2].parameters));
}

TEST(RuntimeRooms, FramesControlAndResetNeverAllocate) {
    auto runtime = runtime_of(rooms_and_rotary());
    // The changes touch all three kinds while frames are counted, including a new room size, a
    // rotor mode and a crossover, so work they trigger must fit into storage set aside at build
    // time.
    const auto run = fx_core::testing::run_counted(runtime, 0.5F, [](EffectGraphRuntime& r) {
        (void)r.set_parameter_target(1, K::DecaySeconds, 6.0);
        (void)r.set_parameter_target(2, K::RoomSize, 1.8);
        (void)r.set_parameter_target(2, K::DuckReleaseMs, 900.0);
        (void)r.set_parameter_target(3, K::RotaryMode, 0.0);
        (void)r.set_parameter_target(3, K::LowCrossoverHz, 1200.0);
    });
    EXPECT_EQ(run.allocations, 0U);
    EXPECT_TRUE(std::isfinite(run.sink));
    // The rooms hold long tails, so this would fail if the run ended without clearing them.
    EXPECT_TRUE(runtime.is_silent());
}

} // namespace
} // namespace graph_runtime_rooms_test
