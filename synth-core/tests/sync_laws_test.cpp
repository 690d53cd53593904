// The sync laws: the phase law's clamps, sync times and jumps, the wave
// law's integrals against brute-force quadrature, and the two filter laws'
// starts and steady values.
#include <synth_core/synth/sync/entry.hpp>
#include <synth_core/synth/sync/laws/filter.hpp>
#include <synth_core/synth/sync/laws/phase.hpp>
#include <synth_core/synth/sync/laws/wave.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {
namespace sync_laws_test {

using namespace synth_core::sync;
using synth_core::OscillatorShape;

// Runs sync one sample at a time at 48000 Hz and compares each stage with hand-worked or
// independently computed numbers. A phase step changes the accumulators it is given and returns a
// motion of one or two segments; the wave law integrates a shape over those segments, and the
// filter law carries parts of the integrals on into later samples. SyncLaw::step joins the three
// stages, so tests that need the motion on its own copy the law's accumulators before the first
// step and advance that copy with the same arguments. Bit or exact comparison marks results that
// may not round differently.
constexpr float rate = 48000.0f;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr SyncEvent no_event{};
// The 0.0 is not the moment of the sync. An internal event takes its time from the master's wrap,
// so the tests below see sync times of 0.5 and 1.0 from this same value.
constexpr SyncEvent internal{SyncEvent::Kind::Internal, 0.0};

// The time is a fraction of the sample and is passed on unchecked, which lets a test hand the
// phase law times outside [0, 1] or NaN.
[[nodiscard]] SyncEvent external(double time) {
    return {SyncEvent::Kind::External, time};
}

// Phases are in cycles, master first. The rate is a float, but 48000 is exact in it, so the
// expected increments can be written as frequency / 48000.0 in double. The phase law advances the
// returned object in place, so consecutive calls on it are consecutive samples.
[[nodiscard]] SyncAccumulators at(double master, double follower) {
    SyncAccumulators accumulators(rate);
    accumulators.set_phases(master, follower);
    return accumulators;
}

// One sample from phase 0 in free mode makes the increment readable directly. The clamp works on
// both signs, while a frequency that is not finite is replaced by 440 Hz and not by the limit,
// infinity included.
TEST(SyncPhaseLaw, FollowerFrequencyIsClampedAndNaNPlays440) {
    struct Case {
        std::string name;
        double frequency;
        double expected;
    };
    // 21600 Hz, an increment of 0.45. The next two rows ask for 22080 Hz and -24000 Hz and have to
    // come back as 21600 and -21600.
    const double limit = 0.45 * 48000.0;
    const Case cases[] = {
        {"exactly the limit is kept", limit, limit},
        {"0.46 of the rate is clamped", 0.46 * 48000.0, limit},
        {"below minus the limit is clamped", -0.5 * 48000.0, -limit},
        {"NaN plays 440 Hz", nan, 440.0},
        {"infinity plays 440 Hz", std::numeric_limits<double>::infinity(), 440.0},
    };
    for (const Case& c : cases) {
        SyncAccumulators accumulators = at(0.0, 0.0);
        const PhaseMotion motion =
            advance_phase_law(accumulators, 0.0, 1.0, SyncMode::Free, no_event, 0.0, c.frequency);
        EXPECT_EQ(motion.segments[0].increment, c.expected / 48000.0) << c.name;
        EXPECT_EQ(motion.segment_count, 1U) << c.name;
        // The negative row shows the wrap: -0.45 of a cycle from 0 ends at 0.55.
        EXPECT_DOUBLE_EQ(motion.follower_phase_end, wrap_unit(c.expected / 48000.0)) << c.name;
    }
}

TEST(SyncPhaseLaw, MasterWrapsAtExactlyOneAndMovesBelowOneFromZeroWithoutAWrap) {
    // 0.25, then 0.625, then exactly 1: a wrap at the very end of the
    // sample, which syncs the follower there.
    SyncAccumulators exact = at(0.0, 0.25);
    (void)advance_phase_law(exact, 0.0, 1.0, SyncMode::Free, no_event, 12000.0, 0.0); // 0.25
    (void)advance_phase_law(exact, 0.0, 1.0, SyncMode::Free, no_event, 18000.0, 0.0); // 0.625
    // 0.625 + 18000 / 48000 is exactly 1, as every phase here is a sum of binary fractions.
    // Reaching 1 already counts as a wrap, at time 1.0, and the master then reads 0 and not 1.
    const PhaseMotion wrap =
        advance_phase_law(exact, 0.0, 1.0, SyncMode::Hard, internal, 18000.0, 0.0); // 1.0
    EXPECT_TRUE(wrap.master_wrapped);
    EXPECT_EQ(wrap.master_wrap_time, 1.0);
    EXPECT_EQ(wrap.master_wrap_direction, 1);
    EXPECT_EQ(wrap.master_phase_end, 0.0);
    EXPECT_TRUE(wrap.synced);
    EXPECT_EQ(wrap.sync_time, 1.0);

    // -480 Hz is -0.01 a sample, so the master goes from 0 to 0.99. Leaving 0 downwards does not
    // count as a wrap, so hard sync with an internal event has no moment to act on.
    SyncAccumulators backwards = at(0.0, 0.0);
    const PhaseMotion below =
        advance_phase_law(backwards, 0.0, 1.0, SyncMode::Hard, internal, -480.0, 100.0);
    EXPECT_FALSE(below.master_wrapped);
    EXPECT_FALSE(below.synced);
    EXPECT_EQ(below.master_phase_start, 0.0);
    EXPECT_NEAR(below.master_phase_end, 0.99, 1e-15);
    // Checked apart from the tolerance above, because a phase of 1 itself would lie outside the
    // half-open cycle.
    EXPECT_LT(below.master_phase_end, 1.0);
}

TEST(SyncPhaseLaw, HardSyncJumpsToTheTargetAtTheMastersWrap) {
    // The master at 0.75 moving 0.5 a sample wraps at τ = 0.5; the follower
    // from 0.1 at 0.2 a sample reaches 0.2, jumps to the target 0.3 and ends
    // at 0.4.
    SyncAccumulators accumulators = at(0.8, 0.1);
    // 19200 Hz moves the master 0.4 a sample, so from 0.8 it reaches 1 at (1 - 0.8) / 0.4 = 0.5.
    // The target 1.3 is taken modulo one cycle and lands on 0.3. The follower then runs the
    // remaining half sample at 0.2 and ends at 0.3 + 0.1.
    const PhaseMotion motion =
        advance_phase_law(accumulators, 1.3, 1.0, SyncMode::Hard, internal, 19200.0, 9600.0);
    EXPECT_TRUE(motion.master_wrapped);
    EXPECT_DOUBLE_EQ(motion.master_wrap_time, 0.5);
    ASSERT_TRUE(motion.synced);
    EXPECT_DOUBLE_EQ(motion.sync_time, 0.5);
    EXPECT_NEAR(motion.phase_at_sync, 0.2, 1e-15);
    EXPECT_NEAR(motion.phase_after_sync, 0.3, 1e-15);
    EXPECT_NEAR(motion.follower_phase_end, 0.4, 1e-15);
    // Asserted, not just expected, because the lines below read the second segment. The two
    // segments have to meet at the sync time and together cover the sample from 0 to 1.
    ASSERT_EQ(motion.segment_count, 2U);
    EXPECT_EQ(motion.segments[0].begin, 0.0);
    EXPECT_DOUBLE_EQ(motion.segments[0].end, 0.5);
    EXPECT_DOUBLE_EQ(motion.segments[1].begin, 0.5);
    EXPECT_EQ(motion.segments[1].end, 1.0);
    EXPECT_NEAR(motion.segments[1].phase, 0.3, 1e-15);
    EXPECT_EQ(motion.segments[1].increment, 0.2);
}

// The direction lives in the accumulators and outlasts the sample, so the three calls depend on
// their order. The master runs 0.8, 0.2, 0.6, 1.0: it wraps in the first and third calls and not
// in the second.
TEST(SyncPhaseLaw, ReverseTurnsTheFollowerAndHardTurnsItForwardAgain) {
    SyncAccumulators accumulators = at(0.8, 0.1);
    const PhaseMotion reversed =
        advance_phase_law(accumulators, 0.0, 1.0, SyncMode::Reverse, internal, 19200.0, 9600.0);
    ASSERT_TRUE(reversed.synced);
    EXPECT_EQ(reversed.direction_before, 1);
    EXPECT_EQ(reversed.direction_after, -1);
    // Reverse leaves the phase where it is and only flips the sign of the increment, hence the
    // exact comparison.
    EXPECT_EQ(reversed.phase_after_sync, reversed.phase_at_sync);
    EXPECT_EQ(reversed.segments[1].increment, -0.2);
    EXPECT_NEAR(reversed.follower_phase_end, 0.1, 1e-15); // 0.2 back by 0.1
    // The next sample runs backwards; the master wraps at τ = 0.5 again
    // (0.25 + 0.5 → 0.75 … the next wrap comes a sample later).
    const PhaseMotion backwards =
        advance_phase_law(accumulators, 0.0, 1.0, SyncMode::Hard, no_event, 19200.0, 9600.0);
    EXPECT_EQ(backwards.segments[0].increment, -0.2);
    // The wrap falls at the end of this sample, so the second segment has next to no length. Its
    // increment is still filled in, and it shows the follower running forward again after a hard
    // sync.
    const PhaseMotion forwards =
        advance_phase_law(accumulators, 0.0, 1.0, SyncMode::Hard, internal, 19200.0, 9600.0);
    ASSERT_TRUE(forwards.synced);
    EXPECT_EQ(forwards.direction_before, -1);
    EXPECT_EQ(forwards.direction_after, 1);
    EXPECT_EQ(forwards.segments[1].increment, 0.2);
}

// Soft sync adds strength times the signed distance to the target, with the distance taken as the
// shorter way round the cycle. From 0.1 towards 0.4 at strength 0.5 this is 0.1 + 0.5 * 0.3 =
// 0.25; towards 0.9 the distance 0.8 becomes -0.2, which gives 0.1 - 0.1 = 0.
TEST(SyncPhaseLaw, SoftSyncPullsTheShortWayRound) {
    struct Case {
        std::string name;
        double strength;
        double target;
        double expected_after;
        std::int8_t direction;
    };
    // The follower reaches 0.1 at τ = 0.5 (from 0 at 0.2 a sample).
    const Case cases[] = {
        // The distance −0.2 taken the short way round, half of it.
        {"strength 0.5, target 0.9", 0.5, 0.9, 0.0, 1},
        {"strength 1 is the target", 1.0, 0.9, 0.9, 1},
        {"strength 0.5, target 0.4", 0.5, 0.4, 0.25, 1},
        {"a strength that is not finite is 1", nan, 0.6, 0.6, 1},
        {"a target that is not finite is 0", 0.5, nan, 0.05, 1},
    };
    for (const Case& c : cases) {
        // With the master at 0.8 moving 0.4 a sample, every row syncs at 0.5, when the follower
        // has covered half of its 0.2.
        SyncAccumulators accumulators = at(0.8, 0.0);
        const PhaseMotion motion = advance_phase_law(accumulators, c.target, c.strength,
                                                     SyncMode::Soft, internal, 19200.0, 9600.0);
        ASSERT_TRUE(motion.synced) << c.name;
        EXPECT_NEAR(motion.phase_at_sync, 0.1, 1e-15) << c.name;
        // The tolerance is not circular: in the first row a result that slipped below 0 and
        // wrapped to just under 1 would fail. In the row from 0.1 to 0.6 the distance is half a
        // cycle, but at strength 1 both ways round end on the target.
        EXPECT_NEAR(motion.phase_after_sync, c.expected_after, 1e-15) << c.name;
        EXPECT_EQ(motion.direction_after, c.direction) << c.name;
    }
}

TEST(SyncPhaseLaw, SoftSyncKeepsAReversedDirection) {
    SyncAccumulators accumulators = at(0.8, 0.1);
    (void)advance_phase_law(accumulators, 0.0, 1.0, SyncMode::Reverse, internal, 19200.0, 9600.0);
    (void)advance_phase_law(accumulators, 0.0, 1.0, SyncMode::Soft, no_event, 19200.0, 9600.0);
    // The first call has turned the follower and the second carries it through a sample without a
    // wrap. This third call syncs again, and soft sync moves the phase without touching the
    // direction, unlike hard sync, which sets it back to 1.
    const PhaseMotion soft =
        advance_phase_law(accumulators, 0.5, 1.0, SyncMode::Soft, internal, 19200.0, 9600.0);
    ASSERT_TRUE(soft.synced);
    EXPECT_EQ(soft.phase_after_sync, 0.5);
    EXPECT_EQ(soft.direction_after, -1);
}

TEST(SyncPhaseLaw, FreeMotionWithoutATimeInFreeModeAndAtSoftStrengthZero) {
    struct Case {
        std::string name;
        SyncMode mode;
        double strength;
        SyncEvent event;
        // Zero is also a valid sync time, as the external event at 0 shows, so this flag and not
        // the time tells whether a sync took place.
        bool synced;
        std::uint64_t segments;
        // Compared only in rows with two segments. An event at 1.0 still yields a second segment,
        // which begins and ends at 1.0.
        double second_begin;
    };
    const Case cases[] = {
        {"free mode never splits", SyncMode::Free, 1.0, internal, false, 1, 0.0},
        {"soft at strength 0 never splits", SyncMode::Soft, 0.0, internal, false, 1, 0.0},
        {"an external event at 1.0 splits with an empty second segment", SyncMode::Hard, 1.0,
         external(1.0), true, 2, 1.0},
        {"an external event at 0 splits at the start", SyncMode::Hard, 1.0, external(0.0), true, 2,
         0.0},
        {"an external event at 1.5 is ignored", SyncMode::Hard, 1.0, external(1.5), false, 1, 0.0},
        {"an external event at -0.25 is ignored", SyncMode::Hard, 1.0, external(-0.25), false, 1,
         0.0},
        {"an external event at NaN is ignored", SyncMode::Hard, 1.0, external(nan), false, 1, 0.0},
        {"an internal event without a wrap is free", SyncMode::Hard, 1.0, internal, false, 1, 0.0},
    };
    for (const Case& c : cases) {
        // The master wraps in this sample only for the first two cases.
        const bool wraps = c.name.find("never") != std::string::npos;
        SyncAccumulators accumulators = at(wraps ? 0.75 : 0.0, 0.1);
        const PhaseMotion motion = advance_phase_law(accumulators, 0.5, c.strength, c.mode, c.event,
                                                     24000.0 * 0.5, 4800.0);
        EXPECT_EQ(motion.synced, c.synced) << c.name;
        EXPECT_EQ(motion.segment_count, c.segments) << c.name;
        if (c.segments == 2) {
            EXPECT_EQ(motion.segments[1].begin, c.second_begin) << c.name;
            EXPECT_EQ(motion.segments[1].end, 1.0) << c.name;
            EXPECT_EQ(motion.phase_after_sync, 0.5) << c.name;
        } else {
            // Without a sync the time and the phase after it stay at 0, and the follower covers
            // its whole 0.1 in one piece.
            EXPECT_EQ(motion.sync_time, 0.0) << c.name;
            EXPECT_EQ(motion.phase_after_sync, 0.0) << c.name;
            EXPECT_NEAR(motion.follower_phase_end, 0.2, 1e-15) << c.name;
        }
    }
}

// ∫ f(x)·w(x) dx over the motion by composite Simpson on each piece of a
// fine uniform split of each segment (the breakpoints land between nodes:
// enough subintervals make the error small).
template <typename Weight>
[[nodiscard]] double quadrature(OscillatorShape shape, const PhaseMotion& motion, double width,
                                double offset, Weight weight) {
    // The sum takes the integrand at the middle of each subinterval, (i + 0.5) * dx. A jump of the
    // wave spoils only the subinterval it falls in, so the fine split, 5e-6 wide over a whole
    // sample, keeps its share of the error small.
    constexpr int steps = 200000;
    double sum = 0.0;
    for (std::uint64_t k = 0; k < motion.segment_count; ++k) {
        const MotionSegment& s = motion.segments[k];
        const double length = s.end - s.begin;
        // A sync at the very end of the sample leaves a segment of length 0, which adds nothing.
        if (!(length > 0.0)) {
            continue;
        }
        const double dx = length / steps;
        for (int i = 0; i < steps; ++i) {
            // x counts from the start of the sample, because the weight is a function of the whole
            // sample, while the phase below counts from the start of the segment. Mixing the two
            // up would show only in motions with a split.
            const double x = s.begin + (i + 0.5) * dx;
            // The wrap is needed in both directions: the offset and a forward motion can pass 1,
            // and a reversed segment can fall below 0.
            const double phase = wrap_unit(s.phase + offset + (x - s.begin) * s.increment);
            sum += wave::shape_value(shape, phase, width) * weight(x) * dx;
        }
    }
    return sum;
}

TEST(SyncWaveLaw, IntegralsMatchQuadratureForEveryShape) {
    // Row j holds the coefficients of 1, x, x² and x³ of one piece of the cubic B-spline. The
    // first is (1 - x)³ / 6 and the last x³ / 6. The rows add up to 1 for every x, so over a
    // constant wave the four integrals are 1/24, 11/24, 11/24 and 1/24 of its value and sum to it.
    constexpr std::array<std::array<double, 4>, 4> pieces{{
        {1.0 / 6.0, -0.5, 0.5, -1.0 / 6.0},
        {2.0 / 3.0, 0.0, -1.0, 0.5},
        {1.0 / 6.0, 0.5, 0.5, -0.5},
        {0.0, 0.0, 0.0, 1.0 / 6.0},
    }};
    struct Case {
        std::string name;
        double master;
        double follower;
        double frequency; // follower, Hz
        SyncMode mode;
    };
    // The master moves 0.5 a sample, so the rows starting at 0.75 split at 0.5. In the hard row
    // the follower reaches 0.6 + 0.15625 = 0.75625 before it jumps to 0.2. In the fast row the
    // offset 0.125 lifts the start to 0.975, so the shape's phase passes the end of its cycle
    // within the sample.
    const Case cases[] = {
        {"free, fast", 0.0, 0.85, 20000.0, SyncMode::Free},
        {"free, slow (the sine's series)", 0.0, 0.3, 50.0, SyncMode::Free},
        {"free, moderate (the second series)", 0.0, 0.3, 3000.0, SyncMode::Free},
        {"hard split", 0.75, 0.6, 15000.0, SyncMode::Hard},
        {"reverse split", 0.75, 0.45, 15000.0, SyncMode::Reverse},
    };
    const OscillatorShape shapes[] = {OscillatorShape::Sine, OscillatorShape::Saw,
                                      OscillatorShape::Pulse, OscillatorShape::Triangle};
    for (const Case& c : cases) {
        SyncAccumulators accumulators = at(c.master, c.follower);
        const PhaseMotion motion =
            advance_phase_law(accumulators, 0.2, 1.0, c.mode, internal, 24000.0, c.frequency);
        for (const OscillatorShape shape : shapes) {
            const std::array<double, 4> q = wave::integrate_cubic(shape, motion, 0.3, 0.125);
            for (std::size_t j = 0; j < 4; ++j) {
                const auto& b = pieces[j];
                const double expected = quadrature(shape, motion, 0.3, 0.125, [&b](double x) {
                    return b[0] + x * (b[1] + x * (b[2] + x * b[3]));
                });
                EXPECT_NEAR(q[j], expected, 2e-6)
                    << c.name << " shape " << static_cast<int>(shape) << " B" << j;
            }
            // The last two arguments are the constant and the slope of the weight, the same 0.25 +
            // 0.5x that the quadrature below is given.
            const double linear = wave::integrate_linear(shape, motion, 0.3, 0.125, 0.25, 0.5);
            EXPECT_NEAR(
                linear,
                quadrature(shape, motion, 0.3, 0.125, [](double x) { return 0.25 + 0.5 * x; }),
                2e-6)
                << c.name << " shape " << static_cast<int>(shape);
        }
    }
}

// Values a constant wave may stand at: the awkward ones by name, then a
// spread over every binade from a fixed seed.
[[nodiscard]] std::vector<double> constant_values() {
    std::vector<double> values{0.0,
                               -0.0,
                               1.0,
                               -1.0,
                               -0.4,
                               0.4,
                               1.0 / 3.0,
                               1e300,
                               -1e300,
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               3.0 * std::numeric_limits<double>::denorm_min(),
                               0x1.fffffffffffffp-1023,
                               0x1p-1060};
    // Each power of two contributes its nearest neighbour below and, negated, its nearest
    // neighbour above. The spacing of doubles changes at a power of two, so rounding differs on
    // its two sides.
    for (const double power : {0x1p-1000, 0x1p-3, 0.5, 1.0, 2.0, 0x1p+500}) {
        values.push_back(std::nextafter(power, 0.0));
        values.push_back(-std::nextafter(power, 4.0 * power));
    }
    std::mt19937_64 random(0x5eed127);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    // The range reaches from the smallest subnormal's exponent to that of the largest finite
    // values. Below -1022 ldexp has to drop mantissa bits, which yields subnormals with few
    // significant bits.
    std::uniform_int_distribution<int> exponent(-1074, 1023);
    for (int i = 0; i < 2000; ++i) {
        const double magnitude = std::ldexp(mantissa(random), exponent(random));
        values.push_back(i % 2 == 0 ? magnitude : -magnitude);
    }
    // The spread over all exponents leaves few values near the size of an ordinary wave, so this
    // second set fills in [-1, 1].
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
        values.push_back(unit(random));
    }
    return values;
}

