// The rules patch validation holds a modular patch to, each with the
// sentence of its refusal (shown after "invalid modular patch: ").
#pragma once

#include <cstdint>
#include <string>

namespace synth_core::modular {

// In the order validation tests them: the precision laws, the node
// numerics, the parameter law, the feature gates from the newest feature
// down (`BeforeSchemaN`: the patch holds a feature schema N introduced), the
// early schemas and the schema range.
enum class PatchRule : std::uint8_t {
    BinaryTargets,
    ParameterMapPrecision,
    BinaryMappings,
    MappingScalar,
    FilterNumericsSchema,
    FilterNumericsKind,
    FilterNumericsLaws,
    FunctionNumericsSchema,
    FunctionNumericsKind,
    FunctionNumericsLaws,
    FmNumericsSchema,
    FmNumericsKind,
    FmNumericsLaws,
    OscillatorPrecisionSchema,
    OscillatorPrecisionKind,
    OscillatorPrecisionPhaseTuning,
    OscillatorPrecisionLaws,
    ParameterPrecisionSchema,
    ParameterPrecisionSignals,
    BeforeSchema39,
    BeforeSchema38,
    BeforeSchema37,
    BeforeSchema36,
    BeforeSchema35,
    BeforeSchema34,
    BeforeSchema33,
    BeforeSchema32,
    BeforeSchema31,
    BeforeSchema30,
    BeforeSchema29,
    BeforeSchema28,
    BeforeSchema27,
    BeforeSchema26,
    BeforeSchema25,
    BeforeSchema24,
    BeforeSchema23,
    BeforeSchema22,
    BeforeSchema21,
    BeforeSchema20,
    BeforeSchema19,
    BeforeSchema18,
    BeforeSchema17,
    BeforeSchema16,
    BeforeSchema15,
    BeforeSchema14,
    BeforeSchema13,
    BeforeSchema12,
    BeforeSchema11,
    BeforeSchema10,
    BeforeSchema9,
    BeforeSchema8,
    BeforeSchema7,
    BeforeSchema6,
    BeforeSchema5,
    Schema1Features,
    Schema2Features,
    Schema3Features,
    UnsupportedSchema,
};

// The rule's sentence: "binary64 mappings require schema 44, binary64
// signals and parameters", "schema before 25 cannot contain wavefolder
// semantics", …; `UnsupportedSchema` names `schema` ("unsupported schema
// 47"), the other rules ignore it.
[[nodiscard]] std::string message(PatchRule rule, std::uint32_t schema = 0);

} // namespace synth_core::modular
