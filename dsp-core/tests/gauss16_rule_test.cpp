// The 16-point Gauss-Legendre rule: every table pair checked against the rule
// computed in 113-bit arithmetic, the mapping onto sub-intervals, exact
// integration of polynomials up to degree 31, and the refusals.
#include <dsp_core/gauss16/rule.hpp>

#include "gauss16/tables.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include "enclosure_testing.hpp"
#include "gauss_reference.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {
namespace gauss16_rule_test {

using dsp_core::Enclosure;
namespace interval = dsp_core::interval;
namespace gauss16 = dsp_core::gauss16;
using namespace dsp_core::testing;

// Computed from the Legendre polynomial without using the tables. Nodes increase over [0, 1] and
// weights sum to 1, the same order and scale as the tables, so rows compare by index.
QuadRule reference_rule() {
    return legendre_rule(16);
}

TEST(Gauss16, EveryTablePairIsTheAdjacentBracketOfTheExactRule) {
    const QuadRule rule = reference_rule();
    quad weight_sum = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // Nodes and weights obey the same rule, so one loop body checks both pairs of a row.
        for (const auto& [table, exact] :
             {std::pair{gauss16::detail::node_table[i], rule.nodes[i]},
              std::pair{gauss16::detail::weight_table[i], rule.weights[i]}}) {
            // Strict inequalities on both sides, together with bounds one unit apart, leave a
            // single possible pair: the exact value rounded down and rounded up.
            EXPECT_LT(static_cast<quad>(table.lower), exact) << text(exact);
            EXPECT_GT(static_cast<quad>(table.upper), exact) << text(exact);
            EXPECT_EQ(bits(table.upper), bits(up(table.lower))) << "one unit apart";
        }
        weight_sum += rule.weights[i];
    }
    // A reference that had not converged would make the comparisons above meaningless, so its
    // weights must sum to 1 on their own.
    EXPECT_LT(fabsq(weight_sum - 1), static_cast<quad>(1e-30)) << "the reference rule itself";
    // The telling rows.
    EXPECT_TRUE(
        same_bits(gauss16::detail::node_table[0], {0.005299532504175033, 0.005299532504175034}));
    // These two literals differ by 2 in the last printed digit but are adjacent: near 0.0136
    // binary64 values lie 2^-59, about 1.7e-18, apart.
    EXPECT_TRUE(
        same_bits(gauss16::detail::weight_table[0], {0.013576229705877046, 0.013576229705877048}));
    EXPECT_TRUE(
        same_bits(gauss16::detail::node_table[7], {0.45249374508118123, 0.4524937450811813}));
    // Rows 0 and 7 are the extremes of the lower half: the node nearest 0 with the smallest
    // weight, and the node nearest the middle with the largest.
    EXPECT_TRUE(
        same_bits(gauss16::detail::weight_table[7], {0.09472530522753424, 0.09472530522753425}));
}

TEST(Gauss16, NodesAndWeightsOnTheUnitIntervalHoldTheTable) {
    const std::optional<gauss16::NodeWeight> first = gauss16::node_enclosure(0, 0.0, 1.0);
    ASSERT_TRUE(first.has_value());
    // Mapping onto [0, 1] changes nothing mathematically, but its outward rounding may widen the
    // bounds. They may therefore only contain the table pair, not equal it.
    EXPECT_LE(first->node.lower, 0.005299532504175033);
    EXPECT_GE(first->node.upper, 0.005299532504175034);
    EXPECT_LE(first->weight.lower, 0.013576229705877046);
    EXPECT_GE(first->weight.upper, 0.013576229705877048);
    // Near 0.0053 one unit is 2^-60, about 8.7e-19, so this allows a width of roughly eleven
    // units.
    EXPECT_LT(first->node.upper - first->node.lower, 1e-17) << "a few units wider";
}

