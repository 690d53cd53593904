// The macro row and the control law: values stored into binary32 and
// binary64 macro lanes, and a parameter's effective value over its macro
// routes on the ordinary and the precise path, at construction and in the
// host's effective rows.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/host/selection/macros.hpp>
#include <synth_core/synth/modular/parameters/construction.hpp>
#include <synth_core/synth/modular/parameters/control_law.hpp>
#include <synth_core/synth/modular/parameters/parameter_rows.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace modular_control_law_test {
namespace {

namespace m = synth_core::modular;
using m::ControlLaw;
using m::MacroSelection;
using m::ParameterValue;
using modular_test_support::compile_or_fail;
using modular_test_support::node;

constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
// Single precision, unlike the rate of the envelope tests, and passed to each evaluation along
// with the node and position.
constexpr float rate = 48000.0f;

TEST(MacroSelection, StoresValuesInItsLaw) {
    MacroSelection wide = MacroSelection::binary64();
    // Widening 0.1f gives about 0.10000000149, which is the value the lane must hold. Rounding
    // back to 0.1 would change a value that the caller supplied in binary32.
    EXPECT_EQ(wide.store_value(0, ParameterValue::binary32(0.1f)),
              ParameterValue::binary64(static_cast<double>(0.1f)))
        << "the widened binary32 value, not 0.1 in binary64";
    EXPECT_NE(wide.value(0), ParameterValue::binary64(0.1));
    EXPECT_EQ(wide.store_value(7, ParameterValue::binary64(0.1)), ParameterValue::binary64(0.1));
    EXPECT_EQ(wide.value(7), ParameterValue::binary64(0.1));

    MacroSelection narrow = MacroSelection::binary32();
    EXPECT_EQ(narrow.store_value(3, ParameterValue::binary32(0.75f)),
              ParameterValue::binary32(0.75f));
    EXPECT_EQ(narrow.value(3), ParameterValue::binary32(0.75f));
    // A lane that was not stored to reads as 0 in the row's own law, and storing to lane 3 leaves
    // its neighbour alone.
    EXPECT_EQ(narrow.value(2), ParameterValue::binary32(0.0f));
}

TEST(MacroSelectionDeathTest, RefusesAWideValueInANarrowRow) {
    MacroSelection narrow = MacroSelection::binary32();
    EXPECT_DEATH(narrow.store_value(0, ParameterValue::binary64(0.5)),
                 R"(assertion failed: matches!\(value, MappingValue::Binary32\(_\)\))");
    // Both the value and the lane are wrong here, so the message tells which check runs first.
    EXPECT_DEATH(narrow.store_value(8, ParameterValue::binary64(0.5)),
                 R"(assertion failed: matches!\(value, MappingValue::Binary32\(_\)\))")
        << "the value is checked before the lane";
    EXPECT_DEATH(narrow.store_value(8, ParameterValue::binary32(0.5f)),
                 "a macro lane lies below 8");
    MacroSelection wide = MacroSelection::binary64();
    // Lanes run from 0 to 7, so 8 is the first one refused, in the wide row as in the narrow one.
    EXPECT_DEATH(wide.store_value(8, ParameterValue::binary64(0.5)), "a macro lane lies below 8");
}

// An oscillator (node 1) into an output, with macros in the mapping law;
// the node's parameters in the saved law.
struct Laws {
    m::NumericPrecision mapping = m::NumericPrecision::LegacyF32;
    m::NumericPrecision target = m::NumericPrecision::LegacyF32;
};

// Builds a patch whose precision fields agree with the two laws, since the mapping law and the law
// of the saved parameters can be chosen separately. The extra Constant node gives the routes a
// second target beside the oscillator.
[[nodiscard]] m::ModularPatch patch_under(const Laws& laws) {
    m::ModularPatch patch = modular_test_support::oscillator_patch();
    patch.nodes.push_back(node(3, {m::ModularNodeKind::Constant{}}));
    // One wide law is enough to lift the control, signal and parameter precision together. The
    // mapping and target precisions are still set one by one below, which makes the mixed cases
    // possible.
    const bool wide = laws.mapping == m::NumericPrecision::Binary64 ||
                      laws.target == m::NumericPrecision::Binary64;
    if (wide) {
        patch.control_precision = m::ControlPrecision::Precise;
        patch.signal_precision = m::NumericPrecision::Binary64;
        patch.parameter_precision = m::NumericPrecision::Binary64;
    }
    patch.mapping_precision = laws.mapping;
    patch.target_precision = laws.target;
    // A cable's scale and offset are mapping values too, so they have to move to binary64 along
    // with the macros. Scale 1 and offset 0 pass the signal on unchanged.
    if (laws.mapping == m::NumericPrecision::Binary64) {
        for (m::Cable& cable : patch.cables) {
            cable.scale = m::MappingValue::binary64(1.0);
            cable.offset = m::MappingValue::binary64(0.0);
        }
    }
    // The parameter sets are empty, so the nodes start from their defaults; the set carries just
    // the law in which values would be saved.
    for (m::PatchNode& patch_node : patch.nodes) {
        patch_node.parameters = laws.target == m::NumericPrecision::Binary64
                                    ? m::AuthoredParameters::binary64({})
                                    : m::AuthoredParameters::binary32({});
    }
    return patch;
}

// Under the narrow law the double is rounded to binary32 here, so a depth of 0.1 enters the patch
// as 0.1f.
[[nodiscard]] m::MappingValue mapping(const Laws& laws, double value) {
    return laws.mapping == m::NumericPrecision::Binary64
               ? m::MappingValue::binary64(value)
               : m::MappingValue::binary32(static_cast<float>(value));
}

// Macros 0 and 1 at the given positions, routing to (node 1 or 3, position)
// with the given depths.
struct Route {
    std::size_t macro;
    std::uint32_t node;
    m::ParameterId parameter;
    double depth;
};

// Macro k gets id k and the k-th position, so a route's macro is an index into the positions and
// must lie below their count; it is not checked. The routes are attached before compiling, and a
// test that needs an irregular route edits the compiled patch afterwards.
[[nodiscard]] m::CompiledPatch with_routes(const Laws& laws, std::vector<double> positions,
                                           const std::vector<Route>& routes) {
    m::ModularPatch patch = patch_under(laws);
    for (std::size_t k = 0; k < positions.size(); ++k) {
        patch.macros.push_back(m::PatchMacro{.id = static_cast<std::uint32_t>(k),
                                             .name = "macro",
                                             .value = mapping(laws, positions[k])});
    }
    for (const Route& route : routes) {
        patch.macros[route.macro].routes.push_back(
            {{m::NodeId{route.node}, {route.parameter}}, mapping(laws, route.depth)});
    }
    return compile_or_fail(patch);
}

// These are indices into the compiled patch, counted from 0, and not node ids: the Constant has id
// 3 but index 2.
constexpr std::size_t oscillator = 0; // node 1
constexpr std::size_t constant = 2;   // node 3
// Positions within the oscillator's parameter catalog. The control law takes such positions, while
// the routes name their target by ParameterId.
constexpr std::size_t ratio = 0;
constexpr std::size_t level = 3;

TEST(ControlLaw, WithoutRoutesAdmitsTheBase) {
    const m::CompiledPatch compiled = with_routes({}, {}, {});
    const MacroSelection macros = compiled.initial_macros();
    struct Case {
        std::string name;
        ParameterValue base;
        ParameterValue effective;
    };
    // The ratio's row ends at 64 and its default is 1, so 70 becomes 64 and NaN becomes 1. Without
    // routes the result keeps the law of the base, and 0.1 in binary64 comes through unrounded.
    const Case cases[] = {
        {"inside the row", ParameterValue::binary32(2.5f), ParameterValue::binary32(2.5f)},
        {"above the row", ParameterValue::binary32(70.0f), ParameterValue::binary32(64.0f)},
        {"NaN takes the default", ParameterValue::binary32(NAN), ParameterValue::binary32(1.0f)},
        {"a binary64 base stays binary64", ParameterValue::binary64(0.1),
         ParameterValue::binary64(0.1)},
        {"a binary64 NaN", ParameterValue::binary64(nan_d), ParameterValue::binary64(1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlLaw::evaluate(compiled, c.base, macros, oscillator, ratio, rate),
                  c.effective);
    }
}

TEST(ControlLaw, AddsTheRoutesOnTheOrdinaryPath) {
    // Macro 0 at 0.5 and macro 1 at 0.25 both reach the oscillator's level.
    const m::CompiledPatch compiled = with_routes({}, {0.5, 0.25},
                                                  {{0, 1, m::ParameterId::Level, 1.0},
                                                   {1, 1, m::ParameterId::Level, 2.0},
                                                   {0, 3, m::ParameterId::Value, 1e6}});
    const MacroSelection macros = compiled.initial_macros();
    EXPECT_EQ(ControlLaw::evaluate(compiled, ParameterValue::binary32(1.0f), macros, oscillator,
                                   level, rate),
              ParameterValue::binary32(2.0f))
        << "1 + 0.5 × 1 + 0.25 × 2";
    // 3.5 + 0.5 + 0.5 is 4.5, which is held at the level's maximum of 4.
    EXPECT_EQ(ControlLaw::evaluate(compiled, ParameterValue::binary32(3.5f), macros, oscillator,
                                   level, rate),
              ParameterValue::binary32(4.0f))
        << "a sum above the row's maximum gives the maximum";
    EXPECT_EQ(ControlLaw::evaluate(compiled, ParameterValue::binary32(0.5f), macros, oscillator,
                                   ratio, rate),
              ParameterValue::binary32(0.5f))
        << "routes to other positions do not count";
    // The base is close to the largest binary32 value. Adding 0.5 × 1e6 leaves the sum finite, so
    // it is limited to the row's maximum of 1e6 and does not fall back to the default.
    EXPECT_EQ(ControlLaw::evaluate(compiled, ParameterValue::binary32(3.4e38f), macros, constant, 0,
                                   rate),
              ParameterValue::binary32(1e6f));
}

TEST(ControlLaw, ABinary64DepthCountsAsItsRoundingOnTheOrdinaryPath) {
    // Saved parameters in binary64 with binary32 mappings: the ordinary path
    // with a binary64 base. A route's depth of 0.1 in binary64 (as a
    // hand-made compiled patch may carry) counts as the binary32 0.1.
    const Laws ordinary{m::NumericPrecision::LegacyF32, m::NumericPrecision::Binary64};
    m::CompiledPatch compiled = with_routes(ordinary, {1.0}, {{0, 1, m::ParameterId::Level, 0.1}});
    // The depth is replaced after compiling, because mapping() would already have rounded it to
    // binary32. The macro stands at 1, so the result is the depth itself.
    compiled.routes[0].entries[0].depth = ParameterValue::binary64(0.1);
    EXPECT_EQ(ControlLaw::evaluate(compiled, ParameterValue::binary64(0.0),
                                   compiled.initial_macros(), oscillator, level, rate),
              ParameterValue::binary64(static_cast<double>(0.1f)));

    // The precise path takes it exactly.
    const Laws precise{m::NumericPrecision::Binary64, m::NumericPrecision::Binary64};
    const m::CompiledPatch exact =
        with_routes(precise, {1.0}, {{0, 1, m::ParameterId::Level, 0.1}});
    EXPECT_EQ(ControlLaw::evaluate(exact, ParameterValue::binary64(0.0), exact.initial_macros(),
                                   oscillator, level, rate),
              ParameterValue::binary64(0.1));
}

// The routes to the Constant cancel, so what remains of the base shows how the sum was formed. The
// third route aims at the oscillator's level and must not count, although it shares macro 1 with a
// route that does.
TEST(ControlLaw, ThePrecisePathSumsWithoutIntermediateRounding) {
    // 1e-11 + 1e6 − 1e6: binary64 steps lose the 1e-11, the double-double
    // sum keeps it.
    const std::vector<Route> routes{{0, 3, m::ParameterId::Value, 1e6},
                                    {1, 3, m::ParameterId::Value, -1e6},
                                    {1, 1, m::ParameterId::Level, 1.0}};
    const ParameterValue base = ParameterValue::binary64(1e-11);
    const m::CompiledPatch ordinary = with_routes(
        {m::NumericPrecision::LegacyF32, m::NumericPrecision::Binary64}, {1.0, 1.0}, routes);
    // Neighbouring doubles near 1e6 lie about 1.2e-10 apart, so adding 1e-11 there changes
    // nothing, and subtracting 1e6 leaves exactly 0.
    EXPECT_EQ(ControlLaw::evaluate(ordinary, base, ordinary.initial_macros(), constant, 0, rate),
              ParameterValue::binary64(0.0));
    const m::CompiledPatch precise = with_routes(
        {m::NumericPrecision::Binary64, m::NumericPrecision::Binary64}, {1.0, 1.0}, routes);
    EXPECT_EQ(ControlLaw::evaluate(precise, base, precise.initial_macros(), constant, 0, rate),
              ParameterValue::binary64(1e-11));

    // Binary32 parameters under binary64 mappings round the exact sum once.
    const m::CompiledPatch narrow =
        with_routes({m::NumericPrecision::Binary64, m::NumericPrecision::LegacyF32}, {0.5},
                    {{0, 1, m::ParameterId::Level, 0.1}});
    // 1 + 0.5 × 0.1 is 1.05, formed in full precision and rounded to binary32 at the end, since
    // the result keeps the law of the base.
    EXPECT_EQ(ControlLaw::evaluate(narrow, ParameterValue::binary32(1.0f), narrow.initial_macros(),
                                   oscillator, level, rate),
              ParameterValue::binary32(static_cast<float>(1.0 + 0.05)));
    EXPECT_EQ(ControlLaw::evaluate(precise, ParameterValue::binary64(INFINITY),
                                   precise.initial_macros(), constant, 0, rate),
              ParameterValue::binary64(0.0))
        << "a sum that is not finite takes the default";
}

TEST(ControlLawDeathTest, ALaneAboveSevenIsAFaultWhenItsEntryMatches) {
    m::CompiledPatch compiled = with_routes({}, {1.0}, {{0, 1, m::ParameterId::Level, 1.0}});
    // Set after compiling, as a valid patch names lanes 0 to 7. The lane is looked at once an
    // entry matches the node and position, so evaluating the ratio passes over it and evaluating
    // the level stops.
    compiled.routes[0].lane = 8;
    const MacroSelection macros = compiled.initial_macros();
    EXPECT_EQ(ControlLaw::evaluate(compiled, ParameterValue::binary32(1.0f), macros, oscillator,
                                   ratio, rate),
              ParameterValue::binary32(1.0f))
        << "no entry matches the ratio";
    EXPECT_DEATH((void)ControlLaw::evaluate(compiled, ParameterValue::binary32(1.0f), macros,
                                            oscillator, level, rate),
                 "a macro route list names a lane below 8");
    // The patch has three nodes, with indices 0 to 2, so 3 is the first one outside.
    EXPECT_DEATH(
        (void)ControlLaw::evaluate(compiled, ParameterValue::binary32(1.0f), macros, 3, 0, rate),
        "a node index lies within the patch");
    EXPECT_DEATH((void)ControlLaw::evaluate(compiled, ParameterValue::binary32(1.0f), macros,
                                            oscillator, 7, rate),
                 "a catalog position lies within its catalog");
    // effective_value looks up the base in the host's parameter columns before anything else, so
    // the same bad index is reported with another message than in evaluate.
    EXPECT_DEATH((void)ControlLaw::effective_value(compiled, macros, 3, 0, rate),
                 "a node index lies within the host's parameter columns");
}

TEST(ControlLaw, AdmitsTwiceAtConstruction) {
    // A ratio authored at 100, above the row's 64, with a route of −10:
    // constructed at 64 − 10, admitted again; the effective row adds the
    // route to the unadmitted 100 and admits the sum.
    m::ModularPatch patch = patch_under({});
    patch.nodes[0].parameters =
        m::AuthoredParameters::binary32({{{m::ParameterId::Ratio}, 100.0f}});
    patch.macros = {m::PatchMacro{
        .id = 4,
        .name = "down",
        .value = m::MappingValue::binary32(1.0f),
        .routes = {{{m::NodeId{1}, {m::ParameterId::Ratio}}, m::MappingValue::binary32(-10.0f)}}}};
    const m::CompiledPatch compiled = compile_or_fail(patch);
    const MacroSelection macros = compiled.initial_macros();
    // 100 is first limited to 64, then the route takes off 10, and 54 already lies within the row.
    EXPECT_EQ(m::construction::initial_parameter_value(compiled, macros, rate, oscillator, ratio),
              54.0f);
    // Here the route is added to the authored 100, and 90 is then limited to 64. Construction and
    // the effective row may therefore differ for a base outside its row, and ParameterRows must
    // agree with effective_value.
    EXPECT_EQ(ControlLaw::effective_value(compiled, macros, oscillator, ratio, rate),
              ParameterValue::binary32(64.0f));
    EXPECT_EQ(m::ParameterRows::effective(compiled, macros, rate).row(oscillator).value(ratio),
              ParameterValue::binary32(64.0f));

    // A binary64 initial value comes back rounded to binary32.
    const Laws wide{m::NumericPrecision::Binary64, m::NumericPrecision::Binary64};
    const m::CompiledPatch precise = with_routes(wide, {1.0}, {{0, 1, m::ParameterId::Level, 0.1}});
    // The level's default of 1 plus 1 × 0.1 is 1.1 in binary64; the function returns binary32
    // whatever the patch's laws, so the expected value is narrowed as well.
    EXPECT_EQ(m::construction::initial_parameter_value(precise, precise.initial_macros(), rate,
                                                       oscillator, level),
              static_cast<float>(1.1));
    // Construction checks the node index and the catalog position itself, with the same messages
    // as evaluate.
    EXPECT_DEATH((void)m::construction::initial_parameter_value(compiled, macros, rate, 3, 0),
                 "a node index lies within the patch");
    EXPECT_DEATH((void)m::construction::initial_parameter_value(compiled, macros, rate, 0, 7),
                 "a catalog position lies within its catalog");
}

} // namespace
} // namespace modular_control_law_test