// Comparing bits tells -0.0 from 0.0, which == treats as equal.
[[nodiscard]] std::uint64_t bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TEST(SyncFilterLaw, CubicPassesEveryConstantValueBitForBit) {
    for (const double u : constant_values()) {
        // The piece spans the whole sample with value u and slope 0. Adding up separately rounded
        // shares such as u/24 and 11u/24 would not in general give back u to the last bit, and the
        // list also holds values far outside [-1, 1], which have to come through unchanged.
        const wave::CubicIntegrals standing = wave::cubic_piece(0.0, 1.0, u, 0.0);
        CubicTaps taps;
        start_cubic(taps, standing.pieces);
        // An output draws on the integrals of four successive samples, so six samples test the
        // started taps first and then taps filled purely by the recursion.
        for (int n = 0; n < 6; ++n) {
            const double out = advance_cubic(taps, standing);
            ASSERT_EQ(bits(out), bits(u))
                << std::hexfloat << u << " sample " << n << " gave " << out;
        }
    }
}

TEST(SyncFilterLaw, CubicSettlesExactlyThreeSamplesAfterAWaveStopsMoving) {
    std::mt19937_64 random(127);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const double u : {-0.4, 0.7, 1.0 / 3.0, -0x1p-30}) {
        CubicTaps taps;
        start_cubic(taps, wave::cubic_piece(0.0, 1.0, unit(random), 0.0).pieces);
        // Five moving samples push the start value out of the taps, so what remains before the
        // wave stops is real history.
        for (int n = 0; n < 5; ++n) {
            (void)advance_cubic(taps, wave::cubic_piece(0.0, 1.0, unit(random), unit(random)));
        }
        const wave::CubicIntegrals standing = wave::cubic_piece(0.0, 1.0, u, 0.0);
        std::array<double, 8> out{};
        for (double& value : out) {
            value = advance_cubic(taps, standing);
        }
        // The first three still carry the moving wave through the kernel.
        EXPECT_NE(out[2], u) << u;
        // Output n mixes the current integrals with those of the three samples before it. Output 2
        // still holds the last share of the final moving sample, and output 3 is the first built
        // from the standing wave alone, so from there on it has to be exact.
        for (std::size_t n = 3; n < out.size(); ++n) {
            EXPECT_EQ(bits(out[n]), bits(u)) << u << " sample " << n;
        }
    }
}

