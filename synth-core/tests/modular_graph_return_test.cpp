// The voice's graph return: the shared kernel, the decimating return's
// channels, gain ring, mono state and tail, the legacy stereo history over
// the effect graph's decimators, and both forms behind one return.
#include <synth_core/synth/modular/runtime/output/graph_return.hpp>

#include <base_core/testing/allocation_counter.hpp>
#include <fx_core/oversample/oversampler.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {
namespace modular_graph_return_test {

namespace m = synth_core::modular;
using fx_core::StereoFrame;
using m::DecimatingOutputLayout;
using m::GraphReturn;
using m::LegacyOutputLayout;
using m::RenderQuality;
using m::ReturnKernel;
using m::ReturnKernelHandle;
using m::ReturnKernelPlan;
using m::ReturnResources;

// Copies the kernel into a fresh shared allocation, so a handle never refers to the caller's
// object. That lets a test pass a temporary or a locally altered kernel.
[[nodiscard]] ReturnKernelHandle plain(const ReturnKernel& kernel) {
    return ReturnKernelHandle(std::make_shared<const ReturnKernel>(kernel));
}

[[nodiscard]] ReturnResources resources_of(const ReturnKernel& kernel) {
    return ReturnResources{plain(kernel)};
}

// The default kernel is a temporary that lives to the end of the calling expression. This works
// because resources_of copies it before the return is built. The gain delay counts sub-samples, so
// at X2 a delay of 10 spans 5 frames.
[[nodiscard]] GraphReturn decimating(RenderQuality quality, std::uint32_t gain_delay,
                                     const ReturnKernel& kernel = ReturnKernelPlan::build()) {
    return GraphReturn(quality, resources_of(kernel), DecimatingOutputLayout{gain_delay});
}

// The resources stay empty here because a legacy layout together with a kernel is refused, as the
// death test at the end shows.
[[nodiscard]] GraphReturn legacy(RenderQuality quality) {
    return GraphReturn(quality, ReturnResources{}, LegacyOutputLayout{});
}

// `frames` frames of random sub-samples in −1 … 1, left and right.
struct Signal {
    // Each frame has four sub-samples, enough for X4; at lower qualities frame() passes on just
    // the leading ones.
    std::vector<std::array<float, 4>> left;
    std::vector<std::array<float, 4>> right;
};

[[nodiscard]] Signal random_signal(std::size_t frames, std::uint32_t seed) {
    // A fixed seed repeats the signal from run to run. The tests that use it compare two
    // computations of the same run, so no expected value depends on how the distribution maps the
    // engine's numbers.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Signal signal;
    for (std::size_t f = 0; f < frames; ++f) {
        signal.left.push_back({value(random), value(random), value(random), value(random)});
        signal.right.push_back({value(random), value(random), value(random), value(random)});
    }
    return signal;
}

[[nodiscard]] StereoFrame frame(GraphReturn& graph_return, const std::array<float, 4>& left,
                                const std::array<float, 4>& right, float gain = 1.0f,
                                float fade = 1.0f) {
    // The return's own factor decides how many sub-samples it is given. A caller may therefore
    // write {0.8f} at X1 or {1.0f, 0.0f} at X2 and leave the rest of the array zero-filled.
    const std::size_t n = graph_return.factor();
    return graph_return.process_frame(std::span(left).first(n), std::span(right).first(n), gain,
                                      fade);
}

// One coefficient array holds both designs: the halfband taps first, then the 79 final taps from
// index 24. Widening float to double loses nothing, so exact equality is the right comparison.
TEST(ReturnKernelPlan, HoldsTheOversamplersDesignsWidened) {
    const ReturnKernel kernel = ReturnKernelPlan::build();
    const auto halfband = fx_core::oversample::design_halfband_fir();
    const auto final_design = fx_core::oversample::design_kaiser_fir(79);
    for (std::size_t k = 0; k < ReturnKernel::halfband_taps; ++k) {
        EXPECT_EQ(kernel.coefficients[k], static_cast<double>(halfband[k]));
    }
    for (std::size_t t = 0; t < ReturnKernel::final_taps; ++t) {
        EXPECT_EQ(kernel.coefficients[24 + t], static_cast<double>(final_design.taps()[t]));
    }
}

TEST(ReturnKernelPlanDeathTest, RefusesAFinalDesignOfOtherThan79Taps) {
    EXPECT_DEATH((void)ReturnKernelPlan::build(fx_core::oversample::design_halfband_fir(),
                                               fx_core::oversample::design_kaiser_fir(78)),
                 "complete stored host return");
}

TEST(DecimatingReturn, TheTailIsTheGainDelayAndTheKernelsExtentInFrames) {
    const ReturnKernel full = ReturnKernelPlan::build();
    // The tail follows from the last non-zero taps, so the expected values for the full kernel
    // hold only if its outermost taps are not 0.
    ASSERT_NE(full.final_tap(78), 0.0);
    ASSERT_NE(full.halfband(23), 0.0);
    // A kernel whose final taps end at 39 and whose outer halfband taps are
    // all 0 reaches the centre tap only.
    ReturnKernel short_kernel = full;
    // Leaves final tap 39 as the furthest one that reads anything.
    for (std::size_t t = 40; t < ReturnKernel::final_taps; ++t) {
        short_kernel.coefficients[24 + t] = 0.0;
    }
    // Halfband tap k reads 2k samples back, so tap 11 reaches 22. The fixed centre tap at 23
    // samples back then becomes the furthest.
    for (std::size_t k = 12; k < ReturnKernel::halfband_taps; ++k) {
        short_kernel.coefficients[k] = 0.0;
    }
    struct Case {
        RenderQuality quality;
        std::uint32_t gain_delay;
        const ReturnKernel* kernel;
        std::uint64_t tail;
    };
    // Extents are added in sub-samples and divided by the factor, rounding down. At X4 the final
    // filter runs at half the sub-sample rate, so its reach counts twice, and the halfband adds 2
    // * 23 = 46: (10 + 156 + 46) / 4 = 53. With the short kernel at X2, 39 / 2 gives 19. X1 has no
    // filter, so the gain delay alone remains.
    const Case cases[] = {
        {RenderQuality::X1, 10, &full, 10},
        {RenderQuality::X2, 10, &full, (10 + 78) / 2},
        {RenderQuality::X4, 10, &full, (10 + 2 * 78 + 46) / 4},
        {RenderQuality::X2, 0, &short_kernel, 39 / 2},
        {RenderQuality::X4, 3, &short_kernel, (3 + 2 * 39 + 23) / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.quality));
        SCOPED_TRACE(c.gain_delay);
        const m::DecimatingReturn form(plain(*c.kernel), static_cast<std::uint8_t>(c.quality),
                                       c.gain_delay);
        EXPECT_EQ(form.tail_length(), c.tail);
        // A new return starts with nothing left to ring out, whatever its tail length.
        EXPECT_EQ(form.tail_countdown(), 0u);
    }
    EXPECT_EQ((10 + 78) / 2, 44);
    EXPECT_EQ((10 + 202) / 4, 53);
}

