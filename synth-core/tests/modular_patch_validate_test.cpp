// Validation of a modular patch: the precision laws, the mapping scalars,
// the binary64 node numerics, the feature gates of each schema (the newest
// feature reported), the early schemas and the canonical version, on a copy
// that leaves the caller's patch as it was.
#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace modular_patch_validate_test {
namespace {

namespace m = synth_core::modular;
using m::ModularNodeKind;
using m::ModularPatch;
using m::NodeId;

// Sets the id and kind and leaves the remaining fields at their defaults, so a case that needs a
// numerics law, a phase law or a parameter map assigns it afterwards. The tables reach such a node
// through nodes.back() right after pushing it.
[[nodiscard]] m::PatchNode node(std::uint32_t id, ModularNodeKind kind) {
    return m::PatchNode{.id = NodeId{id}, .kind = kind};
}

// A sine oscillator into the output, at the given schema.
[[nodiscard]] ModularPatch basic_patch(std::uint32_t schema) {
    // The cases rely on this layout: nodes[0] is the oscillator with id 1, nodes[1] the output
    // with id 2, and cables[0] joins them. Nodes added by a case therefore start at id 3. The
    // patch passes unchanged at schemas 1 and 46, so a refusal in a table comes from the case's
    // own schema or change.
    ModularPatch patch;
    patch.schema_version = schema;
    patch.name = "basic";
    patch.nodes = {node(1, {ModularNodeKind::Oscillator{m::OscillatorShape::Sine}}),
                   node(2, {ModularNodeKind::Output{}})};
    patch.cables = {m::Cable{.from = {NodeId{1}, 0}, .to = {NodeId{2}, 0}}};
    patch.output = NodeId{2};
    return patch;
}

// Binary64 graph signals and parameters, which the numerics rules need.
void binary64_laws(ModularPatch& patch) {
    // Mapping and target precision stay as they were; cases about those laws set them separately.
    // Parameters need schema 40 and signals schema 39, so at schema 39 this pair is refused for
    // its parameters, and at 40 it passes.
    patch.signal_precision = m::NumericPrecision::Binary64;
    patch.parameter_precision = m::NumericPrecision::Binary64;
}

// One row of a table, filled by position. A refused case can stop after its message, but one that
// must set holds_nan has to spell out canonical as 0 first to reach it. A passing case has to give
// canonical, because the check compares it with the returned schema.
struct Case {
    std::string name;
    std::uint32_t schema;
    std::function<void(ModularPatch&)> change;
    // The message after "invalid modular patch: ", or empty when the patch
    // passes with `canonical` as its schema.
    std::string refusal;
    std::uint32_t canonical = 0;
    // A NaN never equals itself, so the unchanged patch cannot be compared.
    bool holds_nan = false;
};

// Runs one row from start to finish: build the patch, change it, copy it, validate it, then
// compare. It is a void function because the ASSERT macros return from the function they stand in.
// A failed ASSERT thus ends this case alone, and the caller's loop goes on with the next row under
// its own trace name.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    ModularPatch patch = basic_patch(c.schema);
    c.change(patch);
    // The copy must be taken after the change and before validate(), since it serves twice: to
    // show that the caller's patch was left alone, and as the base of the expected result.
    const ModularPatch before = patch;
    const auto result = patch.validate();
    if (!c.holds_nan) {
        EXPECT_EQ(patch, before) << "validation changed the caller's patch";
    }
    if (c.refusal.empty()) {
        // Stops here on a refusal, because the lines below dereference the result. The error is
        // read just when the assertion fails, which is when there is one.
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(result->schema_version, c.canonical);
        // Comparing the whole patch, not the version alone, proves that validation rewrites
        // nothing but schema_version. A schema 12 patch must come back equal to itself with 27 in
        // place of 12.
        ModularPatch expected = before;
        expected.schema_version = c.canonical;
        EXPECT_EQ(*result, expected);
        return;
    }
    // Reading error() needs a result without a value, so this has to be an ASSERT and come first.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, m::PatchErrorKind::Invalid);
    EXPECT_EQ(result.error().message(), "invalid modular patch: " + c.refusal);
}

// For cases where the schema number alone decides the outcome.
void nothing(ModularPatch&) {}