// The taps as the plain recursion: output s0 + q0, then s0 ← s1 + q1,
// s1 ← s2 + q2, s2 ← q3, started at 23/24, 1/2 and 1/24 of the start value.
struct PlainCubic {
    // What earlier samples have already added to the next output; s1 and s2 hold the same for the
    // two outputs after it.
    double s0;
    double s1;
    double s2;

    // These shares are the recursion's fixed point for a constant u. The output is 23/24 + 1/24 =
    // 1, and the refilled taps are 1/2 + 11/24 = 23/24, then 1/24 + 11/24 = 1/2, then 1/24 again.
    explicit PlainCubic(double u) : s0(u * 23.0 / 24.0), s1(u / 2.0), s2(u / 24.0) {}

    // The order matters: the output uses s0 before it is replaced, and each tap takes the old
    // value of the next one. The weights are nonnegative and sum to 1, so for a wave within [-1,
    // 1] the clamp only trims rounding.
    double advance(const std::array<double, 4>& q) {
        const double out = std::clamp(s0 + q[0], -1.0, 1.0);
        s0 = s1 + q[1];
        s1 = s2 + q[2];
        s2 = q[3];
        return out;
    }
};

TEST(SyncFilterLaw, CubicFollowsThePlainTapRecursionOnAMovingWave) {
    const std::array<OscillatorShape, 4> shapes{OscillatorShape::Sine, OscillatorShape::Saw,
                                                OscillatorShape::Pulse, OscillatorShape::Triangle};
    SyncLaw<4> law(SyncFilter::Cubic, rate, 0.6, 0.15);
    // Taken before the first step, so that the copy and the law pass through the same phases as
    // long as both are advanced once per sample with equal arguments.
    SyncAccumulators twin = law.accumulators();
    SyncArguments arguments;
    arguments.mode = SyncMode::Hard;
    arguments.event = internal;
    arguments.target = 0.2;
    arguments.master_frequency = 3100.0;
    arguments.follower_frequency = 7300.0;
    arguments.width = 0.3;
    arguments.offset = 0.125;
    std::array<PlainCubic, 4> plain{PlainCubic(0.0), PlainCubic(0.0), PlainCubic(0.0),
                                    PlainCubic(0.0)};
    int syncs = 0;
    for (int n = 0; n < 2000; ++n) {
        const PhaseMotion motion =
            advance_phase_law(twin, arguments.target, 1.0, arguments.mode, internal,
                              arguments.master_frequency, arguments.follower_frequency);
        const SyncStep<4> step = law.step(shapes, arguments);
        syncs += motion.synced ? 1 : 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The start value is the wave at the first sample's opening phase plus the offset,
            // 0.15 + 0.125 = 0.275, so the zero taps set up above are replaced before their first
            // use.
            if (n == 0) {
                plain[i] = PlainCubic(wave::shape_value(
                    shapes[i], wrap_unit(motion.follower_phase_start + 0.125), 0.3));
            }
            const double expected =
                plain[i].advance(wave::integrate_cubic(shapes[i], motion, 0.3, 0.125));
            // Here a tolerance is enough, since a moving wave's sums may round differently in the
            // two forms; only constant waves are held to equal bits.
            EXPECT_NEAR(step.values[i], expected, 1e-14) << "shape " << i << " sample " << n;
        }
    }
    // Guards against a run that hardly ever syncs: 2000 samples at 3100 / 48000 a sample give
    // about 129 master wraps.
    EXPECT_GT(syncs, 100);
}

