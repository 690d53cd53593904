// The grain cloud: births by trigger, gate and arming, dropped grains,
// directions and boundaries, retriggers and seeds, the birth-bound table
// and the memo against direct values, batched reads against single ones,
// reset and checkpoint copies, and frames that allocate nothing.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/sample/grains/cloud.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {
namespace grain_cloud_test {

using namespace synth_core;

// A mono sine of `frames` frames at 48 kHz, clamped at its edges.
std::shared_ptr<const PreparedSample> tone(std::size_t frames) {
    std::vector<float> plane(frames);
    for (std::size_t j = 0; j < frames; ++j) {
        // A step of 0.01 radians makes a period of about 628 frames, so neighbouring positions
        // read clearly different values.
        plane[j] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(j)));
    }
    // The empty second plane makes the sample mono.
    const auto buffer = SampleBuffer::create(std::move(plane), {}, 48000);
    return PreparedSample::prepare(*buffer, SampleLoopMode::Clamp).value();
}

// The sample is prepared on first use and then shared by the tests. Its 96000 frames are two
// seconds at 48 kHz.
const std::shared_ptr<const PreparedSample>& long_tone() {
    static const std::shared_ptr<const PreparedSample> sample = tone(96000);
    return sample;
}

GrainCloud cloud_of(std::uint64_t capacity, std::uint32_t seed = 0,
                    std::shared_ptr<const GrainBirthBoundTable> table = nullptr,
                    std::shared_ptr<const PreparedSample> sample = long_tone()) {
    // The selector has to agree with the table, so it is derived from the table and callers cannot
    // pass a mismatched pair.
    const GrainBoundSelector selector =
        table != nullptr ? GrainBoundSelector::First : GrainBoundSelector::None;
    return GrainCloud(std::move(sample), GrainStorageLayout::for_capacity(capacity).value(), seed,
                      selector, std::move(table), 48000.0f);
}

// Controls that vary every drawn quantity.
GrainControls spread_controls() {
    GrainControls c;
    c.grain_rate = 200.0f;
    c.timing_spread = 0.5f;
    c.size_ms = 50.0f;
    c.size_spread = 0.5f;
    c.position_spread = 0.3f;
    c.pitch_spread = 700.0f;
    c.reverse_chance = 0.3f;
    c.pan_spread = 0.8f;
    c.gain_spread = 6.0f;
    c.scan_rate = 0.5f;
    c.window_shape = grain_gaussian;
    return c;
}

struct Samples {
    std::vector<float> left;
    std::vector<float> right;
    // Comparison is exact for every sample of both channels, with no tolerance.
    friend bool operator==(const Samples&, const Samples&) = default;
};

// The trigger stays low, so births come from the gate or from arming. The cloud keeps its state,
// and a second call goes on where the first one stopped.
Samples run(GrainCloud& cloud, const GrainControls& controls, std::size_t frames, bool gate,
            double rate = 1.0) {
    Samples out;
    for (std::size_t i = 0; i < frames; ++i) {
        const GrainFrame f = cloud.tick(controls, gate, false, rate);
        out.left.push_back(f.left);
        out.right.push_back(f.right);
    }
    return out;
}

// A birth needs the trigger to go from low to high. Held for 200 frames it gives one grain, and
// only after a frame with the trigger low does it give another.
TEST(GrainCloud, ATriggerEdgeGivesOneGrainAndAHeldTriggerNoMore) {
    GrainCloud cloud = cloud_of(8);
    const GrainControls c;
    for (int i = 0; i < 200; ++i) {
        (void)cloud.tick(c, false, true, 1.0);
    }
    EXPECT_EQ(cloud.counters().born, 1U);
    (void)cloud.tick(c, false, false, 1.0);
    (void)cloud.tick(c, false, true, 1.0);
    EXPECT_EQ(cloud.counters().born, 2U);
}

