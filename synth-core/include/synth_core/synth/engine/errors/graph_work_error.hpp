// The refusal of a graph work budget.
#pragma once

#include <synth_core/synth/common/work.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace synth_core {

// Why a work budget cannot be installed or used.
struct GraphWorkError {
    // The engine's current work already breaks the proposed budget.
    struct ExceedsBudget {
        GraphWorkViolation violation;
        friend bool operator==(const ExceedsBudget&, const ExceedsBudget&) = default;
    };
    // A budget is present but this track's instrument reports no work model.
    struct NoWorkModel {
        std::uint64_t track = 0;
        friend bool operator==(const NoWorkModel&, const NoWorkModel&) = default;
    };

    std::variant<ExceedsBudget, NoWorkModel> value;

    friend bool operator==(const GraphWorkError&, const GraphWorkError&) = default;
};

// "current graph work already exceeds the proposed budget: GraphWorkViolation
// { … }" or "track 3 has no immutable graph work model".
[[nodiscard]] std::string message(const GraphWorkError& error) noexcept;

// "ExceedsBudget(GraphWorkViolation { … })" or "NoWorkModel(3)".
[[nodiscard]] std::string debug_form(const GraphWorkError& error) noexcept;

} // namespace synth_core