TEST(SyncFilterLaw, BothLawsOutputAWaveStandingStillUnchanged) {
    struct Case {
        std::string name;
        OscillatorShape shape;
        double start;
        double frequency;
        double width;
        double offset;
    };
    // At 400 Hz, 40 samples cover a third of a cycle. The high pulse runs from 0.1 to about 0.433,
    // below its width 0.95, and the low one from 0.6 to about 0.933, above its width 0.05, so
    // neither meets an edge. The saw with an offset reads 0.9 + 0.35 as 0.25 and stands at -0.5.
    std::vector<Case> cases{
        // The pulse high (or low) over the whole phase range of 40 samples.
        {"pulse high", OscillatorShape::Pulse, 0.1, 400.0, 0.95, 0.0},
        {"pulse low", OscillatorShape::Pulse, 0.6, 400.0, 0.05, 0.0},
        {"a saw standing at -0.4", OscillatorShape::Saw, 0.3, 0.0, 0.5, 0.0},
        {"a saw read through an offset", OscillatorShape::Saw, 0.9, 0.0, 0.5, 0.35},
        {"a sine standing at a half cycle", OscillatorShape::Sine, 0.5, 0.0, 0.5, 0.0},
        {"a triangle at its peak", OscillatorShape::Triangle, 0.5, 0.0, 0.5, 0.0},
    };
    std::mt19937_64 random(16110);
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    const OscillatorShape all[] = {OscillatorShape::Sine, OscillatorShape::Saw,
                                   OscillatorShape::Pulse, OscillatorShape::Triangle};
    for (int i = 0; i < 200; ++i) {
        cases.push_back({"random", all[i % 4], phase(random), 0.0, 0.5, phase(random)});
    }
    for (const SyncFilter filter : {SyncFilter::Cubic, SyncFilter::Triangle}) {
        for (const Case& c : cases) {
            SyncLaw<1> law(filter, rate, 0.0, c.start);
            SyncArguments arguments;
            arguments.follower_frequency = c.frequency;
            arguments.width = c.width;
            arguments.offset = c.offset;
            for (int n = 0; n < 40; ++n) {
                const SyncStep<1> step = law.step({c.shape}, arguments);
                // Worked out anew for each sample from the phase the step reports, so the moving
                // pulses are checked along their whole path.
                const double u = wave::shape_value(
                    c.shape, wrap_unit(step.motion.follower_phase_start + c.offset), c.width);
                ASSERT_EQ(bits(step.values[0]), bits(u)) << serialize(filter) << " " << c.name
                                                         << " start " << c.start << " sample " << n;
                if (c.shape != OscillatorShape::Sine && n == 0) {
                    // The law's own integrals are those of the constant piece.
                    EXPECT_EQ(wave::integrate_cubic_whole(c.shape, step.motion, c.width, c.offset),
                              wave::cubic_piece(0.0, 1.0, u, 0.0))
                        << c.name;
                }
            }
        }
    }
}

