// The modulation plan of one compiled node: which of its parameters the
// patch's modulations reach, and the expression each of them adds to its
// base value. Shared read-only by every voice; each voice's modulation
// overlay is built from it.
//
// A target is a parameter position with an expression index. The targets of
// a plan are either scattered (a list of pairs) or dense runs of consecutive
// positions, never both. An expression is the sum of its terms, each term
// offset + depth × source, the source an index into the voice's signal
// slots. A source index past the voice's values is a program fault.
// Expressions are shared: targets whose terms are equal term for term
// name one expression, so that it is evaluated once per application.
#pragma once

#include <synth_core/synth/modular/numeric/affine_sum.hpp>
#include <synth_core/synth/modular/numeric/double_double.hpp>
#include <synth_core/synth/modular/numeric/parameter_value.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace synth_core::modular {

// A term has a cable's affine form: its gain is the modulation's depth,
// its source a signal slot.
using ModulationTerm = InputCable;

struct ModulationExpression {
    std::vector<ModulationTerm> terms{};

    // The legacy value: each depth and offset rounded to binary32, each term
    // offset + depth × source in binary64, summed in order from −0.0.
    [[nodiscard]] double evaluate(std::span<const float> sources) const noexcept;
    [[nodiscard]] double evaluate(std::span<const double> sources) const noexcept;
    // The same terms, the first starting the sum and each further one added
    // with error-free two-sum steps into a double-double (skipped while the
    // sum and the term are all zero); the result high + low.
    [[nodiscard]] double evaluate_compensated(std::span<const double> sources) const noexcept;
    // The native value: the amounts at full precision, each product exact,
    // everything summed in double-double (no term gives (0, 0)).
    [[nodiscard]] DoubleDouble evaluate_native(std::span<const double> sources) const noexcept;

    friend bool operator==(const ModulationExpression&, const ModulationExpression&) = default;
};

struct ScatteredTarget {
    std::uint64_t parameter = 0; // the catalog position
    std::uint64_t expression = 0;
    friend constexpr bool operator==(const ScatteredTarget&, const ScatteredTarget&) = default;
};

// Targets at positions first_parameter, first_parameter + 1, …, one
// expression index each.
struct DenseRun {
    std::uint64_t first_parameter = 0;
    std::vector<std::uint64_t> expressions{};

    [[nodiscard]] std::size_t length() const noexcept { return expressions.size(); }
    friend bool operator==(const DenseRun&, const DenseRun&) = default;
};

struct ModulationPlan {
    // The shortest run of consecutive targets the compiler lays out densely:
    // the four-lane kernel's width. A node whose longest run is shorter gets
    // scattered targets.
    static constexpr std::size_t dense_run_threshold = 4;

    std::vector<ScatteredTarget> scattered{};
    std::vector<DenseRun> dense{};
    std::vector<ModulationExpression> expressions{};
    // Binary64 parameters are modulated through double-double expressions
    // (the patch's binary64 mapping law).
    bool native_mapping = false;

    // Scattered targets plus the lengths of every dense run.
    [[nodiscard]] std::size_t target_count() const noexcept;
    [[nodiscard]] std::size_t expression_count() const noexcept { return expressions.size(); }
    [[nodiscard]] bool has_targets() const noexcept { return target_count() != 0; }
    // The length of the longest dense run, 0 without dense runs.
    [[nodiscard]] std::size_t longest_run() const noexcept;
    // Whether some target's expression index is not below `expressions`.
    [[nodiscard]] bool any_over_limit(std::size_t expressions) const noexcept;

    friend bool operator==(const ModulationPlan&, const ModulationPlan&) = default;
};

} // namespace synth_core::modular