// Tap 0 reads the newer sub-sample of a frame. An impulse in the older one is therefore met by tap
// 1 first, then moves on two taps a frame: 3, 5, up to 77.
TEST(DecimatingReturn, AnImpulseAtQualityOneReadsTheOddFinalTaps) {
    const ReturnKernel kernel = ReturnKernelPlan::build();
    GraphReturn graph_return = decimating(RenderQuality::X2, 0, kernel);
    const StereoFrame first = frame(graph_return, {1.0f, 0.0f}, {1.0f, 0.0f});
    EXPECT_EQ(first.left, static_cast<float>(kernel.final_tap(1)));
    EXPECT_EQ(first.right, first.left);
    for (std::size_t t = 3; t < ReturnKernel::final_taps; t += 2) {
        SCOPED_TRACE(t);
        const StereoFrame next = frame(graph_return, {}, {});
        EXPECT_EQ(next.left, static_cast<float>(kernel.final_tap(t)));
    }
    // The impulse would now stand at tap 79, one past the last, so the output is exactly 0.
    EXPECT_EQ(frame(graph_return, {}, {}).left, 0.0f);
}

// The channel filters against their definition over whole histories (0
// before the first sample), past several turns of both rings.
TEST(ReturnChannel, FiltersAsTheHalfbandAndFinalSumsDefineThem) {
    const ReturnKernel kernel = ReturnKernelPlan::build();
    // Reading before the first sample gives 0, which corresponds to the empty rings of a new
    // channel.
    const auto at = [](const std::vector<double>& history, std::ptrdiff_t i) {
        return i < 0 ? 0.0 : history[static_cast<std::size_t>(i)];
    };
    std::vector<double> halfband_history;
    std::vector<double> final_history;
    // Takes two samples and yields one. The centre tap is a fixed 0.5 at 23 samples back, and the
    // other taps fall on even distances up to 46. The terms are added in this order because the
    // results are compared exactly, and floating-point sums change with their order.
    const auto halfband = [&](double x0, double x1) {
        halfband_history.push_back(x0);
        halfband_history.push_back(x1);
        const auto n = static_cast<std::ptrdiff_t>(halfband_history.size()) - 1;
        double y = x1 * kernel.halfband(0) + 0.5 * at(halfband_history, n - 23);
        for (std::ptrdiff_t k = 1; k < 24; ++k) {
            y = y + kernel.halfband(static_cast<std::size_t>(k)) * at(halfband_history, n - 2 * k);
        }
        return y;
    };
    // Also turns two samples into one, but every tap from 0 to 78 takes part. The sum runs from
    // the newest sample to the oldest, again so that the rounding agrees bit for bit.
    const auto final_sum = [&](double a, double b) {
        final_history.push_back(a);
        final_history.push_back(b);
        const auto n = static_cast<std::ptrdiff_t>(final_history.size()) - 1;
        double y = kernel.final_tap(0) * at(final_history, n);
        for (std::ptrdiff_t t = 1; t < 79; ++t) {
            y = y + kernel.final_tap(static_cast<std::size_t>(t)) * at(final_history, n - t);
        }
        return y;
    };
    // The second argument is the number of halvings: with 1 a frame of two samples goes straight
    // to the final filter, with 2 a frame of four first passes the halfband twice to make that
    // pair.
    m::ReturnChannel quality_one(plain(kernel), 1);
    m::ReturnChannel quality_two(plain(kernel), 2);
    const Signal signal = random_signal(300, 23);
    std::vector<double> second_final;
    for (const auto& samples : signal.left) {
        const std::array<double, 4> x{samples[0], samples[1], samples[2], samples[3]};
        const double a = halfband(x[0], x[1]);
        const double b = halfband(x[2], x[3]);
        EXPECT_EQ(quality_two.decimate(x), final_sum(a, b));
    }
    // The other channel object has seen no samples yet, so its reference history must start empty
    // too.
    final_history.clear();
    for (const auto& samples : signal.right) {
        const std::array<double, 2> x{samples[0], samples[1]};
        EXPECT_EQ(quality_one.decimate(x), final_sum(x[0], x[1]));
    }
}

