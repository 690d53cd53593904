// The sentences of the rules patch validation holds a patch to.
#include <synth_core/synth/modular/patch/patch_rule.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core::modular {
namespace {

// Maps each patch rule to the sentence shown when a patch breaks it. The message function finds
// the sentence by rule and returns it as an owned string, filling in the schema number for the one
// sentence that has a placeholder. The table only words the rules; nothing here tests a patch.
// Schema numbers inside the other sentences are fixed text, so moving a feature to another schema
// means editing its sentence as well as the test that applies the rule.
constexpr std::array<base_core::MessageRow<PatchRule>, 58> rule_sentences{{
    {PatchRule::BinaryTargets,
     "binary64 targets require schema 41, precise controls, binary64 parameters and signals"},
    {PatchRule::ParameterMapPrecision,
     "parameter map precision does not match saved target precision"},
    {PatchRule::BinaryMappings,
     "binary64 mappings require schema 44, binary64 signals and parameters"},
    {PatchRule::MappingScalar, "mapping scalar precision must match its saved mapping law"},
    {PatchRule::FilterNumericsSchema, "patch schema predates binary64 resonant filtering"},
    {PatchRule::FilterNumericsKind,
     "binary64 filter numerics require LadderFilter or StateVariableFilter"},
    {PatchRule::FilterNumericsLaws,
     "binary64 filter numerics require binary64 graph and parameter laws"},
    {PatchRule::FunctionNumericsSchema, "patch schema predates binary64 function generation"},
    {PatchRule::FunctionNumericsKind, "binary64 function numerics require FunctionGenerator"},
    {PatchRule::FunctionNumericsLaws,
     "binary64 function numerics require binary64 graph and parameter laws"},
    {PatchRule::FmNumericsSchema, "patch schema predates binary64 FM operation"},
    {PatchRule::FmNumericsKind, "binary64 FM numerics require FmOperator"},
    {PatchRule::FmNumericsLaws, "binary64 FM numerics require binary64 graph and parameter laws"},
    {PatchRule::OscillatorPrecisionSchema, "patch schema predates binary64 oscillator precision"},
    {PatchRule::OscillatorPrecisionKind,
     "binary64 oscillator precision requires an ordinary Oscillator"},
    {PatchRule::OscillatorPrecisionPhaseTuning,
     "binary64 oscillator precision requires Accurate phase and binary64 tuning"},
    {PatchRule::OscillatorPrecisionLaws,
     "binary64 oscillator precision requires binary64 graph and parameter laws"},
    {PatchRule::ParameterPrecisionSchema,
     "schema before 40 cannot contain binary64 parameter semantics"},
    {PatchRule::ParameterPrecisionSignals,
     "binary64 parameter precision requires binary64 graph signals"},
    {PatchRule::BeforeSchema39, "schema before 39 cannot contain binary64 graph signal semantics"},
    {PatchRule::BeforeSchema38,
     "schema before 38 cannot contain binary64 oscillator tuning semantics"},
    {PatchRule::BeforeSchema37,
     "schema before 37 cannot contain accurate oscillator phase semantics"},
    {PatchRule::BeforeSchema36, "schema before 36 cannot contain accurate ADSR envelope semantics"},
    {PatchRule::BeforeSchema35, "schema before 35 cannot contain accurate LFO phase semantics"},
    {PatchRule::BeforeSchema34, "schema before 34 cannot contain global control memory"},
    {PatchRule::BeforeSchema33, "schema before 33 cannot contain moment-source semantics"},
    {PatchRule::BeforeSchema32,
     "schema before 32 cannot contain phase-source reconstruction semantics"},
    {PatchRule::BeforeSchema31, "schema before 31 cannot contain source-filter semantics"},
    {PatchRule::BeforeSchema30,
     "schema before 30 cannot contain balanced sample-reduction semantics"},
    {PatchRule::BeforeSchema29, "schema before 29 cannot contain wide macro identities"},
    {PatchRule::BeforeSchema28, "schema before 28 cannot contain stochastic-origin semantics"},
    {PatchRule::BeforeSchema27, "schema before 27 cannot contain comb-resonator semantics"},
    {PatchRule::BeforeSchema26, "schema before 26 cannot contain precise-control semantics"},
    {PatchRule::BeforeSchema25, "schema before 25 cannot contain wavefolder semantics"},
    {PatchRule::BeforeSchema24, "schema before 24 cannot contain multiwave-oscillator semantics"},
    {PatchRule::BeforeSchema23,
     "schema before 23 cannot contain physical-Q multi-response SVF semantics"},
    {PatchRule::BeforeSchema22, "schema before 22 cannot contain musical-clock semantics"},
    {PatchRule::BeforeSchema21, "schema before 21 cannot contain parameter modulation routes"},
    {PatchRule::BeforeSchema20,
     "schema before 20 cannot contain synchronized-oscillator semantics"},
    {PatchRule::BeforeSchema19, "schema before 19 cannot contain sample/hold-bank semantics"},
    {PatchRule::BeforeSchema18, "schema before 18 cannot contain trigger-delay semantics"},
    {PatchRule::BeforeSchema17, "schema before 17 cannot contain control-sequencer semantics"},
    {PatchRule::BeforeSchema16, "schema before 16 cannot contain sequential-switch semantics"},
    {PatchRule::BeforeSchema15, "schema before 15 cannot contain multi-segment functions"},
    {PatchRule::BeforeSchema14, "schema before 14 cannot contain monophonic performance semantics"},
    {PatchRule::BeforeSchema13, "schema before 13 cannot contain physical-Hz noise semantics"},
    {PatchRule::BeforeSchema12, "schema before 12 cannot contain colored-noise semantics"},
    {PatchRule::BeforeSchema11, "schema before 11 cannot contain slew semantics"},
    {PatchRule::BeforeSchema10, "schema before 10 cannot contain unison semantics"},
    {PatchRule::BeforeSchema9, "schema before 9 cannot contain sampled-source semantics"},
    {PatchRule::BeforeSchema8, "schema before 8 cannot contain spectral morph semantics"},
    {PatchRule::BeforeSchema7, "schema before 7 cannot contain DAHDSR contour semantics"},
    {PatchRule::BeforeSchema6, "schema before 6 cannot contain additive source semantics"},
    {PatchRule::BeforeSchema5, "schema before 5 cannot contain tuning semantics"},
    {PatchRule::Schema1Features, "schema 1 cannot contain newer nodes, assets or render quality"},
    {PatchRule::Schema2Features, "schema 2 cannot contain newer ladder filters or filter banks"},
    {PatchRule::Schema3Features, "schema 3 cannot contain schema 4 filter banks"},
    {PatchRule::UnsupportedSchema, "unsupported schema {schema}"},
}};
// Keeps the rows in the order of the PatchRule enumerators. The schema rows run downwards, from
// BeforeSchema39 to BeforeSchema5, and are followed by the rules for schemas 1, 2 and 3, so a rule
// for a newer schema doesn't belong at the end of the table. The array size of 58 is written by
// hand and has to grow with a new row.
static_assert(base_core::rows_in_order(rule_sentences));

} // namespace

// The schema argument matters for UnsupportedSchema alone. With that rule and 99 the result is
// "unsupported schema 99", while BeforeSchema12 with 9 gives "schema before 12 cannot contain
// colored-noise semantics" and the 9 is dropped. A caller that reports another rule can therefore
// pass its schema number without affecting the text.
std::string message(PatchRule rule, std::uint32_t schema) {
    // This view refers to the literal in the table. Both paths below turn it into a std::string,
    // so the caller owns the result whichever rule it asked for.
    const std::string_view text = base_core::sentence_of(rule, rule_sentences);
    // A second sentence with a placeholder would need its own handling here. Without it the text
    // would leave through the plain return below, with the braces and the field name still visible
    // to the reader.
    if (rule == PatchRule::UnsupportedSchema) {
        // The argument name has to equal the "{schema}" field in the table. The pattern is chosen
        // at run time, so fmt can't check it during compilation, and a name that doesn't match
        // would throw a format error when the message is built.
        return fmt::format(fmt::runtime(text), fmt::arg("schema", schema));
    }
    // Copies the sentence without passing it through fmt, so braces in it would have no special
    // meaning here.
    return std::string(text);
}

} // namespace synth_core::modular
