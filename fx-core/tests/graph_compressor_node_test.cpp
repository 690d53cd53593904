// The compressor node and its core: the parallel mix, the sidechain
// monitor, the static curve on steady sines, the stereo link, the detector
// settings and the silence rule.
#include <fx_core/graph/nodes/compressor_node.hpp>

#include <fx_core/tone/tone_filter_pair.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace graph_compressor_node_test {
namespace {

using fx_core::BandCompressor;
using fx_core::CompressorNode;
using fx_core::DetectorSettings;
using fx_core::GainSettings;
using fx_core::ParameterSlots;
using fx_core::StereoFrame;
using fx_core::StereoSample;

// Feeds generated sines and constants frame by frame through the compressor node, its core and its
// detector, and compares output, gains and envelopes with values worked out in the tests. Node
// tests begin with the default parameters plus a few changes, given to the constructor or, packed
// into slots, to a running node. State carries over between frames, so tests of settled behaviour
// run long before they measure. Comparison is exact where a path must leave samples alone or
// repeat the same arithmetic, and has a tolerance where a settled level is held against theory.
constexpr float rate = 48000.0F;

// The descriptor defaults, in slot order.
enum Slot : std::size_t {
    // The enumerators are indices into Values, so their order is data: one inserted in the middle
    // would shift the meaning of each default after it.
    Threshold = 0,
    Ratio,
    Attack,
    Release,
    Knee,
    Makeup,
    Mix,
    LowCut,
    HighCut,
    RmsMs,
    RmsBlend,
    Limit,
    Hold,
    Program,
    Link,
    Listen,
};
using Values = std::array<double, CompressorNode::parameter_count>;
// Matched to Slot by position: -20 is Threshold, 4 Ratio, 6 Knee, 1 Mix. If parameter_count grew,
// this would still compile and leave the new slots at 0.
constexpr Values defaults{-20, 4, 10, 120, 6, 0, 1, 0, 0, 12, 0, 0, 0, 0, 1, 0};

Values with(std::initializer_list<std::pair<Slot, double>> changes) {
    // Starts from the defaults, not from the current values of a node, so an update built this way
    // also undoes earlier changes. In the allocation test the update takes the low cut from 80
    // back to 0.
    Values v = defaults;
    for (const auto& [slot, value] : changes) {
        v[slot] = value;
    }
    return v;
}

ParameterSlots slots_of(const Values& v) {
    ParameterSlots slots;
    std::copy(v.begin(), v.end(), slots.values.begin());
    slots.count = v.size();
    return slots;
}

float sine(int n, float amplitude, double hz = 1000.0) {
    // The phase is computed in double from n each time and only the result is narrowed, so long
    // runs do not drift. At 1000 Hz a period is 48 frames.
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * n / rate));
}

TEST(CompressorNode, MixZeroReturnsTheInputBitForBitWhileReducing) {
    CompressorNode node(with({{Mix, 0.0}, {Threshold, -40.0}}), rate);
    for (int n = 0; n < 4800; ++n) {
        const StereoFrame in{sine(n, 0.9F), sine(n, -0.3F, 440.0)};
        const StereoSample out = node.process_frame(in);
        ASSERT_EQ(out.left, static_cast<double>(in.left)) << n;
        ASSERT_EQ(out.right, static_cast<double>(in.right)) << n;
    }
    // Proves that the compressor was at work meanwhile. Without it, the exact equality above would
    // also hold for a compressor that never reduced anything.
    EXPECT_LT(node.core().computer(0).reduction_db(), -10.0F);
}

