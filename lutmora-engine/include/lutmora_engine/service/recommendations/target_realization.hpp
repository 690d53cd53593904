// The physical check of one recommended harmony: the fingering chosen for it
// between its actual neighbours, and what that choice measured.
#pragma once

#include <lutmora_engine/domain/document/shape.hpp>

#include <fret_core/phrase/plan/arrangement_plan.hpp>
#include <fret_core/phrase/plan/weights.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lutmora_engine::recommendations {

// Which shape of the progression a window step of the plan stands for.
enum class PlanStepKind : std::uint8_t {
    PreviousStep = 0, // the step before the place, by index
    Draft = 1,        // the sketch, before the first step of an empty progression
    Target = 2,       // the recommended harmony itself
    FollowingStep = 3 // the step after the place, by index
};

struct PlanStep {
    PlanStepKind kind = PlanStepKind::Target;
    std::uint64_t step = 0; // the step's index for PreviousStep and FollowingStep, else 0

    [[nodiscard]] static constexpr PlanStep previous(std::uint64_t index) noexcept {
        return {PlanStepKind::PreviousStep, index};
    }
    [[nodiscard]] static constexpr PlanStep draft() noexcept { return {PlanStepKind::Draft, 0}; }
    [[nodiscard]] static constexpr PlanStep target() noexcept { return {PlanStepKind::Target, 0}; }
    [[nodiscard]] static constexpr PlanStep following(std::uint64_t index) noexcept {
        return {PlanStepKind::FollowingStep, index};
    }

    friend constexpr bool operator==(const PlanStep&, const PlanStep&) = default;
};

struct TargetRealization {
    // The planner's record of the window: the chosen candidate per window
    // step, the moves between them, the total movement cost and the work done.
    fret_core::phrase::ArrangementPlan plan;
    // One per window step, in window order.
    std::vector<PlanStep> plan_steps;
    // The target chord's name on the chosen positions, with an authored hand
    // only when the anchor shape stood on exactly those positions.
    Shape shape;
    // Pitch classes the fingering sounds outside the key, lowest string
    // first, each once.
    std::vector<harmony_core::PitchClass> sounding_outside_key;
    // Why the bounded search found nothing, when the kept shape stood in.
    std::optional<std::string> search_note;
    // Candidates compared for the target, after the string-tie filter.
    std::uint64_t candidate_count = 0;
    fret_core::phrase::Weights weights{};
    // The search found fingerings the pool of 48 left out.
    bool pool_truncated = false;
    // The bounded search stopped on its budget: other fingerings may exist.
    bool search_budget_exhausted = false;

    friend bool operator==(const TargetRealization&, const TargetRealization&) = default;
};

} // namespace lutmora_engine::recommendations