// No filter runs at this quality: the output is sample * gain * fade, as in 0.8 * 0.5 * 1 = 0.4.
// Halving a float is exact, which permits equality here.
TEST(DecimatingReturn, AtQualityZeroTheSampleTakesTheDelayedGainAndTheFadeAtOnce) {
    // An empty ring applies the frame's gain; a ring of 2 the gain of two
    // frames before (0 at first).
    GraphReturn undelayed = decimating(RenderQuality::X1, 0);
    const StereoFrame now = frame(undelayed, {0.8f}, {-0.2f}, 0.5f, 1.0f);
    EXPECT_EQ(now.left, 0.4f);
    EXPECT_EQ(now.right, -0.1f);
    EXPECT_EQ(frame(undelayed, {0.5f}, {0.5f}, 1.0f, 0.5f).left, 0.25f);

    // The first two frames read the ring's initial zeros. Frame 2 then gets the 0.5 given in frame
    // 0, and frame 3 the 0.25 of frame 1.
    GraphReturn delayed = decimating(RenderQuality::X1, 2);
    const float gains[] = {0.5f, 0.25f, 1.0f, 1.0f};
    const float expected[] = {0.0f, 0.0f, 0.5f, 0.25f};
    for (std::size_t f = 0; f < 4; ++f) {
        EXPECT_EQ(frame(delayed, {1.0f}, {1.0f}, gains[f], 1.0f).left, expected[f]) << f;
    }
}