TEST(CompressorNode, MixOneReturnsOnlyTheCompressedSignal) {
    // Makeup 3 dB so that the gain is not the reduction alone.
    CompressorNode node(with({{Threshold, -30.0}, {Makeup, 3.0}}), rate);
    for (int n = 0; n < 4800; ++n) {
        const StereoFrame in{sine(n, 0.8F), sine(n, 0.4F)};
        const StereoSample out = node.process_frame(in);
        // Read after process_frame, because the gain applied to a frame is the one reached by
        // stepping on that frame. Computer 0 serves both channels, as the default link is 1.
        const auto& linked = node.core().computer(0);
        const float gain = std::pow(10.0F, linked.reduction_db() / 20.0F) * linked.makeup_gain();
        // The product is formed in float and only then widened. Multiplying in double would round
        // differently and break the exact comparison.
        ASSERT_EQ(out.left, static_cast<double>(gain * in.left)) << n;
        ASSERT_EQ(out.right, static_cast<double>(gain * in.right)) << n;
    }
    // A parallel mix lies between the two.
    CompressorNode half(with({{Threshold, -30.0}, {Mix, 0.5}}), rate);
    CompressorNode full(with({{Threshold, -30.0}}), rate);
    for (int n = 0; n < 4800; ++n) {
        const StereoFrame in{sine(n, 0.8F), 0.0F};
        const double h = half.process_frame(in).left;
        const double f = full.process_frame(in).left;
        // One late sample is enough, after nearly 100 ms of settling. Frame 4799 is one short of a
        // whole period, so the input is about -0.104 and not zero, which the strict comparisons
        // need.
        if (n == 4799) {
            EXPECT_GT(std::fabs(h), std::fabs(f));
            EXPECT_LT(std::fabs(h), std::fabs(static_cast<double>(in.left)));
        }
    }
}

TEST(CompressorNode, ListenGivesTheSidechainWhateverTheMix) {
    for (const double mix : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(mix);
        CompressorNode node(with({{Mix, mix}, {Listen, 1.0}, {LowCut, 1000.0}}), rate);
        // The detector's filter pair, aimed the same way before its first
        // frame.
        fx_core::ToneFilterPair reference(rate);
        reference.set_cutoffs(false, 1000.0, 0.0);
        for (int n = 0; n < 2400; ++n) {
            const StereoFrame in{sine(n, 0.7F, 300.0), sine(n, 0.2F, 5000.0)};
            // The stages overwrite `s`, so it is refilled from the input for each frame. The
            // reference runs the same stages in the same order, since the outputs are compared
            // exactly.
            std::array<double, 2> s{in.left, in.right};
            reference.process_stage(fx_core::ToneStage::LowCut, s, true);
            reference.process_stage(fx_core::ToneStage::HighCut, s, false);
            const StereoSample out = node.process_frame(in);
            ASSERT_EQ(out.left, s[0]) << n;
            ASSERT_EQ(out.right, s[1]) << n;
        }
    }
}

TEST(CompressorNode, ListenCrossfadesAndSnapsToExactlyZero) {
    CompressorNode node(with({{Listen, 1.0}}), rate);
    (void)node.process_frame({0.1F, 0.1F});
    node.set_parameters(slots_of(with({{Listen, 0.0}})));
    int frames = 0;
    double last = 1.0;
    while (node.core().listen().current() != 0.0) {
        // Ends the test after one second instead of hanging if the value never reaches exactly 0.
        // The expected count is about 7073 frames: ln(1e8) is 18.42, and 8 ms are 384 frames.
        ASSERT_LT(++frames, 48000);
        (void)node.process_frame({0.1F, 0.1F});
        EXPECT_LT(node.core().listen().current(), last);
        last = node.core().listen().current();
        EXPECT_TRUE(last == 0.0 || last >= BandCompressor::listen_floor);
    }
    // 8 ms of smoothing: from 1 to below 1e-8 takes about 18.4 time constants.
    EXPECT_NEAR(frames, 18.42 * 384.0, 2.0);
}