TEST(GrainCloud, WithoutAGrainRateNeitherTheGateNorArmingGivesGrains) {
    GrainCloud cloud = cloud_of(8);
    GrainControls c;
    // With a rate of zero there is no interval between births, so the first grain that a gate edge
    // or arming would give is left out as well.
    c.grain_rate = 0.0f;
    (void)run(cloud, c, 5000, true);
    cloud.arm();
    (void)run(cloud, c, 10, false);
    EXPECT_EQ(cloud.counters().born, 0U);
    // A trigger edge still gives one.
    (void)cloud.tick(c, false, true, 1.0);
    EXPECT_EQ(cloud.counters().born, 1U);
}

TEST(GrainCloud, TheGateBearsGrainsAtTheGrainRate) {
    GrainCloud cloud = cloud_of(8);
    GrainControls c; // 40 per second, 100 ms: at most 4 alive at once
    (void)run(cloud, c, 48000, true);
    // The gate edge gives one at once, then one every 1200 frames.
    EXPECT_EQ(cloud.counters().born, 40U);
    EXPECT_EQ(cloud.counters().dropped, 0U);
    // A grain lives 4800 frames and one is born every 1200, so at most 4800 / 1200 = 4 overlap.
    EXPECT_LE(cloud.counters().active, 4U);
    (void)run(cloud, c, 4800, false);
    // The last grain is born at frame 46800 and ends at 51600, which falls within the 4800 frames
    // rendered with the gate off.
    EXPECT_EQ(cloud.counters().active, 0U);
    EXPECT_EQ(cloud.counters().finished, 40U);
}

TEST(GrainCloud, AReversedGrainInClampModeSticksAtTheRegionStart) {
    GrainCloud cloud = cloud_of(4);
    GrainControls c;
    c.start = 0.25f;
    c.reverse_chance = 1.0f;
    // A length of two seconds, or 96000 frames, keeps the grain alive through all the frames
    // below, so reaching the region start cannot be mistaken for the end of the grain.
    c.size_ms = 2000.0f;
    c.boundary_mode = grain_clamp;
    (void)cloud.tick(c, false, true, 100.0);
    // This is a reference into the cloud's slots, so it shows the grain's new position after each
    // tick.
    const Grain& grain = cloud.slots()[0];
    ASSERT_TRUE(grain.active);
    EXPECT_LT(grain.rate_factor, 0.0);
    double last = grain.position;
    for (int i = 0; i < 400; ++i) {
        (void)cloud.tick(c, false, true, 100.0);
        EXPECT_LE(grain.position, last);
        last = grain.position;
    }
    // A start of 0.25 in 96000 frames is frame 24000. The grain holds there and stays active,
    // since only its age ends it.
    EXPECT_EQ(grain.position, 24000.0);
    EXPECT_TRUE(grain.active);
}