TEST(Gauss16, MappedRuleIntegratesPolynomialsUpToDegree31) {
    const QuadRule rule = reference_rule();
    // Besides the whole interval and its middle half, the ranges include a very narrow one of
    // width 1e-5 and one whose ends have no short binary form.
    const std::pair<double, double> ranges[] = {
        {0.25, 0.75}, {0.0, 1.0}, {0.1, 0.10001}, {0.6180339887, 0.9999999}};
    for (const auto& [a, b] : ranges) {
        SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b));
        Enclosure weight_sum{0.0, 0.0};
        // A 16-point rule is exact up to degree 2 × 16 - 1 = 31, so there is one sum for each of
        // the powers 0 to 31.
        std::array<Enclosure, 32> integrals{};
        for (unsigned i = 0; i < 16; ++i) {
            const std::optional<gauss16::NodeWeight> nw = gauss16::node_enclosure(i, a, b);
            ASSERT_TRUE(nw.has_value()) << i;
            // The expected node comes from the quad reference and not from the table, so an error
            // in the table or in the mapping shows here.
            const quad exact_node = a + (static_cast<quad>(b) - a) * rule.nodes[i];
            EXPECT_TRUE(encloses(nw->node, exact_node)) << i;
            // Outward rounding must not carry a node past the ends of the range, where an
            // integrand may not be defined.
            EXPECT_GE(nw->node.lower, a);
            EXPECT_LE(nw->node.upper, b);
            EXPECT_TRUE(encloses(nw->weight, (static_cast<quad>(b) - a) * rule.weights[i])) << i;
            weight_sum = interval::add(weight_sum, nw->weight);
            // Starts as exactly 1 and is multiplied by the node after each use, so at step k it
            // encloses node^k and integrals[0] is just the sum of the weights.
            Enclosure power{1.0, 1.0};
            for (std::size_t k = 0; k < integrals.size(); ++k) {
                integrals[k] = interval::add(integrals[k], interval::mul(nw->weight, power));
                power = interval::mul(power, nw->node);
            }
        }
        EXPECT_TRUE(encloses(weight_sum, static_cast<quad>(b) - a));
        for (std::size_t k = 0; k < integrals.size(); ++k) {
            // The integral of x^k over [a, b]. For k = 1 on [0.25, 0.75] it is (0.5625 - 0.0625) /
            // 2 = 0.25.
            const quad exact =
                (powq(b, static_cast<quad>(k + 1)) - powq(a, static_cast<quad>(k + 1))) /
                static_cast<quad>(k + 1);
            EXPECT_TRUE(encloses(integrals[k], exact)) << "degree " << k;
        }
    }
    const gauss16::NodeWeight last = *gauss16::node_enclosure(15, 0.25, 0.75);
    EXPECT_GE(last.node.lower, 0.25);
    EXPECT_LE(last.node.upper, 0.75);
    // Nodes 0 and 15 mirror each other about the midpoint 0.5, so their sum is a + b = 1.
    EXPECT_TRUE(encloses(interval::add(last.node, gauss16::node_enclosure(0, 0.25, 0.75)->node), 1))
        << "symmetric about the middle";
}

TEST(Gauss16, RefusesWhatIsNotASubIntervalOfTheUnitInterval) {
    struct Case {
        const char* name;
        unsigned index;
        double a;
        double b;
    };
    // Valid indices are 0 to 15. An interval with a = b is refused too, although both ends lie in
    // the unit interval.
    const Case cases[] = {
        {"index 16", 16, 0.0, 1.0},     {"a = b", 3, 0.5, 0.5},
        {"reversed", 3, 0.75, 0.25},    {"below zero", 3, -1e-300, 0.5},
        {"above one", 3, 0.5, up(1.0)}, {"NaN", 3, qnan, 0.5},
        {"infinite", 3, 0.0, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer to a bad index is an empty optional, as for a bad interval, and not a stop of
        // the program.
        EXPECT_FALSE(gauss16::node_enclosure(c.index, c.a, c.b).has_value());
    }
}

} // namespace gauss16_rule_test
} // namespace