TEST(CompressorNode, TheStaticCurveOnSteadySinesFollowsTheKneeLaw) {
    // Threshold -20, ratio 4, knee 6; a pure RMS detector over 80 ms reads
    // a sine of peak P dBFS at P - 3.01 dB.
    std::printf("  sine dBFS | detector dB | knee law dB | measured dB\n");
    for (int peak_db = -40; peak_db <= 0; peak_db += 2) {
        SCOPED_TRACE(peak_db);
        CompressorNode node(with({{RmsMs, 80.0}, {RmsBlend, 1.0}}), rate);
        const float amplitude = std::pow(10.0F, static_cast<float>(peak_db) / 20.0F);
        double in_energy = 0.0;
        double out_energy = 0.0;
        for (int n = 0; n < 72000; ++n) {
            const StereoFrame in{sine(n, amplitude), sine(n, amplitude)};
            const StereoSample out = node.process_frame(in);
            // Measures only the last 4800 frames, after 1.4 s of settling. They hold 100 whole
            // periods, so the energy ratio does not depend on where in the sine the window starts.
            if (n >= 67200) {
                in_energy += static_cast<double>(in.left) * in.left;
                out_energy += out.left * out.left;
            }
        }
        const double measured = 10.0 * std::log10(out_energy / in_energy);
        const double level = peak_db - 20.0 * std::log10(std::numbers::sqrt2);
        const double over = level + 20.0;
        // Ratio 4 gives a slope of 1/4 - 1 = -0.75, and the knee reaches 3 dB to either side of
        // the threshold. A peak of -16 dBFS reads -19.01, which is 0.99 over, so the law gives
        // -0.75 * 3.99² / 12, about -0.99 dB. At 3 dB over both branches give -2.25, so the curve
        // has no step.
        const double law = std::fabs(over) < 3.0 ? -0.75 * (over + 3.0) * (over + 3.0) / 12.0
                           : over > 0.0          ? -0.75 * over
                                                 : 0.0;
        std::printf("  %9d | %11.2f | %11.3f | %11.3f\n", peak_db, level, law, measured);
        EXPECT_NEAR(measured, law, 0.1);
    }
}

TEST(BandCompressor, ALinkedPairTakesTheLouderChannelsReduction) {
    const GainSettings settings{-30.0F, 4.0F, 1.0F, 100.0F, 0.0F, 0.0F};
    BandCompressor linked(settings, rate);
    linked.set_detector({});
    BandCompressor apart(settings, rate);
    apart.set_detector({.link = 0.0F});
    fx_core::BandCompressorFrame a{};
    fx_core::BandCompressorFrame b{};
    for (int n = 0; n < 9600; ++n) {
        // Against the threshold of -30 dB the right channel is about 29 dB over and the left 4 dB
        // under. Any reduction on the left can therefore come only from the link.
        a = linked.process(sine(n, 0.02F), sine(n, 0.9F));
        b = apart.process(sine(n, 0.02F), sine(n, 0.9F));
    }
    EXPECT_EQ(a.left_gain, a.right_gain);
    EXPECT_LT(a.left_gain, 0.5F);
    // Unlinked, the quiet left channel (-34 dBFS peaks) is left alone.
    EXPECT_EQ(b.left_gain, 1.0F);
    EXPECT_LT(b.right_gain, 0.5F);
}

TEST(BandCompressor, ALoosenedLinkStartsTheChannelsFromTheLinkedEnvelope) {
    BandCompressor core({-30.0F, 4.0F, 1.0F, 100.0F, 0.0F, 0.0F}, rate);
    core.set_detector({});
    for (int n = 0; n < 4800; ++n) {
        (void)core.process(sine(n, 0.9F), sine(n, 0.9F));
    }
    const float linked = core.computer(0).reduction_db();
    ASSERT_LT(linked, -10.0F);
    // While fully linked, the computers of the single channels stay idle at 0 dB, even though the
    // linked one is reducing by more than 10 dB.
    EXPECT_EQ(core.computer(1).reduction_db(), 0.0F);
    // If the channels began from their idle 0 dB here, the gain would jump by more than 10 dB in
    // one frame. The checks allow 0.5 dB because the envelopes also move by one step.
    core.set_detector({.link = 0.0F});
    (void)core.process(0.9F, 0.9F);
    // The channel computers took over the linked envelope before stepping.
    EXPECT_NEAR(core.computer(1).reduction_db(), linked, 0.5F);
    EXPECT_NEAR(core.computer(2).reduction_db(), linked, 0.5F);
}

