// The printed forms the composition records carry for values of the model
// and the recommendation service: an optional text, plan steps, harmonic
// roles and the change list of a transformation preview. Each is the value's
// name followed by its content, written the same way at every depth.
#pragma once

#include "service/acceptance/composition/basis.hpp"

#include <lutmora_engine/domain/transform/preview.hpp>
#include <lutmora_engine/service/recommendations/target_realization.hpp>

#include <harmony_core/catalog/palette.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

// "None", or "Some(" and the text as a double-quoted literal (quotes and
// backslashes escaped with a backslash, control characters escaped) and ")".
[[nodiscard]] std::string printed_optional_text(const std::optional<std::string>& text);

// "[Previous(0), Target, Next(1)]": each entry "Target", "DraftAnchor", or
// "Previous" or "Next" with its step index in parentheses.
[[nodiscard]] std::string printed_plan_steps(std::span<const recommendations::PlanStep> steps);

// "Diatonic", "SecondaryDominant", "Chromatic", or "Borrowed" and the mode's
// name in parentheses ("Borrowed(NaturalMinor)").
[[nodiscard]] std::string printed_role(const harmony_core::ChordFunction& role);

// The variant's name, " { ", its fields as "name: value" separated by ", ",
// and " }": "TopMidi { target: Draft, before: Some(64), after: None }".
// Targets print as "Draft" or "Step(n)", string positions as "Mute", "Open"
// or "Fret(n)", pitch classes by their note names, lists in brackets.
[[nodiscard]] std::string printed_change(const DraftChange& change);

} // namespace lutmora_engine::acceptance