TEST(SyncFilterLaw, TriangleStartsWithHalfTheNaiveValueAndTheCurrentIntegral) {
    SyncLaw<1> law(SyncFilter::Triangle, rate, 0.0, 0.2);
    SyncArguments arguments;
    arguments.follower_frequency = 4800.0;
    arguments.offset = 0.05;
    SyncAccumulators twin = law.accumulators();
    const PhaseMotion motion =
        advance_phase_law(twin, 0.0, 1.0, SyncMode::Free, no_event, 0.0, 4800.0);
    // The saw rises from -0.5 to -0.3 in this sample. Half the start value is -0.25 and the
    // integral against 1 - x is about -0.2167, so the first output is about -0.4667.
    const SyncStep<1> first = law.step({OscillatorShape::Saw}, arguments);
    const double expected =
        0.5 * wave::shape_value(OscillatorShape::Saw, 0.25, 0.5) +
        wave::integrate_linear(OscillatorShape::Saw, motion, 0.5, 0.05, 1.0, -1.0);
    EXPECT_EQ(first.values[0], expected);
    EXPECT_EQ(first.naive[0], wave::shape_value(OscillatorShape::Saw, 0.25, 0.5));
    // A steady saw is its value at the previous instant, delayed half a
    // sample by the kernel: the mean over the two samples' paths.
    const SyncStep<1> second = law.step({OscillatorShape::Saw}, arguments);
    // The previous sample against x gives about -0.1833 and this one against 1 - x about -0.1167.
    // Their sum is -0.3, the saw at phase 0.35, which is the instant between the two samples.
    EXPECT_NEAR(second.values[0], 2.0 * 0.35 - 1.0, 1e-12);
}

