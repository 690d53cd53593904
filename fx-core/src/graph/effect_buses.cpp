// Display and debug forms of the effect graph refusal.
#include <fx_core/graph/effect_buses.hpp>

#include <base_core/quoted_text.hpp>

#include <fmt/format.h>

namespace fx_core {

// Forms the two texts of an effect graph refusal from the reason in its Invalid alternative: a
// display sentence, and a debug form that puts the quoted reason inside Invalid(...).
std::string message(const EffectGraphError& error) noexcept {
    const auto& invalid = *std::get_if<EffectGraphError::Invalid>(&error.value);
    return fmt::format("invalid effect graph: {}", invalid.reason);
}

std::string debug_form(const EffectGraphError& error) noexcept {
    const auto& invalid = *std::get_if<EffectGraphError::Invalid>(&error.value);
    return fmt::format("Invalid({})", base_core::quoted_text(invalid.reason));
}

} // namespace fx_core
