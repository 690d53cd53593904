// The alignment target, the delay design and the planning of delays under a budget.
#include <synth_core/synth/latency/latency_alignment.hpp>

#include <dsp_core/memory/resources.hpp>
#include <dsp_core/memory/storage.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {
namespace latency_alignment_test {

using dsp_core::StorageError;
using dsp_core::StorageLayoutError;
using synth_core::latency::DelayKind;
using synth_core::latency::LatencyAlignment;
using synth_core::latency::LatencyPlan;

// Latencies become delay lines in steps: alignment_target picks one target for all sources, design
// turns a latency and that target into the shape of a line, and plan also charges the line's bytes
// to an optional budget and builds it. Failure takes two forms. design and plan return a storage
// error that the caller can handle, while check_latency, alignment_target and plan_unlimited stop
// the program.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(LatencyAlignment, TargetIsTheLargestLatencyRaisedWhenAnyDifferenceIsFractional) {
    struct Case {
        const char* name;
        std::vector<float> latencies;
        float target;
    };
    // Differences are taken from the largest latency. For 10 and 12.5 the difference of 2.5 is
    // fractional, so the target rises by 32 to 44.5, whereas 2.25 and 7.25 differ by a whole 5 and
    // stay at 7.25. The last row shows that a target may exceed 65536, the largest valid latency.
    const Case cases[] = {
        {"no sources", {}, 0.0F},
        {"one source", {5.0F}, 5.0F},
        {"whole differences", {0.0F, 10.0F, 64.0F}, 64.0F},
        {"one fractional difference", {10.0F, 12.5F}, 44.5F},
        {"fractional latencies, whole differences", {2.25F, 7.25F}, 7.25F},
        {"largest valid latency", {65536.0F, 0.5F}, 65568.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LatencyAlignment::alignment_target(c.latencies), c.target);
    }
}

TEST(LatencyAlignment, FractionalMarginKeepsThirtyTwoWholeFrames) {
    struct Case {
        const char* name;
        float latency;
        float raised;
    };
    // A sum rounded down would leave less than 32 frames between latency and target, and design
    // refuses a fractional delay that short. Where that happens the result is the next float up:
    // 32.1000023 instead of 32.0999985, and 2^30 + 128 instead of 2^30.
    const Case cases[] = {
        {"zero", 0.0F, 32.0F},
        {"fractional, exact sum", 12.5F, 44.5F},
        // 0.1 + 32 rounds to 32.0999985, less than 32 above 0.1.
        {"sum rounded short", 0.1F, 32.1000023F},
        // Floats near 2^30 are 128 apart: 2^30 + 32 rounds down to 2^30.
        {"margin below the spacing", 1073741824.0F, 1073741952.0F},
        {"not finite", inf, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LatencyAlignment::with_fractional_margin(c.latency), c.raised);
    }
}

