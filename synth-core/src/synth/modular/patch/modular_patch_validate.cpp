// Validation of a modular patch against its schema version and the rules
// that tie its precision laws together, and its canonical copy.
#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>

namespace synth_core::modular {
namespace {

using Tag = NodeKindTag;

// Judges a patch against its schema version and gives back either a refusal with one rule's
// message or a copy raised to the canonical version. validate runs its steps in a fixed order and
// stops at the first broken rule, so the order decides which message a patch with several faults
// receives. The binary64 laws have checks of their own; other features go through the
// feature_gates table, newest first, and schemas 1 to 3 through a last set of tests.
// newest_contract_feature reads the same table but only reports a schema number and refuses
// nothing.
[[nodiscard]] bool binary64_graph_and_parameters(const ModularPatch& patch) noexcept {
    return patch.signal_precision == NumericPrecision::Binary64 &&
           patch.parameter_precision == NumericPrecision::Binary64;
}

template <typename Predicate>
[[nodiscard]] bool any_node(const ModularPatch& patch, Predicate predicate) {
    return std::any_of(patch.nodes.begin(), patch.nodes.end(), predicate);
}

// The lambda copies only the initializer_list handle. The kinds themselves live until the caller's
// full expression ends, which is long enough because the search finishes inside this call.
[[nodiscard]] bool has_kind(const ModularPatch& patch, std::initializer_list<Tag> kinds) {
    return any_node(patch, [kinds](const PatchNode& node) {
        return std::find(kinds.begin(), kinds.end(), node.kind.tag()) != kinds.end();
    });
}

// 3b: in the mapping law, finite, of magnitude at most 1,000,000, and for a
// macro's position within 0 ..= 1; compared in the value's own precision.
[[nodiscard]] bool mapping_value_fits(const MappingValue& mapping, NumericPrecision law,
                                      bool position) {
    // The law is compared before the number: a value stored in the other precision is refused even
    // when it is in range.
    if (law_of(mapping) != law) {
        return false;
    }
    return std::visit(
        [position](auto number) {
            using Number = decltype(number);
            // 1,000,000 is exact in both float and double, so the limit means the same in either
            // precision and nothing is widened.
            constexpr Number limit = 1'000'000;
            const bool in_range = std::isfinite(number) && std::fabs(number) <= limit;
            // The position limits apply only to macro values: 1.5 is refused as a position but
            // accepted as a depth, scale or offset. Both ends, 0 and 1, are allowed.
            return in_range && (!position || (number >= Number{0} && number <= Number{1}));
        },
        mapping.value);
}

// One rule of step 4: a binary64 node numerics law, the schema that
// introduced it, the kinds that may carry it and its three sentences.
struct NumericsRule {
    // A pointer to member lets check_numerics serve all the rules: node.*law reads whichever field
    // the row names.
    NodeNumerics PatchNode::*law;
    std::uint32_t minimum_schema;
    std::array<Tag, 2> kinds; // the one kind is given twice where there is one
    // Given when the schema is too old, when a node of another kind carries the law, and when the
    // patch's signals and parameters are not both binary64, in that order of fields.
    PatchRule schema_rule;
    PatchRule kind_rule;
    PatchRule laws_rule;
};

// The row order is also the order of checking, so a patch that breaks the filter and FM rules is
// refused with the filter's message.
constexpr std::array<NumericsRule, 3> numerics_rules{{
    {&PatchNode::filter_numerics,
     42,
     {Tag::StateVariableFilter, Tag::LadderFilter},
     PatchRule::FilterNumericsSchema,
     PatchRule::FilterNumericsKind,
     PatchRule::FilterNumericsLaws},
    {&PatchNode::function_numerics,
     43,
     {Tag::FunctionGenerator, Tag::FunctionGenerator},
     PatchRule::FunctionNumericsSchema,
     PatchRule::FunctionNumericsKind,
     PatchRule::FunctionNumericsLaws},
    {&PatchNode::fm_numerics,
     46,
     {Tag::FmOperator, Tag::FmOperator},
     PatchRule::FmNumericsSchema,
     PatchRule::FmNumericsKind,
     PatchRule::FmNumericsLaws},
}};

// Tests the schema first, then the patch-wide precisions. A patch in which no node uses the law
// passes on every path.
[[nodiscard]] std::optional<PatchRule> check_numerics(const ModularPatch& patch,
                                                      const NumericsRule& rule) {
    const auto uses = [&rule](const PatchNode& node) {
        return node.*rule.law == NodeNumerics::Binary64;
    };
    const auto allowed = [&rule](const PatchNode& node) {
        return node.kind.is(rule.kinds[0]) || node.kind.is(rule.kinds[1]);
    };
    if (patch.schema_version < rule.minimum_schema) {
        return any_node(patch, uses) ? std::optional(rule.schema_rule) : std::nullopt;
    }
    // With both precisions in binary64 only the kind can be wrong, so the whole list is searched
    // for a misplaced use.
    if (binary64_graph_and_parameters(patch)) {
        const bool misplaced =
            any_node(patch, [&](const PatchNode& node) { return uses(node) && !allowed(node); });
        return misplaced ? std::optional(rule.kind_rule) : std::nullopt;
    }
    // From here any use at all breaks a rule, and the first using node picks the message. At
    // schema 42 with legacy signals, a ladder filter in binary64 gives FilterNumericsLaws, but if
    // an oscillator carrying the filter law comes first, FilterNumericsKind is given.
    const auto first = std::find_if(patch.nodes.begin(), patch.nodes.end(), uses);
    if (first == patch.nodes.end()) {
        return std::nullopt;
    }
    return allowed(*first) ? rule.laws_rule : rule.kind_rule;
}

// Whether a patch holds a feature that its gate's schema introduced.
using Holds = bool (*)(const ModularPatch&);

// The predicate is a plain function pointer, to which a lambda without captures converts, so the
// whole table can be constexpr.
struct FeatureGate {
    std::uint32_t minimum_schema;
    Holds holds;
    PatchRule rule;
};

// Relies on the partial envelope ids forming one unbroken range from Amount to Retrigger, both
// ends included. An unrelated id placed between them would count as a schema 7 feature.
[[nodiscard]] bool holds_partial_envelope(const PatchNode& node) {
    const auto envelope_id = [](const NodeParameter& parameter) {
        return parameter.id >= ParameterId::PartialEnvelopeAmount &&
               parameter.id <= ParameterId::PartialEnvelopeRetrigger;
    };
    return std::visit(
        [&](const auto& list) {
            return std::any_of(list.begin(), list.end(),
                               [&](const auto& entry) { return envelope_id(entry.parameter); });
        },
        node.parameters.entries);
}

// An additive node's ports 0 to 3 are its original inputs; the contour
// inputs came with schema 7.
[[nodiscard]] bool cable_into_additive_contour(const ModularPatch& patch) {
    // The port is tested before the node search, which is linear. A cable to a node that does not
    // exist is not counted here.
    return std::any_of(patch.cables.begin(), patch.cables.end(), [&patch](const Cable& cable) {
        const PatchNode* target = patch.find_node(cable.to.node);
        return cable.to.port >= 4 && target != nullptr && target->kind.is(Tag::Additive);
    });
}

// From the newest feature down, so that the first one found is the newest
// the patch holds.
constexpr std::array<FeatureGate, 35> feature_gates{{
    {39, [](const ModularPatch& p) { return p.signal_precision == NumericPrecision::Binary64; },
     PatchRule::BeforeSchema39},
    {38,
     [](const ModularPatch& p) {
         return any_node(p, [](const PatchNode& n) {
             return n.oscillator_tuning_law == NumericPrecision::Binary64;
         });
     },
     PatchRule::BeforeSchema38},
    {37,
     [](const ModularPatch& p) {
         return any_node(p, [](const PatchNode& n) {
             return n.oscillator_phase_law == PhaseLawAccuracy::Accurate;
         });
     },
     PatchRule::BeforeSchema37},
    {36,
     [](const ModularPatch& p) {
         // The law can sit on the patch's voice envelope or on a single node; either one needs
         // schema 36.
         return p.voice_envelope_law == PhaseLawAccuracy::Accurate ||
                any_node(p, [](const PatchNode& n) {
                    return n.envelope_law == PhaseLawAccuracy::Accurate;
                });
     },
     PatchRule::BeforeSchema36},
    {35,
     [](const ModularPatch& p) {
         return any_node(
             p, [](const PatchNode& n) { return n.lfo_phase_law == PhaseLawAccuracy::Accurate; });
     },
     PatchRule::BeforeSchema35},
    {34, [](const ModularPatch& p) { return p.control_memory.has_value(); },
     PatchRule::BeforeSchema34},
    {33,
     [](const ModularPatch& p) {
         return any_node(
             p, [](const PatchNode& n) { return n.phase_source_law == PhaseSourceLaw::Moment20; });
     },
     PatchRule::BeforeSchema33},
    {32,
     [](const ModularPatch& p) {
         // Moment20 is caught by the row above first: a schema 31 patch that uses it is refused
         // with BeforeSchema33, not BeforeSchema32.
         return any_node(p, [](const PatchNode& n) { return !is_legacy(n.phase_source_law); });
     },
     PatchRule::BeforeSchema32},
    {31,
     [](const ModularPatch& p) {
         return any_node(p, [](const PatchNode& n) { return n.sync_filter.has_value(); });
     },
     PatchRule::BeforeSchema31},
    {30,
     [](const ModularPatch& p) {
         return std::any_of(p.samples.begin(), p.samples.end(), [](const SampleAsset& sample) {
             return sample.reduction == SampleReduction::BalancedF64;
         });
     },
     PatchRule::BeforeSchema30},
    {29,
     [](const ModularPatch& p) {
         return std::any_of(p.macros.begin(), p.macros.end(),
                            [](const PatchMacro& macro) { return macro.has_wide_identity(); });
     },
     PatchRule::BeforeSchema29},
    {28,
     [](const ModularPatch& p) {
         return any_node(p, [](const PatchNode& n) { return n.stochastic_identity.has_value(); });
     },
     PatchRule::BeforeSchema28},
    {27, [](const ModularPatch& p) { return has_kind(p, {Tag::CombResonator}); },
     PatchRule::BeforeSchema27},
    {26, [](const ModularPatch& p) { return p.control_precision == ControlPrecision::Precise; },
     PatchRule::BeforeSchema26},
    {25, [](const ModularPatch& p) { return has_kind(p, {Tag::Wavefolder}); },
     PatchRule::BeforeSchema25},
    {24, [](const ModularPatch& p) { return has_kind(p, {Tag::MultiWaveOscillator}); },
     PatchRule::BeforeSchema24},
    {23, [](const ModularPatch& p) { return has_kind(p, {Tag::StateVariableFilter}); },
     PatchRule::BeforeSchema23},
    {22, [](const ModularPatch& p) { return has_kind(p, {Tag::MusicalClock}); },
     PatchRule::BeforeSchema22},
    {21, [](const ModularPatch& p) { return !p.modulations.empty(); }, PatchRule::BeforeSchema21},
    {20, [](const ModularPatch& p) { return has_kind(p, {Tag::SyncOscillator}); },
     PatchRule::BeforeSchema20},
    {19, [](const ModularPatch& p) { return has_kind(p, {Tag::SampleHoldBank}); },
     PatchRule::BeforeSchema19},
    {18, [](const ModularPatch& p) { return has_kind(p, {Tag::TriggerDelay}); },
     PatchRule::BeforeSchema18},
    {17, [](const ModularPatch& p) { return has_kind(p, {Tag::ControlSequencer}); },
     PatchRule::BeforeSchema17},
    {16, [](const ModularPatch& p) { return has_kind(p, {Tag::SequentialSwitch}); },
     PatchRule::BeforeSchema16},
    {15, [](const ModularPatch& p) { return has_kind(p, {Tag::FunctionGenerator}); },
     PatchRule::BeforeSchema15},
    {14, [](const ModularPatch& p) { return !p.play_mode.is_polyphonic(); },
     PatchRule::BeforeSchema14},
    {13, [](const ModularPatch& p) { return has_kind(p, {Tag::PhysicalNoise}); },
     PatchRule::BeforeSchema13},
    {12, [](const ModularPatch& p) { return has_kind(p, {Tag::ColoredNoise}); },
     PatchRule::BeforeSchema12},
    {11, [](const ModularPatch& p) { return has_kind(p, {Tag::Slew}); }, PatchRule::BeforeSchema11},
    {10, [](const ModularPatch& p) { return has_kind(p, {Tag::Unison}); },
     PatchRule::BeforeSchema10},
    {9,
     [](const ModularPatch& p) {
         // Sample assets count even when no node plays them, and the node kinds count even when
         // there are no assets. The spectra row below works the same way.
         return !p.samples.empty() || has_kind(p, {Tag::SamplePlayer, Tag::Granular});
     },
     PatchRule::BeforeSchema9},
    {8,
     [](const ModularPatch& p) { return !p.spectra.empty() || has_kind(p, {Tag::SpectralMorph}); },
     PatchRule::BeforeSchema8},
    {7,
     [](const ModularPatch& p) {
         // Three separate additions share this gate: a new node kind, new additive parameters and
         // new additive input ports.
         return has_kind(p, {Tag::ContourEnvelope}) || any_node(p, holds_partial_envelope) ||
                cable_into_additive_contour(p);
     },
     PatchRule::BeforeSchema7},
    {6, [](const ModularPatch& p) { return has_kind(p, {Tag::Additive}); },
     PatchRule::BeforeSchema6},
    {5,
     [](const ModularPatch& p) {
         // Either a tuning other than equal temperament or tuning controls moved from rest is
         // enough.
         return !p.tuning.is_equal_temperament() || !p.tuning_controls.is_at_rest();
     },
     PatchRule::BeforeSchema5},
}};

// From this schema on, every feature of the table is admitted.
constexpr std::uint32_t ungated_schema = 39;

// Requires each row to lie exactly one schema below the row before it, with the first at
// ungated_schema. The 35 rows thus run from 39 down to 5 with no gap or repeat, which the
// newest-first searches and the early break in newest_contract_feature depend on.
[[nodiscard]] constexpr bool gates_descend() {
    for (std::size_t i = 1; i < feature_gates.size(); ++i) {
        if (feature_gates[i].minimum_schema + 1 != feature_gates[i - 1].minimum_schema) {
            return false;
        }
    }
    return feature_gates.front().minimum_schema == ungated_schema;
}
// A row added at the top without raising ungated_schema stops the build; otherwise
// check_feature_versions would return before reaching it.
static_assert(gates_descend());

// Step 9's tests of the first three schemas, each followed by the next.
[[nodiscard]] std::optional<PatchRule> check_early_schema(const ModularPatch& patch) {
    const std::uint32_t schema = patch.schema_version;
    // Schema 1 also excludes wavetable assets and any quality but X1. A schema of 0 matches none
    // of these tests and is left to the range check in validate.
    if (schema == 1 &&
        (patch.quality != RenderQuality::X1 || !patch.wavetables.empty() ||
         has_kind(patch, {Tag::FmOperator, Tag::Wavetable, Tag::LadderFilter, Tag::FilterBank}))) {
        return PatchRule::Schema1Features;
    }
    // A schema 1 patch with either kind has already returned above, so this test decides only for
    // schema 2.
    if ((schema == 1 || schema == 2) && has_kind(patch, {Tag::LadderFilter, Tag::FilterBank})) {
        return PatchRule::Schema2Features;
    }
    // Schemas 1 and 2 with a filter bank have returned by now, which leaves schema 3.
    if (schema >= 1 && schema <= 3 && has_kind(patch, {Tag::FilterBank})) {
        return PatchRule::Schema3Features;
    }
    return std::nullopt;
}

// The schema number matters for the unsupported version message, the one refusal that passes it;
// the others keep the 0.
[[nodiscard]] PatchError refusal(PatchRule rule, std::uint32_t schema = 0) {
    return PatchError::invalid(message(rule, schema));
}

} // namespace

std::optional<PatchRule> ModularPatch::check_mappings() const noexcept {
    // Binary64 mappings need schema 44 and binary64 signals and parameters. This is settled before
    // any scalar is read, so a wrong setting is reported ahead of a bad value.
    if (mapping_precision == NumericPrecision::Binary64 &&
        (schema_version < 44 || !binary64_graph_and_parameters(*this))) {
        return PatchRule::BinaryMappings;
    }
    const NumericPrecision law = mapping_precision;
    // Depths, scales and offsets are not positions, so they may be negative or above 1 within the
    // magnitude limit.
    const auto fits = [law](const MappingValue& value) {
        return mapping_value_fits(value, law, false);
    };
    for (const PatchMacro& macro : macros) {
        // The macro's own value is its position and must lie within 0 to 1, while its routes'
        // depths take the wider limit. A macro without routes passes on its value alone.
        if (!mapping_value_fits(macro.value, law, true) ||
            !std::all_of(macro.routes.begin(), macro.routes.end(),
                         [&](const MacroRoute& route) { return fits(route.depth); })) {
            return PatchRule::MappingScalar;
        }
    }
    for (const Cable& cable : cables) {
        if (!fits(cable.scale) || !fits(cable.offset)) {
            return PatchRule::MappingScalar;
        }
    }
    for (const Modulation& modulation : modulations) {
        if (!fits(modulation.scale) || !fits(modulation.offset)) {
            return PatchRule::MappingScalar;
        }
    }
    return std::nullopt;
}

// Differs from check_numerics in one more condition: a using node must also have the accurate
// phase law and binary64 tuning.
std::optional<PatchRule> ModularPatch::check_oscillator_precision() const noexcept {
    const auto uses = [](const PatchNode& node) {
        return node.oscillator_precision == NodeNumerics::Binary64;
    };
    const auto phase_and_tuning = [](const PatchNode& node) {
        return node.oscillator_phase_law == PhaseLawAccuracy::Accurate &&
               node.oscillator_tuning_law == NumericPrecision::Binary64;
    };
    // Before schema 45 the mere use is refused, whatever the node's kind or other laws.
    if (schema_version < 45) {
        return any_node(*this, uses) ? std::optional(PatchRule::OscillatorPrecisionSchema)
                                     : std::nullopt;
    }
    // Nodes are judged in list order, and for each the kind comes before phase and tuning, so the
    // first faulty node decides the message.
    if (binary64_graph_and_parameters(*this)) {
        for (const PatchNode& node : nodes) {
            if (!uses(node)) {
                continue;
            }
            if (!node.kind.is(Tag::Oscillator)) {
                return PatchRule::OscillatorPrecisionKind;
            }
            if (!phase_and_tuning(node)) {
                return PatchRule::OscillatorPrecisionPhaseTuning;
            }
        }
        return std::nullopt;
    }
    // Without binary64 signals and parameters the first using node is refused in any case, and its
    // own state only picks the message.
    const auto first = std::find_if(nodes.begin(), nodes.end(), uses);
    if (first == nodes.end()) {
        return std::nullopt;
    }
    if (!first->kind.is(Tag::Oscillator)) {
        return PatchRule::OscillatorPrecisionKind;
    }
    // An oscillator whose phase and tuning are right lacks only the patch-wide precisions, so
    // OscillatorPrecisionLaws names those.
    return phase_and_tuning(*first) ? PatchRule::OscillatorPrecisionLaws
                                    : PatchRule::OscillatorPrecisionPhaseTuning;
}

std::optional<PatchRule> ModularPatch::check_feature_versions() const noexcept {
    if (schema_version >= ungated_schema) {
        return std::nullopt;
    }
    for (const FeatureGate& gate : feature_gates) {
        // The version is compared first, so predicates run only for gates newer than the patch. At
        // schema 20, a patch with a wavefolder and modulations meets gate 25 before gate 21 and is
        // refused with BeforeSchema25.
        if (gate.minimum_schema > schema_version && gate.holds(*this)) {
            return gate.rule;
        }
    }
    return std::nullopt;
}

// Gives the schema of the newest feature the patch holds, regardless of its own schema_version, or
// 0 when nothing from schema 15 up is found.
std::uint32_t ModularPatch::newest_contract_feature() const noexcept {
    // Above the gate table, newest first: the binary64 laws the validation
    // steps check on their own.
    const auto node_numerics = [this](NodeNumerics PatchNode::*law) {
        return any_node(*this,
                        [law](const PatchNode& n) { return n.*law == NodeNumerics::Binary64; });
    };
    // These schemas lie above the gate table's top of 39, so they must be searched before it. All
    // seven flags are computed before the loop picks the first that is set.
    const std::array<std::pair<std::uint32_t, bool>, 7> wide_features{{
        {46, node_numerics(&PatchNode::fm_numerics)},
        {45, node_numerics(&PatchNode::oscillator_precision)},
        {44, mapping_precision == NumericPrecision::Binary64},
        {43, node_numerics(&PatchNode::function_numerics)},
        {42, node_numerics(&PatchNode::filter_numerics)},
        {41, target_precision == NumericPrecision::Binary64},
        {40, parameter_precision == NumericPrecision::Binary64},
    }};
    for (const auto& [schema, held] : wide_features) {
        if (held) {
            return schema;
        }
    }
    // A scene contract leaves these to validation.
    constexpr std::uint32_t oldest_contract_feature = 15;
    constexpr std::uint32_t balanced_reduction_schema = 30;
    for (const FeatureGate& gate : feature_gates) {
        // Stopping here is sound because the table descends: every later row is older still. A
        // patch whose newest feature is a unison node, gate 10, therefore yields 0.
        if (gate.minimum_schema < oldest_contract_feature) {
            break;
        }
        // Balanced reduction is passed over, not treated as the end: a patch that holds it and a
        // comb resonator yields 27.
        if (gate.minimum_schema != balanced_reduction_schema && gate.holds(*this)) {
            return gate.minimum_schema;
        }
    }
    return 0;
}

// Leaves the patch itself unchanged; a caller who wants the canonical version must use the
// returned copy.
std::expected<ModularPatch, PatchError> ModularPatch::validate() const {
    // 1. The saved parameter-map law.
    if (target_precision == NumericPrecision::Binary64 &&
        (schema_version < 41 || control_precision != ControlPrecision::Precise ||
         !binary64_graph_and_parameters(*this))) {
        return std::unexpected(refusal(PatchRule::BinaryTargets));
    }
    // 2. Every node's map in that law.
    if (any_node(*this, [this](const PatchNode& node) {
            // The match is required both ways: a legacy map in a binary64 target patch is refused,
            // and so is a binary64 map in a legacy one.
            return node.parameters.law() != target_precision;
        })) {
        return std::unexpected(refusal(PatchRule::ParameterMapPrecision));
    }
    // 3. The mapping scalars.
    if (const std::optional<PatchRule> broken = check_mappings()) {
        return std::unexpected(refusal(*broken));
    }
    // 4. The binary64 node numerics, filter, function and FM in turn.
    for (const NumericsRule& rule : numerics_rules) {
        if (const std::optional<PatchRule> broken = check_numerics(*this, rule)) {
            return std::unexpected(refusal(*broken));
        }
    }
    // 5. The binary64 oscillator precision.
    if (const std::optional<PatchRule> broken = check_oscillator_precision()) {
        return std::unexpected(refusal(*broken));
    }
    // 6. The rest works on a copy.
    ModularPatch copy = *this;
    // 7. The parameter law.
    if (copy.parameter_precision == NumericPrecision::Binary64) {
        // Binary64 signals may stand alone from schema 39, but binary64 parameters need schema 40
        // and binary64 signals with them.
        if (copy.schema_version < 40) {
            return std::unexpected(refusal(PatchRule::ParameterPrecisionSchema));
        }
        if (copy.signal_precision != NumericPrecision::Binary64) {
            return std::unexpected(refusal(PatchRule::ParameterPrecisionSignals));
        }
    }
    // 8. The feature gates.
    if (const std::optional<PatchRule> broken = copy.check_feature_versions()) {
        return std::unexpected(refusal(*broken));
    }
    // 9. The early schemas and the canonical version.
    if (const std::optional<PatchRule> broken = check_early_schema(copy)) {
        return std::unexpected(refusal(*broken));
    }
    // The range is tested after the feature checks, so a too old version that also holds a newer
    // feature is refused for the feature. Only a patch without such a feature gets the message
    // with the version number.
    if (copy.schema_version < oldest_schema || copy.schema_version > newest_schema) {
        return std::unexpected(refusal(PatchRule::UnsupportedSchema, copy.schema_version));
    }
    // max only raises the version: an older accepted patch moves up to canonical_schema, and one
    // already above it keeps its number.
    copy.schema_version = std::max(copy.schema_version, canonical_schema);
    return copy;
}

} // namespace synth_core::modular
