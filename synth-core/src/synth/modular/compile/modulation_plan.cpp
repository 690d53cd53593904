// Counts over a node's modulation plan.
#include <synth_core/synth/modular/compile/modulation_plan.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::modular {
namespace {

// Evaluates modulation expressions, each a sum of offset + depth × source terms, and answers size
// questions about a plan's scattered targets and dense runs. The plain and compensated evaluations
// share legacy_term and so round both amounts to binary32 first; they differ in how they add the
// terms up. evaluate_native hands the terms on without that rounding.
template <typename Source>
[[nodiscard]] double source_value(std::span<const Source> sources, std::uint64_t index) noexcept {
    LUTMORA_INVARIANT(index < sources.size(), "a modulation source lies within the voice's values");
    return static_cast<double>(sources[index]);
}

// offset + depth × source with both amounts rounded to binary32.
template <typename Source>
[[nodiscard]] double legacy_term(const ModulationTerm& term,
                                 std::span<const Source> sources) noexcept {
    // A binary64 depth of 0.1 becomes about 0.10000000149 here, and the product and sum are then
    // formed in double.
    const auto depth = static_cast<double>(static_cast<float>(term.gain.widened()));
    const auto offset = static_cast<double>(static_cast<float>(term.offset.widened()));
    return offset + depth * source_value(sources, term.source);
}

template <typename Source>
[[nodiscard]] double legacy_sum(const ModulationExpression& expression,
                                std::span<const Source> sources) noexcept {
    // Negative zero is the neutral start: -0.0 + -0.0 stays -0.0, where a start of +0.0 would lose
    // the sign. An expression without terms therefore yields -0.0.
    double sum = -0.0;
    for (const ModulationTerm& term : expression.terms) {
        sum = sum + legacy_term(term, sources);
    }
    return sum;
}

} // namespace

double ModulationExpression::evaluate(std::span<const float> sources) const noexcept {
    return legacy_sum(*this, sources);
}

double ModulationExpression::evaluate(std::span<const double> sources) const noexcept {
    return legacy_sum(*this, sources);
}

double ModulationExpression::evaluate_compensated(std::span<const double> sources) const noexcept {
    // Needed before terms.front(); the empty result is +0.0 here, unlike in `evaluate`.
    if (terms.empty()) {
        return 0.0;
    }
    DoubleDouble sum{legacy_term(terms.front(), sources), 0.0};
    for (std::size_t i = 1; i < terms.size(); ++i) {
        const double term = legacy_term(terms[i], sources);
        // Adding a zero to a zero sum is skipped, so the sum keeps the sign of zero that the first
        // term gave it.
        if (sum.high == 0.0 && sum.low == 0.0 && term == 0.0) {
            continue;
        }
        sum.add(term);
    }
    return sum.value();
}

DoubleDouble ModulationExpression::evaluate_native(std::span<const double> sources) const noexcept {
    return AffineSum::evaluate_precise(terms, sources);
}

std::size_t ModulationPlan::target_count() const noexcept {
    std::size_t count = scattered.size();
    for (const DenseRun& run : dense) {
        count += run.length();
    }
    return count;
}

std::size_t ModulationPlan::longest_run() const noexcept {
    std::size_t longest = 0;
    for (const DenseRun& run : dense) {
        longest = std::max(longest, run.length());
    }
    return longest;
}

// The limit itself already counts as over: with limit 4, expression index 3 passes and 4 returns
// true.
bool ModulationPlan::any_over_limit(std::size_t limit) const noexcept {
    const auto over = [limit](std::uint64_t expression) {
        return expression >= limit;
    };
    if (std::any_of(scattered.begin(), scattered.end(),
                    [&](const ScatteredTarget& target) { return over(target.expression); })) {
        return true;
    }
    return std::any_of(dense.begin(), dense.end(), [&](const DenseRun& run) {
        return std::any_of(run.expressions.begin(), run.expressions.end(), over);
    });
}

} // namespace synth_core::modular
