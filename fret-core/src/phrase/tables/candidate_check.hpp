// The check a candidate passes before the planner measures it.
#pragma once

#include <fret_core/phrase/plan/error.hpp>
#include <fret_core/pitch/class/fretting.hpp>

#include <cstdint>
#include <optional>

namespace fret_core::phrase::tables {

// `InvalidVoicing` when candidate `index` of step `step_index` fails
// `fretting::check_sounding_consistency`; nothing when it passes.
[[nodiscard]] inline std::optional<ArrangementError>
check_candidate(std::uint64_t step_index, std::uint64_t index, const SoundingShape& shape) {
    const auto consistent = fretting::check_sounding_consistency(shape.pitches, shape.states);
    if (consistent) {
        return std::nullopt;
    }
    return ArrangementError{arrangement_error::InvalidVoicing{
        step_index, index, fretting::message(consistent.error())}};
}

} // namespace fret_core::phrase::tables
