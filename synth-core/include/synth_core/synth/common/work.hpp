// Kinds and counts of synthesis graph work, and the record of a budget breach.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace synth_core {

// The kinds of work an instrument's graph reports, in index order. The engine
// does not interpret them; it only multiplies, adds and compares counts.
enum class WorkDimension : std::uint8_t {
    GraphSamples = 0,
    NodeEvaluations = 1,
    CableEvaluations = 2,
    ParameterSlots = 3,
    SvfSteps = 4,
    LadderSteps = 5,
    FmSteps = 6,
    WavetableSteps = 7,
    MomentSteps = 8,
    MomentCandidateLimit = 9,
    MomentComponentLimit = 10,
    AdditiveSteps = 11,
    EnvelopeSteps = 12,
    MorphSteps = 13,
    SampleSteps = 14,
    GrainSteps = 15,
    UnisonSteps = 16,
    SlewSteps = 17,
    NoiseSteps = 18,
};

inline constexpr std::size_t work_dimension_count = 19;

// One count per dimension, indexed by `WorkDimension`: the work of one voice
// as an instrument reports it, or a total.
struct WorkVector {
    std::array<std::uint64_t, work_dimension_count> counts{};

    [[nodiscard]] std::uint64_t operator[](WorkDimension dimension) const noexcept {
        return counts[static_cast<std::size_t>(dimension)];
    }
    [[nodiscard]] std::uint64_t& operator[](WorkDimension dimension) noexcept {
        return counts[static_cast<std::size_t>(dimension)];
    }

    // Every count × n, saturating at 2^64 − 1.
    [[nodiscard]] WorkVector scaled(std::uint64_t n) const noexcept;

    // Adds `other` count by count, saturating at 2^64 − 1.
    WorkVector& operator+=(const WorkVector& other) noexcept;

    friend bool operator==(const WorkVector&, const WorkVector&) = default;
};

// A work budget breach: the dimension, its limit and the proposed count.
struct GraphWorkViolation {
    WorkDimension dimension = WorkDimension::GraphSamples;
    std::uint64_t limit = 0;
    std::uint64_t proposed = 0;

    friend bool operator==(const GraphWorkViolation&, const GraphWorkViolation&) = default;
};

// The dimension's name, e.g. "SvfSteps"; a value outside the enumeration
// shows as "GraphSamples".
[[nodiscard]] std::string_view debug_form(WorkDimension dimension) noexcept;

// "GraphWorkViolation { dimension: SvfSteps, limit: 10, proposed: 12 }".
[[nodiscard]] std::string debug_form(const GraphWorkViolation& violation) noexcept;

} // namespace synth_core
