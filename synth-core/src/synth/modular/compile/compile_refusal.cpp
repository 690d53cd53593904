// The sentences of the compiler's refusals.
#include <synth_core/synth/modular/compile/compile_refusal.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core::modular {
namespace {

using Rule = CompileRule;

// The placeholders are limited to the four names that message() supplies: node, value, parameter
// and nodes. What {value} means depends on the rule: a count in the TooMany rows, an id in the
// duplicate rows, a port in the cable rows, a macro in the route rows. Limits are spelled out as
// plain text, so the 1e-6 to 1e6 Hz range has to be changed here whenever the bounds in
// compile_patch_tuning.cpp change.
constexpr std::array<base_core::MessageRow<Rule>, 31> refusal_sentences{{
    {Rule::TooManyNodes, "the patch holds {value} nodes; at most 128 are allowed"},
    {Rule::TooManyWavetables, "the patch holds {value} wavetables; at most 16 are allowed"},
    {Rule::TooManyMacros, "the patch holds {value} macros; at most 8 are allowed"},
    {Rule::DuplicateNode, "two nodes share the id {node}"},
    {Rule::DuplicateWavetable, "two wavetables share the id {value}"},
    {Rule::DuplicateSpectrum, "two spectra share the id {value}"},
    {Rule::DuplicateSample, "two samples share the id {value}"},
    {Rule::DuplicateMacro, "two macros share the id {value}"},
    {Rule::MissingWavetable, "node {node} reads wavetable {value}, which the patch does not hold"},
    {Rule::MissingSpectrum, "node {node} reads spectrum {value}, which the patch does not hold"},
    {Rule::MissingSample, "node {node} reads sample {value}, which the patch does not hold"},
    {Rule::UnknownParameter,
     "node {node} sets parameter {parameter}, which the node does not have"},
    {Rule::RepeatedParameter, "node {node} sets parameter {parameter} twice"},
    {Rule::MissingOutputNode, "the output names node {node}, which the patch does not hold"},
    {Rule::OutputWithoutPair, "the output names node {node}, which has fewer than two outputs"},
    {Rule::MissingCableSource, "a cable leaves node {node}, which the patch does not hold"},
    {Rule::MissingCableSourcePort,
     "a cable leaves node {node} at port {value}, which the node does not have"},
    {Rule::MissingCableTarget, "a cable enters node {node}, which the patch does not hold"},
    {Rule::MissingCableTargetPort,
     "a cable enters node {node} at port {value}, which the node does not have"},
    {Rule::MissingModulationSource,
     "a modulation leaves node {node}, which the patch does not hold"},
    {Rule::MissingModulationSourcePort,
     "a modulation leaves node {node} at port {value}, which the node does not have"},
    {Rule::MissingModulationTarget,
     "a modulation targets node {node}, which the patch does not hold"},
    {Rule::MissingModulationParameter,
     "a modulation targets parameter {parameter} of node {node}, which the node does not have"},
    {Rule::MissingRouteTarget,
     "a route of macro {value} targets node {node}, which the patch does not hold"},
    {Rule::MissingRouteParameter,
     "a route of macro {value} targets parameter {parameter} of node {node}, which the node does "
     "not have"},
    {Rule::Cycle, "a cycle without a unit_delay runs through {nodes}"},
    {Rule::ScaleWithoutIntervals, "a scale needs at least one interval"},
    {Rule::ScaleRatioZero, "a scale ratio needs a nonzero numerator and denominator"},
    {Rule::ScaleCentsNotFinite, "a scale interval in cents must be finite"},
    {Rule::ReferenceOutOfRange, "the reference frequency must lie within 1e-6 to 1e6 Hz"},
    {Rule::ReferenceKeyUnmapped, "the reference key has no frequency"},
}};
// Checked while compiling, so a table that fails the check stops the build instead of giving a
// wrong sentence at run time.
static_assert(base_core::rows_in_order(refusal_sentences));

// "node 4" or "nodes 1, 3, 5".
[[nodiscard]] std::string node_list(const std::vector<std::uint32_t>& ids) {
    // A single id comes from a node that reads its own output, since the walk in cycle_refusal
    // then returns to its starting node at once.
    if (ids.size() == 1) {
        return fmt::format("node {}", ids.front());
    }
    // The ids keep the order they arrive in, which is signal order from the lowest id and not
    // sorted: 1 feeding 5, 5 feeding 3 and 3 feeding 1 reads "nodes 1, 5, 3".
    return fmt::format("nodes {}", fmt::join(ids, ", "));
}

} // namespace

// Picks the sentence by rule and fills it from the refusal's fields. MissingCableSourcePort with
// node 4 and value 2 gives "a cable leaves node 4 at port 2, which the node does not have".
std::string message(const CompileRefusal& refusal) {
    const std::string_view text = base_core::sentence_of(refusal.rule, refusal_sentences);
    // The sentence is chosen at run time, so fmt::runtime is needed and the compiler can't check
    // the placeholders; a misspelled one throws fmt::format_error when that rule is reported.
    // Every argument is passed for every rule, and fmt ignores those a sentence doesn't name. The
    // node list is therefore built even from an empty cycle, but only the Cycle sentence shows it.
    return fmt::format(fmt::runtime(text), fmt::arg("node", refusal.node),
                       fmt::arg("value", refusal.value), fmt::arg("parameter", refusal.parameter),
                       fmt::arg("nodes", node_list(refusal.cycle)));
}

} // namespace synth_core::modular