TEST(SyncFilterLaw, RestartClearsTheHistoryAndCopiesKeepTheLaw) {
    SyncLaw<4> cubic(SyncFilter::Cubic, rate, 0.0, 0.0);
    SyncArguments arguments;
    arguments.follower_frequency = 1000.0;
    const std::array<OscillatorShape, 4> shapes{OscillatorShape::Sine, OscillatorShape::Saw,
                                                OscillatorShape::Pulse, OscillatorShape::Triangle};
    (void)cubic.step(shapes, arguments);
    SyncLaw<4> fresh(SyncFilter::Cubic, rate, 0.4, 0.3);
    // Setting the phases has to drop what the step above left in the filter too. Otherwise the
    // comparison with a law built at those phases would fail.
    cubic.set_phases(0.4, 0.3);
    EXPECT_EQ(cubic, fresh);

    SyncLaw<4> twin(SyncFilter::Cubic, rate, 0.0, 0.0);
    (void)cubic.step(shapes, arguments);
    twin.copy_from(cubic);
    EXPECT_EQ(twin, cubic);
    // Equal objects also have to continue equally. Each side steps its own law, so the order in
    // which the two are evaluated does not matter.
    EXPECT_EQ(twin.step(shapes, arguments).values, cubic.step(shapes, arguments).values);

    SyncLaw<4> triangle(SyncFilter::Triangle, rate, 0.0, 0.0);
    // Copying is allowed only between laws with the same filter; a mismatch ends the process. The
    // death test runs the call in a child process and matches the message, so the wording is part
    // of the check.
    EXPECT_DEATH(triangle.copy_from(cubic),
                 "internal error: entered unreachable code: checkpoint construction law");
    EXPECT_EQ(serialize(SyncFilter::Triangle), "triangle");
    EXPECT_EQ(serialize(SyncFilter::Cubic), "cubic");
}

} // namespace sync_laws_test
} // namespace