TEST(DecimatingReturn, AGainFallingToZeroKeepsTheVoiceSoundingExactlyTheTail) {
    GraphReturn graph_return = decimating(RenderQuality::X2, 10);
    ASSERT_EQ(std::get<m::DecimatingReturn>(graph_return.form()).tail_length(), 44u);
    // The 200 sub-samples are more than the gain delay and the 79 taps together, so the filter is
    // full of signal before the gain drops.
    for (int f = 0; f < 100; ++f) {
        (void)frame(graph_return, {1.0f, 1.0f}, {1.0f, 1.0f}, 1.0f);
    }
    EXPECT_EQ(graph_return.tail_countdown(), 44u);
    std::vector<float> tail;
    while (graph_return.keeps_sounding()) {
        tail.push_back(frame(graph_return, {1.0f, 1.0f}, {1.0f, 1.0f}, 0.0f).left);
        // Ends the test if the countdown should fail to reach 0, instead of looping forever.
        ASSERT_LE(tail.size(), 44u);
    }
    // After 44 frames 88 zero gains have gone in. The delay of 10 holds some back, so 78 silent
    // products fill taps 0 to 77 and tap 78 still reads signal. One frame later 80 have arrived
    // and the output is exactly 0.
    ASSERT_EQ(tail.size(), 44u);
    EXPECT_NE(tail.back(), 0.0f) << "the last frame of the tail still carries the signal";
    EXPECT_EQ(frame(graph_return, {1.0f, 1.0f}, {1.0f, 1.0f}, 0.0f).left, 0.0f);
    EXPECT_EQ(graph_return.tail_countdown(), 0u);
    // A NaN gain counts as sounding.
    (void)frame(graph_return, {0.0f, 0.0f}, {0.0f, 0.0f}, std::numeric_limits<float>::quiet_NaN());
    // The countdown is back at the full tail even though the samples themselves were 0: the gain
    // restarts it, not the signal.
    EXPECT_EQ(graph_return.tail_countdown(), 44u);
}

// A stereo return filters each channel as a mono return of that channel
// would: the first differing frame hands the left history to the right.
TEST(GraphReturn, AStereoReturnFiltersEachChannelAsItsOwnMonoReturn) {
    const Signal signal = random_signal(200, 7);
    struct Case {
        bool decimating;
        RenderQuality quality;
    };
    const Case cases[] = {{true, RenderQuality::X2},
                          {true, RenderQuality::X4},
                          {false, RenderQuality::X2},
                          {false, RenderQuality::X4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimating);
        SCOPED_TRACE(static_cast<int>(c.quality));
        const auto make = [&] {
            // The legacy form has no gain delay to set, so the ring of 3 is exercised in the
            // decimating cases alone.
            return c.decimating ? decimating(c.quality, 3) : legacy(c.quality);
        };
        GraphReturn stereo = make();
        GraphReturn only_left = make();
        GraphReturn only_right = make();
        for (std::size_t f = 0; f < signal.left.size(); ++f) {
            // Mono for the first 50 frames.
            const auto& right = f < 50 ? signal.left[f] : signal.right[f];
            const StereoFrame both = frame(stereo, signal.left[f], right, 0.75f, 0.5f);
            EXPECT_EQ(both.left,
                      frame(only_left, signal.left[f], signal.left[f], 0.75f, 0.5f).left);
            // The right-hand reference is fed the left signal during the mono frames. Its history
            // then equals the one the stereo return hands over at frame 50, so even the first
            // outputs after the split must agree.
            EXPECT_EQ(both.right, frame(only_right, right, right, 0.75f, 0.5f).right);
        }
    }
}

