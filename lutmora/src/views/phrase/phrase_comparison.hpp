// The fingering comparison window: the progression's current fingerings
// beside the arrangement search's suggestion, with the counts of what
// changes, the hear and choice rows, the warnings, one block per step and
// how the comparison was made. Closing it discards the comparison.
#pragma once

#include "views/panel_context.hpp"

#include <fret_core/phrase/plan/arrangement_plan.hpp>
#include <lutmora_engine/service/search/engine/run.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lutmora::views {

// Of the first min(current, proposed) steps, those whose shapes differ:
// realized on one side only, or on both with any string different.
[[nodiscard]] std::uint64_t changed_shape_count(const lutmora_engine::Document& current,
                                                const lutmora_engine::Document& proposed);

// The sums over every transition, in 64 bits: 64 steps of 6 voices would
// overflow the byte each transition counts in.
struct MotionTotals {
    std::uint64_t semitones = 0;
    std::uint64_t entered = 0;
    std::uint64_t departed = 0;
    std::uint64_t held = 0;
    friend bool operator==(const MotionTotals&, const MotionTotals&) = default;
};
[[nodiscard]] MotionTotals
motion_totals(std::span<const fret_core::phrase::PhraseTransition> transitions);

// String numbers (6 for index 0) joined by ", "; empty for none.
[[nodiscard]] std::string string_numbers(std::span<const std::uint64_t> indices);
// Step numbers (index + 1) joined by ", ".
[[nodiscard]] std::string step_numbers(std::span<const std::uint64_t> indices);
// "+2 semitones", "+0 frets"; "—" when absent.
[[nodiscard]] std::string value_unit_label(quira_kit::Host& host, bool present, std::int16_t value,
                                           std::string_view unit);

// The window, inside the workspace's comparison area, while the frame holds
// an arrangement; closing it queues `CancelArrangement`.
void phrase_comparison(PanelContext& context);

} // namespace lutmora::views
