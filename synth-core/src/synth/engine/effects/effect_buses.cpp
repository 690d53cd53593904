// Display and debug forms of the effect graph refusal.
#include <synth_core/synth/engine/effects/effect_buses.hpp>

#include "synth/common/debug_text.hpp"

namespace synth_core {

// Turns an effect graph refusal into text, plain for display and with a quoted reason for
// debugging; both forms read the Invalid alternative directly, so the error must hold it.
std::string message(const EffectGraphError& error) noexcept {
    const auto& invalid = *std::get_if<EffectGraphError::Invalid>(&error.value);
    return fmt::format("invalid effect graph: {}", invalid.reason);
}

std::string debug_form(const EffectGraphError& error) noexcept {
    const auto& invalid = *std::get_if<EffectGraphError::Invalid>(&error.value);
    return fmt::format("Invalid({})", debug_text::quoted(invalid.reason));
}

} // namespace synth_core