TEST(StereoHistory, AppliesTheGainDirectlyAtFactorOne) {
    GraphReturn graph_return = legacy(RenderQuality::X1);
    const StereoFrame out = frame(graph_return, {0.8f}, {-0.2f}, 0.5f, 1.0f);
    EXPECT_EQ(out.left, 0.4f);
    EXPECT_EQ(out.right, -0.1f);
    EXPECT_EQ(graph_return.tail_countdown(), 0u) << "a legacy return never keeps a voice sounding";
}

TEST(StereoHistory, ComparesChannelsBitwiseAndRunsBothAfterTheyDiverge) {
    // The 1 means one halving, which is why the reference oversampler uses factor Two. It follows
    // the left channel throughout and must see every frame the history sees, or their filter
    // states would drift apart.
    m::StereoHistory history = GraphReturn::prepare_history(1, LegacyOutputLayout{});
    fx_core::oversample::Oversampler reference(fx_core::oversample::OversampleFactor::Two, 79);
    const std::array<float, 2> first{1.0f, 0.5f};
    const StereoFrame mono = history.process(first, first, 1.0f);
    EXPECT_EQ(mono.left, reference.process_frame(first));
    EXPECT_TRUE(history.mono());
    // +0 against −0 differs.
    const std::array<float, 2> positive{0.0f, 0.25f};
    // An ordinary float comparison calls these two equal and would keep the history mono; their
    // bit patterns differ.
    const std::array<float, 2> negative{-0.0f, 0.25f};
    (void)reference.process_frame(positive);
    (void)history.process(positive, negative, 1.0f);
    EXPECT_FALSE(history.mono());
    // Identical inputs from then on: the right decimator runs from the copied
    // state and gives the left output.
    const Signal signal = random_signal(20, 3);
    for (const auto& samples : signal.left) {
        const std::span<const float> pair = std::span(samples).first(2);
        const StereoFrame out = history.process(pair, pair, 1.0f);
        EXPECT_EQ(out.left, reference.process_frame(pair));
        EXPECT_EQ(out.right, out.left);
        // Equal inputs do not bring back the mono state once the channels have split.
        EXPECT_FALSE(history.mono());
    }
}

// Runs both forms through 30 frames, copies the state into a twin and lets the two continue on the
// same input. The untouched instance then serves as the measure of what a reset must restore:
// filter history, gain ring and countdown.
TEST(GraphReturn, AResetReturnsToTheStartAndATwinContinuesTheSameSound) {
    const Signal signal = random_signal(60, 11);
    for (const bool is_decimating : {true, false}) {
        SCOPED_TRACE(is_decimating);
        const auto make = [&] {
            return is_decimating ? decimating(RenderQuality::X4, 5) : legacy(RenderQuality::X4);
        };
        GraphReturn running = make();
        GraphReturn fresh = make();
        for (std::size_t f = 0; f < 30; ++f) {
            (void)frame(running, signal.left[f], signal.right[f]);
        }
        // The twin needs the same form and gain delay as its source, since copying between unlike
        // returns aborts.
        GraphReturn twin = make();
        twin.copy_state_from(running);
        for (std::size_t f = 30; f < 60; ++f) {
            const StereoFrame a = frame(running, signal.left[f], signal.right[f]);
            const StereoFrame b = frame(twin, signal.left[f], signal.right[f]);
            EXPECT_EQ(a, b);
        }
        running.reset();
        EXPECT_EQ(running.tail_countdown(), 0u);
        for (std::size_t f = 0; f < 20; ++f) {
            EXPECT_EQ(frame(running, signal.left[f], signal.right[f]),
                      frame(fresh, signal.left[f], signal.right[f]));
        }
    }
}