TEST(LatencyAlignment, DesignPadsEachLatencyToTheTarget) {
    struct Case {
        float latency;
        float target;
        LatencyPlan plan;
    };
    // A stored frame takes 8 bytes, one float per channel, so 54 frames need 432. In the
    // fractional rows the capacity is the whole part of the delay plus 33 and the read offset is
    // the whole part minus 31: a delay of 34.5 gives 67 frames, 536 bytes and offset 3. What
    // counts is the difference, not the inputs: 12.5 to 44.5 is a whole 32 and gets an integer
    // line.
    const Case cases[] = {
        // Latencies 0, 10 and 64 against their target 64.
        {0.0F, 64.0F, {DelayKind::Integer, 0.0F, 64, 512, 0, 0.0F, 64.0F}},
        {10.0F, 64.0F, {DelayKind::Integer, 0.0F, 54, 432, 0, 10.0F, 54.0F}},
        {64.0F, 64.0F, {DelayKind::None, 0.0F, 0, 0, 0, 64.0F, 0.0F}},
        // Latencies 10 and 12.5 against their target 44.5.
        {10.0F, 44.5F, {DelayKind::Fractional, 0.5F, 67, 536, 3, 10.0F, 34.5F}},
        {12.5F, 44.5F, {DelayKind::Integer, 0.0F, 32, 256, 0, 12.5F, 32.0F}},
        // The shortest fractional delay has 32 whole frames.
        {0.0F, 32.5F, {DelayKind::Fractional, 0.5F, 65, 520, 1, 0.0F, 32.5F}},
        {0.75F, 35.0F, {DelayKind::Fractional, 0.25F, 67, 536, 3, 0.75F, 34.25F}},
        {65536.0F, 65536.0F, {DelayKind::None, 0.0F, 0, 0, 0, 65536.0F, 0.0F}},
        {0.0F, 1.0F, {DelayKind::Integer, 0.0F, 1, 8, 0, 0.0F, 1.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latency << " to " << c.target);
        const auto plan = LatencyAlignment::design(c.latency, c.target);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(*plan, c.plan);
    }
}

TEST(LatencyAlignment, DesignRefusesInvalidShapesAndUnaddressableLines) {
    // Just below 2^60 floats are 2^36 apart, so this is 2^60 - 2^36, the largest float under the
    // limit.
    const float largest_below_limit = std::nextafter(0x1p60F, 0.0F);
    struct Case {
        const char* name;
        float latency;
        float target;
        StorageLayoutError error;
    };
    // At 8 bytes a frame, 2^60 frames would take 2^63 bytes, one more than a signed 64-bit size
    // can hold. 3e38 does not even fit a 64-bit frame count, so it has to be refused before any
    // conversion to an integer, which would be undefined.
    const Case cases[] = {
        {"fractional delay of 31.5", 0.0F, 31.5F, StorageLayoutError::InvalidShape},
        {"fractional delay below one frame", 10.0F, 10.5F, StorageLayoutError::InvalidShape},
        {"latency above the target", 10.0F, 5.0F, StorageLayoutError::InvalidShape},
        {"latency above 65536", 65536.5F, 70000.0F, StorageLayoutError::InvalidShape},
        {"negative latency", -1.0F, 10.0F, StorageLayoutError::InvalidShape},
        {"NaN latency", nan, 10.0F, StorageLayoutError::InvalidShape},
        {"infinite target", 0.0F, inf, StorageLayoutError::InvalidShape},
        {"NaN target", 0.0F, nan, StorageLayoutError::InvalidShape},
        {"line of 2^60 frames", 0.0F, 0x1p60F, StorageLayoutError::CapacityOverflow},
        {"line beyond 64-bit counts", 0.0F, 3e38F, StorageLayoutError::CapacityOverflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = LatencyAlignment::design(c.latency, c.target);
        // The assertion must stop the test here, because reading error() from a result that holds
        // a value is undefined.
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error(), c.error);
    }
    // The last line below the limit is still designed (never built here).
    const auto largest = LatencyAlignment::design(0.0F, largest_below_limit);
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->capacity, static_cast<std::uint64_t>(largest_below_limit));
}

TEST(LatencyAlignment, LatencyValidity) {
    struct Case {
        float latency;
        bool valid;
    };
    // Both ends of the range, 0 and 65536, are valid. Negative zero passes because it compares
    // equal to 0, and NaN is refused along with the infinities.
    const Case cases[] = {
        {0.0F, true},  {12.5F, true}, {65536.0F, true}, {65536.5F, false}, {-1.0F, false},
        {-0.0F, true}, {nan, false},  {inf, false},     {-inf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency);
        EXPECT_EQ(LatencyAlignment::is_valid_latency(c.latency), c.valid);
    }
    // A valid latency is handed back unchanged, so the check can be used inside an expression.
    EXPECT_EQ(LatencyAlignment::check_latency(65536.0F), 65536.0F);
}

TEST(LatencyAlignmentDeathTest, InvalidLatencyIsAProgramFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)LatencyAlignment::check_latency(65536.5F),
                 "program fault: invalid instrument latency: 65536.5");
    EXPECT_DEATH((void)LatencyAlignment::check_latency(-1.0F),
                 "program fault: invalid instrument latency: -1");
    // The bad value comes second, so a valid first latency does not end the checking.
    const std::vector<float> latencies = {0.0F, nan};
    EXPECT_DEATH((void)LatencyAlignment::alignment_target(latencies),
                 "program fault: invalid instrument latency: nan");
    // plan_unlimited has no error to return, so the 31.5-frame delay that design refuses with
    // InvalidShape ends the program here.
    EXPECT_DEATH((void)LatencyAlignment::plan_unlimited(0.0F, 31.5F),
                 "program fault: valid addressable track alignment");
}

