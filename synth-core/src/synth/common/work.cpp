// Debug names of the work dimensions and of a work budget breach.
#include <synth_core/synth/common/work.hpp>

#include <base_core/saturating.hpp>

#include <fmt/format.h>

namespace synth_core {
namespace {

// Does the arithmetic on vectors of work counts, one count per dimension, and names the dimensions
// for debug output. The names are found by the numeric value of the dimension, so their order must
// match the enumeration.
constexpr std::array<std::string_view, work_dimension_count> dimension_names{
    "GraphSamples",
    "NodeEvaluations",
    "CableEvaluations",
    "ParameterSlots",
    "SvfSteps",
    "LadderSteps",
    "FmSteps",
    "WavetableSteps",
    "MomentSteps",
    "MomentCandidateLimit",
    "MomentComponentLimit",
    "AdditiveSteps",
    "EnvelopeSteps",
    "MorphSteps",
    "SampleSteps",
    "GrainSteps",
    "UnisonSteps",
    "SlewSteps",
    "NoiseSteps",
};

} // namespace

// Used to turn the work of one voice into that of n voices. Saturating matters because a wrapped
// product would look small and slip under a budget limit; n of 0 gives all zeros.
WorkVector WorkVector::scaled(std::uint64_t n) const noexcept {
    WorkVector product;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        product.counts[i] = base_core::saturating_multiply(counts[i], n);
    }
    return product;
}

WorkVector& WorkVector::operator+=(const WorkVector& other) noexcept {
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] = base_core::saturating_add(counts[i], other.counts[i]);
    }
    return *this;
}

std::string_view debug_form(WorkDimension dimension) noexcept {
    const auto index = static_cast<std::size_t>(dimension);
    // A value past the table is shown under the first name.
    return index < dimension_names.size() ? dimension_names[index] : dimension_names.front();
}

std::string debug_form(const GraphWorkViolation& violation) noexcept {
    return fmt::format("GraphWorkViolation {{ dimension: {}, limit: {}, proposed: {} }}",
                       debug_form(violation.dimension), violation.limit, violation.proposed);
}

} // namespace synth_core
