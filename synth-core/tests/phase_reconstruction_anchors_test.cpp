// Derivative anchors: the round-robin table keyed by component identity and
// the shift of an anchor's expansion to a panel's expansion point.
#include "synth/phase_reconstruction/integration/mixture/anchors/derivatives.hpp"

#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace phase_reconstruction_anchors_test {

using phase_reconstruction_testing::same_bits;
using validated_reference::contains;
using validated_reference::Wide;
namespace pr = synth_core::phase_reconstruction;
namespace anchors = synth_core::phase_reconstruction::anchors;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using dsp_core::TaylorTerms;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// Silent components are held to this bit for bit, so an enclosure that is only very narrow around
// zero fails.
constexpr Enclosure zero{0.0, 0.0};

// Component bounds: amplitude 1, M the last bound.
pr::AnchorBounds bounds_with(double m) {
    pr::AnchorBounds b{};
    // The fill gives the remaining bounds a finite, nonnegative value, without which an insertion
    // would be refused.
    b.fill(1.0);
    b[24] = m;
    return b;
}

// A block of point terms of a few magnitudes, term 24 as given.
TaylorTerms random_block(std::mt19937_64& rng, double last) {
    TaylorTerms block{};
    // Stops before term 24, which the caller sets so that it can be matched with the component's
    // M. The scale runs from 0.01 to 100, so neighbouring terms can differ widely in size.
    for (std::size_t k = 0; k < 24; ++k) {
        const double v = validated_reference::uniform(rng, -1.0, 1.0) *
                         std::pow(10.0, validated_reference::uniform(rng, -2.0, 2.0));
        block[k] = (rng() & 1) != 0 ? Enclosure{v, v}
                                    : Enclosure{interval::next_down(v), interval::next_up(v)};
    }
    block[24] = {last, last};
    return block;
}

TEST(DerivativeAnchors, AZeroShiftKeepsTheTermsAndBoundsTermTwentyFour) {
    std::mt19937_64 rng(0x112);
    const pr::AnchorBounds component = bounds_with(0.75);
    const TaylorTerms block = random_block(rng, 0.5);
    pr::DerivativeAnchors table;
    // The last two arguments are the anchor's position and a check bound; both have to be finite,
    // and the first is what the table stores.
    ASSERT_TRUE(anchors::insert(table, component, block, 0.3125, 0.3125));
    const std::optional<TaylorTerms> shifted =
        anchors::build_derivatives(table, component, 0.3125, 0.3125);
    ASSERT_TRUE(shifted);
    for (std::size_t k = 0; k < 24; ++k) {
        EXPECT_TRUE(same_bits((*shifted)[k], block[k])) << k;
    }
    // The stored term was the point 0.5, but the result is [-M, M] with M = 0.75: term 24 comes
    // from the component's bound even when nothing is shifted.
    EXPECT_TRUE(same_bits((*shifted)[24], {-0.75, 0.75}));
}

TEST(DerivativeAnchors, ASilentComponentShiftsToExactZeros) {
    std::mt19937_64 rng(1);
    pr::AnchorBounds silent{};
    pr::DerivativeAnchors table;
    // The stored block is deliberately not zero. The exact zeros after the shift must therefore
    // come from the component's zero bounds and not from the block.
    ASSERT_TRUE(anchors::insert(table, silent, random_block(rng, 1.0), 0.0, 0.0));
    const std::optional<TaylorTerms> shifted = anchors::build_derivatives(table, silent, 0.25, 0.5);
    ASSERT_TRUE(shifted);
    for (const Enclosure& term : *shifted) {
        EXPECT_TRUE(same_bits(term, zero));
    }
}

