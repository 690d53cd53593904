// Every way the phrase planner refuses, with its display sentence.
#pragma once

#include <fret_core/pitch/class/fretting.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace fret_core::phrase {

// The phase of a run whose evaluations are counted against a budget.
enum class ArrangementStage : std::uint8_t {
    // Measuring transitions between candidates of neighbouring steps.
    CandidateEdges = 0,
    // Searching the cheapest route through the measured transitions.
    PathSearch = 1,
};

// "CandidateEdges" or "PathSearch".
[[nodiscard]] std::string_view display_name(ArrangementStage stage) noexcept;

// The variants of `ArrangementError`, in the order of its alternatives. Step
// and candidate indices are held 0-based and shown 1-based.
namespace arrangement_error {

struct NoSteps {
    friend bool operator==(const NoSteps&, const NoSteps&) = default;
};
struct NoRoute {
    friend bool operator==(const NoRoute&, const NoRoute&) = default;
};
struct ConstrainedStepLimit {
    std::uint64_t steps = 0;
    std::uint64_t limit = 0;
    friend bool operator==(const ConstrainedStepLimit&, const ConstrainedStepLimit&) = default;
};
// Used when the limit in force is `max_phrase_steps`.
struct StepLimit {
    std::uint64_t steps = 0;
    friend bool operator==(const StepLimit&, const StepLimit&) = default;
};
struct NoEligibleVoicings {
    std::uint64_t step = 0;
    friend bool operator==(const NoEligibleVoicings&, const NoEligibleVoicings&) = default;
};
struct TooManyVoicings {
    std::uint64_t step = 0;
    std::uint64_t count = 0;
    friend bool operator==(const TooManyVoicings&, const TooManyVoicings&) = default;
};
// A failure of `fretting::sounding_pitches`, carried unchanged.
struct Fretting {
    fretting::SoundingError error{};
    friend bool operator==(const Fretting&, const Fretting&) = default;
};
// A candidate whose stored pitches disagree with its states; `message` is the
// consistency check's fixed sentence.
struct InvalidVoicing {
    std::uint64_t step = 0;
    std::uint64_t candidate = 0;
    std::string_view message;
    friend bool operator==(const InvalidVoicing&, const InvalidVoicing&) = default;
};
struct LockedVoicingMissing {
    std::uint64_t candidate = 0;
    std::uint64_t step = 0;
    friend bool operator==(const LockedVoicingMissing&, const LockedVoicingMissing&) = default;
};
struct UnavailableChoice {
    std::uint64_t candidate = 0;
    std::uint64_t step = 0;
    friend bool operator==(const UnavailableChoice&, const UnavailableChoice&) = default;
};
struct SelectionLength {
    std::uint64_t steps = 0;
    std::uint64_t received = 0;
    friend bool operator==(const SelectionLength&, const SelectionLength&) = default;
};
struct UnsupportedBudgets {
    friend bool operator==(const UnsupportedBudgets&, const UnsupportedBudgets&) = default;
};
struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
// The pre-check found more work than the stage's budget allows.
struct EvaluationLimit {
    std::uint64_t required = 0;
    ArrangementStage stage{};
    std::uint64_t budget = 0;
    friend bool operator==(const EvaluationLimit&, const EvaluationLimit&) = default;
};
// A stage counted its budget out while running.
struct BudgetReached {
    ArrangementStage stage{};
    std::uint64_t performed = 0;
    std::uint64_t budget = 0;
    friend bool operator==(const BudgetReached&, const BudgetReached&) = default;
};

} // namespace arrangement_error

enum class ArrangementErrorKind : std::uint8_t {
    NoSteps = 0,
    NoRoute = 1,
    ConstrainedStepLimit = 2,
    StepLimit = 3,
    NoEligibleVoicings = 4,
    TooManyVoicings = 5,
    Fretting = 6,
    InvalidVoicing = 7,
    LockedVoicingMissing = 8,
    UnavailableChoice = 9,
    SelectionLength = 10,
    UnsupportedBudgets = 11,
    Cancelled = 12,
    EvaluationLimit = 13,
    BudgetReached = 14,
};

// The planner's one error type: one of the variants above.
struct ArrangementError {
    using Variant =
        std::variant<arrangement_error::NoSteps, arrangement_error::NoRoute,
                     arrangement_error::ConstrainedStepLimit, arrangement_error::StepLimit,
                     arrangement_error::NoEligibleVoicings, arrangement_error::TooManyVoicings,
                     arrangement_error::Fretting, arrangement_error::InvalidVoicing,
                     arrangement_error::LockedVoicingMissing, arrangement_error::UnavailableChoice,
                     arrangement_error::SelectionLength, arrangement_error::UnsupportedBudgets,
                     arrangement_error::Cancelled, arrangement_error::EvaluationLimit,
                     arrangement_error::BudgetReached>;

    Variant value;

    [[nodiscard]] ArrangementErrorKind kind() const noexcept {
        return static_cast<ArrangementErrorKind>(value.index());
    }

    // The display sentence, for example "Step 2 has no eligible voicings" or
    // "This phrase requires 50 CandidateEdges evaluations; the configured
    // limit is 49. No candidate set was silently reduced".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const ArrangementError&, const ArrangementError&) = default;
};

} // namespace fret_core::phrase
