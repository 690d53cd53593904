// A node's precision facts by its precision class.
#include <synth_core/synth/modular/storage/node_storage_precision.hpp>

namespace synth_core::modular {
namespace {

using Tag = NodeKindTag;

// Whether the node's kind has a binary64 form under its laws.
[[nodiscard]] bool has_binary64_form(const CompiledNode& node) noexcept {
    // The first group qualifies by kind alone; the kinds after it depend on the matching law of
    // the node, and any kind not listed has no binary64 form.
    switch (node.tag()) {
    case Tag::Performance:
    case Tag::Mixer:
    case Tag::Math:
    case Tag::Constant:
    case Tag::Output:
    case Tag::Vca:
    case Tag::Slew:
    case Tag::SampleHold:
    case Tag::SampleHoldBank:
    case Tag::SequentialSwitch:
    case Tag::UnitDelay:
        return true;
    case Tag::Oscillator:
        return node.laws.oscillator == OscillatorNumerics::Binary64Tuning ||
               node.laws.oscillator == OscillatorNumerics::Binary64Precision;
    case Tag::FmOperator:
        return node.laws.fm_arithmetic == NodeNumerics::Binary64;
    case Tag::StateVariableFilter:
    case Tag::LadderFilter:
        return node.laws.filter == NodeNumerics::Binary64;
    case Tag::FunctionGenerator:
        return node.laws.function == NodeNumerics::Binary64;
    default:
        return false;
    }
}

} // namespace

// Builds the facts in stages from their defaults. Without binary64 signals only the parameter law
// is set, so the form, control and oscillator facts keep their defaults even for a node whose laws
// would otherwise qualify.
NodeStoragePrecision NodeStoragePrecision::of(const CompiledNode& node) noexcept {
    NodeStoragePrecision facts{.parameter = node.laws.parameter};
    if (node.laws.signal != NumericPrecision::Binary64) {
        return facts;
    }
    facts.binary64_signals = true;
    if (has_binary64_form(node)) {
        facts.binary64_form = true;
        // The control precision follows the parameter law only for a node with a binary64 form.
        facts.control = node.laws.parameter;
    }
    if (node.tag() != Tag::Oscillator) {
        facts.oscillator = OscillatorOutput::NotAnOscillator;
    } else if (node.laws.oscillator == OscillatorNumerics::Binary64Precision) {
        // An oscillator with Binary64Tuning has a binary64 form but does not reach this branch, so
        // its output fact stays at the default.
        facts.oscillator = OscillatorOutput::Binary64;
    }
    return facts;
}

} // namespace synth_core::modular