TEST(GrainCloud, BoundaryModesClampWrapAndTurn) {
    struct Case {
        std::uint8_t mode;
        // These are the positions after the first, second and third tick. The second step reaches
        // 109.5: clamping gives 99, wrapping takes off 100 to give 9.5, and turning reflects it at
        // 99 to give 198 − 109.5 = 88.5.
        std::array<double, 3> positions;
    };
    // A region of 100 frames (s 0, e 100, L 99), born at 49.5, 30 frames a
    // frame.
    const Case cases[] = {
        {grain_clamp, {79.5, 99.0, 99.0}},
        {grain_wrap, {79.5, 9.5, 39.5}},
        {grain_ping_pong, {79.5, 88.5, 58.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // A fresh cloud with a single slot puts the grain in slot 0 each time.
        GrainCloud cloud = cloud_of(1, 0, nullptr, tone(100));
        GrainControls controls;
        controls.boundary_mode = c.mode;
        (void)cloud.tick(controls, false, true, 30.0);
        for (const double expected : c.positions) {
            EXPECT_EQ(cloud.slots()[0].position, expected);
            (void)cloud.tick(controls, false, true, 30.0);
        }
    }
}

TEST(GrainCloud, ARetriggeredKeyPressKillsEveryGrainAndRepeatsThePerformance) {
    GrainCloud cloud = cloud_of(64, 99);
    GrainControls c = spread_controls();
    c.retrigger = true;
    // Arming stands for a key press, so the second performance can start while the gate is still
    // high and gives no edge.
    cloud.arm();
    const Samples first = run(cloud, c, 6000, true);
    const std::uint64_t active = cloud.counters().active;
    // Several grains must be sounding, or the kill on the second press would have nothing to act
    // on.
    ASSERT_GT(active, 3U);
    (void)run(cloud, c, 777, true);
    // The extra 777 frames move the random sequence and the grains on, so a repeat can come only
    // from the retrigger.
    const std::uint64_t before = cloud.counters().active;
    cloud.arm();
    const Samples second = run(cloud, c, 6000, true);
    // The first press found no grains, so the total counts only those alive at the second one.
    EXPECT_EQ(cloud.counters().killed, before);
    EXPECT_EQ(first, second);
}

TEST(GrainCloud, ASeedChangeReseedsAtOnceAndAnEarlierSeedRepeatsItsGrains) {
    const std::uint32_t base = 1234;
    GrainControls c = spread_controls();
    c.seed = 5;
    GrainCloud reference = cloud_of(8, base);
    (void)reference.tick(c, false, true, 1.0);
    // This is a copy, because the slot changes with later ticks.
    const Grain first = reference.slots()[0];

    GrainCloud cloud = cloud_of(8, base);
    c.seed = 9;
    (void)cloud.tick(c, false, false, 1.0);
    // The state is the base seed XOR the control's seed, here 1234 ^ 9 = 1243. It changes on the
    // next tick, without waiting for a birth.
    EXPECT_EQ(cloud.random_state(), base ^ 9u);
    (void)cloud.tick(c, false, true, 1.0);
    const Grain other = cloud.slots()[0];
    EXPECT_NE(other.rate_factor, first.rate_factor);
    // The next tick has its trigger low. It takes in the new seed and also ends the earlier
    // trigger, so the tick after it has an edge.
    c.seed = 5;
    (void)cloud.tick(c, false, false, 1.0);
    (void)cloud.tick(c, false, true, 1.0);
    // The grain drawn with seed 9 still sounds in slot 0, so this one goes into slot 1.
    const Grain again = cloud.slots()[1];
    EXPECT_EQ(again.rate_factor, first.rate_factor);
    EXPECT_EQ(again.gain, first.gain);
    EXPECT_EQ(again.left_gain, first.left_gain);
    EXPECT_EQ(again.window.length, first.window.length);
}

TEST(GrainCloud, ASeedEqualToTheBaseSeedStartsFromOne) {
    GrainCloud cloud = cloud_of(4, 77);
    GrainControls c;
    c.seed = 77;
    (void)cloud.tick(c, false, false, 1.0);
    // Equal seeds cancel to zero under XOR, and the state becomes 1 in place of that zero.
    EXPECT_EQ(cloud.random_state(), 1U);
}

TEST(GrainCloud, ABirthBoundTableGivesTheSamplesOfTheMemoAndOfDirectValues) {
    GrainControls c;
    c.grain_rate = 400.0f;
    c.pitch_spread = 300.0f;
    c.pan_spread = 0.5f;
    c.window_shape = grain_tukey;
    c.window_width = 0.3f;
    // The key is made from the controls and the sample rate, so a table belongs to that one
    // combination. It is an optional value and must be checked before use.
    const auto key = GrainWindow::birth_bound_key(c, 48000.0f);
    ASSERT_TRUE(key.has_value());
    auto table = std::make_shared<const GrainBirthBoundTable>(GrainBirthBoundTable::make(*key));

    GrainCloud bound = cloud_of(64, 3, table);
    GrainCloud memo = cloud_of(64, 3);
    const Samples with_table = run(bound, c, 9600, true);
    const Samples without = run(memo, c, 9600, true);
    EXPECT_EQ(with_table, without);
    // At 400 grains per second and 100 ms each, about 40 grains overlap, so the table is in use by
    // many grains at once.
    EXPECT_GE(bound.counters().active, 30U);
    for (const Grain& grain : bound.slots()) {
        if (grain.active) {
            EXPECT_TRUE(grain.bound);
            // A grain bound to the table holds no memo entry, and its memo id stays 0.
            EXPECT_EQ(grain.memo_id, 0U);
        }
    }

    // The bound and the unbound render of one state give the same frame.
    GrainCloud twin = cloud_of(64, 3, table);
    // The twin is built with the same table, since grains copied from a cloud with a table still
    // need it when rendered.
    twin.copy_state_from(bound);
    EXPECT_EQ(bound.render(0.75), twin.render_unbound(0.75));
}

// The frame `cloud` renders at `increment`, summed one grain at a time.
GrainSum single_reads(const GrainCloud& cloud, const PreparedSample& sample, double increment) {
    // The sums are kept in double and narrowed once at the end. Adding in slot order and
    // multiplying in this order matters, because the result is compared exactly.
    double left = 0.0;
    double right = 0.0;
    for (const Grain& grain : cloud.slots()) {
        if (!grain.active) {
            continue;
        }
        // The rate factor is negative for a reversed grain, so the increment passed to the read
        // carries the direction.
        const StereoFrame read = sample.read_stereo(grain.position, grain.rate_factor * increment);
        const double scaled = grain.window.value(grain.age) * grain.gain;
        left += static_cast<double>(read.left) * scaled * grain.left_gain;
        right += static_cast<double>(read.right) * scaled * grain.right_gain;
    }
    return GrainSum{static_cast<float>(left), static_cast<float>(right)};
}

TEST(GrainCloud, BatchedReadsGiveTheSamplesOfSingleReadsInSlotOrder) {
    // The counts take in multiples of four as well as 3 and 5, and 16 fills every slot.
    for (const std::uint64_t grains : {3U, 4U, 5U, 8U, 12U, 16U}) {
        SCOPED_TRACE(grains);
        GrainCloud cloud = cloud_of(16, 11);
        GrainControls c;
        c.pitch_spread = 1200.0f; // lanes on different levels and crossfades
        c.position_spread = 0.4f;
        c.pan_spread = 1.0f;
        c.gain_spread = 12.0f;
        // A high and then a low trigger make one edge per pass. Even 16 grains need only 32
        // frames, so the first is still alive when the count is checked.
        for (std::uint64_t k = 0; k < grains; ++k) {
            (void)cloud.tick(c, false, true, 1.3);
            (void)cloud.tick(c, false, false, 1.3);
        }
        ASSERT_EQ(cloud.counters().active, grains);
        for (int frame = 0; frame < 50; ++frame) {
            // The reference is taken first, from the very state that render_unbound is about to
            // read.
            const GrainSum expected = single_reads(cloud, *long_tone(), 1.3);
            EXPECT_EQ(cloud.render_unbound(1.3), expected) << frame;
        }
    }
}

TEST(GrainCloud, AFullCloudDropsTheDueGrainAndReportsItInThatFrameOnly) {
    GrainCloud cloud = cloud_of(1);
    const GrainControls c; // 40 per second, 100 ms
    std::vector<std::size_t> overflows;
    for (std::size_t i = 0; i < 4800; ++i) {
        if (cloud.tick(c, true, false, 1.0).overflow) {
            overflows.push_back(i);
        }
    }
    // The grain born at frame 0 holds the only slot for 4800 frames, so the births due at 1200,
    // 2400 and 3600 are dropped. The flag is set in those frames alone, while the counter keeps
    // the total.
    EXPECT_EQ(overflows, (std::vector<std::size_t>{1200, 2400, 3600}));
    EXPECT_EQ(cloud.counters().dropped, 3U);
    EXPECT_EQ(cloud.counters().born, 1U);
}

TEST(GrainCloud, ResetKeepsTheMemoAndRestartsTheRandomSequence) {
    GrainCloud cloud = cloud_of(8, 40);
    GrainControls c = spread_controls();
    c.seed = 3;
    const Samples first = run(cloud, c, 3000, true);
    cloud.reset();
    EXPECT_EQ(cloud.counters(), GrainCounters{});
    // The restart uses the seed from the last controls as well as the base seed: 40 ^ 3 = 43.
    EXPECT_EQ(cloud.random_state(), 40u ^ 3u);
    EXPECT_EQ(cloud.scan_position(), 0.0);
    // An id past 1 shows that entries made before the reset are still there.
    EXPECT_NE(cloud.memo().next_id, 1U);
    EXPECT_EQ(cloud.cached_controls(), GrainControls::sanitize(c));
    for (const Grain& grain : cloud.slots()) {
        EXPECT_FALSE(grain.active);
    }
    // The second run starts with a filled memo and still gives equal samples, so the memo can save
    // work but not change the sound.
    EXPECT_EQ(run(cloud, c, 3000, true), first);
}

TEST(GrainCloud, ACheckpointCopyContinuesAsTheOriginal) {
    GrainCloud original = cloud_of(16, 8);
    const GrainControls c = spread_controls();
    (void)run(original, c, 2500, true);
    // The copy starts from a different seed, so equal output shows that the random state was
    // copied along with the grains.
    GrainCloud copy = cloud_of(16, 1);
    copy.copy_state_from(original);
    EXPECT_EQ(copy.counters(), original.counters());
    EXPECT_EQ(run(copy, c, 3000, true), run(original, c, 3000, true));
}

TEST(GrainCloud, FramesAllocateNothing) {
    GrainCloud cloud = cloud_of(64, 5);
    GrainControls c = spread_controls();
    c.grain_rate = 1000.0f;
    std::uint64_t born = 0;
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        // The trigger is high for one frame in every hundred, which mixes trigger births with
        // those of the gate. Halfway through, arming and a new seed bring those paths into the
        // count.
        for (int i = 0; i < 6000; ++i) {
            (void)cloud.tick(c, true, i % 100 == 0, 1.5);
            if (i == 3000) {
                cloud.arm();
                c.seed = 17;
            }
        }
        // The count is read before reset, which sets the counters back to zero.
        born = cloud.counters().born;
        cloud.reset();
    });
    // Many grains must have been born, or a count of zero allocations would say little about
    // births.
    EXPECT_GT(born, 100U);
    EXPECT_EQ(allocations, 0U);
}