TEST(DerivativeAnchors, NewComponentsTakeTheSlotsRoundRobin) {
    std::mt19937_64 rng(2);
    // Six components with equal values in one array, told apart by address alone. The table keeps
    // pointers to them, so the array must stay in place while the table is in use.
    std::array<pr::AnchorBounds, 6> components{};
    components.fill(bounds_with(1.0));
    pr::DerivativeAnchors table;
    for (std::size_t c = 0; c < 4; ++c) {
        ASSERT_TRUE(
            anchors::insert(table, components[c], random_block(rng, 0.0), 0.1 * c, 0.1 * c));
        EXPECT_EQ(table.entries[c].component, &components[c]);
        // The slot index advances with each new component and wraps: after the fourth insertion it
        // is 0 again, which makes the oldest entry the next to be replaced.
        EXPECT_EQ(table.next_slot, (c + 1) % 4);
    }
    // Equal values, another identity: a new component. It replaces slot 0.
    ASSERT_TRUE(anchors::insert(table, components[4], random_block(rng, 0.0), 0.5, 0.5));
    EXPECT_EQ(table.entries[0].component, &components[4]);
    EXPECT_EQ(table.next_slot, 1u);
    // The replaced component is no longer found, although components[4], now in its slot, has the
    // same bounds.
    EXPECT_FALSE(anchors::build_derivatives(table, components[0], 0.5, 0.5));
    EXPECT_TRUE(anchors::build_derivatives(table, components[1], 0.5, 0.5));
    // A component present already is overwritten in place; the slot stays.
    const TaylorTerms again = random_block(rng, 0.0);
    ASSERT_TRUE(anchors::insert(table, components[2], again, 0.75, 0.75));
    EXPECT_EQ(table.entries[2].component, &components[2]);
    EXPECT_EQ(table.entries[2].position, 0.75);
    EXPECT_EQ(table.entries[2].block, again);
    EXPECT_EQ(table.next_slot, 1u);
    // Lands in slot 1 because overwriting components[2] did not advance the index.
    ASSERT_TRUE(anchors::insert(table, components[5], again, 0.0, 0.0));
    EXPECT_EQ(table.entries[1].component, &components[5]);
    table.reset();
    EXPECT_EQ(table.next_slot, 0u);
    EXPECT_FALSE(anchors::build_derivatives(table, components[5], 0.0, 0.0));
}