TEST(LatencyAlignment, PlanReservesTheLineAndReturnsItWhenDropped) {
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{1 << 20, 16});
    // The copy shares its accounts with the original: what plan reserves through limits shows up
    // in budget.used().
    const std::optional<dsp_core::MemoryBudget> limits = budget;
    {
        auto fractional = LatencyAlignment::plan(limits, 10.0F, 44.5F);
        ASSERT_TRUE(fractional.has_value());
        EXPECT_EQ(fractional->kind(), DelayKind::Fractional);
        EXPECT_EQ(fractional->capacity(), 67U);
        ASSERT_TRUE(fractional->reservation().has_value());
        EXPECT_TRUE(fractional->reservation()->belongs_to(budget));
        // 67 frames of 8 bytes make 536 bytes, held as one allocation.
        EXPECT_EQ(budget.used(), (dsp_core::StorageSize{536, 1}));

        auto none = LatencyAlignment::plan(limits, 64.0F, 64.0F);
        ASSERT_TRUE(none.has_value());
        EXPECT_EQ(none->kind(), DelayKind::None);
        EXPECT_FALSE(none->reservation().has_value());
        // A delay of 0 has no line, so it adds neither bytes nor an allocation to the budget.
        EXPECT_EQ(budget.used(), (dsp_core::StorageSize{536, 1}));
    }
    // Leaving the scope destroyed the delays, and the reservation went back with the one that held
    // it.
    EXPECT_EQ(budget.used(), (dsp_core::StorageSize{0, 0}));
}

TEST(LatencyAlignment, PlanWithoutBudgetReservesNothing) {
    // No budget means no accounting, not no line: the 64-frame line is still built.
    const auto delay = LatencyAlignment::plan(std::nullopt, 0.0F, 64.0F);
    ASSERT_TRUE(delay.has_value());
    EXPECT_EQ(delay->capacity(), 64U);
    EXPECT_FALSE(delay->reservation().has_value());

    const auto unlimited = LatencyAlignment::plan_unlimited(12.5F, 44.5F);
    EXPECT_EQ(unlimited.kind(), DelayKind::Integer);
    EXPECT_EQ(unlimited.capacity(), 32U);
    EXPECT_EQ(unlimited.latency(), 12.5F);
    EXPECT_EQ(unlimited.delay(), 32.0F);
}

TEST(LatencyAlignment, PlanRefusalsAreStorageErrors) {
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{500, 16});
    const std::optional<dsp_core::MemoryBudget> limits = budget;
    // The delay must stay alive to the end of the test, since its 256 bytes are the usage that the
    // budget error reports and each refusal is checked against.
    const auto held = LatencyAlignment::plan(limits, 0.0F, 32.0F); // 256 bytes
    ASSERT_TRUE(held.has_value());

    struct Case {
        const char* name;
        float latency;
        float target;
        StorageError error;
        const char* message;
    };
    // The first two rows fail in design and carry its layout error, whatever the budget holds. The
    // third has a valid shape and fails on the budget: its error lists the 512 bytes asked for,
    // the 256 in use and the limit of 500, each with its allocation count.
    const Case cases[] = {
        {"invalid shape", 0.0F, 31.5F, StorageError::from_layout(StorageLayoutError::InvalidShape),
         "synthesis storage does not match a valid construction shape"},
        {"capacity overflow", 0.0F, 0x1p60F,
         StorageError::from_layout(StorageLayoutError::CapacityOverflow),
         "synthesis storage exceeds an addressable allocation layout"},
        {"budget exceeded", 0.0F, 64.0F, StorageError::from_limit({{512, 1}, {256, 1}, {500, 16}}),
         "synthesis memory budget exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto delay = LatencyAlignment::plan(limits, c.latency, c.target);
        ASSERT_FALSE(delay.has_value());
        EXPECT_EQ(delay.error(), c.error);
        EXPECT_EQ(dsp_core::message(delay.error()), c.message);
        // A refusal leaves nothing reserved, so usage stays at the 256 bytes of the held line
        // after every case.
        EXPECT_EQ(budget.used(), (dsp_core::StorageSize{256, 1}));
    }
}

} // namespace latency_alignment_test
} // namespace