TEST(GrainCloudDeathTest, BrokenInvariants) {
    const auto layout = GrainStorageLayout::for_capacity(4).value();
    GrainStorageLayout short_of_slots = layout;
    // The layout claims four grains but has bytes for three, and the constructor must refuse it.
    short_of_slots.slot_bytes = 3 * sizeof(Grain);
    EXPECT_DEATH((void)GrainCloud(long_tone(), short_of_slots, 0, GrainBoundSelector::None, nullptr,
                                  48000.0f),
                 "consumed grain storage layout");
    EXPECT_DEATH((void)GrainCloud(nullptr, layout, 0, GrainBoundSelector::None, nullptr, 48000.0f),
                 "prepared sample has frames");

    GrainCloud four = cloud_of(4);
    const GrainCloud eight = cloud_of(8);
    // Copying state needs the same number of slots on both sides.
    EXPECT_DEATH(four.copy_state_from(eight), "grain clouds of one capacity");

    // A bound grain copied into a cloud without the table.
    const GrainControls c;
    auto table = std::make_shared<const GrainBirthBoundTable>(
        GrainBirthBoundTable::make(*GrainWindow::birth_bound_key(c, 48000.0f)));
    GrainCloud bound = cloud_of(4, 0, table);
    (void)bound.tick(c, false, true, 1.0);
    ASSERT_TRUE(bound.slots()[0].bound);
    GrainCloud unbound = cloud_of(4);
    unbound.copy_state_from(bound);
    // The copy itself is accepted, as the capacities match. The fault appears at rendering, when a
    // bound grain needs a table this cloud does not have.
    EXPECT_DEATH((void)unbound.render(1.0), "birth bound table");
}

} // namespace grain_cloud_test
} // namespace
