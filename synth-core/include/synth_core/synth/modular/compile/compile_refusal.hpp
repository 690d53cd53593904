// What patch compilation refuses beyond validation, each rule with the
// sentence of its refusal; `compile_patch` returns it as
// `PatchError::invalid` (shown after "invalid modular patch: ") or, for the
// tuning rules, `PatchError::invalid_tuning` (after "invalid tuning: ").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace synth_core::modular {

// In the order compilation tests them.
enum class CompileRule : std::uint8_t {
    TooManyNodes,
    TooManyWavetables,
    TooManyMacros,
    DuplicateNode,
    DuplicateWavetable,
    DuplicateSpectrum,
    DuplicateSample,
    DuplicateMacro,
    MissingWavetable,
    MissingSpectrum,
    MissingSample,
    UnknownParameter,
    RepeatedParameter,
    MissingOutputNode,
    OutputWithoutPair,
    MissingCableSource,
    MissingCableSourcePort,
    MissingCableTarget,
    MissingCableTargetPort,
    MissingModulationSource,
    MissingModulationSourcePort,
    MissingModulationTarget,
    MissingModulationParameter,
    MissingRouteTarget,
    MissingRouteParameter,
    Cycle,
    // Tuning rules.
    ScaleWithoutIntervals,
    ScaleRatioZero,
    ScaleCentsNotFinite,
    ReferenceOutOfRange,
    ReferenceKeyUnmapped,
};

// One refusal: its rule and the values its sentence names (which ones, the
// rule decides).
struct CompileRefusal {
    CompileRule rule = CompileRule::Cycle;
    std::uint64_t node = 0;             // a node id
    std::uint64_t value = 0;            // a port, an asset or macro id, or a count
    std::string parameter{};            // a parameter's diagnostic form
    std::vector<std::uint32_t> cycle{}; // node ids around a cycle

    // Whether the rule is one of the tuning rules.
    [[nodiscard]] bool is_tuning() const noexcept {
        return rule >= CompileRule::ScaleWithoutIntervals;
    }

    friend bool operator==(const CompileRefusal&, const CompileRefusal&) = default;
};

// The sentence: "the patch holds 129 nodes; at most 128 are allowed", "a
// cable enters node 2 at port 9, which the node does not have", "a cycle
// without a unit_delay runs through nodes 1, 4", …
[[nodiscard]] std::string message(const CompileRefusal& refusal);

} // namespace synth_core::modular
