// The tone of the FM instrument (parameter variant 3): four phase-modulation
// operators in one of six routings.
#pragma once

#include <synth_core/synth/envelope/adsr.hpp>

#include <array>
#include <cstdint>

namespace synth_core {

// Which operators modulate which (an operator is modulated only by higher
// ones) and which are heard; operator 3 may modulate itself by feedback.
// Records carry the byte unchanged.
enum class FmAlgorithm : std::uint8_t {
    Stack = 0,              // 3 → 2 → 1 → 0; carrier 0
    Branch = 1,             // 3 → 2, then 1 and 2 → 0; carrier 0
    TwoStacks = 2,          // 1 → 0 and 3 → 2; carriers 0 and 2
    ThreeModulators = 3,    // 1, 2 and 3 → 0; carrier 0
    PairAndTwoCarriers = 4, // 3 → 2; carriers 0, 1 and 2
    Parallel = 5,           // carriers 0 to 3
};

// One operator; the member initializers are the defaults a non-finite field
// takes.
struct FmOperatorParams {
    AdsrSettings envelope;
    float ratio = 1.0f;                // of the note's frequency, 0.25 to 16
    float detune_cents = 0.0f;         // −100 to 100
    float level = 1.0f;                // 0 to 1
    float velocity_sensitivity = 0.0f; // 0 to 1

    // Every field: non-finite → its default, then clamped (the envelope by
    // the ADSR law).
    [[nodiscard]] FmOperatorParams sanitized() const noexcept;

    friend bool operator==(const FmOperatorParams&, const FmOperatorParams&) = default;
};

struct FmParams {
    std::array<FmOperatorParams, 4> operators{}; // operator 0 first
    float feedback = 0.0f;                       // operator 3 on itself, 0 to 1
    float level = 1.0f;                          // the output gain's target, 0 to 4
    FmAlgorithm algorithm = FmAlgorithm::Stack;

    // Every operator and the two numbers sanitized; the algorithm unchanged.
    [[nodiscard]] FmParams sanitized() const noexcept;

    friend bool operator==(const FmParams&, const FmParams&) = default;
};

} // namespace synth_core
