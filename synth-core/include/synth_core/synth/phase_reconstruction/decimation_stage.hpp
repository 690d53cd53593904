// Where the checked 32:1 return found a value that is not finite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace synth_core::phase_reconstruction {

// The 32 dense values, the outputs of the four halfband stages, the output
// sample. Written by name ("Input", "Halfband1" … "Halfband4",
// "FinalReturn") in messages and debug forms alike.
enum class DecimationStage : std::uint8_t {
    Input,
    Halfband1,
    Halfband2,
    Halfband3,
    Halfband4,
    FinalReturn,
};

[[nodiscard]] std::string_view name(DecimationStage stage) noexcept;

// The first value that is not finite: its stage and its lane, the lowest
// index within that stage's values (0 for `FinalReturn`).
struct PhaseReturnFailure {
    DecimationStage stage = DecimationStage::Input;
    std::uint64_t lane = 0;

    friend bool operator==(const PhaseReturnFailure&, const PhaseReturnFailure&) = default;
};

// "PhaseReturnFailure { stage: Halfband2, lane: 3 }".
[[nodiscard]] std::string debug_form(const PhaseReturnFailure& failure);

} // namespace synth_core::phase_reconstruction