TEST(DerivativeAnchors, RefusedInsertionsLeaveTheTable) {
    std::mt19937_64 rng(3);
    const pr::AnchorBounds good = bounds_with(1.0);
    pr::AnchorBounds negative = good;
    negative[7] = -1.0;
    pr::AnchorBounds unbounded = good;
    unbounded[24] = infinity;
    TaylorTerms infinite = random_block(rng, 0.0);
    // One infinite upper bound in the middle of the block is enough for a refusal.
    infinite[11].upper = infinity;
    const TaylorTerms block = random_block(rng, 0.0);
    struct Case {
        const char* name;
        const pr::AnchorBounds* component;
        const TaylorTerms* block;
        double a;
        double b;
    };
    const Case cases[] = {
        {"a NaN position", &good, &block, nan, 0.0},
        {"an infinite check bound", &good, &block, 0.0, infinity},
        {"an infinite term", &good, &infinite, 0.0, 0.0},
        {"a negative bound", &negative, &block, 0.0, 0.0},
        {"an infinite bound", &unbounded, &block, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, so the checks below show that a refused insertion neither
        // wrote the first entry nor advanced the slot.
        pr::DerivativeAnchors table;
        EXPECT_FALSE(anchors::insert(table, *c.component, *c.block, c.a, c.b));
        EXPECT_EQ(table.entries[0].component, nullptr);
        EXPECT_EQ(table.next_slot, 0u);
    }
}

TEST(DerivativeAnchors, ShiftsThatCannotBeBoundedGiveNone) {
    std::mt19937_64 rng(4);
    pr::AnchorBounds component = bounds_with(1.0);
    pr::DerivativeAnchors table;
    ASSERT_TRUE(anchors::insert(table, component, random_block(rng, 0.0), 0.0, 0.0));
    // The same shift succeeds with good inputs, so the refusals below follow from the one value
    // each of them changes.
    EXPECT_TRUE(anchors::build_derivatives(table, component, 0.1, 0.2));
    EXPECT_FALSE(anchors::build_derivatives(table, component, nan, 0.2));
    EXPECT_FALSE(anchors::build_derivatives(table, component, 0.1, infinity));
    // The component's bounds are read at the shift: a negative or NaN M
    // refuses every shift.
    for (double m : {-1.0, nan}) {
        SCOPED_TRACE(m);
        // Changed in place after the insertion: the address still matches the entry, so the lookup
        // succeeds and the refusal comes from the bound.
        component[24] = m;
        EXPECT_FALSE(anchors::build_derivatives(table, component, 0.1, 0.2));
        // Even a zero shift needs M, since term 24 is made from it.
        EXPECT_FALSE(anchors::build_derivatives(table, component, 0.0, 0.0));
    }
    // An anchor position that is not a number.
    component[24] = 1.0;
    table.entries[0].position = nan;
    EXPECT_FALSE(anchors::build_derivatives(table, component, 0.1, 0.2));
    // A shift so far that the room for term 24 overflows.
    table.entries[0].position = 0.0;
    // The shift itself is finite, but its square would already be 1e600, far beyond the range of a
    // double.
    EXPECT_FALSE(anchors::build_derivatives(table, component, 1e300, 1e300));
}

// A degree-24 polynomial's Taylor block about its anchor, shifted to a
// random point enclosure: every term holds the polynomial's exact Taylor
// coefficient about every point of the enclosure, term 24 included.
TEST(DerivativeAnchors, ShiftedBlocksHoldTheExactTaylorCoefficients) {
    std::mt19937_64 rng(0x1120);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const double last = validated_reference::uniform(rng, -1.0, 1.0);
        const TaylorTerms block = random_block(rng, last);
        // Term 24 of a degree-24 polynomial is the same about every point, so |last| is an exact
        // bound for it.
        pr::AnchorBounds component = bounds_with(std::abs(last));
        const double anchor = validated_reference::uniform(rng, -0.5, 0.5);
        const double a = anchor + validated_reference::uniform(rng, -0.05, 0.05);
        // Every fourth trial shifts to a single point, the others to an enclosure up to 0.001
        // wide.
        const double b = a + (trial % 4 == 0 ? 0.0 : validated_reference::uniform(rng, 0.0, 1e-3));
        pr::DerivativeAnchors table;
        ASSERT_TRUE(anchors::insert(table, component, block, anchor, anchor));
        const std::optional<TaylorTerms> shifted =
            anchors::build_derivatives(table, component, a, b);
        ASSERT_TRUE(shifted);
        for (int sample = 0; sample < 4; ++sample) {
            std::array<Wide, 25> c{};
            for (std::size_t k = 0; k < 25; ++k) {
                c[k] = validated_reference::inside(block[k], rng);
            }
            // Subtracting in the wide type keeps the rounding of a double subtraction out of the
            // reference.
            const Wide delta = validated_reference::inside({a, b}, rng) - Wide(anchor);
            for (unsigned k = 0; k < 25; ++k) {
                Wide exact = 0;
                Wide power = 1;
                // The coefficient about anchor + delta is the sum over m >= k of binomial(m, k)
                // c_m delta^(m - k). For k = 23 that is c_23 + 24 c_24 delta, and for k = 24 it is
                // c_24 alone.
                for (unsigned m = k; m < 25; ++m) {
                    exact += validated_reference::binomial(m, k) * c[m] * power;
                    power *= delta;
                }
                ASSERT_TRUE(contains((*shifted)[k], exact)) << "term " << k;
            }
        }
    }
}

TEST(DerivativeAnchors, NeverAllocate) {
    std::mt19937_64 rng(5);
    const pr::AnchorBounds component = bounds_with(0.5);
    const TaylorTerms block = random_block(rng, 0.25);
    pr::DerivativeAnchors table;
    // The random block is made beforehand, so the count covers one insertion and one shift that is
    // not zero.
    const auto allocations = base_core::testing::allocations_in([&] {
        EXPECT_TRUE(anchors::insert(table, component, block, 0.0, 0.0));
        EXPECT_TRUE(anchors::build_derivatives(table, component, 0.01, 0.02));
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace phase_reconstruction_anchors_test