TEST(PatchValidation, SchemaRangeAndCanonicalVersion) {
    // The accepted range is 1 to 46, with 0 and 47 just outside it. Versions 1, 12 and 26 are
    // raised to 27, while 27 and 46 keep their number; the passing cases of the other tables
    // follow the same split, such as 4 giving 27 and 28 staying 28.
    const Case cases[] = {
        {"schema 47", 47, nothing, "unsupported schema 47"},
        {"schema 0", 0, nothing, "unsupported schema 0"},
        // The version itself is judged last, after the feature gates.
        {"schema 0 with an additive node", 0,
         [](ModularPatch& p) { p.nodes.push_back(node(3, {ModularNodeKind::Additive{2}})); },
         "schema before 6 cannot contain additive source semantics"},
        {"schema 1", 1, nothing, "", 27},
        {"schema 12", 12, nothing, "", 27},
        {"schema 26", 26, nothing, "", 27},
        {"schema 27", 27, nothing, "", 27},
        {"schema 46", 46, nothing, "", 46},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(PatchValidation, EarlySchemas) {
    // These three changes are named because they are tried at several schemas: the same patch has
    // to be refused at one version and accepted at the next.
    const auto quality_x2 = [](ModularPatch& p) {
        p.quality = m::RenderQuality::X2;
    };
    const auto ladder = [](ModularPatch& p) {
        p.nodes.push_back(node(3, {ModularNodeKind::LadderFilter{}}));
    };
    const auto bank = [](ModularPatch& p) {
        p.nodes.push_back(node(3, {ModularNodeKind::FilterBank{}}));
    };
    // Render quality x2 is refused at schema 1 and passes at 2, a ladder filter passes from 3 and
    // a filter bank from 4. The wording depends on the version as well: a filter bank at schema 2
    // gets the message shared with ladder filters, but at schema 3, where ladders are allowed, it
    // gets one of its own.
    const Case cases[] = {
        {"schema 1 at x2", 1, quality_x2,
         "schema 1 cannot contain newer nodes, assets or render quality"},
        {"schema 2 at x2", 2, quality_x2, "", 27},
        {"schema 1 with a wavetable asset", 1,
         [](ModularPatch& p) {
             // One bank holding one frame of one value. No node refers to it, so the asset's
             // presence is enough for the refusal at schema 1.
             p.wavetables.push_back({m::WavetableId{1}, {{0.0f}}});
         },
         "schema 1 cannot contain newer nodes, assets or render quality"},
        {"schema 1 with an FM operator", 1,
         [](ModularPatch& p) { p.nodes.push_back(node(3, {ModularNodeKind::FmOperator{}})); },
         "schema 1 cannot contain newer nodes, assets or render quality"},
        {"schema 2 with a ladder filter", 2, ladder,
         "schema 2 cannot contain newer ladder filters or filter banks"},
        {"schema 3 with a ladder filter", 3, ladder, "", 27},
        {"schema 3 with a filter bank", 3, bank, "schema 3 cannot contain schema 4 filter banks"},
        {"schema 2 with a filter bank", 2, bank,
         "schema 2 cannot contain newer ladder filters or filter banks"},
        {"schema 4 with a filter bank", 4, bank, "", 27},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(PatchValidation, FeatureGatesReportTheNewestFeature) {
    // Puts two newer node kinds in one patch. Schemas 20 and 24 must both name the wavefolder,
    // which needs 25, so the report cannot depend on node order: the clock is pushed first and
    // still is not the one named.
    const auto clock_and_folder = [](ModularPatch& p) {
        p.nodes.push_back(node(3, {ModularNodeKind::MusicalClock{}}));
        p.nodes.push_back(node(4, {ModularNodeKind::Wavefolder{}}));
    };
    const auto control_memory = [](ModularPatch& p) {
        // Engages the optional with no field set. The gate asks whether the record is there, not
        // whether it holds anything, so even this empty one is refused at 33 and passes at 34.
        p.control_memory.emplace();
    };
    // Several rows sit on either side of one limit. Macro id 8 is refused at schema 28 while id 7
    // passes, and a Moment20 source is refused at 32 while Reconstructed20 passes. Fine tune -0.0
    // must count as tuning at schema 4 although -0.0 == 0.0 in floating point, so a plain
    // comparison with zero would let it through.
    const Case cases[] = {
        {"schema 20 with a musical clock and a wavefolder", 20, clock_and_folder,
         "schema before 25 cannot contain wavefolder semantics"},
        {"schema 24 with a musical clock and a wavefolder", 24, clock_and_folder,
         "schema before 25 cannot contain wavefolder semantics"},
        {"schema 25 with a musical clock and a wavefolder", 25, clock_and_folder, "", 27},
        {"schema 33 with an empty control memory", 33, control_memory,
         "schema before 34 cannot contain global control memory"},
        {"schema 34 with an empty control memory", 34, control_memory, "", 34},
        {"schema 38 with binary64 signals", 38,
         [](ModularPatch& p) { p.signal_precision = m::NumericPrecision::Binary64; },
         "schema before 39 cannot contain binary64 graph signal semantics"},
        {"schema 32 with a moment source", 32,
         [](ModularPatch& p) { p.nodes[0].phase_source_law = m::PhaseSourceLaw::Moment20; },
         "schema before 33 cannot contain moment-source semantics"},
        {"schema 32 with a reconstructed source", 32,
         [](ModularPatch& p) { p.nodes[0].phase_source_law = m::PhaseSourceLaw::Reconstructed20; },
         "", 32},
        {"schema 28 with a wide macro identity", 28,
         [](ModularPatch& p) { p.macros.push_back({.id = 8}); },
         "schema before 29 cannot contain wide macro identities"},
        {"schema 28 with macro 7", 28, [](ModularPatch& p) { p.macros.push_back({.id = 7}); }, "",
         28},
        {"schema 20 with a modulation", 20,
         [](ModularPatch& p) {
             // The source is filled in and the rest stays at its defaults; the expected message is
             // about the schema, so the route's existence is what counts here.
             p.modulations.push_back({.from = {NodeId{1}, 0}});
         },
         "schema before 21 cannot contain parameter modulation routes"},
        {"schema 13 with a mono play mode", 13,
         [](ModularPatch& p) { p.play_mode = synth_core::VoiceConfig::monophonic({}); },
         "schema before 14 cannot contain monophonic performance semantics"},
        {"schema 8 with a sample asset", 8, [](ModularPatch& p) { p.samples.push_back({}); },
         "schema before 9 cannot contain sampled-source semantics"},
        {"schema 7 with a spectral morph", 7,
         [](ModularPatch& p) { p.nodes.push_back(node(3, {ModularNodeKind::SpectralMorph{1}})); },
         "schema before 8 cannot contain spectral morph semantics"},
        {"schema 6 with a partial envelope parameter", 6,
         [](ModularPatch& p) {
             // Schema 6 accepts the additive node itself, as the partial ratio case shows, so the
             // envelope parameter set below is the sole reason for the refusal.
             p.nodes.push_back(node(3, {ModularNodeKind::Additive{1}}));
             p.nodes.back().parameters =
                 m::AuthoredParameters::binary32({{{m::ParameterId::PartialAttack, 0}, 10.0f}});
         },
         "schema before 7 cannot contain DAHDSR contour semantics"},
        {"schema 6 with a cable into an additive node's port 4", 6,
         [](ModularPatch& p) {
             p.nodes.push_back(node(3, {ModularNodeKind::Additive{1}}));
             // Input port 4 of an additive node belongs to the features of schema 7, so a cable
             // into it is refused at 6 even though the node carries no envelope parameter.
             p.cables.push_back({.from = {NodeId{1}, 0}, .to = {NodeId{3}, 4}});
         },
         "schema before 7 cannot contain DAHDSR contour semantics"},
        {"schema 6 with a cable into an output's port 4", 6,
         [](ModularPatch& p) {
             // The same port number on the output node passes. The gate therefore has to look up
             // the kind of the cable's destination and may not judge by the port number alone.
             p.cables.push_back({.from = {NodeId{1}, 0}, .to = {NodeId{2}, 4}});
         },
         "", 27},
        {"schema 6 with partial ratios only", 6,
         [](ModularPatch& p) {
             // Counterpart of the PartialAttack case: same node, same schema, same partial index
             // 0, but a parameter that schema 6 already knows. It shows that the gate goes by
             // parameter id, not by the presence of partial parameters.
             p.nodes.push_back(node(3, {ModularNodeKind::Additive{1}}));
             p.nodes.back().parameters =
                 m::AuthoredParameters::binary32({{{m::ParameterId::PartialRatio, 0}, 2.0f}});
         },
         "", 27},
        {"schema 4 with fine tune -0.0", 4,
         [](ModularPatch& p) { p.tuning_controls.fine_cents = -0.0f; },
         "schema before 5 cannot contain tuning semantics"},
        {"schema 4 with key frequencies", 4,
         [](ModularPatch& p) { p.tuning.value = m::PatchTuning::KeyFrequencies{}; },
         "schema before 5 cannot contain tuning semantics"},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(PatchValidation, PrecisionLaws) {
    // Meets all the demands of binary64 targets at once, so that a case can break a single one
    // afterwards. The order matters in those cases: call this first, then undo one setting, or the
    // call would restore it.
    const auto binary64_targets = [](ModularPatch& p) {
        p.target_precision = m::NumericPrecision::Binary64;
        p.control_precision = m::ControlPrecision::Precise;
        binary64_laws(p);
        // A map carries its precision even when it is empty, and the target law is checked against
        // the map of both nodes. Without this loop the default binary32 maps would be refused for
        // not matching the targets.
        for (m::PatchNode& n : p.nodes) {
            n.parameters = m::AuthoredParameters::binary64({});
        }
    };
    const Case cases[] = {
        {"binary64 targets at schema 41", 41, binary64_targets, "", 41},
        {"binary64 targets at schema 40", 40, binary64_targets,
         "binary64 targets require schema 41, precise controls, binary64 parameters and signals"},
        {"binary64 targets with legacy controls", 46,
         [&](ModularPatch& p) {
             binary64_targets(p);
             // Schema 46 and the other laws are in order here, which leaves the legacy controls as
             // the one unmet demand. The message lists all the demands together and does not
             // single out the failing one.
             p.control_precision = m::ControlPrecision::LegacyF32;
         },
         "binary64 targets require schema 41, precise controls, binary64 parameters and signals"},
        {"a binary32 map under binary64 targets", 46,
         [&](ModularPatch& p) {
             binary64_targets(p);
             // Turns back the output node's map alone. It is empty and the first node's map
             // matches, so this shows that the check reaches past the first node and does not skip
             // maps without entries.
             p.nodes[1].parameters = m::AuthoredParameters::binary32({});
         },
         "parameter map precision does not match saved target precision"},
        {"a binary64 map under binary32 targets", 46,
         [](ModularPatch& p) { p.nodes[0].parameters = m::AuthoredParameters::binary64({}); },
         "parameter map precision does not match saved target precision"},
        {"binary64 parameters at schema 39", 39, binary64_laws,
         "schema before 40 cannot contain binary64 parameter semantics"},
        {"binary64 parameters over binary32 signals", 46,
         [](ModularPatch& p) { p.parameter_precision = m::NumericPrecision::Binary64; },
         "binary64 parameter precision requires binary64 graph signals"},
        {"binary64 parameters and signals at schema 40", 40, binary64_laws, "", 40},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(PatchValidation, MappingScalars) {
    // The float directly after 1.0, about 1.00000012. It proves that the upper bound of a macro
    // value is exactly 1.0, with no tolerance, while 1.0 itself passes.
    const float above_one = std::nextafter(1.0f, 2.0f);
    const auto macro_at = [](float value) {
        // The value is captured by copy because the closure is stored in the table and runs after
        // macro_at has returned.
        return [value](ModularPatch& p) {
            p.macros.push_back({.id = 0, .value = m::MappingValue::binary32(value)});
        };
    };
    // Moves the whole patch to the binary64 mapping law. The existing cable has to follow, since
    // its scale and offset would otherwise stay binary32 and be refused under the new law.
    const auto binary64_mappings = [](ModularPatch& p) {
        binary64_laws(p);
        p.mapping_precision = m::NumericPrecision::Binary64;
        p.cables[0].scale = m::MappingValue::binary64(1.0);
        p.cables[0].offset = m::MappingValue::binary64(0.0);
    };
    // Range, finiteness and width failures share this one text, so the case names say which rule
    // is meant. Cable scales are bounded at 1e6 inclusive: 1.0000001e6f is stored as 1000000.125,
    // as floats near there are 0.0625 apart, and that is already refused.
    const std::string refused = "mapping scalar precision must match its saved mapping law";
    const Case cases[] = {
        {"a macro at 1.0", 46, macro_at(1.0f), "", 46},
        {"a macro just above 1.0", 46, macro_at(above_one), refused},
        {"a macro below 0", 46, macro_at(-0.25f), refused},
        {"a cable scale of 1e6", 46,
         [](ModularPatch& p) { p.cables[0].scale = m::MappingValue::binary32(1e6f); }, "", 46},
        {"a cable scale above 1e6", 46,
         [](ModularPatch& p) { p.cables[0].scale = m::MappingValue::binary32(1.0000001e6f); },
         refused},
        {"a NaN cable offset", 46,
         [](ModularPatch& p) {
             // Needs holds_nan, or the comparison of the patch with its copy would fail even
             // though validation left it untouched.
             p.cables[0].offset =
                 m::MappingValue::binary32(std::numeric_limits<float>::quiet_NaN());
         },
         refused, 0, true},
        {"a binary64 cable scale of 0 under the legacy law", 46,
         [](ModularPatch& p) { p.cables[0].scale = m::MappingValue::binary64(0.0); }, refused},
        {"a binary64 route depth under the legacy law", 46,
         [](ModularPatch& p) {
             // The depth 0.5 is an ordinary value; its binary64 width under the legacy law is what
             // gets refused. It shows that the check descends from the macro into its routes.
             p.macros.push_back({.id = 0, .routes = {{.depth = m::MappingValue::binary64(0.5)}}});
         },
         refused},
        {"an infinite modulation scale", 46,
         [](ModularPatch& p) {
             p.modulations.push_back(
                 {.from = {NodeId{1}, 0},
                  .scale = m::MappingValue::binary32(std::numeric_limits<float>::infinity())});
         },
         refused},
        {"binary64 mappings at schema 44", 44, binary64_mappings, "", 44},
        {"binary64 mappings at schema 43", 43, binary64_mappings,
         "binary64 mappings require schema 44, binary64 signals and parameters"},
        {"a binary32 cable under binary64 mappings", 46,
         [&](ModularPatch& p) {
             binary64_mappings(p);
             // Zero is acceptable as an offset, and scale is still binary64, so the refusal comes
             // from the width of this one field.
             p.cables[0].offset = m::MappingValue::binary32(0.0f);
         },
         refused},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(PatchValidation, Binary64NodeNumerics) {
    // Builds a change that adds node 3 of the given kind and switches on one numerics field,
    // chosen by a pointer to member. One helper can so serve the filter, function and FM laws. The
    // closure copies its three arguments because they are gone by the time the table is run.
    const auto with_numerics = [](ModularNodeKind kind, bool binary64,
                                  m::NodeNumerics m::PatchNode::*law) {
        return [kind, binary64, law](ModularPatch& p) {
            if (binary64) {
                binary64_laws(p);
            }
            p.nodes.push_back(node(3, kind));
            p.nodes.back().*law = m::NodeNumerics::Binary64;
        };
    };
    const ModularNodeKind ladder{ModularNodeKind::LadderFilter{}};
    const ModularNodeKind filter{ModularNodeKind::Filter{}};
    const auto filter_law = &m::PatchNode::filter_numerics;
    // The demands are tested apart: right node kind, binary64 graph and parameter laws, and a
    // schema of at least 42 for filters, 43 for functions and 46 for FM. A plain Filter under
    // legacy laws breaks two of them and must report the kind, which fixes that the kind is judged
    // before the laws.
    const Case cases[] = {
        {"a ladder filter at 42 with binary64 laws", 42, with_numerics(ladder, true, filter_law),
         "", 42},
        {"a ladder filter at 42 with legacy signals", 42, with_numerics(ladder, false, filter_law),
         "binary64 filter numerics require binary64 graph and parameter laws"},
        {"a filter at 42 with binary64 laws", 42, with_numerics(filter, true, filter_law),
         "binary64 filter numerics require LadderFilter or StateVariableFilter"},
        {"a filter at 42 with legacy laws", 42, with_numerics(filter, false, filter_law),
         "binary64 filter numerics require LadderFilter or StateVariableFilter"},
        {"a ladder filter at 41", 41, with_numerics(ladder, true, filter_law),
         "patch schema predates binary64 resonant filtering"},
        {"a function generator at 42", 42,
         with_numerics({ModularNodeKind::FunctionGenerator{2}}, true,
                       &m::PatchNode::function_numerics),
         "patch schema predates binary64 function generation"},
        {"a function generator at 43", 43,
         with_numerics({ModularNodeKind::FunctionGenerator{2}}, true,
                       &m::PatchNode::function_numerics),
         "", 43},
        {"binary64 function numerics on an envelope", 43,
         with_numerics({ModularNodeKind::Envelope{}}, true, &m::PatchNode::function_numerics),
         "binary64 function numerics require FunctionGenerator"},
        {"an FM operator at 45", 45,
         with_numerics({ModularNodeKind::FmOperator{}}, true, &m::PatchNode::fm_numerics),
         "patch schema predates binary64 FM operation"},
        {"an FM operator at 46 with legacy laws", 46,
         with_numerics({ModularNodeKind::FmOperator{}}, false, &m::PatchNode::fm_numerics),
         "binary64 FM numerics require binary64 graph and parameter laws"},
        {"binary64 FM numerics on an oscillator", 46,
         with_numerics({ModularNodeKind::Oscillator{}}, true, &m::PatchNode::fm_numerics),
         "binary64 FM numerics require FmOperator"},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(PatchValidation, Binary64OscillatorPrecision) {
    // Changes the oscillator that is already in the patch instead of adding one. Inside this
    // lambda binary64 is the flag that turns on the graph laws; in the table below the same name
    // is the tuning precision declared after it.
    const auto precise = [](bool binary64, m::PhaseLawAccuracy phase, m::NumericPrecision tuning) {
        return [=](ModularPatch& p) {
            if (binary64) {
                binary64_laws(p);
            }
            m::PatchNode& oscillator = p.nodes[0];
            oscillator.oscillator_precision = m::NodeNumerics::Binary64;
            oscillator.oscillator_phase_law = phase;
            oscillator.oscillator_tuning_law = tuning;
        };
    };
    const auto accurate = m::PhaseLawAccuracy::Accurate;
    const auto legacy_phase = m::PhaseLawAccuracy::LegacyF32;
    const auto binary64 = m::NumericPrecision::Binary64;
    const auto legacy_tuning = m::NumericPrecision::LegacyF32;
    // The row over legacy laws with legacy phase breaks two rules and must report phase and
    // tuning, so these are judged before the graph laws. With accurate phase and binary64 tuning
    // in place, the same legacy graph is reported instead.
    const Case cases[] = {
        {"accurate phase and binary64 tuning", 45, precise(true, accurate, binary64), "", 45},
        {"accurate phase and legacy tuning", 45, precise(true, accurate, legacy_tuning),
         "binary64 oscillator precision requires Accurate phase and binary64 tuning"},
        {"at schema 44", 44, precise(true, accurate, binary64),
         "patch schema predates binary64 oscillator precision"},
        {"over legacy laws", 45, precise(false, accurate, binary64),
         "binary64 oscillator precision requires binary64 graph and parameter laws"},
        {"over legacy laws with legacy phase", 45, precise(false, legacy_phase, binary64),
         "binary64 oscillator precision requires Accurate phase and binary64 tuning"},
        {"on a sync oscillator", 45,
         [](ModularPatch& p) {
             // The graph laws are met, and phase and tuning stay at their defaults. The node kind
             // is still what must be reported, so it is judged ahead of the phase and tuning
             // demand.
             binary64_laws(p);
             p.nodes.push_back(node(3, {ModularNodeKind::SyncOscillator{}}));
             p.nodes.back().oscillator_precision = m::NodeNumerics::Binary64;
         },
         "binary64 oscillator precision requires an ordinary Oscillator"},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

} // namespace
} // namespace modular_patch_validate_test