TEST(BandCompressor, TheDetectorBlendsPeakAndRms) {
    // A constant 0.5: the peak reads 0.5 at once, the RMS creeps up to it.
    struct Case {
        const char* name;
        float blend;
        double first_level;
    };
    for (const Case c : {Case{"peak", 0.0F, 0.5}, Case{"rms", 1.0F, 0.0}}) {
        SCOPED_TRACE(c.name);
        fx_core::CompressorDetector detector(rate);
        detector.set(0.0F, 0.0F, 10.0F, c.blend, true);
        const auto frame = detector.process(0.5, -0.5);
        // One smoothing step of the mean square from 0 towards 0.5² = 0.25. A time of 10 ms is 480
        // frames, so the step is 0.25 * (1 - exp(-1/480)), about 0.00052, and its root reads about
        // 0.023 where the peak detector reads 0.5.
        const double ms = 0.25 * (1.0 - std::exp(-1000.0 / (10.0 * rate)));
        EXPECT_DOUBLE_EQ(frame.level[0], c.blend == 0.0F ? 0.5 : std::sqrt(ms));
        // The channels carry 0.5 and -0.5: the level ignores the sign, while the sidechain signal
        // keeps it.
        EXPECT_EQ(frame.level[0], frame.level[1]);
        EXPECT_EQ(frame.sidechain[1], -0.5);
    }
    // A silent input brings the mean square to exactly 0.
    fx_core::CompressorDetector detector(rate);
    detector.set(0.0F, 0.0F, 1.0F, 1.0F, true);
    (void)detector.process(1.0, 1.0);
    int frames = 0;
    while (detector.mean_squares()[0] != 0.0) {
        ASSERT_LT(++frames, 48000);
        (void)detector.process(0.0, 0.0);
    }
}

TEST(CompressorNode, UpdatesReconfigureOnlyWhatChanged) {
    CompressorNode node(defaults, rate);
    for (int n = 0; n < 2400; ++n) {
        (void)node.process_frame({sine(n, 0.9F), sine(n, 0.9F)});
    }
    const float reduction = node.core().computer(0).reduction_db();
    // The node came from the plain defaults, so only these three values differ. The new threshold
    // must not disturb the running envelope: the reduction reads the same until another frame is
    // processed.
    node.set_parameters(slots_of(with({{Threshold, -10.0}, {Hold, 600.0}, {Mix, 0.25}})));
    EXPECT_EQ(node.core().computer(0).reduction_db(), reduction);
    EXPECT_EQ(node.core().computer(0).settings().threshold_db, -10.0F);
    // 600 ms would be 28800 frames. The result is 24000, the same as for 500 ms, so the hold time
    // is capped there.
    EXPECT_EQ(node.core().computer(1).hold_frames(), 24000U);
    EXPECT_EQ(node.mix(), 0.25F);
    // A NaN limit means none; 100 dB is held to 72.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(CompressorNode(with({{Limit, nan}}), rate).core().computer(0).cap_db(), 0.0F);
    EXPECT_EQ(CompressorNode(with({{Limit, 100.0}}), rate).core().computer(2).cap_db(), 72.0F);
    EXPECT_EQ(CompressorNode(with({{Hold, 500.0}}), rate).core().computer(0).hold_frames(), 24000U);
}

TEST(CompressorNode, SilentUnlessItPlaysAFilteredSidechainThatRings) {
    CompressorNode plain(defaults, rate);
    CompressorNode listening(with({{Listen, 1.0}, {HighCut, 2000.0}}), rate);
    for (int n = 0; n < 480; ++n) {
        (void)plain.process_frame({sine(n, 0.5F), 0.0F});
        (void)listening.process_frame({sine(n, 0.5F), 0.0F});
    }
    // The plain node counts as silent straight after loud frames, since its envelope alone
    // produces no sound. The listening node plays the high cut filter, which still rings after the
    // input stops.
    EXPECT_TRUE(plain.is_silent());
    EXPECT_FALSE(listening.is_silent());
    int frames = 0;
    while (!listening.is_silent()) {
        ASSERT_LT(++frames, 48000);
        (void)listening.process_frame({0.0F, 0.0F});
    }
    listening.reset();
    EXPECT_TRUE(listening.is_silent());
}

TEST(CompressorNode, FramesAndUpdatesNeverAllocate) {
    CompressorNode node(with({{LowCut, 80.0}, {RmsBlend, 0.5}, {Hold, 20.0}, {Program, 0.5}}),
                        rate);
    double sink = 0.0;
    // The node is built outside the counted region. Packing the slots, the update in mid-run and
    // the reset are inside it, so the helpers must not allocate either.
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            if (n == 1000) {
                node.set_parameters(
                    slots_of(with({{Threshold, -30.0}, {Link, 0.3}, {Listen, 1.0}})));
            }
            const StereoSample out = node.process_frame({sine(n, 0.8F), sine(n, 0.2F)});
            sink += out.left + out.right;
        }
        node.reset();
    });
    EXPECT_EQ(allocations, 0U);
    // A NaN or infinity in any output frame would stay in the running sum, so this one check
    // covers the whole run.
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace graph_compressor_node_test
