// The bound scans of the phase reconstruction and the modulation routing's
// count check.
#include <synth_core/synth/modular/compile/modulation_routing.hpp>
#include <synth_core/synth/phase_reconstruction/finite_bounds.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace modular_scans_test {

using dsp_core::Enclosure;
using synth_core::modular::ModulationRouting;
using synth_core::phase_reconstruction::FiniteBounds;

// Feeds small hand-made lists to the scans that reject unusable numbers and indexes. The bound
// scans look for negative or non-finite values, for pairs with a non-finite end, and for the first
// such pair across two lists of records. The routing scan compares plain and nested indexes with a
// limit. In the failing cases the bad entry is placed in one list at a time, so a scan that skips
// a list is caught.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// With every pair finite, whatever a test overwrites is the only thing that can be found.
FiniteBounds::Record finite_record() {
    FiniteBounds::Record record{};
    record.fill(Enclosure{-1.0, 1.0});
    return record;
}

} // namespace modular_scans_test
using namespace modular_scans_test;

TEST(FiniteBounds, NegativeZeroIsValidAndEverythingBelowItIsNot) {
    struct Case {
        std::string name;
        double value;
        bool refused;
    };
    // Negative zero compares equal to zero and passes, while the smallest negative subnormal is
    // refused, so there is no tolerance around zero.
    const Case cases[] = {
        {"-0.0", -0.0, false},
        {"+0.0", 0.0, false},
        {"largest", std::numeric_limits<double>::max(), false},
        {"-1e-300", -1e-300, true},
        {"negative subnormal", -std::numeric_limits<double>::denorm_min(), true},
        {"infinity", inf, true},
        {"NaN", nan, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value stands second, so the scan has to go on past a valid entry.
        const std::vector<double> one{1.0, c.value};
        EXPECT_EQ(FiniteBounds::any_nonfinite_or_negative(one), c.refused);
    }
}

TEST(FiniteBounds, EveryListOfTheChainIsScanned) {
    const std::vector<double> good{0.0, 2.0};
    const std::vector<double> bad{nan};
    EXPECT_FALSE(FiniteBounds::any_nonfinite_or_negative(good, good, good));
    EXPECT_TRUE(FiniteBounds::any_nonfinite_or_negative(bad, good, good));
    EXPECT_TRUE(FiniteBounds::any_nonfinite_or_negative(good, bad, good));
    EXPECT_TRUE(FiniteBounds::any_nonfinite_or_negative(good, good, bad));
    EXPECT_FALSE(FiniteBounds::any_nonfinite_or_negative({}, {}, {}));
}

TEST(FiniteBounds, PairsWithANonFiniteBound) {
    // Both ends of the second pair are finite although its width, 2e308, overflows a double. The
    // ends have to be tested themselves, not their difference.
    const std::vector<Enclosure> finite{{-1.0, 1.0}, {-1e308, 1e308}};
    const std::vector<Enclosure> lower_infinite{{-inf, 0.0}};
    const std::vector<Enclosure> upper_nan{{0.0, nan}};
    EXPECT_FALSE(FiniteBounds::any_nonfinite_pair(finite, finite));
    EXPECT_TRUE(FiniteBounds::any_nonfinite_pair(lower_infinite, finite));
    EXPECT_TRUE(FiniteBounds::any_nonfinite_pair(finite, upper_nan));
    EXPECT_FALSE(FiniteBounds::any_nonfinite_pair({}, {}));
}

TEST(FiniteBounds, TheFirstNonFinitePairOfTheRecordsInOrder) {
    const std::vector<FiniteBounds::Record> finite(2, finite_record());
    EXPECT_EQ(FiniteBounds::first_nonfinite_pair(finite, finite), std::nullopt);

    std::vector<FiniteBounds::Record> second(2, finite_record());
    // Index 23 is written before index 5, yet the pair at 5 must be returned: the order within the
    // record decides.
    second[1][23] = Enclosure{-inf, 3.0};
    second[1][5] = Enclosure{2.0, inf};
    const auto found = FiniteBounds::first_nonfinite_pair(finite, second);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (Enclosure{2.0, inf}));

    // One record against two: the lists may differ in length. The NaN in the first list is
    // reported ahead of the infinities in the second.
    std::vector<FiniteBounds::Record> first(1, finite_record());
    first[0][0].upper = nan;
    const auto earlier = FiniteBounds::first_nonfinite_pair(first, second);
    ASSERT_TRUE(earlier.has_value());
    // NaN is unequal to itself, so comparing whole pairs would fail even for the right one.
    EXPECT_TRUE(std::isnan(earlier->upper));
}

TEST(ModulationRouting, ACountEqualToTheLimitIsOverIt) {
    // Expression indexes checked against the source count 3.
    const std::vector<std::size_t> below{0, 1, 2};
    const std::vector<std::size_t> at{0, 3};
    // Inner lists may be empty or unsorted.
    const std::vector<std::vector<std::size_t>> nested_below{{2}, {}, {1, 0}};
    const std::vector<std::vector<std::size_t>> nested_at{{1}, {0, 3}};
    EXPECT_FALSE(ModulationRouting::any_over_limit(below, nested_below, 3));
    EXPECT_TRUE(ModulationRouting::any_over_limit(at, nested_below, 3));
    EXPECT_TRUE(ModulationRouting::any_over_limit(below, nested_at, 3));
    EXPECT_FALSE(ModulationRouting::any_over_limit({}, {}, 0));
    // With a limit of 0 even index 0 is over it, while empty lists above have nothing to refuse.
    EXPECT_TRUE(ModulationRouting::any_over_limit(below, {}, 0));
}

} // namespace