TEST(GraphReturn, NothingAllocatesAfterConstruction) {
    const Signal signal = random_signal(16, 5);
    for (const bool is_decimating : {true, false}) {
        SCOPED_TRACE(is_decimating);
        GraphReturn graph_return =
            is_decimating ? decimating(RenderQuality::X4, 9) : legacy(RenderQuality::X4);
        GraphReturn twin =
            is_decimating ? decimating(RenderQuality::X4, 9) : legacy(RenderQuality::X4);
        // Both returns and the signal exist before counting begins. Left and right differ from the
        // first frame, so the step from mono to stereo is counted as well, along with copying and
        // resetting.
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            for (std::size_t f = 0; f < signal.left.size(); ++f) {
                (void)frame(graph_return, signal.left[f], signal.right[f], 0.5f, 0.5f);
            }
            twin.copy_state_from(graph_return);
            graph_return.reset();
        });
        EXPECT_EQ(allocations, 0u);
    }
}

TEST(ReturnKernelHandle, ABudgetedKernelIsSharedNotCopied) {
    auto shared =
        dsp_core::Shared<ReturnKernel>::new_in_reservation(ReturnKernelPlan::build(), std::nullopt);
    const ReturnKernelHandle handle(shared.clone());
    ASSERT_TRUE(handle.budgeted());
    // The temporary resources are gone after this statement, so the references that remain are the
    // test's own, the handle's and one for each channel, four in all.
    const GraphReturn graph_return(RenderQuality::X4, ReturnResources{handle},
                                   DecimatingOutputLayout{0});
    // The handle and both channels hold a reference each.
    EXPECT_EQ(shared.strong_count(), 4u);
    // Copying the handle must add just a reference: no allocation, and the same kernel address as
    // before.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        const ReturnKernelHandle copy = handle;
        EXPECT_TRUE(copy.budgeted());
        EXPECT_EQ(&copy.get(), &shared.get());
    });
    EXPECT_EQ(allocations, 0u);
}

// Each death check runs its statement in a child process, so the objects built here stay usable
// for the next check. The first two cover construction with a mismatched layout and resources, the
// others copying between unlike returns.
TEST(GraphReturnDeathTest, TheLawAndTheTwinsMustAgree) {
    const ReturnKernel kernel = ReturnKernelPlan::build();
    EXPECT_DEATH((void)GraphReturn(RenderQuality::X2, resources_of(kernel), LegacyOutputLayout{}),
                 "resources and output layout share one program");
    EXPECT_DEATH((void)GraphReturn(RenderQuality::X2, ReturnResources{}, DecimatingOutputLayout{}),
                 "resources and output layout share one program");
    GraphReturn legacy_form = legacy(RenderQuality::X2);
    const GraphReturn decimating_form = decimating(RenderQuality::X2, 0);
    EXPECT_DEATH(legacy_form.copy_state_from(decimating_form),
                 "same program and resources bind return law");
    // Same form and quality as the source, but a gain ring of 1 against 0, so the check of the
    // form passes and the one on the delay stops the copy.
    GraphReturn short_ring = decimating(RenderQuality::X2, 1);
    EXPECT_DEATH(short_ring.copy_state_from(decimating_form), "twin graph returns delay");
}

} // namespace modular_graph_return_test
} // namespace
